#pragma once

#include "simulation/barrier_contact.hpp"
#include "simulation/motion.hpp"
#include "simulation/motion_impl.hpp"

namespace varn::simulation {

// Applies one step's barrier test to the body: the barrier moment for the next integration, the
// step contact outputs, the contact count and the recovery counters, and every contact entry
// through the damage model, which may tear parts off into the race's detached-part pool; each
// damaging entry leaves impact records. Throws std::runtime_error "Original fixed reciprocal has a
// zero divisor" for a car with a zero half extent when an entry is processed (records appended
// before stay), and what the damage model and the pool throw.
void consume_barrier_response(Motion::Impl& body, BarrierContactResult const& result);

// The barrier stage of a body step, after its motion: unless a recovery is active the body's
// `barrier_sector` from its position, then barrier_contact_test (with `previous_position`, the
// position before this step's motion, and the reverse gear) and consume_barrier_response.
// Nothing without barrier data or with the body's barrier contacts switched off. Throws what
// those two throw.
void run_barrier_stage(Motion::Impl& body, Q16Vector const& previous_position);

} // namespace varn::simulation
