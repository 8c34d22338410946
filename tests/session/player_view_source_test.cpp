/*
 * Checks how make_player_view turns one player's race objects into a camera view: the camera it
 * picks, the matrix and eye position it reports, and the projection for the drawable. The tests
 * that build views take a source from Fixture, whose pointers lead back into the fixture, so a
 * later change to its camera or horizon shows in the next view built from the same source.
 * Positions are compared both as floats and as 16.16 fixed point, since not all cameras supply the
 * latter. The last test covers camera_state_word, which packs the camera flags and the post number
 * into 64 bits.
 */
#include "scene/draw/scene_projection.hpp"
#include "session/player_view_source.hpp"
#include "tests/scene/effects/camera_fixture.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/hpc_writer.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>

namespace varn {
namespace {

using test::error_text;
using test::level_body;
using test::q16;

// Fills in the translation alone and leaves the rest zero, which suffices because the tests check
// where a post's camera stands and not its matrix.
scene::FinishCameraTransform post_at(double x, double y, double z)
{
    scene::FinishCameraTransform t{};
    t[12] = q16(x);
    t[13] = q16(y);
    t[14] = q16(z);
    return t;
}

// The car at (10, 0, 0) and the one post at (30, 4, 0) lie 20 units apart along x and 4 in height,
// over ground that is flat at height 0; the expected positions below follow from these.
struct Fixture {
    scene::RaceCamera camera{0, false, 0, true, 4, true, true};
    scene::FinishCamera finish{{post_at(30, 4, 0)}};
    simulation::BodyPose body = level_body(10, 0, 0);
    scene::HorizonPresentation horizon;
    HpcSurface ground{test::write_hpc(test::hpc_uniform_surface(
        4, 4, 2, -512 * 65536, -512 * 65536, [](std::int32_t, std::int32_t) { return 0; }))};

    // The result borrows the fixture's members, so the fixture must outlive it. Flags not set here
    // keep their defaults, and each test switches on what it needs.
    PlayerViewSource source()
    {
        PlayerViewSource s;
        s.camera = &camera;
        s.finish = &finish;
        s.body = &body;
        s.surface = &ground;
        s.horizon = &horizon;
        s.detail = 4;
        s.width = 640;
        s.height = 480;
        return s;
    }
};

TEST(PlayerViewSource, RaceCameraViewWithItsProjection)
{
    Fixture f;
    PlayerViewSource s = f.source();
    s.cockpit_variant = true;
    s.use_fleet_observer = true;
    scene::PlayerView const view = make_player_view(s);
    EXPECT_EQ(view.view, RaceCameraView::follow);
    EXPECT_FALSE(view.has_camera_position_q16);
    EXPECT_TRUE(view.has_camera_position);
    // 353934 / 65536 is about 5.40, so the eye is expected near x = 4.60, short of the car at 10.
    EXPECT_NEAR(view.camera_position[0], 10.0f - 353934 / 65536.0f, 1e-4);
    EXPECT_EQ(view.camera.matrix, f.camera.view_matrix(f.body));
    scene::SceneProjection expected;
    scene::scene_projection(expected, 4, 640, 480, RaceCameraView::follow);
    EXPECT_EQ(view.camera.projection.x_scale, expected.x_scale);
    EXPECT_EQ(view.cockpit_variant, 1);
    EXPECT_EQ(view.enlarged_hands, 0);
    EXPECT_EQ(view.use_fleet_observer, 1);
    EXPECT_FALSE(view.lines.has_value());
    EXPECT_NO_THROW(view.camera.validate());

    // Split screen uses its own factors whatever the view.
    s.split_screen = true;
    s.split_vertical = true;
    s.width = 320;
    // Reaches the view through the source's pointer. The view is then reported as rear, while the
    // vertical scale is the split screen's, about 3.049.
    f.camera.set_rear_view(true);
    scene::PlayerView const split = make_player_view(s);
    EXPECT_EQ(split.view, RaceCameraView::rear);
    EXPECT_EQ(split.camera.projection.y_scale, 199825.0f / 65536.0f);

    // An empty drawable is refused with the projection's own message.
    s.width = 0;
    EXPECT_EQ(error_text([&] { make_player_view(s); }),
              "Scene projection needs detail 0..4 and a nonempty drawable");
}

TEST(PlayerViewSource, TracksideAndFinishCamerasStandAtThePost)
{
    Fixture f;
    f.camera.toggle_trackside();
    ASSERT_TRUE(f.camera.trackside());
    scene::PlayerView const trackside = make_player_view(f.source());
    // Trackside is reported as camera0, though the eye comes from the post and not from the
    // horizon.
    EXPECT_EQ(trackside.view, RaceCameraView::camera0);
    EXPECT_TRUE(trackside.has_camera_position_q16);
    EXPECT_EQ(trackside.camera_position_q16, (Q16Vector{q16(30), q16(4), 0}));
    EXPECT_EQ(trackside.camera_position, (std::array<float, 3>{30, 4, 0}));
    // The projection is still that of the selected race view.
    scene::SceneProjection chase;
    scene::scene_projection(chase, 4, 640, 480, RaceCameraView::follow);
    EXPECT_EQ(trackside.camera.projection.x_scale, chase.x_scale);

    PlayerViewSource s = f.source();
    // Trackside is still switched on, yet with the finish camera active the view is reported as
    // follow and no longer as camera0.
    s.finish_active = true;
    EXPECT_EQ(make_player_view(s).view, RaceCameraView::follow);
    // The race finish view: 15 units from the car towards the post.
    s.session_state = race::SessionState::race_finish_view;
    scene::PlayerView const close = make_player_view(s);
    // The post is sqrt(20 * 20 + 4 * 4) = sqrt(416), about 20.4 units, from the car, so 15 units
    // along that line move x by about 14.71, to 24.71.
    EXPECT_NEAR(close.camera_position_q16[0] / 65536.0, 10.0 + 15.0 * 20.0 / std::sqrt(416.0), 0.05);
    EXPECT_NEAR(close.camera_position[0], close.camera_position_q16[0] / 65536.0f, 1e-4f);
    // The close camera cannot be placed without the ground, so a missing surface is an error.
    s.surface = nullptr;
    EXPECT_EQ(error_text([&] { make_player_view(s); }),
              "Race-result close camera requires the original HPC surface");
}

TEST(PlayerViewSource, Camera0RidesTheHorizonActor)
{
    Fixture f;
    // Steps through the race views until camera0 comes up, so it relies on next_view() reaching
    // it.
    while (f.camera.view() != RaceCameraView::camera0) {
        f.camera.next_view();
    }
    ASSERT_FALSE(f.camera.trackside());
    // Until the horizon marks its actor camera valid there is no eye to use, and the call throws
    // instead of falling back to another view.
    EXPECT_THROW(make_player_view(f.source()), std::bad_optional_access);
    f.horizon.actor_camera_valid = true;
    // An unrotated view matrix whose translation is the negated eye, (1, 2, 3), so matrix and
    // position agree.
    f.horizon.actor_camera.view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1};
    f.horizon.actor_camera.eye = {1, 2, 3};
    f.horizon.actor_camera.eye_fixed = {q16(1), q16(2), q16(3)};
    scene::PlayerView const view = make_player_view(f.source());
    EXPECT_EQ(view.view, RaceCameraView::camera0);
    EXPECT_EQ(view.camera.matrix, f.horizon.actor_camera.view);
    EXPECT_EQ(view.camera_position, f.horizon.actor_camera.eye);
    EXPECT_EQ(view.camera_position_q16, f.horizon.actor_camera.eye_fixed);
    EXPECT_TRUE(view.has_camera_position_q16);
    EXPECT_EQ(view.camera.projection.y_scale, 114687.0f / 65536.0f);
}

TEST(PlayerViewSource, CameraStateWords)
{
    struct Case {
        bool finish;
        race::SessionState state;
        bool trackside;
        std::uint32_t post;
        std::uint64_t word;
    };
    // The low half carries the post while trackside or the finish camera is on, and is zero
    // otherwise: posts 7 and 9 vanish from the first and last words. In the high half trackside
    // alone gives 1, an active finish 3, and the race finish view adds 4, so all together give 7.
    // The post 0xffffffff shows that a full low half leaves the flags intact.
    Case const cases[] = {
        {false, race::SessionState::clock_running, false, 7, 0},
        {false, race::SessionState::clock_running, true, 7, (1ull << 32) | 7},
        {true, race::SessionState::clock_running, false, 3, (3ull << 32) | 3},
        {true, race::SessionState::race_finish_view, true, 0xffffffffu, (7ull << 32) | 0xffffffffu},
        {false, race::SessionState::race_finish_view, false, 9, 1ull << 34},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(camera_state_word(c.finish, c.state, c.trackside, c.post), c.word);
    }
}

} // namespace
} // namespace varn
