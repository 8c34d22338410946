#pragma once

// The wheel part of a car presentation is filled by the car body, which defines it.
#include "scene/load/effect_inputs.hpp"
