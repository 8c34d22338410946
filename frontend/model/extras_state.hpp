#pragma once

// Kept with the race logic, its lowest user.
#include "race/extras_state.hpp"
