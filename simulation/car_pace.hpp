#pragma once

#include "data/fixed_point.hpp"
#include "simulation/car_controls.hpp"

#include <cstdint>

// How fast a car of a race can go, in 16.16 units a step: what a receiver holds another process's
// car to, far below the bound every step holds a body to (speed_bounds.hpp).
namespace varn::simulation {

// The fastest a car drives on level ground: the engine at its most in the top gear, with the
// wheels turning four times for each unit of way (the tyre's slip is four times the way less the
// spin). Past it the engine drives no more, so every model tops out here; they differ in how fast
// they get there (from rest to 2.0 in 11.8 to 17 s).
inline constexpr std::int32_t flat_top_speed =
    static_cast<std::int32_t>(std::int64_t{CarControls::engine_maximum} * q16_one / (4 * gear_ratios[6]));

// What a race adds to it: 9 % down a slope of one in ten, 12 % down one in five (the heaviest
// model), and a push from another car for a moment (players flat out among computer cars on the
// sample circuit, through some two thousand contacts, 0.4 %); a quarter gives room.
inline constexpr std::int32_t car_pace_margin_percent = 25;
inline constexpr std::int32_t car_pace = flat_top_speed * (100 + car_pace_margin_percent) / 100;

} // namespace varn::simulation
