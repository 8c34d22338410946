#pragma once

#include "data/fixed_point.hpp"
#include "data/hpc_surface.hpp"
#include "simulation/car_frame.hpp"
#include "simulation/network_state.hpp"
#include "simulation/speed_bounds.hpp"

#include <cstdint>

// What a car state received from another Linkup process must hold before it enters a step. Any
// received car may later be driven by this process's computer driver (a departed player's car, the
// host's computer cars), so a state is held to what every step of the car needs, whoever drives it.
// The rule is applied once, where a state is received (the Linkup race); the body and its controls
// take what passed without looking again, and the message writer holds a sent state to the fields.
namespace varn::simulation {

// The speed of a received state: the bound every step holds a body to (speed_bounds.hpp).
inline constexpr std::int32_t network_speed_bound = body_speed_bound;
// The spin of a received state: the bound every step holds a body to, so no step of a car the
// check accepted leaves it.
inline constexpr std::int32_t network_spin_bound = spin_bound;
// The frame: rows of unit length forming a box neither mirrored nor flat, as every step keeps a
// car's (car_frame.hpp).
inline constexpr std::int32_t network_row_length_tolerance = car_row_length_tolerance;
inline constexpr std::int32_t network_frame_volume = car_frame_volume;
// How far above and below the nearest face under it a received car may be. A car on its way up is
// judged by the height it reaches: no higher than one thrown up at the speed bound from the top of
// the band, with what the springs of its wheels add as they leave the ground (4 units at the speed
// bound), which is as high as the steps of any car the check accepted take it (they hold its speed
// to the bound, and in the air only gravity and the air act on it).
inline constexpr std::int32_t network_height_above = 64 * q16_one;
inline constexpr std::int32_t network_height_below = 8 * q16_one;
inline constexpr std::int32_t network_spring_lift = 8 * q16_one;

// The height in 16.16 units a body rises with an upward speed: v² / 2g.
constexpr std::int64_t network_rise(std::int32_t upward) noexcept
{
    return upward <= 0 ? 0
                       : static_cast<std::int64_t>(upward) * upward / (2 * std::int64_t{gravity_per_step});
}
// Over a gap in the surface a car's corners stand on the plane of the face they last stood on; the
// height of a car there is judged against the faces found around the point, out to this distance
// (one root cell), and a point with none so near is far from the track.
inline constexpr std::int32_t network_gap_reach = 256 * q16_one;

// The sentence a state's fields are refused with when one lies outside its exchanged range (the
// embedded controls, steering angle, engine speed, visual angles, orientation values); null when
// none does.
char const* network_fields_fault(NetworkBodyState const& state) noexcept;

// The sentence a received state is refused with, null when every step can take it: the field
// ranges, then the speed and spin bounds, rows of unit length forming a right-handed box of the
// least volume, a position over the surface, and a height within the band of the face nearest to
// it (over a gap, of the nearest face around it within the reach). Any thread.
char const* network_state_fault(NetworkBodyState const& state, HpcSurface const& surface) noexcept;

} // namespace varn::simulation
