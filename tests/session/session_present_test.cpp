// Views, car presentations and snapshots of whole sessions of the sample track (no track scene).
#include "input/control_bits.hpp"
#include "input/input_event_queue.hpp"
#include "race/session.hpp"
#include "session/frame_presentation.hpp"
#include "session/scene_snapshot.hpp"
#include "session/session_trace_view.hpp"
#include "session/split_screen_player.hpp"
#include "simulation/rival_fleet.hpp"
#include "simulation/start_placement.hpp"
#include "tests/session/scene_session_fixture.hpp"
#include "tests/support/clock_values.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>

namespace varn {
namespace {

using test::Borrowed;
using test::SessionData;

using test::second_ns;
using test::step_ns;

// Builds sessions of the sample track without drawing them and checks what they would hand to the
// renderer: views, car presentations, scene roles and blended snapshots. Each test owns its data
// and session, drives it through `loop()` or `SessionArrangement`, and reads the outcome through
// `probe()` and `view_probe()`. The viewport has to be set before a view can be asked for without
// a size, and two snapshots within one camera view are needed before frames may blend.
TEST(SessionPresent, ViewsNeedAViewportAndFollowTheRaceCamera)
{
    SessionData data;
    Borrowed borrowed;
    auto session = borrowed.build(data, test::single_race(1));
    // No viewport has been set yet, so the drawable is still empty and the projection refuses it.
    EXPECT_EQ(test::error_text<std::runtime_error>([&] { session->view_probe().player_view(); }),
              "Scene projection needs detail 0..4 and a nonempty drawable");
    // A size is passed here, so the refusal comes from the missing second player and not from the
    // empty drawable.
    EXPECT_EQ(test::error_text<std::logic_error>([&] { session->view_probe().second_player_view(64, 48); }),
              "The race has no second local player");
    session->loop().set_viewport(1280, 720, false);
    scene::PlayerView const view = session->view_probe().player_view();
    EXPECT_EQ(view.camera.projection.width, 1280u);
    EXPECT_EQ(view.view, session->view_probe().player_camera()->view());
    EXPECT_TRUE(view.has_camera_position);
    EXPECT_EQ(view.use_fleet_observer, 1) << "a native race places the fleet observer";
    // An explicit size takes the place of the stored viewport for this one view, so the width is
    // 320 and not 1280.
    EXPECT_EQ(session->view_probe().player_view(320, 200).camera.projection.width, 320u);
}

TEST(SessionPresent, CarsAndRolesOfANativeRace)
{
    SessionData data;
    Borrowed borrowed;
    auto session = borrowed.build(data, test::single_race(1));
    scene::CarPresentation const own = session->view_probe().player_car_presentation(false);
    EXPECT_EQ(own.actor, static_cast<std::int32_t>(session->probe().local_actor()));
    EXPECT_TRUE(own.has_shadow);
    EXPECT_TRUE(own.has_wheels);
    EXPECT_EQ(own.mesh_variants_enabled, 1);

    std::array<scene::RivalPresentation, 15> fleet{};
    // The count tells how much of the array was filled; entries past it keep their zero values, so
    // the loop stops there.
    std::size_t const count = session->view_probe().fleet_car_presentations(fleet);
    EXPECT_EQ(count, 15u);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_NE(fleet[i].actor, session->probe().local_actor());
        // A rival carries its number in the outer `actor`, while the inner car holds -1. In split
        // screen, further down, both hold the number.
        EXPECT_EQ(fleet[i].car.actor, -1);
        EXPECT_TRUE(fleet[i].car.has_wheels);
    }
    std::vector<scene::TrackScene::ActorCar> const roles = session->view_probe().scene_roles();
    ASSERT_EQ(roles.size(), 15u);
    for (scene::TrackScene::ActorCar const& role : roles) {
        EXPECT_NE(role.models, nullptr);
        // The variant follows the low bit of the actor number: actor 6 gives 0, actor 7 gives 1.
        EXPECT_EQ(role.variant_state, role.actor & 1u);
    }
    EXPECT_FALSE(session->view_probe().ghost_presentation().has_value());
}

TEST(SessionPresent, TimeTrialHasNoOtherCarsOrRoles)
{
    SessionData data;
    Borrowed borrowed;
    SessionRequest request = test::single_race();
    // The mode has to be in the request before the build, which decides from it whether there are
    // rivals at all.
    request.setup.mode = race::RaceMode::time_trial;
    auto session = borrowed.build(data, request);
    std::array<scene::RivalPresentation, 15> fleet{};
    EXPECT_EQ(session->view_probe().fleet_car_presentations(fleet), 0u);
    EXPECT_TRUE(session->view_probe().scene_roles().empty());
    EXPECT_EQ(session->view_probe().player_car_presentation(false).mesh_variants_enabled, 0);
}

TEST(SessionPresent, SnapshotsBlendUntilTheCameraCuts)
{
    SessionData data;
    Borrowed borrowed;
    auto session = borrowed.build(data, test::single_race(1));
    // Taken once and read again after each call below: its members follow the session's live
    // state, so it need not be fetched anew.
    SessionTraceView const s = session->probe().trace_view();
    SessionArrangement::reset_rival_driving_audio(*session, true);
    session->loop().set_viewport(640, 480, false);
    session->loop().set_active(second_ns, true);

    session->loop().advance_snapshots(second_ns);
    EXPECT_TRUE(s.snapshots.has_snapshots());
    EXPECT_FALSE(s.snapshots.blend_allowed()) << "the first snapshot is its own predecessor";
    // A second snapshot one step later gives the pair a frame can blend between.
    session->loop().advance_snapshots(second_ns + step_ns);
    EXPECT_TRUE(s.snapshots.blend_allowed());
    EXPECT_EQ(s.snapshots.current().fleet_count, 15u);

    // The frame lies half a step past the newest snapshot, so alpha is (step / 2) / step = 0.5.
    FramePresentation const& half =
        SessionArrangement::present(*session, second_ns + step_ns + step_ns / 2, false);
    EXPECT_FLOAT_EQ(s.presentation_trace.alpha, 0.5f);
    EXPECT_EQ(half.motions.size(), 16u) << "player one's car and the fifteen others";
    // With the last argument true the same moment gives alpha 1.0, the newest snapshot without
    // blending.
    SessionArrangement::present(*session, second_ns + step_ns + step_ns / 2, true);
    EXPECT_FLOAT_EQ(s.presentation_trace.alpha, 1.0f);

    // The next-view key, taken by the step due at +1 step.
    RaceCameraView const view = session->view_probe().player_camera()->view();
    // The key carries the time of the step that is due, so the following `advance` to that same
    // time takes it in.
    session->input().record_key(0, second_ns + step_ns, control_camera_next, true);
    session->loop().advance(second_ns + step_ns, {});
    // The blend checks below mean nothing unless the view really changed, hence an assertion that
    // ends the test.
    ASSERT_NE(session->view_probe().player_camera()->view(), view);
    EXPECT_FALSE(s.snapshots.blend_allowed()) << "a new camera view is a cut";
    session->loop().advance(second_ns + 2 * step_ns, {});
    EXPECT_TRUE(s.snapshots.blend_allowed()) << "the step after the cut blends within the new view";

    session->loop().set_viewport(640, 480, false);
    EXPECT_TRUE(s.snapshots.has_snapshots()) << "the same size keeps the snapshots";
    // A changed width drops the snapshots, so nothing captured for the old size can be blended
    // into a new frame.
    session->loop().set_viewport(800, 480, false);
    EXPECT_FALSE(s.snapshots.has_snapshots());
    SessionArrangement::present(*session, second_ns + 3 * step_ns, false);
    EXPECT_TRUE(s.snapshots.has_snapshots()) << "a frame without snapshots captures one";
}

TEST(SessionPresent, TwoPlayersSplitTheDrawableAndRestartOnTheFrontRow)
{
    SessionData data;
    Borrowed borrowed;
    SessionRequest request = test::single_race(1);
    // The player count and the two cars go in before the build, which makes the second player's
    // body and camera from them.
    request.setup.players = 2;
    request.cars = {1, 4};
    auto session = borrowed.build(data, request);
    SessionTraceView const s = session->probe().trace_view();
    SplitScreenPlayer& second = *SessionArrangement::second_player(*session);

    EXPECT_EQ(test::error_text<std::runtime_error>([&] { session->loop().set_viewport(1, 1, false); }),
              "Split screen requires at least2x2 drawable pixels");
    session->loop().set_viewport(1281, 721, false);
    // An odd height is shared without losing a row: 721 / 2 rounds down to 360 for player one, and
    // player two gets the remaining 361.
    EXPECT_EQ(session->view_probe().player_view().camera.projection.height, 360u);
    EXPECT_EQ(session->view_probe().second_player_view().camera.projection.height, 361u);
    EXPECT_EQ(session->view_probe().second_player_view().use_fleet_observer, 0);
    EXPECT_EQ(second.camera.split_word(), 0x0100);

    std::array<scene::RivalPresentation, 15> fleet{};
    // The array has room for fifteen, but one entry is filled; the assertion guards the reads of
    // `fleet[0]` below.
    ASSERT_EQ(session->view_probe().fleet_car_presentations(fleet), 1u) << "each screen's only other car";
    EXPECT_EQ(fleet[0].actor, 1u);
    EXPECT_EQ(fleet[0].car.actor, 1);
    EXPECT_EQ(session->view_probe().player_car_presentation(false).mesh_variants_enabled, 0);
    std::vector<scene::TrackScene::ActorCar> const roles = session->view_probe().scene_roles();
    ASSERT_EQ(roles.size(), 1u);
    EXPECT_EQ(roles[0].actor, 1u);

    session->loop().set_viewport(1281, 721, false);
    session->loop().advance_snapshots(second_ns);
    session->loop().advance_snapshots(second_ns + step_ns);
    EXPECT_TRUE(s.snapshots.blend_allowed());
    // The camera is switched directly, without a key, and player one's view stays as it was. The
    // next snapshot has to notice the cut by itself.
    second.camera.next_view();
    session->loop().advance_snapshots(second_ns + 2 * step_ns);
    EXPECT_FALSE(s.snapshots.blend_allowed()) << "a cut of player two's camera stops the blend for both";

    // Both drove off; the restart puts them back on the front row, standing.
    simulation::BodyPose away = second.body.body().pose;
    // Positions are Q16, so 30 units are 30 * 65536 = 1966080. That is far more than the one unit
    // allowed after the restart.
    away.position[0] += 30 * 65536;
    second.body.set_pose(away);
    // Set by hand so that the restart has something to clear; it is checked again below.
    second.finished_to_ai = true;
    session->loop().restart(*data.store, 3 * second_ns, true);
    BfpArchive const keep = data.store->archive("data/donlkeep.bfp");
    // The expected places are worked out from the track archive and not read from the session, so
    // the check does not depend on what the restart reports.
    auto const sgrid = scene::parse_sgrid(keep.member(3).bytes());
    for (std::uint32_t slot = 0; slot < 2; ++slot) {
        simulation::StartPlacement const front = simulation::grid_slot_placement(sgrid, slot);
        // Slot 0 belongs to player one and slot 1 to player two.
        Q16Vector const at =
            (slot == 0 ? session->probe().player_body().body() : second.body.body()).pose.position;
        // Dividing by 65536.0 turns the Q16 difference into units and keeps its fraction. Height
        // is left out: the test below asks for less than one unit on the ground, so offsets of 0.6
        // and 0.7 pass (0.85) and 0.8 and 0.8 fail (1.28).
        double const dx = (at[0] - front.x) / 65536.0;
        double const dz = (at[2] - front.z) / 65536.0;
        EXPECT_LT(dx * dx + dz * dz, 1.0) << "slot " << slot;
    }
    EXPECT_FALSE(second.finished_to_ai);
    // Blending across the restart would slide the cars from where they were to the grid.
    EXPECT_FALSE(s.snapshots.blend_allowed());
    ASSERT_NE(session->probe().progression(), nullptr) << "the two-player progression is built again";
    // The size is the same as before, but the last argument is now true, which is why the word
    // ends in 01 and not 00.
    session->loop().set_viewport(1281, 721, true);
    EXPECT_EQ(second.camera.split_word(), 0x0101) << "the rebuilt cameras take the split again";
}

} // namespace
} // namespace varn
