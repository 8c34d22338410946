/*
 * Runs the shutdown sequence with steps that only note their names, then compares the notes with
 * the expected order. The recorder can make the screenshot or the championship save throw, which
 * shows that the first kind of failure is held back until later steps have run, while the second
 * ends the sequence at once.
 */
#include "app/shell/shutdown.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn {
namespace {

using ::testing::ElementsAre;
using ::testing::ThrowsMessage;

struct Recorder {
    std::vector<std::string> order;
    // The name is noted before the throw, so a failing step still appears in the order. The
    // returned function keeps a pointer to this recorder, which must therefore outlive the steps
    // and stay where it is.
    std::function<void()> step(std::string name, bool fails = false)
    {
        return [this, name, fails] {
            order.push_back(name);
            if (fails)
                throw std::runtime_error(name + " failed");
        };
    }
    // The steps are matched to the members of ShutdownSteps by position, so this list has to
    // follow their declaration order.
    ShutdownSteps all(bool screenshot_fails, bool save_fails)
    {
        return {step("lan"),
                step("feedback"),
                step("screenshot", screenshot_fails),
                step("time trial"),
                step("championship", save_fails),
                step("commentary"),
                step("audio"),
                step("trace")};
    }
};

TEST(Shutdown, RunsEveryStepInOrder)
{
    Recorder recorder;
    run_shutdown(recorder.all(false, false));
    EXPECT_THAT(recorder.order, ElementsAre("lan", "feedback", "screenshot", "time trial", "championship",
                                            "commentary", "audio", "trace"));
    // Steps left empty are skipped; calling an empty std::function would throw bad_function_call.
    run_shutdown({}); // nothing to do
}

TEST(Shutdown, AFailedScreenshotIsReportedAfterThePlayersDataIsSaved)
{
    Recorder recorder;
    EXPECT_THAT([&] { run_shutdown(recorder.all(true, false)); },
                ThrowsMessage<std::runtime_error>("screenshot failed"));
    EXPECT_THAT(recorder.order, ElementsAre("lan", "feedback", "screenshot", "time trial", "championship",
                                            "commentary", "audio", "trace"));
}

TEST(Shutdown, AFailedSaveEndsTheShutdownCarryingAFailedScreenshotsReasonToo)
{
    Recorder recorder;
    EXPECT_THAT([&] { run_shutdown(recorder.all(false, true)); },
                ThrowsMessage<std::runtime_error>("championship failed"));
    // Commentary, audio and trace are absent: nothing after the failed save is run.
    EXPECT_THAT(recorder.order, ElementsAre("lan", "feedback", "screenshot", "time trial", "championship"));

    // The recorder is reused, so the names of the first run must go before the second.
    recorder.order.clear();
    EXPECT_THAT([&] { run_shutdown(recorder.all(true, true)); },
                ThrowsMessage<std::runtime_error>("screenshot failed; championship failed"));
    EXPECT_THAT(recorder.order, ElementsAre("lan", "feedback", "screenshot", "time trial", "championship"));
}

} // namespace
} // namespace varn
