// The finale as the loop sees it: which presses leave it, when its next step is due, and what the
// trace reads of it on the sample data.
#include "app/race/finale_transition.hpp"
#include "audio/service.hpp"
#include "finale/championship_finale.hpp"
#include "frontend/model/controller.hpp"
#include "input/input_state.hpp"
#include "simulation/surface_roughness.hpp"
#include "tests/finale/finale_championship_fixture.hpp"
#include "tests/support/bundled_store.hpp"

#include <gtest/gtest.h>

namespace varn {
namespace {

TEST(FinaleTransition, KeysLeaveTheFinaleButAClickAloneDoesNot)
{
    struct Case {
        bool any_press;
        std::uint32_t pressed;
        bool leaves;
    };
    Case const cases[] = {
        {false, 0, false},   {false, 0x40, false}, // nothing, the pointer bit only
        {true, 0, true},     {true, 0x40, true},   // a key or button that maps to no control bit
        {false, 0x10, true}, {false, 0x41, true},
    };
    for (Case const& c : cases) {
        InputSnapshot input;
        input.any_press = c.any_press;
        input.pressed = c.pressed;
        EXPECT_EQ(finale_leave_press(input), c.leaves) << c.any_press << ' ' << c.pressed;
    }
}

using FinaleOnSampleData = test::BundledStore;

TEST_F(FinaleOnSampleData, PacingFollowsTheStepClockAndTheTraceReadsTheRun)
{
    frontend::Controller controller;
    controller.saves().set_championship(test::completed_championship(2), "");
    SourceRandom random{5};
    simulation::SurfaceRoughness roughness;
    audio::Service service(audio::Settings{}, true);
    race::ChampionshipFinale finale(*store, controller, random, &roughness, 3, 0, RaceCameraView::follow);
    finale.load_sounds(service, *store);

    FinaleTraceValues const before = finale_trace_values(finale);
    EXPECT_EQ(before.active_ms, 0u);
    EXPECT_FALSE(before.can_exit);
    EXPECT_EQ(before.model_triangles, 0u); // no scene without a renderer
    EXPECT_EQ(before.presentation_alpha, 1.0f);

    constexpr std::uint64_t ms = 1'000'000;
    auto const timeline = [](std::uint64_t) {};
    finale.set_running(1000 * ms, true, timeline);
    finale.advance(1000 * ms + 130 * ms, timeline); // three steps and 10 ms towards the fourth
    finale.next_present_ns = 1000 * ms + 140 * ms;
    ScenePacing const due = finale_pacing(finale, 1000 * ms + 131 * ms);
    EXPECT_EQ(due.now_ns, 1000 * ms + 131 * ms);
    EXPECT_EQ(due.next_step_ns, 1000 * ms + 160 * ms);
    EXPECT_EQ(due.next_presentation_ns, 1000 * ms + 140 * ms);

    FinaleTraceValues const running = finale_trace_values(finale);
    EXPECT_EQ(running.active_ms, 120u);
    EXPECT_EQ(running.truck_x, static_cast<float>(finale.run().body(0).pose.position[0]) / 65536.0f);
    EXPECT_EQ(running.pace_z, static_cast<float>(finale.run().body(1).pose.position[2]) / 65536.0f);
    EXPECT_NE(running.truck_x, running.pace_x); // two bodies, not one read twice

    // A pause keeps the step clock where it was: no step falls due until it runs again.
    finale.set_running(1000 * ms + 135 * ms, false, timeline);
    finale.advance(5000 * ms, timeline);
    EXPECT_EQ(finale_trace_values(finale).active_ms, 120u);
}

} // namespace
} // namespace varn
