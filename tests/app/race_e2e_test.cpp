// The program driven through its menus by key presses on a display of the test's own: from the
// title into a single race on the sample track, the race paused and left.
#include "tests/support/keyed_run.hpp"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>

namespace varn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::follows;
using test::into_a_single_race;
using test::joined;
using test::Key;
using test::KeyedRun;
using test::screen_stretches;
using test::trace_column;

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

// Off until its keys follow the race's steps instead of the wall clock: on a loaded machine the
// timed presses land before the race has loaded.
TEST(RaceEntry, DISABLED_TheRaceIsPausedResumedRestartedAndLeft)
{
    KeyedRun run;
    std::vector<Key> keys = into_a_single_race();
    for (Key const key : {Key{8000ms, "Escape"}, Key{2000ms, "Return"}, // pause, resume
                          Key{3000ms, "Escape"}, Key{1500ms, "Up"}, Key{1500ms, "Return"},
                          Key{1500ms, "Return"}, // quit page, restart
                          Key{4000ms, "Escape"}, Key{1500ms, "Up"}, Key{1500ms, "Return"},
                          Key{1500ms, "Down"}, Key{1500ms, "Return"}}) { // quit page, quit
        keys.push_back(key);
    }
    fs::path const& trace = run.trace;
    keys.push_back({500ms, nullptr, "track_selection"}); // back in the menus
    auto const result = run({"--frames", "1600", "--fps-limit", "20"}, keys);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> const screens = trace_column(trace, "screen");
    std::vector<std::string> const stretches = screen_stretches(screens);
    // Back in the menus after the race; the restart kept the race (no second loading screen).
    EXPECT_TRUE(follows(stretches, {"scene_loading", "scene"})) << joined(stretches);
    EXPECT_NE(stretches.back(), "scene") << joined(stretches);
    EXPECT_EQ(std::count(stretches.begin(), stretches.end(), "scene_loading"), 1) << joined(stretches);
}

} // namespace
} // namespace varn
