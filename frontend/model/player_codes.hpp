#pragma once

// Kept with the race logic, its lowest user.
#include "race/player_codes.hpp"
