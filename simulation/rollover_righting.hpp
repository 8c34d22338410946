#pragma once

#include "data/fixed_point.hpp"
#include "simulation/body_pose.hpp"
#include "simulation/body_state.hpp"

#include <cstdint>

namespace varn::simulation {

// The rollover watch of one body (its `RightingState`: upside down, on a side, on its nose or
// tail). The attitude values are the ground normal in body axes (forward, up, lateral), 16.16.

// Counts the steps in each attitude and raises a flag once its count runs out; a raised flag
// freezes its count. Called once per full-physics contact step. Never throws.
void observe_attitude(RightingState& state, std::int32_t forward_n, std::int32_t up_n,
                      std::int32_t lateral_n) noexcept;

// Before a body step: with `allowed`, an upside-down body is reset (returns true: the caller skips
// the rest of the step) or an on-side body starts a righting roll; in any case a body on its end
// gets a yaw kick in `angular_velocity` (body axes). Never throws.
bool apply_righting(RightingState& state, bool allowed, BodyPose const& pose,
                    Q16Vector& angular_velocity) noexcept;

// Inside a body step: keeps rolling a body that is being righted until its uprightness `up_n`
// exceeds 0.7; `lateral_y` is the y of the lateral row. Never throws.
void continue_righting(RightingState& state, std::int32_t up_n, std::int32_t lateral_y,
                       Q16Vector& angular_velocity) noexcept;

// Lays a rolled-over car (upside down or on a side) flat on ground of height `ground_height`
// along the pose's ground normal, then refreshes the corners and the drawing transform.
// Throws std::runtime_error "Initial body pose requires original car 0..9" for a car above 9.
void lay_on_ground(BodyPose& pose, std::uint32_t car, std::int32_t ground_height, RightingState const& state);

} // namespace varn::simulation
