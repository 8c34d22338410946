/*
 * Checks how a picture between two simulation steps is made. StepSnapshots keeps the last two
 * scenes and decides in advance() whether they may be blended, presentation_fraction turns the
 * time since a snapshot into a number from 0 to 1, and blend_snapshots mixes two scenes by such a
 * number. On a cut both kept scenes become the new one, so the picture does not slide between
 * unrelated cameras. show_camera0 replaces a view's camera with the actor camera when that one is
 * valid.
 */
#include "scene/draw/scene_projection.hpp"
#include "session/scene_snapshot.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace varn {
namespace {

using test::error_text;

// A snapshot whose player one stands at x in view `view`, with his car at x too.
SceneSnapshot snapshot_at(float x, RaceCameraView view = RaceCameraView::follow, std::uint64_t state = 0)
{
    SceneSnapshot s;
    for (scene::PlayerView& v : s.views) {
        v.view = view;
        // A view matrix moves the world against the camera, so it holds -x where the car's pose
        // below holds +x, both at index 12.
        v.camera.matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -x, 0, 0, 1};
        v.camera_position = {x, 0, 0};
        v.has_camera_position = true;
        // The projection carries the target size, without which a blend is refused. Its detail of
        // 4 is what the "other detail" case departs from.
        scene::scene_projection(v.camera.projection, 4, 640, 480, view);
    }
    for (scene::CarPresentation& car : s.cars) {
        car.pose = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1};
    }
    s.camera_states = {state, state};
    return s;
}

TEST(StepSnapshots, FirstAdvanceIsItsOwnPredecessor)
{
    StepSnapshots snapshots;
    EXPECT_FALSE(snapshots.has_snapshots());
    // With nothing before it, the first snapshot fills both places: previous() can be read, but
    // there is no movement to blend yet.
    snapshots.advance(snapshot_at(1), 100, false);
    EXPECT_TRUE(snapshots.has_snapshots());
    EXPECT_FALSE(snapshots.blend_allowed());
    EXPECT_EQ(snapshots.previous().views[0].camera_position, snapshots.current().views[0].camera_position);
    EXPECT_EQ(snapshots.time_ns(), 100u);

    snapshots.advance(snapshot_at(2), 200, false);
    EXPECT_TRUE(snapshots.blend_allowed());
    EXPECT_EQ(snapshots.previous().views[0].camera_position[0], 1.0f);
    EXPECT_EQ(snapshots.current().views[0].camera_position[0], 2.0f);
}

TEST(StepSnapshots, CutsNeverBlend)
{
    struct Case {
        char const* name;
        SceneSnapshot next;
        bool split;
        bool blends;
    };
    SceneSnapshot player_two_cut = snapshot_at(2);
    player_two_cut.views[1].view = RaceCameraView::cockpit;
    SceneSnapshot player_two_state = snapshot_at(2);
    player_two_state.camera_states[1] = 1ull << 33;
    SceneSnapshot detail = snapshot_at(2);
    // Detail 2 instead of 4 changes the projection alone; the view and the camera state would have
    // allowed a blend.
    scene::scene_projection(detail.views[0].camera.projection, 2, 640, 480, RaceCameraView::follow);
    Case cases[] = {
        {"steady", snapshot_at(2), false, true},
        {"cockpit", snapshot_at(2, RaceCameraView::cockpit), false, false},
        {"trackside post", snapshot_at(2, RaceCameraView::follow, (1ull << 32) | 4), false, false},
        {"other detail", detail, false, false},
        {"player two's view ignored alone", player_two_cut, false, true},
        {"player two's view in split screen", player_two_cut, true, false},
        {"player two's state in split screen", player_two_state, true, false},
    };
    for (Case& c : cases) {
        StepSnapshots snapshots;
        snapshots.advance(snapshot_at(1), 0, c.split);
        snapshots.advance(std::move(c.next), 40, c.split);
        EXPECT_EQ(snapshots.blend_allowed(), c.blends) << c.name;
        if (!c.blends) {
            // On a cut the new scene takes the previous place too: x is 2 and not 1, so no
            // fraction can bring the old scene back.
            EXPECT_EQ(snapshots.previous().views[0].camera_position[0], 2.0f) << c.name;
        }
    }
}

TEST(StepSnapshots, DiscardAndRestartStartAfresh)
{
    StepSnapshots snapshots;
    snapshots.advance(snapshot_at(1), 0, false);
    snapshots.advance(snapshot_at(2), 40, false);
    // Both scenes are forgotten, so the next advance acts like a first one, although 2 to 3 would
    // have been a steady move.
    snapshots.discard();
    EXPECT_FALSE(snapshots.has_snapshots());
    snapshots.advance(snapshot_at(3), 80, false);
    EXPECT_FALSE(snapshots.blend_allowed());

    snapshots.restart();
    EXPECT_FALSE(snapshots.blend_allowed());
    EXPECT_EQ(snapshots.current().views[0].view, RaceCameraView::follow);
    EXPECT_EQ(snapshots.current().cars[1].actor, -1);
    EXPECT_EQ(snapshots.current().fleet[14].car.mesh_variants_enabled, 1);
    snapshots.advance(snapshot_at(4), 120, false);
    EXPECT_FALSE(snapshots.blend_allowed()); // a default view has no target size
    EXPECT_EQ(snapshots.previous().views[0].camera_position[0], 4.0f);
}

TEST(PresentationFraction, FollowsTheTimeSinceTheSnapshot)
{
    struct Case {
        std::uint64_t now, time;
        bool exact, active, blend;
        float fraction;
    };
    // A step lasts 40'000'000 ns: 20'000'100 less 100 is half of it, 0.5, and longer waits stop at
    // 1. A time before the snapshot gives 0, where plain unsigned subtraction would wrap to a huge
    // wait and give 1. The exact, inactive and unblendable cases give 1, the current scene.
    Case const cases[] = {
        {100, 100, false, true, true, 0.0f},         {50, 100, false, true, true, 0.0f},
        {20'000'100, 100, false, true, true, 0.5f},  {40'000'100, 100, false, true, true, 1.0f},
        {90'000'000, 100, false, true, true, 1.0f},  {20'000'100, 100, true, true, true, 1.0f},
        {20'000'100, 100, false, false, true, 1.0f}, {20'000'100, 100, false, true, false, 1.0f},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(presentation_fraction(c.now, c.time, c.exact, c.active, c.blend), c.fraction) << c.now;
    }
}

TEST(BlendSnapshots, PlayersFleetAndGhost)
{
    SceneSnapshot previous = snapshot_at(0);
    SceneSnapshot current = snapshot_at(10);
    previous.fleet_count = 2;
    previous.fleet[0].actor = 4;
    previous.fleet[0].car.pose = snapshot_at(0).cars[0].pose;
    previous.fleet[1].actor = 6;
    previous.fleet[1].car.pose = snapshot_at(100).cars[0].pose;
    current.fleet_count = 2;
    current.fleet[0].actor = 6; // moved up the list
    current.fleet[0].car.pose = snapshot_at(110).cars[0].pose;
    current.fleet[1].actor = 9; // new this step
    current.fleet[1].car.pose = snapshot_at(50).cars[0].pose;
    previous.ghost = snapshot_at(0).cars[0];
    current.ghost = snapshot_at(20).cars[0];
    previous.lap_time_ms = 1000;
    current.lap_time_ms = 1040;

    // Fleet cars are paired by actor, not by place in the list. Actor 6 goes from 100 to 110 and
    // shows at 105; pairing by index would give 55. Actor 9 has no earlier pose and stays at 50.
    SceneSnapshot const half = blend_snapshots(previous, current, 0.5f, false);
    EXPECT_FLOAT_EQ(half.views[0].camera_position[0], 5.0f);
    EXPECT_FLOAT_EQ(half.cars[0].pose[12], 5.0f);
    EXPECT_FLOAT_EQ(half.cars[1].pose[12], 10.0f); // no split-screen player: not blended
    EXPECT_FLOAT_EQ(half.fleet[0].car.pose[12], 105.0f);
    EXPECT_FLOAT_EQ(half.fleet[1].car.pose[12], 50.0f);
    EXPECT_FLOAT_EQ(half.ghost->pose[12], 10.0f);
    EXPECT_FLOAT_EQ(blend_snapshots(previous, current, 0.5f, true).cars[1].pose[12], 5.0f);

    current.lap_time_ms = 20; // a new lap: the ghost starts again
    // The lap time fell from 1000 to 20, so a pose halfway to the old one, 10, would mix two laps;
    // the current 20 is used.
    EXPECT_FLOAT_EQ(blend_snapshots(previous, current, 0.5f, false).ghost->pose[12], 20.0f);
    previous.ghost.reset();
    // The lap time rises again, so the absent previous ghost alone decides the next result.
    current.lap_time_ms = 1040;
    EXPECT_FLOAT_EQ(blend_snapshots(previous, current, 0.5f, false).ghost->pose[12], 20.0f);
    current.ghost.reset();
    EXPECT_FALSE(blend_snapshots(previous, current, 0.5f, false).ghost.has_value());

    // NaN compares false with every number, so ordinary range checks could let it through into the
    // poses; it is refused with an error.
    EXPECT_EQ(error_text([&] {
                  blend_snapshots(previous, current, std::numeric_limits<float>::quiet_NaN(), false);
              }),
              "Presentation interpolation requires a finite fraction");
}

TEST(BlendSnapshots, Camera0TakesThePresentedActorCamera)
{
    scene::PlayerView view = snapshot_at(3).views[0];
    scene::HorizonPresentation horizon;
    EXPECT_FALSE(show_camera0(view, horizon));
    EXPECT_EQ(view.camera_position[0], 3.0f);
    horizon.actor_camera_valid = true;
    // Unrelated values in eye and eye_fixed show that both are copied and neither is worked out
    // from the other.
    horizon.actor_camera.eye = {7, 8, 9};
    horizon.actor_camera.eye_fixed = {1, 2, 3};
    horizon.actor_camera.view[0] = 2.0f;
    EXPECT_TRUE(show_camera0(view, horizon));
    EXPECT_EQ(view.camera_position, horizon.actor_camera.eye);
    EXPECT_EQ(view.camera_position_q16, horizon.actor_camera.eye_fixed);
    EXPECT_TRUE(view.has_camera_position_q16);
    EXPECT_EQ(view.camera.matrix, horizon.actor_camera.view);
}

} // namespace
} // namespace varn
