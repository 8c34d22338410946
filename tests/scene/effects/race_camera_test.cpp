/*
 * Drives RaceCamera through view changes, heading updates, the cockpit's head movement and the
 * final camera pose. The views form a cycle whose members depend on the car and on the codes given
 * at construction. A view is picked first, follow_heading() or step() then runs once per
 * simulation step, and a pose is asked for last. The cockpit depends on that order, because a new
 * camera has no usable cockpit basis until its first step(). Angles count 4096 to a full turn and
 * the inputs are 16.16 fixed point, while poses come out in floating-point units.
 */
#include "scene/effects/direction_heading.hpp"
#include "scene/effects/race_camera.hpp"
#include "tests/scene/effects/camera_fixture.hpp"
#include "tests/support/error_text.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace varn::scene {
namespace {

using test::error_text;
using test::level_body;
using test::q16;

// Names the camera switches, since the constructor takes them as bare bools that are easy to swap.
// All start off, so a test sets just those it needs.
struct Codes {
    bool raised = false;
    bool trackside = false;
    bool helicopter = false;
    bool actor = false;
};

// Heading 0 and detail 4 are fixed here; tests that need other values call the constructor
// directly.
RaceCamera camera_for(std::uint32_t car, Codes codes = {})
{
    return RaceCamera(0, codes.raised, car, codes.trackside, 4, codes.helicopter, codes.actor);
}

// Records what shows after each press, so the starting view is not in the list. The trackside flag
// is looked at first because view() still reports view 0 while it is on, which would look the same
// as the camera actor's view 0.
std::vector<std::uint16_t> cycle(RaceCamera& camera, int presses)
{
    std::vector<std::uint16_t> views;
    for (int i = 0; i < presses; ++i) {
        camera.next_view();
        views.push_back(camera.trackside() ? 100
                                           : view_number(camera.view())); // 100 marks the trackside camera
    }
    return views;
}

TEST(RaceCamera, ViewCyclesByCarAndCodes)
{
    using V = std::vector<std::uint16_t>;
    RaceCamera plain = camera_for(0);
    EXPECT_EQ(plain.view(), RaceCameraView::follow);
    // View 0 needs a code and is skipped here, so 4 is followed by 1.
    EXPECT_EQ(cycle(plain, 6), (V{3, 4, 1, 2, 3, 4}));

    // With both the helicopter code and the actor, view 0 is reached as itself, and the trackside
    // code gives way to it.
    RaceCamera helicopter = camera_for(3, {.trackside = true, .helicopter = true, .actor = true});
    EXPECT_EQ(cycle(helicopter, 4), (V{3, 4, 0, 1}));

    // Without the actor the helicopter code leaves view 0 out of the cycle.
    RaceCamera helicopter_without_actor = camera_for(3, {.helicopter = true});
    EXPECT_EQ(cycle(helicopter_without_actor, 3), (V{3, 4, 1}));

    RaceCamera trackside = camera_for(1, {.trackside = true});
    EXPECT_EQ(cycle(trackside, 4), (V{3, 4, 100, 1}));
    EXPECT_EQ(trackside.view(), RaceCameraView::cockpit);

    // Car 8 gets neither view 1 nor view 0, even with all three codes set, so 4 is followed by 2.
    RaceCamera no_cockpit = camera_for(8, {.trackside = true, .helicopter = true, .actor = true});
    EXPECT_EQ(cycle(no_cockpit, 6), (V{3, 4, 2, 3, 4, 2}));

    RaceCamera raised = camera_for(0, {.raised = true});
    EXPECT_EQ(raised.view(), RaceCameraView::far_chase);
}

TEST(RaceCamera, RearViewHoldsAndReturns)
{
    RaceCamera camera = camera_for(0);
    camera.next_view(); // 3
    camera.set_rear_view(true);
    EXPECT_EQ(camera.view(), RaceCameraView::rear);
    EXPECT_EQ(camera.selected_view(), RaceCameraView::far_chase);
    // A press during the rear view is ignored, and a second request to look back must not store
    // the rear view as the one to return to.
    camera.next_view();
    camera.set_rear_view(true);
    EXPECT_EQ(camera.view(), RaceCameraView::rear);
    camera.set_rear_view(false);
    EXPECT_EQ(camera.view(), RaceCameraView::far_chase);
    camera.set_rear_view(false);
    EXPECT_EQ(camera.view(), RaceCameraView::far_chase);
}

TEST(RaceCamera, TracksideToggle)
{
    RaceCamera refused = camera_for(0);
    // Without the trackside code the request is ignored and raises no error.
    refused.toggle_trackside();
    EXPECT_FALSE(refused.trackside());

    RaceCamera chase = camera_for(0, {.trackside = true});
    chase.toggle_trackside();
    EXPECT_TRUE(chase.trackside());
    chase.toggle_trackside();
    EXPECT_FALSE(chase.trackside());

    // In view 0 the flag flips only with the camera actor.
    for (bool actor : {false, true}) {
        RaceCamera camera = camera_for(0, {.trackside = true, .actor = actor});
        cycle(camera, 3); // view 0, trackside on
        ASSERT_EQ(camera.view(), RaceCameraView::camera0);
        ASSERT_TRUE(camera.trackside());
        camera.toggle_trackside();
        EXPECT_EQ(camera.trackside(), !actor) << actor;
    }
}

TEST(RaceCamera, HeadingFollowsTheCar)
{
    auto const straight = level_body(0, 0, 0);
    struct Case {
        std::uint16_t heading;
        bool gentle;
        std::uint16_t after;
    };
    // The car's own heading is 0, so each value must close in on 0 or 4096 by the shorter way. The
    // plain correction is an eighth of the gap: 285 / 8 gives 35 and 2047 / 8 gives 255. Exactly
    // half a turn, 2048, goes up by 256. The gentle correction is smaller and changes its rate
    // between 284 (17) and 285 (22). 4196 becomes 4184, so the result is not reduced to one turn.
    Case const cases[] = {
        {285, true, 285 - 22},
        {284, true, 284 - 17},
        {285, false, 285 - 35},
        {4096 - 285, true, 4096 - 285 + 22},
        {2047, false, 2047 - 255},
        {2048, false, 2048 + 256},
        {4096 + 100, false, 4096 + 100 - 12},
    };
    for (Case const& c : cases) {
        RaceCamera camera(c.heading, false, 0, false, 4, false, false);
        camera.follow_heading(straight, c.gentle);
        EXPECT_EQ(camera.heading(), c.after) << c.heading << " gentle " << c.gentle;
    }
    // With the raised switch on, the heading stays as constructed and does not follow the car.
    RaceCamera raised(300, true, 0, false, 4, false, false);
    raised.follow_heading(straight, false);
    EXPECT_EQ(raised.heading(), 300);
}

TEST(RaceCamera, ChaseThroughATurnEndsBehindTheCar)
{
    RaceCamera camera = camera_for(0);
    double x = 0.0;
    double z = 0.0;
    double degrees = 0.0;
    // Thirty steps of 3 degrees make the turn. The sixty straight ones give the heading time to
    // catch up, because each step closes just part of the gap.
    for (int step = 0; step < 90; ++step) {
        if (step < 30) {
            degrees += 3.0; // a quarter turn towards +z
        }
        double const r = degrees * 3.14159265358979323846 / 180.0;
        // The car advances one unit per step along its current direction.
        x += std::cos(r);
        z += std::sin(r);
        camera.follow_heading(level_body(x, 0, z, degrees), false);
    }
    // The heading has caught up: ahead (cos h, 0, -sin h) is the car's forward axis.
    std::int32_t const error =
        (camera.heading() + direction_heading(level_body(0, 0, 0, degrees).rows[0])) & 4095;
    // The error is taken modulo 4096, so a small negative one appears near 4095 and both ends
    // count as close. 8 of 4096 is about 0.7 degrees.
    EXPECT_TRUE(error < 8 || error > 4088) << error;
    CameraPose const pose = camera.pose(level_body(x, 0, z, degrees));
    EXPECT_NEAR(pose.position[0], x, 0.1);
    // The car now faces +z, so the camera sits 353934 / 65536, about 5.4 units, behind it in z.
    // Its height is about 1.5.
    EXPECT_NEAR(pose.position[2], z - 353934 / 65536.0, 0.1);
    EXPECT_NEAR(pose.position[1], 98319 / 65536.0, 1e-4);
}

// Presses until the cockpit view (1) shows.
void enter_cockpit(RaceCamera& camera)
{
    // The car must have a cockpit view. With car 8, whose cycle is 3, 4, 2, this loop would not
    // end.
    while (camera.view() != RaceCameraView::cockpit) {
        camera.next_view();
    }
}

TEST(RaceCamera, CockpitSwaysOnALandingAndSettles)
{
    RaceCamera camera = camera_for(0);
    auto const body = level_body(0, 1, 0);
    EXPECT_EQ(error_text([&] {
                  enter_cockpit(camera);
                  // Picking the cockpit is not enough: the first step() builds the basis that
                  // pose() has to invert.
                  camera.pose(body);
              }),
              "Initial follow camera has no invertible basis");
    Q16Vector const still{0, 0, 0};
    camera.step(body, still, still, 0);
    EXPECT_FALSE(camera.cockpit().reset);
    EXPECT_NEAR(camera.cockpit().car[1][1], 65536, 32);
    EXPECT_EQ(camera.cockpit().car[1][0], 0);

    // A hard stop along the car throws the head forward, limited to 0.1.
    Q16Vector const fast{q16(0.8), q16(-0.4), 0};
    camera.step(body, fast, still, 0);
    std::int32_t const sway = camera.cockpit().sway[0];
    // The forward speed drops from 0.8 to nothing within one step, which brings the sway close to
    // its limit of 6553, or 0.1 in 16.16.
    EXPECT_GT(sway, 6000);
    EXPECT_LE(sway, 6553);
    EXPECT_EQ(camera.cockpit().eye_offset[0], sway);
    EXPECT_GT(camera.cockpit().head[1][0], 0); // the head's up row leans forward

    CameraPose const pose = camera.pose(body);
    // The body stands at height 1, so the eye is 0.4 above it and 0.4 to its -z side.
    EXPECT_NEAR(pose.position[1], 1.4f, 0.01f);
    EXPECT_NEAR(pose.position[2], -0.4f, 0.01f);

    // Steady driving lets it settle by 458 a step back to rest.
    int steps = 0;
    // From near 6553 the sway needs about 6553 / 458, or 14 to 15 steps; the limit of 40 only
    // keeps a sway that fails to settle from hanging the test.
    while (camera.cockpit().sway[0] != 0 && steps < 40) {
        camera.step(body, still, still, 0);
        ++steps;
    }
    EXPECT_LE(std::abs(steps - sway / 458), 2) << steps;
    camera.step(body, still, still, 0);
    // At rest the rows are the head's side, up and forward axes: forward is the body's +x and side
    // points to -z.
    EXPECT_EQ(camera.cockpit().head, (Q16Basis{{{0, 0, -65536}, {0, 65536, 0}, {65536, 0, 0}}}));
}

TEST(RaceCamera, CockpitUpLagsATiltAndResetsOnLeaving)
{
    RaceCamera camera = camera_for(2);
    enter_cockpit(camera);
    Q16Vector const still{0, 0, 0};
    camera.step(level_body(0, 0, 0), still, still, 0);

    // A body rolled by 30 degrees: the up row follows only part of the way in one step.
    simulation::BodyPose rolled = level_body(0, 0, 0);
    double const r = 30.0 * 3.14159265358979323846 / 180.0;
    // The forward row is left alone and the other two turn together, so the body only rolls and
    // its rows stay at right angles.
    rolled.rows[1] = {0, q16(std::cos(r)), q16(std::sin(r))};
    rolled.rows[2] = {0, q16(-std::sin(r)), q16(std::cos(r))};
    camera.step(rolled, still, still, 0);
    std::int32_t const first = camera.cockpit().car[1][2];
    EXPECT_GT(first, 0);
    EXPECT_LT(first, rolled.rows[1][2]);
    for (int i = 0; i < 120; ++i) {
        camera.step(rolled, still, still, 0);
    }
    // It settles on the body's up row, a little short of unit length as the fixed-point unit is.
    Q16Vector const up = camera.cockpit().car[1];
    // The ratio of the two components gives the angle, with tan 30 about 0.577, and is not
    // affected by the slightly short length.
    EXPECT_NEAR(static_cast<double>(up[2]) / up[1], std::tan(r), 0.005);
    EXPECT_NEAR(up[2], rolled.rows[1][2], 1000);
    EXPECT_NEAR(camera.cockpit().car[0][0], 65536, 100);

    camera.next_view(); // leaves the cockpit
    camera.step(rolled, still, still, 0);
    // After a step outside the cockpit the basis is the identity again, so no tilt is carried into
    // the next visit.
    EXPECT_TRUE(camera.cockpit().reset);
    EXPECT_EQ(camera.cockpit().car, (Q16Basis{{{65536, 0, 0}, {0, 65536, 0}, {0, 0, 65536}}}));
    enter_cockpit(camera);
    EXPECT_NO_THROW(camera.pose(rolled)); // the identity basis until the next step
}

TEST(RaceCamera, HeadTurnsIntoTheYawThreeAStep)
{
    RaceCamera camera = camera_for(0);
    enter_cockpit(camera);
    auto const body = level_body(0, 0, 0);
    Q16Vector const still{0, 0, 0};
    std::vector<std::int16_t> turns;
    for (int i = 0; i < 4; ++i) {
        camera.step(body, still, still, 20000); // target 993
        turns.push_back(camera.cockpit().head_turn);
    }
    // The target of 993 is far away, so each step adds the full 3.
    EXPECT_EQ(turns, (std::vector<std::int16_t>{3, 6, 9, 12}));
    EXPECT_NE(camera.cockpit().head[2][2], 0); // the forward row turned about the up row
    // Going from 12 to 162 takes 50 steps of 3; the other ten show that the turn stops at its
    // target and does not overshoot.
    for (int i = 0; i < 60; ++i) {
        camera.step(body, still, still, 3276); // target 162
    }
    EXPECT_EQ(camera.cockpit().head_turn, 162);
    // 3276, about 0.05, was still followed. One less counts as no yaw, so the turn goes from 162
    // back by 3.
    camera.step(body, still, still, 3275); // within the dead band: back towards 0
    EXPECT_EQ(camera.cockpit().head_turn, 159);
}

TEST(RaceCamera, PoseOfCamera0AndConstructionErrors)
{
    RaceCamera camera = camera_for(0, {.helicopter = true, .actor = true});
    cycle(camera, 3);
    ASSERT_EQ(camera.view(), RaceCameraView::camera0);
    // These codes allow view 0 to be selected, but pose() has no placement of its own for it and
    // has to say so.
    EXPECT_EQ(error_text([&] { camera.pose(level_body(0, 0, 0)); }),
              "Camera0 requires its loaded HOR actor or authored trackside consumer");
    // Each pair breaks one limit and keeps the other value valid: car 10 with detail 0, then car 0
    // with detail 5.
    for (auto [car, detail] : {std::pair{10u, 0u}, {0u, 5u}}) {
        EXPECT_EQ(error_text([&] { RaceCamera(0, false, car, false, detail, false, false); }),
                  "Race camera requires original car0..9 and detail0..4");
    }
}

TEST(RaceCamera, SplitWordChangesThePlacement)
{
    RaceCamera camera = camera_for(0);
    camera.set_split_screen(0x0101);
    EXPECT_EQ(camera.split_word(), 0x0101);
    CameraPose const pose = camera.pose(level_body(0, 0, 0));
    // The result is about -6.9, so the camera stands farther back than the 5.4 units used without
    // a split.
    EXPECT_NEAR(pose.position[0], -453494 / 65536.0f, 1e-4);
    CameraRows rows{};
    // view_matrix() hands its rows back through the pointer; matrix and rows must equal what
    // pose() gives for the same body.
    CameraTransform const view = camera.view_matrix(level_body(0, 0, 0), &rows);
    EXPECT_EQ(view, pose.transform);
    EXPECT_EQ(rows, pose.rows);
}

TEST(RaceCamera, StartHeadings)
{
    // Start headings are 16-bit values that may exceed one turn: modulo 4096, 5006 is 910 and
    // 64854 is 3414.
    std::array<std::uint16_t, 10> const expected{2218, 5006, 64854, 1024, 1024, 1024, 3072, 512, 1024, 1024};
    for (std::uint32_t track = 0; track < 10; ++track) {
        EXPECT_EQ(race_camera_start_heading(track), expected[track]) << track;
    }
    EXPECT_THROW(race_camera_start_heading(10), std::out_of_range);
}

} // namespace
} // namespace varn::scene
