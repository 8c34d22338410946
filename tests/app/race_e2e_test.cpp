// The program driven through its menus by key presses on a display of the test's own: from the
// title into a single race on the sample track, the race paused and left.
#include "tests/support/keyed_run.hpp"
#include "tests/support/trace_watch.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <gtest/gtest.h>

namespace varn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::follows;
using test::into_a_single_race;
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
    fs::path const& trace = run.trace;
    std::string script;
    for (int i = 0; i < 1000; ++i) {
        script += "step 4\n"; // throttle
    }
    script += "live\n";
    // At ten frames a second the menus take about 220 frames; scripted steps present every eighth.
    auto const result = run({"--step-input", "--audio-offline", "--frames", "330", "--fps-limit", "10"},
                            into_a_single_race(), script);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // One readiness line per scripted step, each one step on from the one before.
    std::vector<std::uint64_t> steps;
    for (std::size_t at = result.out.find("VARN_STEP "); at != std::string::npos;
         at = result.out.find("VARN_STEP ", at + 1)) {
        steps.push_back(std::stoull(result.out.substr(at + 10)));
    }
    std::vector<std::string> const stretches = screen_stretches(trace_column(trace, "screen"));
    ASSERT_GE(steps.size(), 100u) << joined(stretches);
    for (std::size_t i = 1; i < steps.size(); ++i) {
        ASSERT_EQ(steps[i], steps[i - 1] + 1) << i;
    }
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
        return press_until(run.display, trace, keysym, until);
    };
    ASSERT_TRUE(press("Return", shows("screen", "scene_loading")));
    // The start runs on the live clock; the script takes over when the player may drive.
    ASSERT_TRUE(test::script_steps_then_live(*program, 50, "step 4", 180s)); // throttle

    // Paused, the race stands still; resumed, it runs on.
    ASSERT_TRUE(press("Escape", shows("pause_active", 1)));
    std::int64_t const paused_at = trace.newest().number("simulation_steps");
    std::size_t const paused_rows = trace.rows();
    ASSERT_TRUE(trace.wait_for([&](TraceRow const&) { return trace.rows() >= paused_rows + 10; }, 60s));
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
    ASSERT_TRUE(trace.wait_for([&](TraceRow const& row) { return row.number("simulation_steps") > 0 && row.number("scene_active") == 1; }, 60s));

    // Its second choice leaves the race for the menus.
    ASSERT_NO_FATAL_FAILURE(to_quit_page());
    ASSERT_TRUE(press("Down", shows("pause_selection", 1)));
    ASSERT_TRUE(press("Return", [](TraceRow const& row) { return row["screen"] != "scene"; }));
    program->terminate();
    auto const result = program->finish(60s);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> const stretches = screen_stretches(trace_column(run.trace, "screen"));
    // Back in the menus after the race; the restart kept the race (no second loading screen).
    EXPECT_TRUE(follows(stretches, {"scene_loading", "scene", "track_selection"})) << joined(stretches);
    EXPECT_EQ(std::count(stretches.begin(), stretches.end(), "scene_loading"), 1) << joined(stretches);
}

} // namespace
} // namespace varn
