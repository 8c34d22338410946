#pragma once

#include "simulation/motion.hpp"
#include "simulation/motion_impl.hpp"
#include "simulation/source_step.hpp"

namespace varn::simulation {

// One step of a computer car far from every player: the driver and the controls run as for a full
// body, but the car moves kinematically (a speed from throttle, brake and gear, a heading that
// follows the steering), takes the barrier test and response and, unless `defer_placement`, is
// placed on the height surface (else left to place_distant_body). Throws std::runtime_error
// "Distant body requires AI ownership and bounded source time" (nothing changed) without a driver
// that owns the car or for a step fraction outside 1..3.0; and what the controls, the driver, the
// barrier test and the damage model throw.
void distant_step(Motion::Impl& body, SourceStep const& step, bool defer_placement);

// Stands the body on the surface under its x and z, up axis on the face normal (kept on a kerb
// face), forward along its travel heading. Off the surface it sets `motion_boundary` 1 and stays
// where it is. Throws std::runtime_error "HPC: cached prop triangle outside face table" for a
// corrupted cached face.
void place_distant_body(Motion::Impl& body);

// The rollover step of a car left on its roof or side: motion stopped, the barrier test (its
// contacts and outputs kept, no damage) and the car laid flat on the surface under it. Off the
// surface it sets `motion_boundary` 1. Throws what barrier_contact_test throws and as
// place_distant_body for a corrupted cached face.
void settle_rolled_over_body(Motion::Impl& body);

} // namespace varn::simulation
