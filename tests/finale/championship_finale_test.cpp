/*
 * Drives the championship finale with hand-made clock values in nanoseconds and checks its
 * stepping, listener, exit rule and start-up conditions without a window. The usual order is to
 * load the sounds, call set_running, and then call advance with later and later times. Each
 * advance runs the fixed steps that have come due and reports them through a timeline callback.
 * Presentation values are then read as a blend between steps.
 */
#include "audio/listener.hpp"
#include "audio/service.hpp"
#include "finale/championship_finale.hpp"
#include "scene/effects/weather.hpp"
#include "session/wheel_queue.hpp"
#include "simulation/surface_roughness.hpp"
#include "tests/finale/finale_championship_fixture.hpp"
#include "tests/support/clock_values.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace varn::race {
namespace {

using test::error_text;

using test::ms;
// Starting away from zero shows that the finale counts from the moment it is set running and not
// from the clock's origin.
constexpr std::uint64_t start = 5'000 * ms;

// The finale is constructed from data, random and roughness, so they are declared before it and
// destroyed after it. The timeline callback captures this, so an object of this type must not be
// copied or moved: the callback would still write to the old object's list.
struct Finale {
    test::FinaleData data;
    SourceRandom random{5};
    simulation::SurfaceRoughness roughness;
    ChampionshipFinale finale{*data.store, data.controller, random, &roughness, 3, 0, RaceCameraView::follow};
    std::vector<std::uint64_t> due;
    ChampionshipFinale::AdvanceTimeline timeline = [this](std::uint64_t now) { due.push_back(now); };
};

// The function-local static is built on first use and shared by the tests. It outlives the
// finales, which are local to each test.
audio::Service& offline_service()
{
    static audio::Service service(audio::Settings{}, true);
    return service;
}

TEST(ChampionshipFinale, RunsOnItsOwnStepClockOnlyWhileRunning)
{
    Finale f;
    // Running without sounds is a logic error, so load_sounds has to come before the first
    // set_running.
    EXPECT_EQ(error_text<std::logic_error>([&] { f.finale.set_running(start, true, f.timeline); }),
              "Championship finale sounds must be attached before it runs");
    f.finale.load_sounds(offline_service(), *f.data.store);
    f.finale.advance(start, f.timeline); // before the first start nothing moves
    EXPECT_FALSE(f.finale.started());

    f.finale.set_running(start, true, f.timeline);
    EXPECT_TRUE(f.finale.running());
    EXPECT_EQ(f.finale.interpolate_presentation().phase, FinaleCreditsPhase::orbit);
    EXPECT_FLOAT_EQ(f.finale.presentation_fraction(), 1.0f); // no step yet

    f.finale.advance(start + 100 * ms, f.timeline);
    // Steps are 40 ms long. Of the 100 ms passed, two steps use 80 and the remaining 20 wait in
    // the accumulator.
    EXPECT_EQ(f.finale.run().active_ms(), 80u);
    EXPECT_EQ(f.finale.step_accumulator_ns(), 20 * ms);
    // The timeline receives the due time of each step, not the time given to advance, so audio can
    // be kept in line with the steps even when several run in one call.
    EXPECT_EQ(f.due, (std::vector<std::uint64_t>{start + 40 * ms, start + 80 * ms}));
    (void)f.finale.interpolate_presentation();
    // The 20 ms left over are half of a 40 ms step, so the picture lies midway between the last
    // two snapshots.
    EXPECT_FLOAT_EQ(f.finale.presentation_fraction(), 0.5f);
    std::array<float, 3> const position = f.finale.presentation_position();
    FinaleRunSnapshot const current = f.finale.run().snapshot();
    // Element 12 of the pose is the x translation. The shown position is blended and trails the
    // latest step, hence a tolerance and not equality.
    EXPECT_LT(std::abs(position[0] - current.pace_car.pose[12]), 2.0f);

    f.finale.advance(start + 100 * ms, f.timeline); // not later: nothing
    f.finale.advance(start + 90 * ms, f.timeline);
    EXPECT_EQ(f.finale.run().active_ms(), 80u);

    // Setting the same state only catches up; the blend goes on from the same snapshots.
    f.finale.set_running(start + 110 * ms, true, f.timeline);
    (void)f.finale.interpolate_presentation();
    // At 110 ms the accumulator holds 30 ms, and 30 / 40 is 0.75.
    EXPECT_FLOAT_EQ(f.finale.presentation_fraction(), 0.75f);

    // Losing focus freezes the clock; regaining it resumes without catching up.
    f.finale.set_running(start + 130 * ms, false, f.timeline);
    // Stopping first runs the steps already due: at 130 ms the step at 120 is taken, and then the
    // clock freezes.
    EXPECT_EQ(f.finale.run().active_ms(), 120u);
    EXPECT_EQ(f.finale.wheel_queue(1).actor, 0u); // cleared
    f.finale.advance(start + 10'000 * ms, f.timeline);
    EXPECT_EQ(f.finale.run().active_ms(), 120u);
    (void)f.finale.interpolate_presentation();
    // While stopped, the latest step is shown as it is, without blending.
    EXPECT_FLOAT_EQ(f.finale.presentation_fraction(), 1.0f);
    f.finale.set_running(start + 10'000 * ms, true, f.timeline);
    f.finale.advance(start + 10'040 * ms, f.timeline);
    // Almost ten seconds passed while stopped, yet 40 ms after resuming just one step has been
    // added to the 120.
    EXPECT_EQ(f.finale.run().active_ms(), 160u);
    EXPECT_EQ(f.finale.wheel_queue(1).actor, 1u);
}

TEST(ChampionshipFinale, HearsTheConvoyFromTheCamera)
{
    Finale f;
    f.finale.load_sounds(offline_service(), *f.data.store);
    f.finale.set_running(start, true, f.timeline);
    f.finale.advance(start + 400 * ms, f.timeline);
    scene::CameraView view;
    view.matrix = f.finale.run().snapshot().camera;
    scene::WeatherCamera const camera = scene::make_weather_camera(view);
    audio::Listener const& heard = f.finale.listener();
    // The same conversion from the snapshot's camera matrix is used for the expected position, so
    // the two can be compared exactly in fixed point.
    EXPECT_EQ((std::array<std::int32_t, 3>{heard.x, heard.y, heard.z}), camera.position);
    EXPECT_TRUE(heard.directional);

    // Ten units along each of the camera's axes: ahead in the middle, its side axis on the right.
    auto const pan = [&](Q16Vector const& axis, std::int32_t sign) {
        audio::SpatialSound const sound = audio::spatialize(camera.position[0] + sign * 10 * axis[0],
                                                            camera.position[1] + sign * 10 * axis[1],
                                                            camera.position[2] + sign * 10 * axis[2], heard);
        EXPECT_TRUE(sound.audible);
        return sound.pan;
    };
    // The pan for a sound straight ahead is allowed a small tolerance, while the two sides merely
    // have to lie far apart.
    EXPECT_NEAR(pan(camera.axis, 1), 66, 4);
    EXPECT_GT(pan(camera.first, 1), 110u);
    EXPECT_LT(pan(camera.first, -1), 20u);
}

TEST(ChampionshipFinale, PlayerMayLeaveOnceTheCreditsAllow)
{
    Finale f;
    f.finale.load_sounds(offline_service(), *f.data.store);
    f.finale.set_running(start, true, f.timeline);
    EXPECT_FALSE(f.finale.can_exit());
    f.finale.advance(start + 4'000 * ms, f.timeline);
    EXPECT_TRUE(f.finale.can_exit());
    // Two more steps lead to 4,080 ms, where the first credit page is present.
    f.finale.advance(start + 4'080 * ms, f.timeline);
    FinaleRunSnapshot const page = f.finale.interpolate_presentation();
    EXPECT_EQ(page.phase, FinaleCreditsPhase::transporter);
    ASSERT_FALSE(page.lines.empty());
    EXPECT_EQ(page.lines[0].text, "THE CREW");
    f.finale.set_running(start + 4'100 * ms, false, f.timeline);
    EXPECT_FALSE(f.finale.can_exit()); // not while stopped
}

TEST(ChampionshipFinale, TakesTheChampionshipFromTheFrontEnd)
{
    test::FinaleData data(test::completed_championship(0, true));
    SourceRandom random{5};
    simulation::SurfaceRoughness roughness;
    ChampionshipFinale finale(*data.store, data.controller, random, &roughness, 3, 0, RaceCameraView::follow);
    EXPECT_TRUE(finale.mirror_horizontal()); // the showdown championship
    EXPECT_FALSE(finale.mirror_vertical());
    EXPECT_EQ(finale.listened_actor(), 0u);
    EXPECT_EQ(finale.content().selection.track, 1u);
    // The three highest totals are 300 for actor 15, 200 for actor 0 and 190 for actor 1. Team 0
    // appears twice, which fits one entry per placed driver and not a list of distinct teams.
    EXPECT_EQ(finale.run().snapshot().teams, (std::array<std::uint32_t, 3>{7, 0, 0}));
    EXPECT_EQ(
        error_text<std::invalid_argument>([&] { finale.attach_sounds(nullptr, nullptr, nullptr, nullptr); }),
        "Championship finale sounds must all be present");
    // The finale can be built and stepped without a renderer, but composing needs the scene to
    // have been created first.
    EXPECT_EQ(error_text<std::logic_error>([&] { finale.compose(640, 480); }),
              "Championship finale scene is not created");

    race::ChampionshipState unfinished = test::completed_championship();
    unfinished.phase = race::ChampionshipPhase::race_consumed;
    unfinished.round = 3;
    // Replaces the completed season in the same controller. The constructor checks what the
    // controller holds at that moment, so a new finale is refused.
    data.controller.saves().set_championship(unfinished, "");
    EXPECT_EQ(error_text<std::logic_error>([&] {
                  ChampionshipFinale(*data.store, data.controller, random, &roughness, 3, 0,
                                     RaceCameraView::follow);
              }),
              "Championship finale requires a completed season");
}

} // namespace
} // namespace varn::race
