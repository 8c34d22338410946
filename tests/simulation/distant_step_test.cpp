/*
 * Checks the cheap step that moves computer-driven cars without full physics. A step starts with
 * begin_step(), takes the driver's output and then calls step_distant(), which works out the speed
 * and moves the body along its heading. Its last argument chooses whether the body is placed on
 * the surface at once or left for complete_step(BodyMode::distant). Some tests call
 * complete_step() alone to look at the placement by itself, and others mix distant, full and
 * rolled-over steps on one car. Values are 16.16 fixed point, mostly written through fixed().
 */
#include "simulation/body_vector.hpp"
#include "simulation/distant_step.hpp"
#include "tests/simulation/body_fixture.hpp"
#include "tests/simulation/oval_fixture.hpp"

#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace varn::simulation {
namespace {

using test_body::fixed;
using test_body::one;
using test_oval::OvalFixture;
using test_oval::prepare_output;

// Compares the bytes of the whole pose, so a change of a single unit in any field counts as a
// difference.
bool same_pose(BodyPose const& a, BodyPose const& b)
{
    return std::memcmp(&a, &b, sizeof(BodyPose)) == 0;
}

AiControlOutput full_throttle()
{
    AiControlOutput output;
    output.throttle = one;
    return output;
}

TEST(DistantStep, RefusesACarTheDriverDoesNotOwnOrAnUnboundedStep)
{
    OvalFixture f;
    std::unique_ptr<Motion> player = f.make_car(0, 0.0);
    std::unique_ptr<Motion> rival = f.make_ai_car(1, 20.0);
    struct Case {
        Motion* car;
        SourceStep step;
    };
    // One case for each reason to refuse: a car without a computer driver, a source time of 0, and
    // 0x30001, one unit over the limit of 3.0.
    for (Case const c :
         {Case{player.get(), normal_source_step}, Case{rival.get(), SourceStep{0, 0x10000, false}},
          Case{rival.get(), SourceStep{0x30001, 1, false}}}) {
        BodyPose const before = c.car->body().pose;
        try {
            c.car->step_distant(c.step, false);
            // Reached only if the step did not throw.
            ADD_FAILURE();
        } catch (std::runtime_error const& e) {
            EXPECT_EQ(std::string(e.what()), "Distant body requires AI ownership and bounded source time");
        }
        // The check comes before any motion, so a refused step leaves the pose as it was.
        EXPECT_TRUE(same_pose(before, c.car->body().pose));
    }
    // The reciprocal is not checked here.
    EXPECT_NO_THROW(rival->step_distant(SourceStep{0x30000, 0, false}, false));
}

TEST(DistantStep, AStandingCarPullsAwayInFirstGearAndStandsOnTheSurface)
{
    OvalFixture f;
    std::unique_ptr<Motion> car = f.make_ai_car(0, 0.0);
    Motion::Impl& m = car->impl();
    m.controls.gear = 1;
    // Opened fully so that the throttle asked for below arrives uncut; the assertion on the
    // throttle confirms this before the speeds are compared.
    m.controls.throttle_limit = one;
    Q16Vector const start = car->body().pose.position;
    ASSERT_EQ(car->body().pose.rows[0], (Q16Vector{0, -1, 65522}));
    car->begin_step();
    prepare_output(*car, full_throttle());
    // With false the placement happens within this call, so the pose can be checked without
    // complete_step().
    car->step_distant(normal_source_step, false);
    BodyState const& b = car->body();
    ASSERT_EQ(m.controls.throttle, one);
    // The wheels turn at four times the body's speed: 4 x 1532 = 6128.
    EXPECT_EQ(b.wheel_speed, (std::array<std::int32_t, 4>{6128, 6128, 6128, 6128}));
    EXPECT_EQ(b.speed, 1532);
    EXPECT_EQ(b.previous_position, start);
    // Half the speed along the body and half along the (straight) wheels: 766 x (0, -1, 65522)
    // twice; along the row the placement made from the heading, 1530 x 65535 rounds down.
    EXPECT_EQ(b.velocity, (Q16Vector{0, -2, 1530}));
    EXPECT_EQ(b.pose.rows[0], (Q16Vector{0, -37, 65535}));
    // The y parts add only -2 x -37 = 74, less than the 1530 by which 1530 x 65535 falls short of
    // 1530 x 65536, so the result still rounds down to 1529.
    EXPECT_EQ(vec_dot(b.velocity, b.pose.rows[0]), 1529);
    // Standing on the face under it at its half height, up along the face's normal.
    std::int32_t const ground = test::oval_ground_q16(b.pose.position[0], b.pose.position[2]);
    // The oval's ground function is matched only to 0.05, while the sample taken from the surface
    // below has to agree exactly.
    EXPECT_NEAR(b.pose.position[1] - m.half_extents[1], ground, fixed(0.05));
    auto const sample = f.surface.query_prop_height(b.pose.position[0], b.pose.position[2], std::nullopt);
    ASSERT_TRUE(sample.has_value());
    EXPECT_EQ(b.pose.position[1], sample->height + m.half_extents[1]);
    EXPECT_EQ(b.pose.rows[1], sample->plane);
    EXPECT_EQ(b.pose.ground_normal, sample->plane);
    EXPECT_EQ(b.pose.corner_samples[0].face(), sample->face());
    EXPECT_EQ(vec_dot(b.pose.rows[0], b.pose.rows[1]), 0);
    EXPECT_EQ(b.signed_speed, vec_dot(b.velocity, b.pose.rows[0]));
    // The mark belongs to a deferred placement, and this one was made at once.
    EXPECT_EQ(m.driver.distant_done, false);
}

TEST(DistantStep, TheGearDecidesTheSignOfTheSpeed)
{
    struct Case {
        std::int8_t gear;
        std::int32_t speed;
        AiControlOutput output;
        char const* what;
    };
    AiControlOutput brake;
    brake.brake = one;
    // The low starting speeds of 0.01 are there so that one step of braking or reverse throttle
    // would carry the car past 0 if the gear did not stop it there.
    for (Case const c : {Case{0, fixed(0.5), full_throttle(), "neutral keeps its speed"},
                         Case{0, fixed(0.5), brake, "neutral ignores the brake"},
                         Case{3, fixed(0.01), brake, "a forward gear stops at 0"},
                         Case{7, fixed(0.01), full_throttle(), "reverse never goes forward"},
                         Case{7, -fixed(0.5), full_throttle(), "reverse gathers speed backward"}}) {
        // Each case gets its own car, so no speed or control carries over from the one before.
        OvalFixture f;
        std::unique_ptr<Motion> car = f.make_ai_car(0, 0.0);
        Motion::Impl& m = car->impl();
        m.controls.gear = c.gear;
        m.body.speed = c.speed;
        car->begin_step();
        prepare_output(*car, c.output);
        car->step_distant(normal_source_step, false);
        std::int32_t const speed = car->body().speed;
        if (c.gear == 0) {
            EXPECT_EQ(speed, c.speed) << c.what;
        } else if (c.gear == 7) {
            EXPECT_LE(speed, 0) << c.what;
        } else {
            EXPECT_GE(speed, 0) << c.what;
        }
        // Only the last case starts backward. Staying at or below 0 is not enough for it: the
        // speed has to grow more negative.
        if (c.speed < 0) {
            EXPECT_LT(speed, c.speed) << c.what;
        }
    }
}

TEST(DistantStep, AReversingCarReachesATopSpeed)
{
    OvalFixture f;
    std::unique_ptr<Motion> car = f.make_ai_car(0, 0.0);
    Motion::Impl& m = car->impl();
    m.controls.throttle_limit = one;
    m.body.speed = -fixed(0.1);
    std::int32_t slowest = 0;
    for (int i = 0; i < 2000; ++i) {
        // Set again before each step, so that a gear change during one step cannot end the run in
        // reverse.
        m.controls.gear = 7;
        m.body.pose.position = car->body().previous_position; // stay on the road
        car->begin_step();
        prepare_output(*car, full_throttle());
        // The placement is deferred and complete_step() is never called, so only the speed
        // develops over the 2000 steps.
        car->step_distant(normal_source_step, true);
        // Reverse speeds are negative, so the minimum is the fastest the car has gone backward.
        slowest = std::min(slowest, car->body().speed);
    }
    // The drag holds it near 7.1 units per tick backward: throttle 0.128 against drag 0.018.
    EXPECT_LT(slowest, -fixed(6.9));
    EXPECT_GT(slowest, -fixed(7.2));
    // Ending within 0.01 of that extreme shows the speed has levelled off and is not swinging or
    // falling back.
    EXPECT_NEAR(car->body().speed, slowest, fixed(0.01));
}

TEST(DistantStep, DeferredPlacementWaitsForTheCompletion)
{
    OvalFixture f;
    std::unique_ptr<Motion> car = f.make_ai_car(0, 0.0);
    Motion::Impl& m = car->impl();
    m.controls.gear = 4;
    m.body.speed = fixed(1.2);
    m.body.pose.position[1] += fixed(3);
    // The corners follow from the position, so they are rebuilt after the body is lifted by hand.
    refresh_body_pose(m.body.pose, 0);
    car->begin_step();
    prepare_output(*car, full_throttle());
    car->step_distant(normal_source_step, true);
    // The deferred step leaves the body up in the air; this height is the measure for the drop
    // made by the completion.
    std::int32_t const lifted = car->body().pose.position[1];
    EXPECT_TRUE(m.driver.distant_done);
    car->complete_step(BodyMode::distant);
    // The body was lifted by 3, and asking for a drop of more than 2 leaves room for the road's
    // own change in height.
    EXPECT_LT(car->body().pose.position[1], lifted - fixed(2));
    std::int32_t const ground =
        test::oval_ground_q16(car->body().pose.position[0], car->body().pose.position[2]);
    EXPECT_NEAR(car->body().pose.position[1] - m.half_extents[1], ground, fixed(0.05));
    auto const sample =
        f.surface.query_prop_height(car->body().pose.position[0], car->body().pose.position[2], std::nullopt);
    ASSERT_TRUE(sample.has_value());
    EXPECT_EQ(car->body().pose.position[1], sample->height + m.half_extents[1]);
}

TEST(DistantStep, AKerbFaceKeepsTheGroundNormal)
{
    // Tilted ground, every face a kerb (kind 1).
    test_body::Fixture f(test_body::flat_surface([](std::int32_t x, std::int32_t) { return x / 4; }, 1));
    Motion::Impl& m = f.body();
    Q16Vector const level{0, one, 0};
    m.body.pose.ground_normal = level;
    // No distant step runs in this test, so the heading that the placement builds its rows from is
    // set by hand.
    m.distant_heading = {one, 0, 0};
    f.motion->complete_step(BodyMode::distant);
    EXPECT_EQ(m.body.pose.ground_normal, level);
    EXPECT_EQ(m.body.pose.rows[1], level);
    // The samples do come from the kerb face; it is only the body's normal and rows that ignore
    // its tilt.
    EXPECT_EQ(m.body.pose.corner_samples[0].attribute(), 1);
    EXPECT_EQ(m.body.wheel_surface[0], 1);
    // Ordinary ground tilts the car onto its face.
    test_body::Fixture g(test_body::flat_surface([](std::int32_t x, std::int32_t) { return x / 4; }, 0));
    g.body().distant_heading = {one, 0, 0};
    g.motion->complete_step(BodyMode::distant);
    // A rise of 0.25 has the normal (-0.25, 1, 0) / 1.031, so the up row leans by about -0.243 and
    // the forward row climbs by the same amount; both pass the limit of 0.2.
    EXPECT_LT(g.body().body.pose.rows[1][0], -fixed(0.2));
    EXPECT_GT(g.body().body.pose.rows[0][1], fixed(0.2)); // the nose points up the slope
}

TEST(DistantStep, PlacementOffTheSurfaceFreezesTheBody)
{
    test_body::Fixture f;
    Motion::Impl& m = f.body();
    m.body.pose.position[0] = fixed(400); // beyond the 512-unit ground
    BodyPose const before = m.body.pose;
    f.motion->complete_step(BodyMode::distant);
    // With no surface under the body the placement only sets the boundary mark and keeps the pose
    // byte for byte.
    EXPECT_EQ(m.body.motion_boundary, 1);
    EXPECT_TRUE(same_pose(before, m.body.pose));
    m.body.pose.position[0] = 0;
    f.motion->complete_step(BodyMode::distant);
    EXPECT_EQ(m.body.pose.position[0], 0);
    EXPECT_TRUE(same_pose(before, m.body.pose) == false);
    EXPECT_EQ(m.body.pose.position[1], before.position[1]);
}

TEST(DistantStep, ModesTwoAndFourChangeNothing)
{
    test_body::Fixture f;
    Motion::Impl& m = f.body();
    m.body.velocity = {fixed(1), 0, 0};
    // Set beforehand to show that these modes leave the pending contact step pending.
    m.contact_step_pending = true;
    BodyPose const before = m.body.pose;
    for (BodyMode const mode : {BodyMode::rolled_left, BodyMode::absent, static_cast<BodyMode>(9)}) {
        f.motion->complete_step(mode);
        EXPECT_TRUE(same_pose(before, m.body.pose)) << int{body_mode_number(mode)};
        EXPECT_EQ(m.body.velocity, (Q16Vector{fixed(1), 0, 0}));
        EXPECT_TRUE(m.contact_step_pending);
    }
}

// Steps a computer car as a fleet does, in full physics or as a distant body.
void fleet_step(Motion& car, BodyMode mode)
{
    car.begin_step();
    prepare_output(car, test_oval::scripted_oval_output(car.body()));
    // When this returns false the step ends here, without even the completion.
    if (!car.apply_player_righting(false)) {
        return;
    }
    // Any other mode gets no motion step and goes straight to the completion, which is how the
    // test with the car on its roof has it laid down.
    if (mode == BodyMode::full) {
        car.step({}, normal_source_step, true);
    } else if (mode == BodyMode::distant) {
        car.step_distant(normal_source_step, true);
    }
    car.complete_step(mode);
}

TEST(DistantStep, ACarSwitchesBetweenFullAndDistantStepsOnTheRoad)
{
    OvalFixture f;
    std::unique_ptr<Motion> car = f.make_ai_car(2, 0.0);
    double travelled = 0;
    double last = 0;
    // Full physics, then distant through the first bend, then full again.
    for (int i = 0; i < 900; ++i) {
        // Steps 0 to 149 are full, 150 to 599 distant and 600 to 899 full again, so both changes
        // happen on a moving car.
        BodyMode const mode = i < 150 || i >= 600 ? BodyMode::full : BodyMode::distant;
        fleet_step(*car, mode);
        BodyState const& b = car->body();
        ASSERT_EQ(b.motion_boundary, 0) << i;
        test::OvalPosition const at = test_oval::oval_position_of(b);
        ASSERT_LT(std::abs(at.offset), test::oval_half_width) << i;
        double const ground =
            test::oval_ground(test_oval::units(b.pose.position[0]), test_oval::units(b.pose.position[2]));
        ASSERT_NEAR(test_oval::units(b.pose.position[1]) - test_oval::units(car->impl().half_extents[1]),
                    ground, 0.5)
            << i;
        if (i > 0) {
            double step = at.distance - last;
            // The distance starts again at 0 after a lap. Going from 1 before the line to 1 past
            // it gives 2 minus the lap length, and adding the lap makes it 2; a drop of over 1000
            // cannot be real movement in one step.
            if (step < -1000) {
                step += test::oval_lap_length();
            }
            // The car may not go backward at a change of mode; the 0.01 allows for rounding.
            ASSERT_GE(step, -0.01) << i;
            travelled += step;
        }
        last = at.distance;
        if (i == 599) {
            EXPECT_GT(car->body().speed, fixed(0.5)); // the distant car kept going
        }
    }
    EXPECT_GT(travelled, 500.0);
    EXPECT_EQ(car->body().contacts, 4);
    EXPECT_GT(car->body().speed, fixed(1.0));
}

TEST(DistantStep, ACarLeftOnItsRoofIsLaidOnTheGround)
{
    OvalFixture f;
    std::unique_ptr<Motion> car = f.make_ai_car(0, 30.0);
    fleet_step(*car, BodyMode::full);
    Motion::Impl& m = car->impl();
    m.body.righting.rollover[0] = 1; // upside down, not allowed to right itself
    // Speed, spin and pending force all start non-zero, so the zeros expected below have to come
    // from the completion.
    m.body.velocity = {fixed(0.5), fixed(0.1), 0};
    m.body.angular_velocity = {100, 200, 300};
    m.pending.prop_force = {5, 5, 5};
    fleet_step(*car, BodyMode::rolled_over);
    BodyState const& b = car->body();
    EXPECT_EQ(b.righting.rollover[0], 1);
    EXPECT_EQ(b.velocity, (Q16Vector{}));
    EXPECT_EQ(b.angular_velocity, (Q16Vector{}));
    EXPECT_EQ(m.pending.prop_force, (Q16Vector{}));
    EXPECT_EQ(b.wheel_speed, (std::array<std::int32_t, 4>{}));
    EXPECT_EQ(car->controls().steering_angle, 0);
    EXPECT_LT(b.pose.rows[1][1], -fixed(0.95)); // on its roof
    std::int32_t const ground = test::oval_ground_q16(b.pose.position[0], b.pose.position[2]);
    EXPECT_NEAR(b.pose.position[1] - m.half_extents[1], ground, fixed(0.05));
    // Laid on its roof at its half height above the surface sample under it.
    auto const sample = f.surface.query_prop_height(b.pose.position[0], b.pose.position[2], std::nullopt);
    ASSERT_TRUE(sample.has_value());
    EXPECT_EQ(b.pose.position[1], sample->height + m.half_extents[1]);
    // It stays there step after step.
    Q16Vector const at = b.pose.position;
    // Laying the car down again has to give exactly the same position, or it would creep while it
    // waits.
    fleet_step(*car, BodyMode::rolled_over);
    EXPECT_EQ(car->body().pose.position, at);
}

} // namespace
} // namespace varn::simulation
