// The program driven through its menus by key presses on a display of the test's own, each press
// judged by the trace's rows: from the title into a single race on the sample track, scripted
// steps, then the race paused, resumed, restarted and left.
#include "tests/support/keyed_run.hpp"
#include "tests/support/trace_watch.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>

namespace varn {
namespace {

using namespace std::chrono_literals;
using test::follows;
using test::joined;
using test::KeyedRun;
using test::press_until;
using test::screen_stretches;
using test::shows;
using test::trace_column;
using test::TraceRow;
using test::TraceWatch;

TEST(RaceEntry, ScriptedStepsDriveTheRaceReachedThroughTheMenus)
{
    KeyedRun run;
    auto program = run.start({"--step-input", "--audio-offline", "--fps-limit", "10"});
    TraceWatch trace(run.trace);
    // The language screen first: a press that lands in its first pass would choose before a row
    // of it is written.
    ASSERT_TRUE(press_until(run.display, trace, "Return", shows("screen", "language")))
        << program->finish(10s).err;
    ASSERT_TRUE(press_until(run.display, trace, "Return", shows("screen", "scene_loading")))
        << program->finish(10s).err;
    // One readiness line per scripted step, each one step on from the one before.
    ASSERT_TRUE(test::script_steps_then_live(*program, 150, "step 4", 180s)) << program->finish(10s).err;
    // "live" lets the throttle go in the next frame; a program that stopped says why.
    ASSERT_TRUE(trace.wait_for(shows("held", 0), 180s))
        << "held " << trace.newest()["held"] << " at frame " << trace.newest()["frame"] << ": "
        << program->finish(10s).err;
    program->terminate();
    auto const result = program->finish(60s);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> const stretches = screen_stretches(trace_column(run.trace, "screen"));
    EXPECT_TRUE(follows(stretches,
                        {"copyright", "language", "main_menu", "track_selection", "scene_loading", "scene"}))
        << joined(stretches);
}

// Every press waits for the trace to show what the one before did, and the race's own steps say
// when it runs: scripted steps take it through the start, then it runs live (a paused race would
// stop the scripted clock, which step input refuses).
TEST(RaceEntry, TheRaceIsPausedResumedRestartedAndLeft)
{
    KeyedRun run;
    auto program = run.start({"--step-input", "--audio-offline", "--fps-limit", "20"});
    TraceWatch trace(run.trace);
    auto const press = [&](char const* keysym, std::function<bool(TraceRow const&)> const& until) {
        bool const ok = press_until(run.display, trace, keysym, until);
        if (!ok) { // most often the program has ended: its error line says why
            ADD_FAILURE() << keysym << ": " << program->finish(10s).err;
        }
        return ok;
    };
    ASSERT_TRUE(press("Return", shows("screen", "scene_loading")));
    // The start runs on the live clock; the script takes over when the player may drive.
    ASSERT_TRUE(test::script_steps_then_live(*program, 50, "step 4", 180s)); // throttle

    // Paused, the race stands still; resumed, it runs on.
    ASSERT_TRUE(press("Escape", shows("pause_active", 1)));
    std::int64_t const paused_at = trace.newest().number("simulation_steps");
    std::size_t const paused_rows = trace.rows();
    ASSERT_TRUE(trace.wait_for([&](TraceRow const&) { return trace.rows() >= paused_rows + 10; }, 180s));
    EXPECT_EQ(trace.newest().number("simulation_steps"), paused_at);
    EXPECT_EQ(trace.newest().number("scene_active"), 0);
    // Its sound page lowers the effects at once and writes the preferences file, still paused.
    std::int64_t const effects = trace.newest().number("effects_volume");
    ASSERT_GE(effects, 10);
    ASSERT_TRUE(press("Down", shows("pause_selection", 1)));
    ASSERT_TRUE(press("Return", shows("pause_page", 1)));
    ASSERT_TRUE(press("Left", shows("settings_saved", 1)));
    EXPECT_EQ(trace.newest().number("effects_volume"), effects - 10);
    EXPECT_EQ(trace.newest().number("simulation_steps"), paused_at);
    EXPECT_NE(test::read_file(run.config).find("effects_volume=" + std::to_string(effects - 10) + "\n"),
              std::string::npos);
    ASSERT_TRUE(press("Up", shows("pause_selection", 3))); // back to the first page
    ASSERT_TRUE(press("Return", shows("pause_page", 0)));
    ASSERT_TRUE(press("Return", shows("pause_active", 0)));
    ASSERT_TRUE(trace.wait_for(
        [&](TraceRow const& row) { return row.number("simulation_steps") > paused_at + 25; }, 120s));

    // The quit page's first choice restarts the race in place: its lap clock starts again.
    auto const to_quit_page = [&] {
        ASSERT_TRUE(press("Escape", shows("pause_active", 1)));
        ASSERT_TRUE(press("Up", [](TraceRow const& row) { return row.number("pause_selection") > 0; }));
        ASSERT_TRUE(press("Return", shows("pause_page", 2)));
    };
    std::int64_t const lap_ms = trace.newest().number("lap_time_ms");
    ASSERT_GT(lap_ms, 0);
    ASSERT_NO_FATAL_FAILURE(to_quit_page());
    ASSERT_TRUE(press("Return", shows("pause_active", 0)));
    EXPECT_LT(trace.newest().number("lap_time_ms"), lap_ms);
    EXPECT_EQ(trace.newest()["screen"], "scene");
    EXPECT_TRUE(trace.wait_for(shows("scene_active", 1), 180s));

    // Its second choice leaves the race for the menus.
    ASSERT_NO_FATAL_FAILURE(to_quit_page());
    ASSERT_TRUE(press("Down", shows("pause_selection", 1)));
    ASSERT_TRUE(press("Return", [](TraceRow const& row) { return row["screen"] != "scene"; }));
    program->terminate();
    auto const result = program->finish(60s);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> const stretches = screen_stretches(trace_column(run.trace, "screen"));
    // Back in the menus after the race; the restart kept the race (no second loading screen).
    EXPECT_TRUE(follows(stretches, {"scene_loading", "scene", "main_menu"})) << joined(stretches);
    EXPECT_EQ(std::count(stretches.begin(), stretches.end(), "scene_loading"), 1) << joined(stretches);
}

// Up held from the loading screen on: the car takes the throttle once the race runs, and keeps
// it when the race is paused and resumed with the key still down.
TEST(RaceEntry, AThrottleHeldThroughTheStartAndAResumeKeepsDriving)
{
    KeyedRun run;
    auto program = run.start({"--audio-offline", "--fps-limit", "20"});
    TraceWatch trace(run.trace);
    TraceWatch steps(run.trace.string() + ".simulation.csv");
    auto const press = [&](char const* keysym, std::function<bool(TraceRow const&)> const& until) {
        bool const ok = press_until(run.display, trace, keysym, until);
        if (!ok) {
            ADD_FAILURE() << keysym << ": " << program->finish(10s).err;
        }
        return ok;
    };
    auto const throttle_held = [](TraceRow const& row) {
        return (row.number("held") & 0x4) != 0 && row.number("throttle") > 0;
    };
    ASSERT_TRUE(press("Return", shows("screen", "scene_loading")));
    run.display.set_key("Up", true);
    ASSERT_TRUE(steps.wait_for(throttle_held, 180s)) << "held " << steps.newest()["held"];

    ASSERT_TRUE(press("Escape", shows("pause_active", 1)));
    std::int64_t const paused_at = steps.newest().number("step");
    ASSERT_TRUE(press("Return", shows("pause_active", 0)));
    ASSERT_TRUE(
        steps.wait_for([&](TraceRow const& row) { return row.number("step") > paused_at + 25; }, 120s));
    EXPECT_TRUE(throttle_held(steps.newest()))
        << "held " << steps.newest()["held"] << " throttle " << steps.newest()["throttle"];
    run.display.set_key("Up", false);
    program->terminate();
    auto const result = program->finish(60s);
    EXPECT_EQ(result.exit_code, 0) << result.err;
}

} // namespace
} // namespace varn
