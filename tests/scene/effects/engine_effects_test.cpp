/*
 * Tests when cars give off exhaust bangs and puffs, and what the resulting sprites look like step
 * by step. tick advances the cooldown and the phase, and step then looks at the cars and fills the
 * output. A bang needs the cooldown at 0, phase 0, the shared random-table cursor at 0, a visible
 * car and a large enough gap between engine speed and reference. Car type 8 in Time Trial follows
 * another path and puffs in each step instead.
 */
#include "scene/effects/engine_effects.hpp"
#include "tests/scene/effects/effect_fixtures.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>

namespace varn::scene {
namespace {

using test::error_text;
using test::seeded_tables;

// The gap between speed and reference is 39322, or 0.6 in 16.16 fixed point, which just suffices
// for a bang. The identity rows let effect offsets be added directly to the car's position, and
// slot 0 is the own car.
EngineEffectInput revving_car(std::uint8_t slot, std::uint8_t type = 0)
{
    EngineEffectInput car;
    car.position = {10 << 16, 0, 0};
    car.rows = {{{65536, 0, 0}, {0, 65536, 0}, {0, 0, 65536}}};
    car.engine_speed = 100000;
    car.engine_reference = 100000 - 39322;
    car.car_slot = slot;
    car.car_type = type;
    car.gear = 1;
    car.own_car = slot == 0 ? 1 : 0;
    return car;
}

// Ticks until a step may start a bang: cooldown over, phase 0 and the shared cursor at 0.
void ready(EngineEffects& effects, CyclicRandomTables& tables)
{
    // Phase comes back to 0 every third tick, so once the cooldown has run out the loop needs at
    // most two more.
    while (effects.output().cooldown > 0 || effects.output().phase != 0) {
        effects.tick();
    }
    tables.cursor = 0;
}

TEST(EngineEffects, ABangFlamesForThreeStepsAndBlocksEveryCar)
{
    auto tables = seeded_tables(1);
    EngineEffects effects(tables, race::RaceMode::single_race);
    EXPECT_EQ(effects.output().cooldown, 900);
    EXPECT_EQ(effects.output().phase, 2);
    // Both cars qualify, but the bang of the first sets the cooldown to 900 within the same step,
    // which already blocks the second.
    std::array<EngineEffectInput, 2> cars{revving_car(0), revving_car(1)};
    ready(effects, tables);
    effects.tick();
    effects.tick();
    effects.tick(); // phase 0 again, cooldown still 0
    effects.step(cars.data(), cars.size());
    // This reference stays bound to the live output, so the later checks see what the latest step
    // left there.
    EnginePresentation const& out = effects.output();
    ASSERT_EQ(out.bangs.size(), 1u);
    EXPECT_EQ(out.bangs[0].car_slot, 0);
    EXPECT_EQ(out.bangs[0].own_car, 1);
    EXPECT_EQ(out.bangs[0].kind, simulation::ContactKind::exhaust_bang);
    EXPECT_EQ(out.bangs[0].strength, 65536u);
    EXPECT_EQ(out.bangs[0].position, (Q16Vector{(10 << 16) - 148307, -27656, 23789}));
    ASSERT_EQ(out.sprites.size(), 1u);
    EXPECT_EQ(out.sprites[0].alpha, 200);
    EXPECT_EQ(out.sprites[0].upper, (Q16Vector{6553, 6553, 0}));
    EXPECT_EQ(out.cooldown, 900);

    effects.tick();
    effects.step(cars.data(), cars.size());
    ASSERT_EQ(out.sprites.size(), 1u);
    // With each step the flame loses 40 alpha (200, 160, 120), moves 13107 back along x and grows
    // by 3276 per side. The fourth step finds it gone, and emitted has counted three sprites.
    EXPECT_EQ(out.sprites[0].alpha, 160);
    EXPECT_EQ(out.sprites[0].position[0], (10 << 16) - 148307 - 13107);
    effects.tick();
    effects.step(cars.data(), cars.size());
    EXPECT_EQ(out.sprites[0].alpha, 120);
    EXPECT_EQ(out.sprites[0].upper[0], 6553 + 2 * 3276);
    effects.tick();
    effects.step(cars.data(), cars.size());
    EXPECT_TRUE(out.sprites.empty());
    EXPECT_EQ(out.emitted, 3u);

    // 900 steps later, with the cursor at 0 on a phase-0 step, the next bang can come.
    for (int i = 0; i < 896; ++i) {
        // Three ticks have passed since the bang, so these 896 make 899 and leave the cooldown at
        // 1. The cursor is put back to 0 so that it cannot be what holds a bang back.
        effects.tick();
        tables.cursor = 0;
        effects.step(cars.data(), cars.size());
        ASSERT_TRUE(out.bangs.empty()) << i;
    }
    ready(effects, tables);
    effects.step(cars.data(), cars.size());
    EXPECT_EQ(out.bangs.size(), 1u);
}

TEST(EngineEffects, NoBangWhileTheCursorIsElsewhere)
{
    auto tables = seeded_tables(1);
    EngineEffects effects(tables, race::RaceMode::championship);
    EngineEffectInput const car = revving_car(3);
    ready(effects, tables);
    // The conditions are broken one at a time with no tick in between, so the cooldown and phase
    // stay ready. The bang from the unchanged car at the end proves that.
    tables.cursor = 1;
    effects.step(&car, 1);
    EXPECT_TRUE(effects.output().bangs.empty());
    EngineEffectInput slow = car;
    // Raising the reference by one leaves a gap of 39321, one short of what a bang needs.
    slow.engine_reference += 1;
    tables.cursor = 0;
    effects.step(&slow, 1);
    EXPECT_TRUE(effects.output().bangs.empty());
    EngineEffectInput hidden = car;
    hidden.view_mask = 0;
    effects.step(&hidden, 1);
    EXPECT_TRUE(effects.output().bangs.empty());
    effects.step(&car, 1);
    EXPECT_EQ(effects.output().bangs.size(), 1u);
}

TEST(EngineEffects, TimeTrialCarEightPuffsEveryStep)
{
    auto tables = seeded_tables(1);
    EngineEffects effects(tables, race::RaceMode::time_trial);
    EngineEffectInput const car = revving_car(0, 8);
    ready(effects, tables);
    // Read before the step, because the step uses this entry and then moves the cursor on.
    std::int32_t const f = tables.fractions[0];
    effects.step(&car, 1);
    EnginePresentation const& out = effects.output();
    EXPECT_TRUE(out.bangs.empty());
    ASSERT_EQ(out.sprites.size(), 2u);
    EXPECT_EQ(out.sprites[0].position, (Q16Vector{(10 << 16) - 149356, 6553, 0}));
    // The second puff sits 6553, about 0.1 units, behind the first.
    EXPECT_EQ(out.sprites[1].position[0], (10 << 16) - 149356 - 6553);
    EXPECT_EQ(out.sprites[0].upper[0], 13107 - mul(f, 3276));
    EXPECT_EQ(out.sprites[0].alpha,
              static_cast<std::uint8_t>((200 - 150 * static_cast<std::int64_t>(f)) / 65536));
    EXPECT_GE(out.sprites[0].alpha, 122);
    EXPECT_LE(out.sprites[0].alpha, 242);
    EXPECT_EQ(tables.cursor, 2u);
    effects.step(&car, 1);
    // Stepping again without a tick still gives two sprites: puffs are replaced instead of piling
    // up, and they wait for no cooldown.
    EXPECT_EQ(out.sprites.size(), 2u);
    EXPECT_EQ(out.view_masks, (std::vector<std::uint8_t>{1, 1}));

    // Outside Time Trial car eight bangs like the others.
    auto race_tables = seeded_tables(1);
    EngineEffects race(race_tables, race::RaceMode::single_race);
    ready(race, race_tables);
    race.step(&car, 1);
    EXPECT_EQ(race.output().bangs.size(), 1u);
}

TEST(EngineEffects, SpritesFollowTheirCarAndBadInputsFail)
{
    auto tables = seeded_tables(1);
    EngineEffects effects(tables, race::RaceMode::single_race);
    EngineEffectInput const car = revving_car(4);
    ready(effects, tables);
    effects.step(&car, 1);
    std::array<float, 16> pose{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<float, 16> up = pose;
    up[13] = 1.0f;
    // The motion lifts slot 4 by 1.0 between its two poses. present returns the sprites shifted by
    // 65536 in y, while output still holds the unshifted ones.
    std::array<CarMotion, 1> const motions{make_car_motion(4, pose, up)};
    EXPECT_EQ(effects.present(motions).sprites[0].position[1],
              effects.output().sprites[0].position[1] + 65536);
    effects.clear();
    EXPECT_TRUE(effects.output().sprites.empty());

    EngineEffectInput bad = car;
    bad.car_type = 10;
    EXPECT_EQ(error_text([&] { effects.step(&bad, 1); }),
              "Engine effects require original car slots0..15 and car types0..9");
    // Valid cursors end at 36. The constructor itself checks this, before any step is made.
    tables.cursor = 37;
    EXPECT_EQ(error_text([&] { EngineEffects(tables, race::RaceMode::single_race); }),
              "Engine effects require the original shared random-table cursor0..36");
}

} // namespace
} // namespace varn::scene
