#pragma once

#include "data/fixed_point.hpp"
#include "data/hpc_surface.hpp"
#include "simulation/network_state.hpp"
#include "simulation/speed_bounds.hpp"

#include <cstdint>

// What a car state received from another Linkup process must hold before it enters a step. Any
// received car may later be driven by this process's computer driver (a departed player's car, the
// host's computer cars), so a state is held to what every step of the car needs, whoever drives it.
namespace varn::simulation {

// The speed of a received state: half the computer driver's bound, so that what one step adds
// (gravity, the ground's push) cannot carry the car past it.
inline constexpr std::int32_t network_speed_bound = ai_speed_bound / 2;
// The spin of a received state, radians a step: at the ends of a car (within 2.5 units of its
// centre) it moves no faster than the speed bound.
inline constexpr std::int32_t network_spin_bound = 2 * q16_one;
// How far the rows' dot products may lie from those of an orthonormal frame (1/16).
inline constexpr std::int32_t network_row_tolerance = q16_one / 16;
// How far above and below the nearest face under it a received car may be: a car falling from the
// top of the band at the speed bound lands below the computer driver's bound.
inline constexpr std::int32_t network_height_above = 64 * q16_one;
inline constexpr std::int32_t network_height_below = 8 * q16_one;

// The sentence a state's fields are refused with when one lies outside its exchanged range (the
// embedded controls, steering angle, engine speed, visual angles, orientation values); null when
// none does.
char const* network_fields_fault(NetworkBodyState const& state) noexcept;

// The sentence a received state is refused with, null when every step can take it: the field
// ranges, then the speed and spin bounds, rows orthonormal within the tolerance, a position over
// the surface, and a height within the band of the face nearest to it (a point over no face, where
// the car's own step stops it at the surface's edge, has no height to be near). Any thread.
char const* network_state_fault(NetworkBodyState const& state, HpcSurface const& surface) noexcept;

} // namespace varn::simulation
