#pragma once

#include "data/fixed_point.hpp"
#include "simulation/contact_kind.hpp"

#include <array>
#include <cstdint>
#include <functional>

namespace varn::simulation {

// A car's damage: seventeen part levels (0 intact, 1 dented, 2 broken, 3 torn off; also the part's
// visual variant), four broken-lamp flags and the damage model's scratch. 40 bytes, zero for a new
// car.
struct DamageState {
    std::array<std::uint8_t, 17> part_levels{};
    // Front lamp positive side, front negative, rear positive, rear negative.
    std::array<std::uint8_t, 4> broken_lamps{};
    std::array<std::uint8_t, 15> work_list{}; // five (feature, kind, part) triples; scratch
    std::uint8_t damage_cycle = 0;            // 0..5; scratch
    std::uint8_t impact_zone = 0;             // zone 1..6 of the last recorded impact, or 0
    std::int16_t feedback_strength = 0;       // of the last recorded impact
};
static_assert(sizeof(DamageState) == 40);

// The detached-part pool as the damage model asks it.
struct DetachedPartPoolStatus {
    std::uint32_t count = 0;
    std::uint8_t busy = 0;
};

// One impact on one car.
struct DamageInput {
    Q16Vector velocity{}; // contact velocity; its length is the impact speed
    Q16Vector point{};    // impact point in body axes, from the car's centre
    std::array<std::uint8_t, 16> reserved{};
    std::array<std::uint32_t, 3> reciprocal_extents{}; // 2^32 / hx, hy, hz
    std::uint32_t car = 0;                             // 0..9
    std::uint8_t record = 0;                           // record the zone and feedback strength in the state
    std::uint32_t fallback_pool_count = 0;             // used without a pool status function
    std::uint8_t fallback_pool_busy = 0;
    std::function<DetachedPartPoolStatus()> pool_status;
    std::function<void(std::uint8_t)> detach; // tears the part off the car
};

struct DamageResult {
    std::uint32_t speed = 0;              // min(impact speed, 1.0)
    ContactKind kind = ContactKind::none; // none below the impact bar, an impact or a part hit
    std::uint8_t severity = 0;            // 0 none, 1 light, 2 heavy, 3 severe
};

// One impact's damage: severity, zone, part levels, lamps and detachment, with the shared cycle
// and work list already in `state`. Throws std::runtime_error "Damage requires original car
// index0..9" for a car above 9, and std::out_of_range "Damage work list names a part outside the
// car" for a corrupted work list (the state may then be partly changed).
DamageResult compute_damage(DamageState& state, DamageInput& input);

} // namespace varn::simulation
