/*
 * Runs the wall test on a moved body and books its results. The stage settles the body's sector,
 * lets the test change pose, velocity and recovery in place, then passes the result on to be
 * stored. Contact entries go through the damage model, and those that do damage end as impact
 * records on the body state.
 */
#include "simulation/barrier_response.hpp"

#include "simulation/damage_context.hpp"
#include "simulation/detached_parts.hpp"

#include <cstring>
#include <stdexcept>

namespace varn::simulation {
namespace {

// As a Q16 factor, 58982 / 65536 is just under 0.9: a raw speed of 1310720 (20.0) is recorded as
// 1179640.
constexpr std::int32_t recorded_share = 58982; // 0.9

std::uint32_t extent_reciprocal(std::int32_t extent)
{
    if (extent == 0) {
        throw std::runtime_error("Original fixed reciprocal has a zero divisor");
    }
    return static_cast<std::uint32_t>(q16_reciprocal(extent));
}

// The entry's forty bytes as they open the damage input: the impulse as the contact velocity, the
// push as the impact vector, then the world point and segment index.
DamageInput damage_input(Motion::Impl& body, BarrierContactEntry const& entry)
{
    // This checks the total only, 12 + 12 + 16 bytes; the copies below also rely on the reserved
    // bytes taking the 12-byte point and then the 4-byte segment.
    static_assert(sizeof(BarrierContactEntry) ==
                  sizeof(DamageInput::velocity) + sizeof(DamageInput::point) + sizeof(DamageInput::reserved));
    DamageInput input;
    input.velocity = {static_cast<std::int32_t>(entry.impulse), static_cast<std::int32_t>(entry.zero[0]),
                      static_cast<std::int32_t>(entry.zero[1])};
    input.point = entry.push;
    std::memcpy(input.reserved.data(), &entry.point, sizeof(entry.point));
    std::memcpy(input.reserved.data() + sizeof(entry.point), &entry.segment, sizeof(entry.segment));
    for (std::size_t i = 0; i < 3; ++i) {
        input.reciprocal_extents[i] = extent_reciprocal(body.half_extents[i]);
    }
    input.car = static_cast<std::uint32_t>(body.car);
    input.record = body.local_player;
    DamageContext* const damage = body.damage;
    input.pool_status = [damage] { return damage->detached_parts().status(); };
    // The body is captured by reference, so the input must not outlive it; here it lasts for one
    // loop pass.
    input.detach = [&body](std::uint8_t part) { spawn_detached_part(body, part); };
    return input;
}

} // namespace

void consume_barrier_response(Motion::Impl& body, BarrierContactResult const& result)
{
    BodyState& state = body.body;
    // The moment, outputs and count replace the previous step's values, while the recovery
    // counters add up over steps.
    body.pending.barrier_moment = result.moment;
    state.contact_outputs = result.outputs;
    state.barrier_contacts = static_cast<std::int32_t>(result.contact_count);
    state.recovery.entries += result.recovery_started;
    state.recovery.exits += result.recovery_ended;
    for (BarrierContactEntry const& entry : result.contacts) {
        DamageInput input = damage_input(body, entry);
        DamageResult const damage = body.damage->apply(state.damage, input);
        if (damage.kind == ContactKind::none) {
            continue;
        }
        ImpactRecord record;
        record.position = entry.point;
        record.kind = damage.kind;
        record.intensity = mul(static_cast<std::int32_t>(damage.speed), recorded_share);
        record.owner = body.owner_flag;
        record.extra = entry.segment;
        state.impact_records.push_back(record);
        // A damaging contact of another kind leaves two records: its own kind first, then an
        // impact copy with the same point and intensity.
        if (damage.kind != ContactKind::impact) {
            record.kind = ContactKind::impact;
            state.impact_records.push_back(record);
        }
    }
}

void run_barrier_stage(Motion::Impl& body, Q16Vector const& previous_position)
{
    if (body.barriers == nullptr || !body.barrier_contacts_enabled) {
        return;
    }
    BodyState& state = body.body;
    // During a recovery the sector keeps its last value. Otherwise it is looked up before the test
    // can push the pose, and is -1 if none is found.
    if (state.recovery.active == 0) {
        auto const sector = body.barriers->sector_index(state.pose.position);
        state.barrier_sector = sector ? static_cast<std::int32_t>(*sector) : -1;
    }
    BarrierContactResult result;
    barrier_contact_test(result, *body.barriers, state.pose, state.velocity, previous_position,
                         static_cast<std::uint32_t>(body.car), state.recovery, body.controls.gear == 7);
    consume_barrier_response(body, result);
}

} // namespace varn::simulation
