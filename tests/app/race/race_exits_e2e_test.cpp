// Race exits of the pause menu beyond resume, restart and quit, driven by keys on a display of the
// test's own, each press judged by the trace's rows: ending a qualifying session hands the
// player's car to its computer driver, closing the window mid-race ends the program cleanly, and a
// restarted qualifying returns to its approach.
#include "tests/support/keyed_run.hpp"
#include "tests/support/trace_watch.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace varn {
namespace {

using namespace std::chrono_literals;
using test::shows;
using test::TraceRow;

// The program with step input, its frame trace, and keys pressed until the trace shows them.
struct QualifyingRun {
    test::KeyedRun run;
    std::unique_ptr<test::InteractiveProcess> program =
        run.start({"--step-input", "--audio-offline", "--fps-limit", "20"});
    test::TraceWatch trace{run.trace};

    bool press(char const* keysym, std::function<bool(TraceRow const&)> const& until)
    {
        bool const ok = test::press_until(run.display, trace, keysym, until);
        if (!ok) { // most often the program has ended: its error line says why
            ADD_FAILURE() << keysym << ": " << program->finish(10s).err;
        }
        return ok;
    }

    // Into a single race with qualifying, its first steps scripted with the throttle.
    void start()
    {
        // The single race's options open on their last row; qualifying is the third.
        ASSERT_TRUE(press("Return", shows("screen", "single_options")));
        ASSERT_TRUE(press("Up", shows("selection", 2)));
        ASSERT_TRUE(press("Right", shows("qualifying", 1)));
        ASSERT_TRUE(press("Down", shows("selection", 4)));
        ASSERT_TRUE(press("Return", shows("screen", "scene_loading")));
        ASSERT_TRUE(test::script_steps_then_live(*program, 25, "step 4", 180s));
    }
};

TEST(RaceExits, EndingQualifyingHandsTheCarToItsDriverAndClosingTheWindowEndsTheRun)
{
    QualifyingRun q;
    ASSERT_NO_FATAL_FAILURE(q.start());
    auto& trace = q.trace;
    auto& program = q.program;
    ASSERT_EQ(trace.newest().number("ai_controlled"), 0);

    // Resume, sound, end qualifying, quit: the third row ends the session.
    ASSERT_TRUE(q.press("Escape", shows("pause_active", 1)));
    ASSERT_TRUE(q.press("Down", shows("pause_selection", 2)));
    ASSERT_TRUE(q.press("Return", shows("pause_active", 0)));
    EXPECT_TRUE(trace.wait_for(shows("ai_controlled", 1), 180s));
    EXPECT_EQ(trace.newest()["screen"], "scene");

    program->terminate();
    auto const result = program->finish(60s);
    EXPECT_EQ(result.exit_code, 0) << result.err;
}

// Restarting qualifying from the pause menu returns to the computer-driven approach to the line,
// from the qualifying lap and again from the race that followed it: the car is the camera's, the
// race runs, and the pause menu is gone.
TEST(RaceExits, RestartingQualifyingReturnsToTheApproachOfItsLap)
{
    QualifyingRun q;
    auto& trace = q.trace;
    auto& program = q.program;
    auto const restart = [&] {
        ASSERT_TRUE(q.press("Escape", shows("pause_active", 1)));
        ASSERT_TRUE(q.press("Up", [](TraceRow const& row) { return row.number("pause_selection") > 0; }));
        ASSERT_TRUE(q.press("Return", shows("pause_page", 2)));
        ASSERT_TRUE(q.press("Return", shows("pause_active", 0)));
        std::int64_t const restarted_at = trace.newest().number("simulation_steps");
        ASSERT_TRUE(trace.wait_for(
            [&](TraceRow const& row) { return row.number("simulation_steps") > restarted_at + 10; }, 120s));
        TraceRow const after = trace.newest();
        EXPECT_EQ(after["screen"], "scene");
        EXPECT_TRUE(shows("session_state", race::SessionState::rolling_wait)(after))
            << "the approach to the line";
        EXPECT_EQ(after.number("qualifying_phase"), 1);
        EXPECT_EQ(after.number("ai_controlled"), 1) << "the computer drives the approach";
        EXPECT_EQ(after.number("pause_active"), 0);
        EXPECT_EQ(after.number("scene_active"), 1);
        // The camera follows the car: the listener stands a few metres from it.
        double const dx = static_cast<double>(after.number("listener_x") - after.number("body_x")) / 65536.0;
        double const dz = static_cast<double>(after.number("listener_z") - after.number("body_z")) / 65536.0;
        EXPECT_LT(std::hypot(dx, dz), 30.0) << after["listener_x"] << "," << after["listener_z"] << " / "
                                            << after["body_x"] << "," << after["body_z"];
    };
    ASSERT_NO_FATAL_FAILURE(q.start());
    ASSERT_TRUE(trace.wait_for(shows("session_state", race::SessionState::clock_running), 120s))
        << "the qualifying lap runs";
    ASSERT_NO_FATAL_FAILURE(restart());

    // Qualifying ended from the pause menu; once its result view has gone the race proper runs.
    ASSERT_TRUE(q.press("Escape", shows("pause_active", 1)));
    ASSERT_TRUE(q.press("Down", shows("pause_selection", 2)));
    ASSERT_TRUE(q.press("Return", shows("pause_active", 0)));
    ASSERT_TRUE(trace.wait_for(shows("qualifying_phase", 0), 180s)) << trace.newest()["session_state"];
    ASSERT_NO_FATAL_FAILURE(restart());

    program->terminate();
    auto const result = program->finish(60s);
    EXPECT_EQ(result.exit_code, 0) << result.err;
}

} // namespace
} // namespace varn
