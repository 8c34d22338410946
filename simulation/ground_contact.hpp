#pragma once

#include "data/fixed_point.hpp"
#include "simulation/motion.hpp"
#include "simulation/motion_impl.hpp"

namespace varn::simulation {

// The contact step that ends a body step: samples the ground under the eight corners, finds the
// touching ones and the ground normal, lifts the body out of the ground, removes the velocity
// along the normal, settles a grounded body onto the plane or turns a hard landing into an impact,
// lays the wheel patch and rebuilds the ground contact record. Does nothing unless the body step
// left it pending and the body is still on the surface. A corner on no surface (`motion_boundary`
// 1) or a degenerate normal (2) puts back the pre-step snapshot and freezes the body; no throw.
// Throws std::runtime_error "HPC: cached triangle outside face table" for a corrupted cached face,
// and what DamageContext::apply throws for a landing (the snapshot then stays until the next step).
void contact_step(Motion::Impl& body);

// Turns the rows of a body already on the ground toward the plane of the new ground normal `n`
// where an axis crossed it slowly, damps the spin across the normal, and counts the attitude for
// the rollover watch. Called by contact_step. Never throws.
void settle_on_ground(Motion::Impl& body, Q16Vector const& n);

} // namespace varn::simulation
