#pragma once

// The wheel part of a car presentation is filled by the car body, which defines it.
#include "track/effect_inputs.hpp"
