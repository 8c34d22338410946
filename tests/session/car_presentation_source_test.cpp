/*
 * Checks how simulation and race state become the records a car is drawn from. Lamp flags are
 * worked out first, from driver, brake, weather and damage, and are then passed into the body
 * record beside pose, shadow and lean angles. A ghost takes a shorter path, from a fixed-point
 * pose alone.
 */
#include "session/car_presentation_source.hpp"
#include "tests/scene/effects/camera_fixture.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>

namespace varn {
namespace {

using test::error_text;
using test::q16;

TEST(CarPresentationSource, LampState)
{
    simulation::DamageState damage;
    damage.broken_lamps = {1, 0, 0, 1};
    struct Case {
        bool ai, ai_lights, brake;
        std::uint32_t weather;
        std::uint8_t headlights, wet, brake_lights;
    };
    // A car not driven by the AI ignores ai_lights: its headlights are 0 at weather 1 with the
    // flag set and 1 at weather 3 without it. The AI rows follow the flag, even at weather 5,
    // where wet is 1.
    Case const cases[] = {
        {false, true, false, 1, 0, 0, 0},
        {false, false, true, 3, 1, 1, 1},
        {true, false, false, 5, 0, 1, 0},
        {true, true, false, 2, 1, 0, 0},
    };
    for (Case const& c : cases) {
        scene::CarLampState const lamps = car_lamp_state(c.ai, c.ai_lights, c.brake, c.weather, damage);
        EXPECT_EQ(lamps.headlights, c.headlights) << c.weather;
        EXPECT_EQ(lamps.wet, c.wet) << c.weather;
        EXPECT_EQ(lamps.brake_lights, c.brake_lights) << c.weather;
        EXPECT_EQ(lamps.broken, damage.broken_lamps);
    }
}

TEST(CarPresentationSource, BodyRecordCarriesPoseShadowDamageAndLamps)
{
    simulation::BodyState body;
    body.pose = test::level_body(3, 0, 4);
    body.pose.presentation = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 4, 1};
    for (std::size_t i = 0; i < 8; ++i) {
        // Bits 0 and 1 of i pick x and z: corners 0 to 3 lie at (5, 5), (1, 5), (5, 3) and (1, 3),
        // and 4 to 7 repeat them, all at height 0.
        body.pose.corners[i] = {q16((i & 1) ? 1.0 : 5.0), 0, q16((i & 2) ? 3.0 : 5.0)};
    }
    body.pose.ground_normal = {0, 65536, 0};
    body.visual_angles = {12, -7};
    body.damage.part_levels[16] = 3;
    scene::ResolvedSceneSelection selection;
    selection.track = 2;
    selection.car = 4;
    selection.resolved_weather = 3;
    scene::CarLampState lamps;
    lamps.headlights = 1;
    scene::CarPresentation const car = body_car_presentation(body, -40, {1, 2, 3, 4}, selection, lamps);
    EXPECT_EQ(car.pose, body.pose.presentation);
    EXPECT_EQ(car.steering_angle, -40);
    EXPECT_EQ(car.wheel_angles, (std::array<std::int16_t, 4>{1, 2, 3, 4}));
    EXPECT_TRUE(car.has_shadow);
    EXPECT_EQ(car.shadow.draw_type, 0); // wet: the footprint only
    EXPECT_EQ(car.damage[16], 3);
    EXPECT_EQ(car.lean_angles, (std::array<std::int16_t, 2>{12, -7}));
    EXPECT_EQ(car.lamps.headlights, 1);
    EXPECT_FALSE(car.has_wheels);
    EXPECT_EQ(car.actor, -1);
    EXPECT_EQ(car.mesh_variants_enabled, 1);

    // Without a shadow for this weather the whole call throws; no car comes back with the shadow
    // left out.
    selection.resolved_weather = 0;
    EXPECT_EQ(error_text([&] { body_car_presentation(body, 0, {}, selection, lamps); }),
              "Car shadow requires a supported track and resolved weather");
}

TEST(CarPresentationSource, GhostIsAPoseOnly)
{
    race::GhostPose pose;
    pose.position = {q16(1.5), q16(-2), q16(3)};
    pose.orientation = {{{0, 0, 65536}, {0, 65536, 0}, {-65536, 0, 0}}};
    scene::CarPresentation const ghost = ghost_car_presentation(pose);
    // Each orientation row fills three floats and a 0, with 65536 read as 1.0; the position
    // follows at 12 to 14, then a closing 1.
    EXPECT_EQ(ghost.pose, (std::array<float, 16>{0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1.5f, -2, 3, 1}));
    EXPECT_FALSE(ghost.has_shadow);
    EXPECT_FALSE(ghost.has_wheels);
    EXPECT_EQ(ghost.actor, -1);
    EXPECT_EQ(ghost.mesh_variants_enabled, 0);
}

} // namespace
} // namespace varn
