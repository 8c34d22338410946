// A whole session's race frame: its presentation built as the race's loading builds it, observed
// and composed, and drawn on the device.
#include "gpu/renderer.hpp"
#include "overlay/hud.hpp"
#include "race/race_mode.hpp"
#include "race/race_progression.hpp"
#include "race/session.hpp"
#include "race/time_trial_ghost.hpp"
#include "session/race_frame.hpp"
#include "session/session_trace_view.hpp"
#include "session/split_screen_player.hpp"
#include "simulation/motion_impl.hpp"
#include "simulation/rival_fleet.hpp"
#include "tests/gpu/window_fixture.hpp"
#include "tests/session/scene_session_fixture.hpp"
#include "tests/support/build_tree.hpp"
#include "tests/support/clock_values.hpp"
#include "tests/support/ghost_file_writer.hpp"
#include "tests/support/reference_image.hpp"
#include "tests/support/temp_dir.hpp"

#include <SDL3/SDL.h>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>

namespace varn {
namespace {

constexpr int window_width = 192;
constexpr int window_height = 108;
using test::second_ns;

class SessionFrameTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(renderer_.open(window_width, window_height)); }
    void TearDown() override
    {
        session_.reset();
        borrowed_.reset(); // its audio service goes before SDL does
        renderer_.close();
    }

    // The presentation as the race's loading builds it, for a drawable of the window's size.
    void build_presentation()
    {
        session_->loop().build_presentation(RaceLoadContext{.store = *data_.store,
                                                            .lasting_store = *data_.store,
                                                            .renderer = renderer_.get(),
                                                            .pixel_width = window_width,
                                                            .viewport_width = window_width,
                                                            .viewport_height = window_height});
    }

    // How many pixels of the window's frame differ from references/`name` beside this test, which
    // VARN_WRITE_REFERENCES=1 writes anew first.
    std::size_t pixels_off_reference(char const* name)
    {
        test::Picture const drawn{window_width, window_height, renderer_->read_back_window()};
        std::filesystem::path const reference = test::tests_source_dir() / "session" / "references" / name;
        if (test::writing_references()) {
            test::write_png_picture(reference, drawn);
        }
        return test::differing_pixels(drawn.pixels, test::read_png_picture(reference).pixels, 2);
    }

    // Steps a Time Trial until its lap clock starts at the line; false when a minute is not enough.
    bool drive_to_the_line(SceneSession& session, std::uint64_t& now)
    {
        AudioAdvance const timeline = [](std::uint64_t) {};
        SessionArrangement::reset_rival_driving_audio(session, true);
        session.loop().set_viewport(window_width, window_height, false);
        session.loop().set_active(now, true);
        for (int step = 0; step < 1500 && !session.probe().player_session().timing_started(); ++step) {
            now += test::step_ns;
            session.loop().advance(now, timeline);
        }
        return session.probe().player_session().timing_started();
    }

    gpu::test::WindowedRenderer renderer_;
    test::SessionData data_;
    std::unique_ptr<test::Borrowed> borrowed_ = std::make_unique<test::Borrowed>();
    std::unique_ptr<SceneSession> session_;
};

// The first frame of a native race as its loading leaves it, read back and compared with the
// reference kept beside this test (VARN_WRITE_REFERENCES=1 writes it anew). The software driver
// draws the same frame to the same pixels; a few edge pixels may round off by a step or two. At this
// size the comparison sees the track, the nearer rivals and their shadows, the HUD's panels and
// gauges and the car names; a far rival or one HUD digit covers fewer pixels than it allows, and
// is seen by the lit race frame and the program's scripted race frames instead.
TEST_F(SessionFrameTest, ANativeRaceIsObservedComposedAndDrawnAsItsReference)
{
    session_ = borrowed_->build(data_, test::single_race(1));
    build_presentation();
    // The fleet took what the scene saw; the nearest rivals are drawn in full detail.
    EXPECT_FALSE(session_->probe().trace_view().track_scene->visibility_result().entries.empty());
    session_->loop().set_active(second_ns, true);

    ComposedRaceFrame composed{};
    for (int frame = 0; frame < 2; ++frame) {
        composed = session_->loop().compose_frame(*renderer_, window_width, window_height, false,
                                                  second_ns + static_cast<std::uint64_t>(frame) * 20'000'000,
                                                  false, 0);
    }
    ASSERT_NE(composed.frame, nullptr);
    EXPECT_GT(composed.vertex_estimate, 0u);
    ASSERT_TRUE(renderer_->draw(*composed.frame, false));
    EXPECT_LE(pixels_off_reference("session_frame.png"), 4u);
}

TEST_F(SessionFrameTest, ATimeTrialFrameShowsTheGhostAheadAndItsRecordOnTheHud)
{
    SessionRequest request = test::single_race();
    request.setup.mode = race::RaceMode::time_trial;
    request.setup.load_best_lap = true;
    std::uint64_t now = second_ns;

    // A first run finds where the rolling start crosses the line; the ghost's run waits ten units
    // ahead of that point, facing the same way.
    simulation::BodyPose crossing;
    {
        test::Borrowed same_race;
        std::unique_ptr<SceneSession> probe = same_race.build(data_, request);
        ASSERT_TRUE(drive_to_the_line(*probe, now));
        crossing = probe->probe().player_body().body().pose;
    }
    test::GhostFileImage ghost;
    ghost.best_ms = 83450;
    ghost.driver_name = "ANNA";
    ghost.samples.clear();
    for (std::uint32_t time_ms : {0u, 60000u}) {
        test::GhostFileSample sample{.time_ms = time_ms};
        for (std::size_t k = 0; k < 3; ++k) {
            sample.rows[k] = static_cast<std::int16_t>(crossing.rows[0][k] >> 2);
            sample.rows[3 + k] = static_cast<std::int16_t>(crossing.rows[1][k] >> 2);
            sample.position[k] = crossing.position[k] + crossing.rows[0][k] * 10;
        }
        ghost.samples.push_back(sample);
    }
    race::TimeTrialGhost const where(0, 0, 1, "ME");
    test::write_file(where.save_path(data_.saves.path()), test::ghost_file_bytes(ghost));

    session_ = borrowed_->build(data_, request);
    ASSERT_NE(session_->probe().ghost(), nullptr);
    ASSERT_EQ(session_->probe().ghost()->best_ms(), 83450u);
    build_presentation();
    race::Hud const& hud = *session_->probe().trace_view().hud;
    now = second_ns;
    ASSERT_TRUE(drive_to_the_line(*session_, now));
    SessionArrangement::observe_scene(*session_);
    ComposedRaceFrame const composed =
        session_->loop().compose_frame(*renderer_, window_width, window_height, false, now, true, 0);
    ASSERT_NE(composed.frame, nullptr);
    ASSERT_TRUE(renderer_->draw(*composed.frame, false));

    gpu::Frame const& frame = *composed.frame;
    std::size_t const ghost_parts =
        std::count_if(frame.instances.begin(), frame.instances.end(),
                      [](gpu::ModelInstance const& i) { return (i.flags & 2) != 0; });
    EXPECT_GT(ghost_parts, 0u) << "the ghost car is drawn";

    // The HUD shows the record the ghost holds, and every one of its quads is in the frame.
    race::HudSnapshot const& shown = hud.snapshot();
    EXPECT_EQ(shown.lap_info().race_mode, race::RaceMode::time_trial);
    EXPECT_EQ(shown.lap_info().best_time_ms, 83450u);
    std::vector<race::HudQuad> const quads =
        race::fit_hud(hud.atlas(), shown, window_width, window_height, 16384);
    ASSERT_FALSE(quads.empty());
    for (race::HudQuad const& quad : quads) {
        bool const drawn =
            std::any_of(frame.vertices.begin(), frame.vertices.end(), [&](gpu::Vertex const& v) {
                return v.colour == 0xffc8c8c8u && std::abs(v.x - quad.x) < 0.01f &&
                       std::abs(v.y - quad.y) < 0.01f;
            });
        EXPECT_TRUE(drawn) << "HUD quad at " << quad.x << ", " << quad.y;
    }
}

TEST_F(SessionFrameTest, PartsTornOffCarsNoPlayerSeesStayOutOfThePool)
{
    session_ = borrowed_->build(data_, test::single_race(1));
    build_presentation();
    scene::Visibility::Result const& seen = session_->probe().trace_view().track_scene->visibility_result();
    ASSERT_FALSE(seen.visible_sectors.empty());
    std::uint16_t const shown = seen.visible_sectors.front();
    std::optional<std::uint16_t> hidden;
    for (std::uint16_t sector = 0; sector < seen.visited.size() && !hidden; ++sector) {
        if (!seen.is_sector_visible(sector)) {
            hidden = sector;
        }
    }
    ASSERT_TRUE(hidden.has_value()) << "the view covers the whole track";

    // No race tears a part off in a chosen sector, so the session's damage is asked directly.
    auto const tear_off = [&](std::uint16_t sector) {
        simulation::DamageContext& damage = SessionArrangement::damage(*session_);
        simulation::DetachedPartSpawn spawn;
        spawn.pose = session_->probe().player_body().body().pose;
        spawn.model_key = sector;
        damage.spawn_detached_part(0, spawn);
        return damage.detached_parts().count();
    };
    EXPECT_EQ(tear_off(*hidden), 0u);
    EXPECT_EQ(tear_off(shown), 1u);

    // A race that is heard but not drawn sees every sector.
    session_.reset();
    session_ = borrowed_->build(data_, test::single_race(1));
    session_->loop().build_presentation(RaceLoadContext{.store = *data_.store,
                                                        .lasting_store = *data_.store,
                                                        .pixel_width = window_width,
                                                        .viewport_width = window_width,
                                                        .viewport_height = window_height});
    ASSERT_EQ(session_->probe().trace_view().track_scene, nullptr);
    EXPECT_EQ(tear_off(*hidden), 1u);
}

TEST_F(SessionFrameTest, EachPlayersHudShowsItsOwnPlayer)
{
    SessionRequest request = test::single_race(1);
    request.setup.players = 2;
    request.cars = {1, 4};
    session_ = borrowed_->build(data_, request);
    SplitScreenPlayer& second = *SessionArrangement::second_player(*session_);
    SessionArrangement::update_hud(*session_); // nothing built yet: nothing to do
    build_presentation();
    second.body.impl().controls.gear = 3;
    SessionArrangement::update_hud(*session_);

    race::HudSnapshot const& one = session_->probe().trace_view().hud->snapshot();
    race::HudSnapshot const& two = second.hud->snapshot();
    EXPECT_EQ(one.gear(), static_cast<std::uint32_t>(session_->probe().player_body().controls().gear));
    EXPECT_EQ(two.gear(), 3u);
    EXPECT_EQ(one.lap_info().lap_limit, 3u);
    EXPECT_EQ(two.lap_info().lap_limit, 3u);
    EXPECT_EQ(one.lap_info().race_mode, race::RaceMode::single_race);
    EXPECT_EQ(one.lap_info().position, session_->probe().progression()->race_position(0));
    EXPECT_EQ(two.lap_info().position, session_->probe().progression()->race_position(1));
    EXPECT_NE(one.lap_info().position, two.lap_info().position);
    EXPECT_FALSE(two.lap_info().qualifying);

    // On screen: player two's HUD is drawn in his half of the window and not in player one's. (At
    // this size a digit is a few pixels: the race moments' split frame sees his own values.)
    session_->loop().set_active(second_ns, true);
    auto const drawn = [&] {
        ComposedRaceFrame composed{};
        for (int frame = 0; frame < 2; ++frame) {
            composed = session_->loop().compose_frame(*renderer_, window_width, window_height, true,
                                                      second_ns, true, 0);
        }
        EXPECT_NE(composed.frame, nullptr);
        EXPECT_TRUE(composed.frame != nullptr && renderer_->draw(*composed.frame, false));
        return test::Picture{window_width, window_height, renderer_->read_back_window()};
    };
    auto const halves_differing = [](test::Picture const& a, test::Picture const& b) {
        constexpr std::uint32_t half = window_width / 2;
        return std::array<std::size_t, 2>{
            test::differing_pixels(test::crop(a, 0, 0, half, window_height).pixels,
                                   test::crop(b, 0, 0, half, window_height).pixels, 2),
            test::differing_pixels(test::crop(a, half, 0, half, window_height).pixels,
                                   test::crop(b, half, 0, half, window_height).pixels, 2)};
    };
    test::Picture const shown = drawn();
    second.hud->set_visible(false);
    std::array<std::size_t, 2> const hidden = halves_differing(drawn(), shown);
    EXPECT_LE(hidden[0], 4u) << "player one's half without player two's HUD";
    EXPECT_GT(hidden[1], 40u) << "player two's HUD covers " << hidden[1] << " pixels of his half";
}

// In Time Trial car 8 puffs from its exhaust at every step: the session hands the puffs to the
// scene, and they show behind the player's car (the race moments' frames hold their look).
TEST_F(SessionFrameTest, ATimeTrialCarEightsExhaustPuffsShowInTheFrame)
{
    SessionRequest request = test::single_race(8);
    request.setup.mode = race::RaceMode::time_trial;
    session_ = borrowed_->build(data_, request);
    build_presentation();
    AudioAdvance const timeline = [](std::uint64_t) {};
    std::uint64_t now = second_ns;
    SessionArrangement::reset_rival_driving_audio(*session_, true);
    session_->loop().set_viewport(window_width, window_height, false);
    session_->loop().set_active(now, true);
    for (int step = 0; step < 10; ++step) {
        now += test::step_ns;
        session_->loop().advance(now, timeline);
    }
    scene::EngineEffects& engine = SessionArrangement::engine_effects(*session_);
    ASSERT_FALSE(engine.output().sprites.empty()) << "the puffs of this step";
    auto const drawn = [&] {
        ComposedRaceFrame composed{};
        for (int frame = 0; frame < 2; ++frame) {
            composed =
                session_->loop().compose_frame(*renderer_, window_width, window_height, false, now, true, 0);
        }
        EXPECT_NE(composed.frame, nullptr);
        EXPECT_TRUE(composed.frame != nullptr && renderer_->draw(*composed.frame, false));
        return renderer_->read_back_window();
    };
    std::vector<std::uint32_t> const puffing = drawn();
    engine.clear();
    std::size_t const puffs = test::differing_pixels(drawn(), puffing, 2);
    EXPECT_GT(puffs, 20u) << "the puffs cover " << puffs << " pixels"; // 43 at this size
}

// A race in the rain from the near view (the follow view's own car would hide the pack), the
// computer driving the player's car behind the pack from the lights on: rival 12 brakes a few
// lengths ahead while the others' tail lamps glow for the rain, on the road and in its reflection.
// What is drawn of the lamps is the session's own hand-over of each body's brake lights and of the
// wet weather. Compared with the reference kept beside this test (VARN_WRITE_REFERENCES=1 writes it
// anew): the rival's brake lamps off change 74 pixels, the tail lamps' rain glow off 258, their
// reflections off 200 and the spray off over a thousand.
TEST_F(SessionFrameTest, ARivalBrakingInTheRainShowsItsLampsAndTheirGlow)
{
    constexpr std::uint32_t next_view_key = 0x400;
    constexpr std::uint32_t braking_rival = 12;
    constexpr int shown_step = 664; // halfway through sixteen steps of the rival braking
    SessionRequest request = test::single_race();
    request.setup.weather = 3;
    session_ = borrowed_->build(data_, request);
    build_presentation();
    test::switch_on(*session_);
    session_->loop().set_viewport(window_width, window_height, false);
    // From the follow view to the near view: two presses of the view key.
    for (std::uint64_t press = 0; press < 2; ++press) {
        session_->input().record_key(0, 1 + 2 * press * test::step_ns, next_view_key, true);
        session_->input().record_key(0, 1 + (2 * press + 1) * test::step_ns, next_view_key, false);
    }
    AudioAdvance const timeline = [](std::uint64_t) {};
    std::uint64_t now = 0;
    for (int step = 0; step < shown_step; ++step) {
        now += test::step_ns;
        session_->loop().advance(now, timeline);
        if (!session_->probe().player_body().ai_controlled() &&
            session_->probe().player_session().state() == race::SessionState::clock_running) {
            // He keeps up with the pack from the lights on.
            SessionArrangement::player_body(*session_).hand_over_to_ai(0);
        }
    }
    ASSERT_EQ(session_->view_probe().player_camera()->view(), RaceCameraView::near);
    simulation::Motion const* rival = session_->probe().rival_fleet()->motion(braking_rival);
    ASSERT_NE(rival, nullptr);
    ASSERT_TRUE(rival->brake_lights()) << "the rival brakes at this step";

    ComposedRaceFrame composed{};
    for (int frame = 0; frame < 2; ++frame) {
        composed =
            session_->loop().compose_frame(*renderer_, window_width, window_height, false, now, true, 0);
    }
    ASSERT_NE(composed.frame, nullptr);
    ASSERT_TRUE(renderer_->draw(*composed.frame, false));
    EXPECT_LE(pixels_off_reference("session_rain_braking.png"), 4u);
}

// Player two's track scene in a split-screen race: his car and his own cockpit beside player one's.
TEST_F(SessionFrameTest, PlayerTwoSeesHisOwnCockpit)
{
    struct Case {
        std::uint32_t player_one;
        std::uint32_t player_two;
    };
    // Cars 8 and 10 have no cockpit.
    for (Case const c : {Case{8, 1}, Case{0, 8}, Case{0, 1}}) {
        SessionRequest request = test::single_race(c.player_one);
        request.setup.players = 2;
        request.cars = {c.player_one, c.player_two};
        session_.reset();
        session_ = borrowed_->build(data_, request);
        build_presentation();
        scene::TrackScene const& first = *session_->probe().trace_view().track_scene;
        scene::TrackScene& second = *SessionArrangement::second_player(*session_)->scene;

        bool const own_cockpit = c.player_two != 8;
        EXPECT_EQ(first.has_cockpit(), c.player_one != 8) << c.player_one << ' ' << c.player_two;
        EXPECT_EQ(second.has_cockpit(), own_cockpit) << c.player_one << ' ' << c.player_two;
        // The gear-shift hand moves in his own cockpit only.
        second.start_cockpit_shift();
        EXPECT_EQ(second.cockpit_shift_phase() != 0, own_cockpit) << c.player_one << ' ' << c.player_two;
        EXPECT_EQ(first.cockpit_shift_phase(), 0);
    }
}

} // namespace
} // namespace varn
