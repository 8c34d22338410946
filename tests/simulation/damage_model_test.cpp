#include "simulation/car_body_extents.hpp"
#include "simulation/damage_model.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/q16_values.hpp"

#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace varn::simulation {
namespace {

using test::error_text;

using test::one;

DamageInput impact(std::int32_t speed, Q16Vector point, std::uint32_t car = 0)
{
    DamageInput input;
    input.velocity = {speed, 0, 0};
    input.point = point;
    auto const h = car_body_half_extents(car);
    for (std::size_t i = 0; i < 3; ++i) {
        input.reciprocal_extents[i] = static_cast<std::uint32_t>((std::uint64_t{1} << 32) / h[i]);
    }
    input.car = car;
    input.record = 1;
    return input;
}

TEST(DamageModel, SeverityBands)
{
    struct Case {
        std::int32_t speed;
        bool impact; // an impact or a part hit
        std::uint8_t severity;
    };
    for (Case const c : {Case{200, false, 0}, Case{10000, true, 0}, Case{30000, true, 1},
                         Case{50000, true, 2}, Case{70000, true, 3}, Case{5 * one, true, 3}}) {
        DamageState state;
        DamageInput input = impact(c.speed, {one, 0, 0});
        input.fallback_pool_busy = 1; // nothing comes off
        DamageResult const result = compute_damage(state, input);
        EXPECT_EQ(result.severity, c.severity) << c.speed;
        EXPECT_EQ(result.kind != ContactKind::none, c.impact) << c.speed;
        EXPECT_EQ(result.speed, static_cast<std::uint32_t>(std::min(q16_length(input.velocity), one)));
    }
    // A harmless touch still advances the shared cycle once and changes no part.
    DamageState state;
    state.damage_cycle = 5;
    DamageInput input = impact(10000, {one, 0, 0});
    compute_damage(state, input);
    EXPECT_EQ(state.damage_cycle, 0);
    EXPECT_EQ(state.part_levels, (std::array<std::uint8_t, 17>{}));
    EXPECT_EQ(state.impact_zone, 0);
}

TEST(DamageModel, ZonesWriteTheirTriples)
{
    auto const h = car_body_half_extents(0);
    struct Case {
        Q16Vector point;
        std::uint8_t zone;
        std::array<std::uint8_t, 3> first; // triple 0 after the impact
    };
    for (Case const c : {Case{{h[0], 0, h[2] / 4}, 6, {9, 1, 3}}, Case{{h[0], 0, 0}, 6, {9, 1, 3}},
                         Case{{-h[0], 0, h[2] / 4}, 5, {13, 2, 11}}, Case{{0, 0, h[2]}, 1, {5, 0, 0}},
                         Case{{0, 0, -h[2]}, 2, {6, 0, 1}}, Case{{0, h[1], 0}, 3, {20, 2, 12}},
                         Case{{-h[0] / 2, h[1], 0}, 3, {20, 2, 12}}, Case{{0, -h[1], 0}, 4, {0, 5, 0}}}) {
        DamageState state;
        DamageInput input = impact(30000, c.point);
        compute_damage(state, input);
        EXPECT_EQ(state.impact_zone, c.zone) << c.point[0] << "," << c.point[1] << "," << c.point[2];
        EXPECT_EQ((std::array<std::uint8_t, 3>{state.work_list[0], state.work_list[1], state.work_list[2]}),
                  c.first);
    }
    // A front hit square on with no lateral part takes the negative-side triples (parts 1 and 14).
    DamageState state;
    DamageInput input = impact(30000, {h[0], 0, 0});
    compute_damage(state, input);
    EXPECT_EQ(state.work_list[11], 1);
    EXPECT_EQ(state.work_list[14], 14);
    EXPECT_EQ(state.part_levels[1], 1);

    DamageState top;
    DamageInput behind = impact(30000, {-h[0] / 2, h[1], 0});
    compute_damage(top, behind);
    EXPECT_EQ(top.work_list[5], 11); // the rear roof triples
}

TEST(DamageModel, LightImpactDentsOnlySomeKinds)
{
    auto const h = car_body_half_extents(0);
    DamageState state;
    DamageInput front = impact(30000, {h[0], 0, h[2] / 4});
    DamageResult const light = compute_damage(state, front);
    EXPECT_EQ(light.kind, ContactKind::impact);
    std::array<std::uint8_t, 17> expected{};
    expected[0] = 1; // kind 0
    expected[7] = 1; // kind 3
    EXPECT_EQ(state.part_levels, expected);
    EXPECT_EQ(state.feedback_strength, static_cast<std::int16_t>(light.speed >> 3));

    // A bottom hit then meets the front's first triple with kind 5: part 3 is dented.
    DamageInput bottom = impact(30000, {0, -h[1], 0});
    compute_damage(state, bottom);
    EXPECT_EQ(state.work_list[0], 9);
    EXPECT_EQ(state.work_list[1], 5);
    EXPECT_EQ(state.part_levels[3], 1);
}

TEST(DamageModel, HeavyImpactBreaksPartsAndLamps)
{
    auto const h = car_body_half_extents(0);
    DamageState state;
    DamageInput input = impact(50000, {h[0], 0, h[2] / 4});
    DamageResult const result = compute_damage(state, input);
    EXPECT_EQ(result.severity, 2);
    EXPECT_EQ(result.kind, ContactKind::end_part_hit); // part 7 was the last special part visited
    for (std::size_t part : {0u, 2u, 3u, 7u, 13u}) {
        EXPECT_EQ(state.part_levels[part], 2) << part;
    }
    EXPECT_EQ(state.broken_lamps, (std::array<std::uint8_t, 4>{1, 0, 0, 0}));
    EXPECT_EQ(state.feedback_strength, 10000);

    // A part already at the severity is skipped.
    DamageState again = state;
    compute_damage(again, input);
    EXPECT_EQ(again.part_levels, state.part_levels);

    DamageState rear;
    DamageInput back = impact(50000, {-h[0], 0, -h[2] / 4});
    EXPECT_EQ(compute_damage(rear, back).kind, ContactKind::end_part_hit);
    EXPECT_EQ(rear.broken_lamps, (std::array<std::uint8_t, 4>{0, 0, 0, 1}));
}

TEST(DamageModel, SevereImpactTearsOffOnlyAtCycleTwo)
{
    auto const h = car_body_half_extents(0);
    struct Case {
        std::uint8_t start_cycle;
        std::vector<std::uint8_t> detached;
    };
    // Triples 4..0 are visited at start + 2 .. start + 6; only kinds 0, 1 and 4 can come off.
    for (Case const& c : {Case{0, {0}}, Case{4, {2}}, Case{2, {3}}, Case{5, {}}, Case{3, {}}}) {
        DamageState state;
        state.damage_cycle = c.start_cycle;
        DamageInput input = impact(70000, {h[0], 0, h[2] / 4});
        std::vector<std::uint8_t> detached;
        input.detach = [&](std::uint8_t part) { detached.push_back(part); };
        compute_damage(state, input);
        EXPECT_EQ(detached, c.detached) << int(c.start_cycle);
        for (std::uint8_t part : c.detached) {
            EXPECT_EQ(state.part_levels[part], 3);
        }
        EXPECT_EQ(state.damage_cycle, (c.start_cycle + 6) % 6);
    }
    // A full or busy pool breaks the part instead.
    for (auto const& [count, busy] : {std::pair<std::uint32_t, std::uint8_t>{10, 0}, {1, 1}}) {
        DamageState state;
        DamageInput input = impact(70000, {h[0], 0, h[2] / 4});
        input.pool_status = [count = count, busy = busy] { return DetachedPartPoolStatus{count, busy}; };
        bool called = false;
        input.detach = [&](std::uint8_t) { called = true; };
        compute_damage(state, input);
        EXPECT_FALSE(called);
        EXPECT_EQ(state.part_levels[0], 2);
    }
}

TEST(DamageModel, SidePartsReachTheTornLevelOnTheTearOffCycle)
{
    // A heavy side impact reaches the side part 9 or 10 on the one cycle that tears parts off: the
    // part is handed to the detach function and shows level 3, though the pool has no form for it.
    auto const h = car_body_half_extents(0);
    for (auto const& [side, part] : {std::pair{1, std::uint8_t{9}}, {-1, std::uint8_t{10}}}) {
        DamageState state;
        state.damage_cycle = 5; // 0 at the start, 1 and 2 on the visits of triples 2 and 1
        DamageInput input = impact(50000, {0, 0, side * h[2]});
        std::vector<std::uint8_t> detached;
        input.detach = [&](std::uint8_t p) { detached.push_back(p); };
        DamageResult const result = compute_damage(state, input);
        EXPECT_EQ(result.kind, ContactKind::side_part_hit) << int{part};
        EXPECT_EQ(detached, std::vector<std::uint8_t>{part});
        EXPECT_EQ(state.part_levels[part], 3) << int{part};
        EXPECT_EQ(state.broken_lamps, (std::array<std::uint8_t, 4>{})) << int{part};
    }
    // Off the tear-off cycle the same hit only breaks it.
    DamageState state;
    DamageInput input = impact(50000, {0, 0, h[2]});
    std::vector<std::uint8_t> detached;
    input.detach = [&](std::uint8_t p) { detached.push_back(p); };
    compute_damage(state, input);
    EXPECT_TRUE(detached.empty());
    EXPECT_EQ(state.part_levels[9], 2);
}

TEST(DamageModel, HeavyCarsAndErrors)
{
    for (std::uint32_t car : {8u, 9u}) {
        DamageState state;
        DamageInput input = impact(70000, {one, 0, 0}, car);
        DamageResult const result = compute_damage(state, input);
        EXPECT_EQ(result.severity, 3);
        EXPECT_EQ(result.kind, ContactKind::impact);
        EXPECT_EQ(state.part_levels, (std::array<std::uint8_t, 17>{}));
        EXPECT_EQ(state.broken_lamps, (std::array<std::uint8_t, 4>{}));
    }
    DamageState state;
    DamageInput input = impact(30000, {0, 0, 0});
    input.car = 10;
    EXPECT_EQ(error_text<std::runtime_error>([&] { compute_damage(state, input); }),
              "Damage requires original car index0..9");

    // A corrupted work list that names part 17 is a bounds error.
    DamageState corrupted;
    corrupted.work_list[2] = 17;
    DamageInput bottom = impact(30000, {0, -car_body_half_extents(0)[1], 0});
    EXPECT_THROW(compute_damage(corrupted, bottom), std::out_of_range);
}

} // namespace
} // namespace varn::simulation
