#include "simulation/damage_model.hpp"

#include "simulation/body_vector.hpp"
#include "simulation/car_roster.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace varn::simulation {
namespace {

struct Triple {
    std::uint8_t feature, kind, part;
};

struct Zone {
    std::uint8_t code;
    std::uint8_t count; // triples written and visited
    std::array<Triple, 5> triples;
};

constexpr Zone front_positive{6, 5, {{{9, 1, 3}, {17, 3, 7}, {8, 1, 2}, {24, 2, 13}, {5, 0, 0}}}};
constexpr Zone front_negative{6, 5, {{{9, 1, 3}, {17, 3, 7}, {8, 1, 2}, {6, 0, 1}, {25, 2, 14}}}};
constexpr Zone rear_positive{5, 5, {{{13, 2, 11}, {21, 3, 8}, {12, 1, 4}, {10, 2, 15}, {16, 3, 6}}}};
constexpr Zone rear_negative{5, 5, {{{13, 2, 11}, {21, 3, 8}, {12, 1, 4}, {15, 3, 5}, {11, 2, 16}}}};
constexpr Zone side_positive{1, 3, {{{5, 0, 0}, {22, 4, 9}, {16, 3, 6}}}};
constexpr Zone side_negative{2, 3, {{{6, 0, 1}, {23, 4, 10}, {15, 3, 5}}}};
constexpr Zone top_front{3, 3, {{{20, 2, 12}, {17, 3, 7}, {9, 1, 3}}}};
constexpr Zone top_rear{3, 3, {{{20, 2, 12}, {13, 2, 11}, {21, 3, 8}}}};
constexpr std::uint8_t bottom_code = 4;

void advance(std::uint8_t& cycle) noexcept
{
    cycle = cycle == 5 ? 0 : static_cast<std::uint8_t>(cycle + 1);
}

// The point scaled to the box: only the low 32 bits of each product take part.
std::int32_t to_box(std::int32_t v, std::uint32_t reciprocal) noexcept
{
    auto const product = static_cast<std::uint64_t>(static_cast<std::int64_t>(v) * reciprocal);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(product >> 16));
}

// The impact's grade from its speed: below the first bar no impact, below the second no damage.
DamageResult grade_impact(std::int32_t s) noexcept
{
    DamageResult result;
    result.speed = static_cast<std::uint32_t>(std::min(s, 0x10000));
    if (s <= 262) {
        return result;
    }
    result.kind = ContactKind::impact;
    if (s <= 19659) {
        return result;
    }
    result.severity = s <= 45874 ? 1 : s < 62259 ? 2 : 3;
    return result;
}

struct ZoneHit {
    std::uint8_t code = 0;
    std::uint8_t visited = 0; // work list triples to visit
};

// The zone of the car the point lies in fills the work list.
ZoneHit load_zone(DamageState& state, DamageInput const& input) noexcept
{
    std::int32_t const px = to_box(input.point[0], input.reciprocal_extents[0]);
    std::int32_t const py = to_box(input.point[1], input.reciprocal_extents[1]);
    std::int32_t const pz = to_box(input.point[2], input.reciprocal_extents[2]);
    auto const a = static_cast<std::int32_t>(static_cast<std::uint32_t>(px) + 3276u);

    Zone const* zone = nullptr;
    if (wide_abs(a) >= std::max(wide_abs(py), wide_abs(pz))) {
        zone =
            a > 0 ? (pz > 0 ? &front_positive : &front_negative) : (pz > 0 ? &rear_positive : &rear_negative);
    } else if (wide_abs(pz) > wide_abs(py)) {
        zone = pz > 0 ? &side_positive : &side_negative;
    } else if (py > 0) {
        zone = a >= 0 ? &top_front : &top_rear;
    }
    if (zone == nullptr) {
        // A bottom hit rewrites only the kind of the first triple; the rest is left from before.
        state.work_list[1] = 5;
        return {bottom_code, 1};
    }
    for (std::size_t i = 0; i < zone->count; ++i) {
        state.work_list[3 * i] = zone->triples[i].feature;
        state.work_list[3 * i + 1] = zone->triples[i].kind;
        state.work_list[3 * i + 2] = zone->triples[i].part;
    }
    return {zone->code, zone->count};
}

void break_part(DamageState& state, std::uint8_t feature, std::uint8_t& level) noexcept
{
    switch (feature) {
    case 24:
        state.broken_lamps[0] = 1;
        break;
    case 25:
        state.broken_lamps[1] = 1;
        break;
    case 10:
        state.broken_lamps[2] = 1;
        break;
    case 11:
        state.broken_lamps[3] = 1;
        break;
    default:
        break;
    }
    level = 2;
}

// The part flies off when the pool has room on the cycle's turn; else it breaks.
void try_detach(DamageState& state, DamageInput& input, std::uint8_t feature, std::uint8_t part,
                std::uint8_t& level)
{
    DetachedPartPoolStatus const pool =
        input.pool_status ? input.pool_status()
                          : DetachedPartPoolStatus{input.fallback_pool_count, input.fallback_pool_busy};
    if (pool.count <= 9 && pool.busy == 0 && state.damage_cycle == 2) {
        // Every part reaches level 3 here; the pool turns down the ones it has no form
        // for (above 4), so those show their torn variant without flying off.
        if (input.detach) {
            input.detach(part);
        }
        level = 3;
    } else {
        break_part(state, feature, level);
    }
}

// One triple of the work list raises its part's level by the impact's severity.
void damage_work_entry(DamageState& state, DamageInput& input, DamageResult& result, std::size_t index)
{
    std::uint8_t const feature = state.work_list[3 * index];
    std::uint8_t const kind = state.work_list[3 * index + 1];
    std::uint8_t const part = state.work_list[3 * index + 2];
    if (part > 16) {
        throw std::out_of_range("Damage work list names a part outside the car");
    }
    std::uint8_t& level = state.part_levels[part];
    std::uint8_t const severity = result.severity;
    if (severity == 1) {
        if (level == 0 && (kind == 0 || kind == 3 || kind >= 5)) {
            level = 1;
        }
        return;
    }
    if (level >= severity) {
        return;
    }
    if (kind == 2) {
        if (part >= 13) {
            result.kind = ContactKind::corner_part_hit;
        }
        break_part(state, feature, level);
    } else if (kind == 3) {
        if (part == 7 || part == 8) {
            result.kind = ContactKind::end_part_hit;
        }
        break_part(state, feature, level);
    } else if (kind == 4) {
        if (part == 9 || part == 10) {
            result.kind = ContactKind::side_part_hit;
        }
        try_detach(state, input, feature, part, level);
    } else if (severity == 3) {
        try_detach(state, input, feature, part, level);
    } else {
        break_part(state, feature, level);
    }
}

} // namespace

DamageResult compute_damage(DamageState& state, DamageInput& input)
{
    if (input.car > 9) {
        throw std::runtime_error("Damage requires original car index0..9");
    }
    advance(state.damage_cycle);

    std::int32_t const s = q16_length(input.velocity);
    DamageResult result = grade_impact(s);
    if (result.severity == 0 || is_bonus_car(input.car)) {
        return result;
    }

    ZoneHit const hit = load_zone(state, input);
    if (input.record != 0) {
        state.impact_zone = hit.code;
        state.feedback_strength = static_cast<std::int16_t>(s < 39322 ? result.speed >> 3 : 10000);
    }
    for (int i = hit.visited - 1; i >= 0; --i) {
        advance(state.damage_cycle);
        damage_work_entry(state, input, result, static_cast<std::size_t>(i));
    }
    return result;
}

} // namespace varn::simulation
