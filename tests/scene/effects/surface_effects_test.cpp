/*
 * Checks the particles, clouds and spray that cars raise from the road, and the CarMotion that
 * shifts effects between steps. emit() takes particles from one shared pool and files their
 * indices in lists by kind, and step() moves and ages them. present() then builds sprites for a
 * gate value and a fraction: particles not yet stepped follow their car, and stepped ones blend
 * between two positions. Weather and wheel surface decide which effects appear, and seeded tables
 * make the results repeatable.
 */
#include "scene/effects/effect_math.hpp"
#include "scene/effects/surface_effects.hpp"
#include "tests/scene/effects/effect_fixtures.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace varn::scene {
namespace {

using test::content_for;
using test::error_text;
using test::seeded_tables;

// A car driving along +x at 2 units a step on flat ground, every wheel on `surface` and slipping.
CarEffectInput driving_car(std::uint8_t surface, std::uint8_t slot = 0)
{
    CarEffectInput car;
    car.position = {0, 20000, 0};
    car.velocity = {2 << 16, 0, 0};
    car.bounding_radius = 2 << 16;
    car.front_drive_share = 65536;
    // The sign matches the velocity along +x; a reversing car needs both turned round.
    car.drive_direction = 1;
    car.car_slot = slot;
    car.surface = 1;
    for (std::size_t w = 0; w < 4; ++w) {
        WheelEffectInput& wheel = car.wheels[w];
        // Wheels 0 and 1 are in front and 2 and 3 behind; even wheels sit on the -z side.
        wheel.position = {w < 2 ? 80000 : -80000, 0, (w % 2 == 0) ? -50000 : 50000};
        wheel.axis_a = {65536, 0, 0};
        wheel.axis_b = {0, 0, 65536};
        wheel.slip_a = -30000;
        wheel.slip_b = 20000;
        wheel.surface_class = surface;
    }
    return car;
}

TEST(CarMotion, MovesPointsWithTheirCarOnly)
{
    std::array<float, 16> step{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    std::array<float, 16> shown = step;
    // The step pose stands at x 10 and the shown pose at 10.5, so a point of slot 3 must move by
    // 0.5, or 32768.
    shown[12] = 10.5f;
    CarMotion const motion = make_car_motion(3, step, shown);
    EXPECT_FALSE(motion.unchanged);
    std::array<CarMotion, 2> const motions{make_car_motion(1, step, step), motion};
    EXPECT_TRUE(motions[0].unchanged);
    Q16Vector const p{10 << 16, 1 << 16, 0};
    EXPECT_EQ(CarMotion::apply(p, 3, motions), (Q16Vector{(10 << 16) + 32768, 1 << 16, 0}));
    // Slot 1 has two equal poses and slot 7 has no entry; in both cases the point comes back as it
    // was.
    EXPECT_EQ(CarMotion::apply(p, 1, motions), p);
    EXPECT_EQ(CarMotion::apply(p, 7, motions), p);
}

TEST(SurfaceEffects, GravelIsThrownFallsAndDies)
{
    auto tables = seeded_tables(6);
    SurfaceEffects effects(tables, content_for(1), false);
    CarEffectInput const car = driving_car(2);
    effects.step(&car, 1);
    effects.emit(&car, 1);
    // The list holds indices into particles(), and the reference lets the later checks look up the
    // same particle again.
    auto const& gravel = effects.lists()[2];
    ASSERT_FALSE(gravel.empty());
    EXPECT_TRUE(effects.lists()[0].empty());
    // A copy, so that the state before the step can be compared with the one after it.
    SurfaceParticle const made = effects.particles()[gravel.front()];
    EXPECT_EQ(made.life, 15);
    EXPECT_EQ(made.size, 6553);
    EXPECT_EQ(made.moved, 0);
    EXPECT_EQ(made.position[1], 0);

    // Freshly made particles follow the car between steps; stepped ones blend.
    std::array<float, 16> pose{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<float, 16> ahead = pose;
    ahead[12] = 1.0f;
    std::array<CarMotion, 1> const motions{make_car_motion(0, pose, ahead)};
    SurfacePresentation const fresh = effects.present(motions, 1, 0.5f);
    EXPECT_EQ(fresh.groups[3].id, 517u);
    // The car is shown one unit ahead and the fresh particle moves by that whole unit: the
    // fraction of 0.5 is not applied to it.
    EXPECT_EQ(fresh.groups[3].sprites.front().position[0], made.position[0] + 65536);
    EXPECT_EQ(fresh.groups[3].sprites.front().brightness, 255);

    effects.step(&car, 1);
    SurfaceParticle const& moved = effects.particles()[gravel.front()];
    // The position uses the old velocity, so the pull of 131 (0.002) taken in this step first
    // shows in the path one step later.
    EXPECT_EQ(moved.position, wrap_add(made.position, made.velocity));
    EXPECT_EQ(moved.velocity[1], made.velocity[1] - 131);
    EXPECT_EQ(moved.life, 14);
    SurfacePresentation const blended = effects.present(motions, 1, 0.5f);
    // The particle now has two positions of its own, so it is drawn halfway between them and the
    // car's motion is left out.
    EXPECT_EQ(blended.groups[3].sprites.front().position,
              blend_q16(moved.previous_position, moved.position, 0.5));
    EXPECT_EQ(effects.present({}, 1, 1.0f), effects.current_presentation(1));
    EXPECT_NE(effects.current_presentation(1).kind_mask & (1u << 5), 0u);

    // 14 steps of life are left, so twenty steps without a car outlast the gravel.
    for (int i = 0; i < 20; ++i) {
        effects.step(nullptr, 0);
    }
    EXPECT_EQ(effects.current_presentation(1).particles, 0u);
}

TEST(SurfaceEffects, ThePoolHoldsEightyAndTheGateHidesACar)
{
    auto tables = seeded_tables(6);
    SurfaceEffects effects(tables, content_for(2), false);
    std::array<CarEffectInput, 16> cars{};
    for (std::uint8_t s = 0; s < 16; ++s) {
        cars[s] = driving_car(2, s);
    }
    // Sixteen cars with four slipping wheels each, over three rounds, ask for more than the pool
    // can give, so the count stops at 80.
    for (int i = 0; i < 3; ++i) {
        effects.emit(cars.data(), cars.size());
    }
    EXPECT_EQ(effects.current_presentation(1).particles, 80u);
    EXPECT_EQ(effects.current_presentation(2).particles, 80u);
    // The particle count covers the pool and ignores the gate, while the sprites are filtered by
    // it, so a count of 80 can go with an empty group.
    EXPECT_TRUE(effects.current_presentation(2).groups[3].sprites.empty());

    cars[0].gate = 0;
    effects.emit(cars.data(), 1);
    EXPECT_EQ(effects.slots()[0].cloud_active, 0);
    // Only car 0 was passed in, so slot 1 keeps its cloud, while gate 0 ended the one in slot 0.
    EXPECT_EQ(effects.slots()[1].cloud_active, 1);

    CarEffectInput bad = driving_car(2, 16);
    EXPECT_EQ(error_text([&] { effects.step(&bad, 1); }),
              "Surface effects support the original sixteen car slots");
    EXPECT_EQ(error_text([&] { effects.emit(&bad, 1); }),
              "Surface effects support the original sixteen car slots");
    EXPECT_EQ(error_text([&] { effects.present({}, 1, std::numeric_limits<float>::infinity()); }),
              "Surface presentation requires a finite fraction");
    effects.reset();
    EXPECT_EQ(effects.current_presentation(1).particles, 0u);
}

TEST(SurfaceEffects, DryCloudBuildsOnGravelAndFadesAfter)
{
    auto tables = seeded_tables(6);
    SurfaceEffects effects(tables, content_for(1), false);
    CarEffectInput car = driving_car(2);
    for (WheelEffectInput& wheel : car.wheels) {
        wheel.slip_a = 0; // the cloud alone
    }
    for (int i = 1; i <= 3; ++i) {
        effects.emit(&car, 1);
        EXPECT_EQ(effects.slots()[0].cloud_alpha, 10 * i);
    }
    // Off the gravel the cloud loses 10 per emit(), the same rate at which it grew: 30 goes to 20,
    // 10 and 0. At 0 the slot also becomes inactive and no trail is left to show.
    car.wheels[0].surface_class = car.wheels[1].surface_class = car.wheels[2].surface_class =
        car.wheels[3].surface_class = 1;
    effects.emit(&car, 1);
    EXPECT_EQ(effects.slots()[0].cloud_alpha, 20);
    effects.emit(&car, 1);
    effects.emit(&car, 1);
    EXPECT_EQ(effects.slots()[0].cloud_alpha, 0);
    EXPECT_EQ(effects.slots()[0].cloud_active, 0);
    EXPECT_EQ(effects.current_presentation(1).trails, 0u);
}

TEST(SurfaceEffects, DustInTheDryAndSprayInTheWet)
{
    auto dry_tables = seeded_tables(6);
    SurfaceEffects dry(dry_tables, content_for(1), false);
    CarEffectInput car = driving_car(0);
    dry.emit(&car, 1);
    ASSERT_FALSE(dry.lists()[3].empty());
    SurfaceParticle const dust = dry.particles()[dry.lists()[3].front()];
    EXPECT_EQ(dust.alpha, 128);
    EXPECT_EQ(dust.life, 10);
    dry.step(&car, 1);
    // The first step takes 11 from the alpha of 128.
    EXPECT_EQ(dry.particles()[dry.lists()[3].front()].alpha, 117);

    auto wet_tables = seeded_tables(6);
    SurfaceEffects wet(wet_tables, content_for(3), false);
    // Velocity and drive direction turn together while the wheel axes stay at +x, so spray has to
    // work for a car that moves against its axes.
    car.velocity = {-(1 << 16), 0, 0};
    car.drive_direction = -1; // reversing along the wheel axis
    wet.emit(&car, 1);
    // Weather 3 is wet, so the surface that gave dust before now gives none, and each of the four
    // wheels throws spray.
    EXPECT_TRUE(wet.lists()[3].empty());
    EXPECT_EQ(wet.slots()[0].spray_active, 1);
    EXPECT_EQ(wet.slots()[0].spray, (std::array<std::uint8_t, 4>{1, 1, 1, 1}));
    SurfacePresentation const p = wet.current_presentation(1);
    ASSERT_FALSE(p.groups[0].sprites.empty());
    EXPECT_EQ(p.groups[0].id, 1538u);
    EXPECT_EQ(p.groups[0].sprites.back().brightness, 180);
}

} // namespace
} // namespace varn::scene
