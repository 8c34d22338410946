#pragma once

#include "data/fixed_point.hpp"
#include "simulation/body_pose.hpp"
#include "simulation/body_state.hpp"
#include "track/barrier_data.hpp"

#include <cstdint>
#include <vector>

namespace varn::simulation {

// One wall contact handed on to the damage model: its forty bytes open the damage input.
struct BarrierContactEntry {
    std::uint32_t impulse = 0; // magnitude
    std::uint32_t zero[2]{};
    Q16Vector push{};         // body axes (forward, up, lateral)
    Q16Vector point{};        // world contact point
    std::int32_t segment = 0; // the segment's index
};
static_assert(sizeof(BarrierContactEntry) == 40);

struct BarrierContactResult {
    StepContactOutputs outputs;
    Q16Vector moment{};                        // turning impulse in body axes, summed over the wall contacts
    std::vector<BarrierContactEntry> contacts; // at most one
    std::uint32_t contact_count = 0;           // solid-wall segments that touched the body
    std::uint8_t recovery_started = 0;
    std::uint8_t recovery_ended = 0;
};

// One barrier test of a body of car 0..9: without an active recovery, the walls and end posts of
// the position's sector push the body out and reflect `velocity`, and a crossed recovery edge
// starts a recovery; with one, the recovery moves, caps and steers the body (the recovery's
// entry and exit counters are the caller's). The pose (its
// position, rows and corners) and the velocity change in place; `previous_position` is the
// position before this step's motion; `reverse` is set in reverse gear. `out` is cleared first.
// Throws std::runtime_error "Initial body pose requires original car 0..9", "Barrier recovery
// chain does not close", "Barrier recovery has an invalid chain index" or "Barrier recovery has an
// invalid prepared axis" (the pose and velocity may already have changed then).
void barrier_contact_test(BarrierContactResult& out, scene::BarrierData const& barriers, BodyPose& pose,
                          Q16Vector& velocity, Q16Vector const& previous_position, std::uint32_t car,
                          BarrierRecovery& recovery, bool reverse);

} // namespace varn::simulation
