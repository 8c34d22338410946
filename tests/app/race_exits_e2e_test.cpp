// Race exits of the pause menu beyond resume, restart and quit, driven by keys on a display of the
// test's own, each press judged by the trace's rows: ending a qualifying session hands the
// player's car to its computer driver, and closing the window mid-race ends the program cleanly.
#include "tests/support/keyed_run.hpp"
#include "tests/support/trace_watch.hpp"

#include <gtest/gtest.h>

namespace varn {
namespace {

using namespace std::chrono_literals;
using test::shows;
using test::TraceRow;

TEST(RaceExits, EndingQualifyingHandsTheCarToItsDriverAndClosingTheWindowEndsTheRun)
{
    test::KeyedRun run;
    auto program = run.start({"--step-input", "--audio-offline", "--fps-limit", "20"});
    test::TraceWatch trace(run.trace);
    auto const press = [&](char const* keysym, std::function<bool(TraceRow const&)> const& until) {
        bool const ok = test::press_until(run.display, trace, keysym, until);
        if (!ok) { // most often the program has ended: its error line says why
            ADD_FAILURE() << keysym << ": " << program->finish(10s).err;
        }
        return ok;
    };
    // The single race's options open on their last row; qualifying is the third.
    ASSERT_TRUE(press("Return", shows("screen", "single_options")));
    ASSERT_TRUE(press("Up", shows("selection", 2)));
    ASSERT_TRUE(press("Right", shows("qualifying", 1)));
    ASSERT_TRUE(press("Down", shows("selection", 4)));
    ASSERT_TRUE(press("Return", shows("screen", "scene_loading")));
    ASSERT_TRUE(test::script_steps_then_live(*program, 25, "step 4", 180s));
    ASSERT_EQ(trace.newest().number("ai_controlled"), 0);

    // Resume, sound, end qualifying, quit: the third row ends the session.
    ASSERT_TRUE(press("Escape", shows("pause_active", 1)));
    ASSERT_TRUE(press("Down", shows("pause_selection", 2)));
    ASSERT_TRUE(press("Return", shows("pause_active", 0)));
    EXPECT_TRUE(trace.wait_for(shows("ai_controlled", 1), 60s));
    EXPECT_EQ(trace.newest()["screen"], "scene");

    program->terminate();
    auto const result = program->finish(60s);
    EXPECT_EQ(result.exit_code, 0) << result.err;
}

} // namespace
} // namespace varn
