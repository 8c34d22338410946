#pragma once

#include "data/fixed_point.hpp"
#include "data/hpc_surface.hpp"
#include "simulation/car_frame.hpp"
#include "simulation/car_pace.hpp"
#include "simulation/network_state.hpp"
#include "simulation/simulation_schedule.hpp"
#include "simulation/speed_bounds.hpp"

#include <array>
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

// Where a received car may be next. A state carries no step of its own (the sender's sequence is
// its own to choose), so the receiver judges the way a car has come by its own clock: a state may
// lie as far from the last accepted one as the car's pace (car_pace.hpp: its top speed and a
// quarter) covers over the time since, plus the way the car left unused before, all of it no more
// than the reserve: what the pace covers in half the time the race has run by the receiver's race
// clock, at least 2.5 s and at most 8 s. The reserve is for the states that come faster than that
// clock shows: one late on its way, those held up by an outage or by the receiver's program
// standing still and then taken together, and those a sender's program catches up after it stood
// still. A car at its top speed drives 4 s at the pace over a stall of 5 s (the longest a player
// keeps its place through, the receiver's or the sender's), which the reserve holds from 8 s into
// the race; before that no car is near its top speed (from rest it takes 11.8 s or more to reach
// 2.0), and a car from rest at the lights drives no further in 5 s than 2.5 s at the pace. Over a longer
// silence (a link is given up after 12 s) a car drives no further than half the race's time at
// it. Kept way is only way not driven before: from any moment on, a car's way stays within the
// pace over the time since plus what was kept then, and at the start lights that is 2.5 s. So no
// car laps in less than its lap's time at the pace less 2.5 s, whatever the lap's length (29.4 s
// on the sample circuit of 2,371 units, 31.9 s at the pace), and one at twice the pace is refused
// within 2.5 s of the lights.
inline constexpr std::uint32_t network_travel_reserve_ms = 8000;
inline constexpr std::uint32_t network_travel_least_reserve_ms = 2500;
// 16.16 units of way each millisecond at the pace, rounded up.
inline constexpr std::int64_t network_travel_per_ms = (car_pace + step_ms - 1) / step_ms;
inline constexpr std::int64_t network_travel_reserve = network_travel_per_ms * network_travel_reserve_ms;

// The reserve, in ms at the pace, of a race that has run `race_ms` since its start lights.
constexpr std::uint32_t network_travel_reserve_at(std::uint64_t race_ms) noexcept
{
    std::uint64_t const half = race_ms / 2;
    return half < network_travel_least_reserve_ms ? network_travel_least_reserve_ms
           : half > network_travel_reserve_ms     ? network_travel_reserve_ms
                                                  : static_cast<std::uint32_t>(half);
}

// One car's way as a receiver has accepted it.
struct NetworkTravel {
    std::array<std::int32_t, 3> position{};      // of the last accepted state
    std::uint64_t at_ms = 0;                     // the receiver's clock when it was accepted
    std::int64_t reach = network_travel_reserve; // 16.16 way the car may still go, at most the reserve
    bool known = false;                          // no state accepted yet: any position is taken
    // A silence of its states longer than the reserve: for as long again the way it kept is held
    // up to it (what the car drove meanwhile may come after a state sent before it).
    std::uint64_t silence_ms = 0;
    std::uint64_t silence_until_ms = 0;
};

// The sentence a state at `position`, received at `now_ms`, is refused with when it lies further
// from the last accepted one than the car could have driven, with unused way kept up to
// `reserve_ms` at the pace (network_travel_reserve_at), or up to the last silence of the car's
// states, as much of it as lies within the last `driven_ms` (the race so far: no way was driven
// before its lights), for as long again after it; null when it may be there, and then `travel`
// takes it as the last accepted state. Any thread.
char const* network_travel_fault(NetworkTravel& travel, std::array<std::int32_t, 3> const& position,
                                 std::uint64_t now_ms, std::uint32_t reserve_ms,
                                 std::uint64_t driven_ms = 0) noexcept;

} // namespace varn::simulation
