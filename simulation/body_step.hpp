#pragma once

#include "simulation/driver_input.hpp"
#include "simulation/motion.hpp"
#include "simulation/motion_impl.hpp"
#include "simulation/source_step.hpp"

namespace varn::simulation {

// One full-physics step of a body: righting check, route observation, controls (the player's
// `input`, the computer driver's or a Linkup peer's), wheel and tyre forces, integration of the
// linear and angular motion, the turn of the orientation, the barrier stage and, unless
// `defer_contacts`, the ground contact (else left to contact_step). A body off the height surface
// only has its step outputs cleared. Throws std::runtime_error "Motion requires a positive bounded
// source time step" and "Computer-owned body requires an installed AI driver" (the body unchanged
// both times) and what the controls, the computer driver, the barrier
// test and the damage model throw (the step outputs are cleared by then).
void body_step(Motion::Impl& body, SourceStep const& step, bool defer_contacts, DriverInput input);

// `v` shortened, its direction kept, to `bound` (a speed or spin bound of speed_bounds.hpp) when it
// is longer.
void hold_length(Q16Vector& v, std::int32_t bound) noexcept;

// The ground normal lies within about 30 degrees of the body's up axis toward the nose or tail
// and about 50 degrees toward the sides: the tyres work.
bool tyres_face_ground(Q16Vector const& normal, BodyPose const& pose) noexcept;

// The body's speed times 100 as the computer driver reads it (kept to 32 bits).
std::int32_t speed_times_100(BodyState const& body) noexcept;

// The body record the controls step reads.
ControlBodyInput control_body_input(Motion::Impl const& body) noexcept;

} // namespace varn::simulation
