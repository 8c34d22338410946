#pragma once

#include "data/fixed_point.hpp"

#include <array>
#include <cstdint>

// What a car's frame (its three orientation rows) is like wherever a step of the car made it. The
// rule serves data from outside that a car will take: a received Linkup state, a stored ghost run.
namespace varn::simulation {

// The body step turns rows and scales each back to unit length, but never squares them to one
// another again: skew grows with every turn (0.046 after 60000 steps on its wheels, 0.14 after
// tumbles) until a settling car snaps an axis to the ground, is laid on it or is steered out of a
// barrier. So the step bounds no skew; it keeps, and needs, rows of unit length and a box neither
// mirrored nor flat (a flat box has no ground normal under its corners, and the contact step
// freezes the car).
// How far each row's squared length may lie from 1 (1/8): unit_vector_q16 misses by 0.1% for a
// vector 0.2 long but by 9% for one 1/50 long, which the steps rebuild a row from when an axis lies
// a degree or two off the ground normal as a tumbling car is laid on its roof.
inline constexpr std::int32_t car_row_length_tolerance = q16_one / 8;
// The least determinant of the rows (1/2): right-handed, with half the volume of a square box; a
// race's frames stay above 0.99.
inline constexpr std::int32_t car_frame_volume = q16_one / 2;

// Whether nine 16.16 values (rows forward, up, side) are such a frame: each row's squared length
// within the tolerance of 1 and a determinant of at least the least volume. Any thread.
bool is_car_frame(std::array<std::int32_t, 9> const& rows) noexcept;

} // namespace varn::simulation
