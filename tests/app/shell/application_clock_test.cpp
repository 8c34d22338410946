/*
 * Pins down a clock that follows wall time, can be frozen and stepped by hand and then runs live
 * again, along with the text commands and readiness line of step input. Wall times are passed in
 * as plain numbers, so no real time goes by and each expected value is exact. The command tests
 * feed text through string streams and compare the parsed masks or the whole error message, so
 * rewording a message means changing it here too.
 */
#include "app/shell/application_clock.hpp"
#include "app/shell/step_input.hpp"
#include "tests/support/clock_values.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>

namespace varn {
namespace {

using ::testing::ThrowsMessage;

using test::ms;

TEST(ApplicationClock, FollowsTheWallClockUntilFrozen)
{
    ApplicationClock clock;
    EXPECT_EQ(clock.now(1234), 1234u);
    EXPECT_EQ(clock.now(1234), 1234u);
    EXPECT_EQ(clock.at(99), 99u);
    EXPECT_FALSE(clock.stepping());
    // 1000 lies before the 1234 already given to now(), which is refused, while the earlier 99
    // given to at() was answered.
    EXPECT_THAT([&] { clock.now(1000); },
                ThrowsMessage<std::runtime_error>("Step input application clock moved backwards"));
}

TEST(ApplicationClock, StepsFromDeadlineToDeadlineAndResumesFromTheFrozenTime)
{
    ApplicationClock clock;
    clock.now(10 * ms);
    clock.step_to(40 * ms);
    EXPECT_TRUE(clock.stepping());
    // While frozen, the wall time has no effect, not even one before the 10 ms seen earlier.
    EXPECT_EQ(clock.now(5 * ms), 40 * ms);
    EXPECT_EQ(clock.now(900 * ms), 40 * ms);
    EXPECT_EQ(clock.at(900 * ms), 40 * ms);
    EXPECT_THAT([&] { clock.step_to(40 * ms); },
                ThrowsMessage<std::runtime_error>("Step input must advance to the next simulation deadline"));
    clock.step_to(80 * ms);

    // Resuming ties wall time 1000 ms to the frozen 80 ms, so wall time 1005 ms gives 80 + (1005 -
    // 1000) = 85 ms.
    clock.resume(1000 * ms);
    EXPECT_FALSE(clock.stepping());
    EXPECT_EQ(clock.now(1005 * ms), 85 * ms);
    EXPECT_EQ(clock.at(1000 * ms), 80 * ms);
    EXPECT_EQ(clock.at(900 * ms), 80 * ms) << "input before the live stretch maps to its start";
    EXPECT_THAT([&] { clock.now(999 * ms); },
                ThrowsMessage<std::runtime_error>("Step input wall clock moved backwards"));
}

TEST(ApplicationClock, RefusesOverflow)
{
    ApplicationClock clock;
    // Frozen 5 below the largest 64-bit value, the clock would pass it after 10 units of live
    // time; it must throw, not wrap round to a small time.
    clock.step_to(~std::uint64_t{0} - 5);
    clock.resume(0);
    EXPECT_THAT([&] { clock.now(10); }, ThrowsMessage<std::runtime_error>("Step input clock overflow"));
    EXPECT_THAT([&] { clock.at(10); }, ThrowsMessage<std::runtime_error>("Step input clock overflow"));
}

StepCommand read(std::string const& text)
{
    std::istringstream input(text);
    return read_step_command(input);
}

TEST(StepInput, ReadsStepAndLiveCommands)
{
    struct Case {
        std::string line;
        StepCommand command;
    };
    for (auto const& [line, expected] : std::vector<Case>{
             {"live\n", {true, 0, 0}},
             {"step 0\n", {false, 0, 0}},
             {"step 783\n", {false, 783, 0}},
             {"step 15 768\n", {false, 15, 768}},
             {"step 0001\n", {false, 1, 0}},
         }) {
        auto const command = read(line);
        EXPECT_EQ(command.live, expected.live) << line;
        EXPECT_EQ(command.held_mask, expected.held_mask) << line;
        EXPECT_EQ(command.player2_mask, expected.player2_mask) << line;
    }
    // A read must take exactly one line off the stream, or the second command would be lost or
    // garbled.
    std::istringstream two("step 1\nlive\n");
    EXPECT_EQ(read_step_command(two).held_mask, 1u);
    EXPECT_TRUE(read_step_command(two).live);
}

TEST(StepInput, RefusesMalformedCommands)
{
    std::string const expects = "Step input expects 'step HELD_MASK [PLAYER2_MASK]' or 'live'";
    std::string const mask = "Step input requires an unsigned decimal driving-key mask";
    std::string const player2 = "Step input requires an unsigned decimal player2 driving-key mask";
    std::string const eof = "Step input reached EOF before a complete command";
    struct Case {
        std::string text;
        std::string message;
    };
    // The message tells which part was refused. Masks end at 15, so 16 fails in either place, and
    // 4294967296 is 2^32, which would become 0 if cut to 32 bits. Spaces are not skipped: a
    // doubled or trailing one counts as a bad mask.
    for (auto const& [text, message] : std::vector<Case>{
             {"step\n", expects},
             {"live\r\n", expects},
             {"Step 1\n", expects},
             {"\n", expects},
             {"step \n", mask},
             {"step 16\n", mask},
             {"step  1\n", mask},
             {"step -1\n", mask},
             {"step 4294967296\n", mask},
             {"step 1 \n", player2},
             {"step 1 2 \n", player2},
             {"step 1 16\n", player2},
             {"step 1 x\n", player2},
             {"step 1 99999999999\n", player2},
             {"step 1,2\n", "Step input requires space-separated driving-key masks"},
             {"", eof},
             {"step 1", eof},
         }) {
        EXPECT_THAT([&] { read(text); }, ThrowsMessage<std::runtime_error>(message)) << text;
    }
}

TEST(StepInput, LimitsACommandTo64Bytes)
{
    // "step 1" and 58 zeros make 64 bytes without the newline, so the complaint is about the
    // mask's value; one more zero brings the length error.
    std::string const exact = "step 1" + std::string(58, '0');
    ASSERT_EQ(exact.size(), 64u);
    EXPECT_THAT([&] { read(exact + "\n"); },
                ThrowsMessage<std::runtime_error>("Step input requires an unsigned decimal driving-key mask"))
        << "64 bytes pass the length check";
    EXPECT_EQ(read("step " + std::string(57, '0') + "15\n").held_mask, 15u);
    EXPECT_THAT([&] { read(exact + "0\n"); },
                ThrowsMessage<std::runtime_error>("Step input command exceeds64 bytes"));
}

TEST(StepInput, WritesTheReadinessLine)
{
    std::ostringstream output;
    write_step_ready(output, 12);
    EXPECT_EQ(output.str(), "VARN_STEP 12\n");
    // A stream only records a failure by default, so the writer has to check it and throw.
    output.setstate(std::ios::badbit);
    EXPECT_THAT([&] { write_step_ready(output, 13); },
                ThrowsMessage<std::runtime_error>("Writing step input readiness failed"));
}

} // namespace
} // namespace varn
