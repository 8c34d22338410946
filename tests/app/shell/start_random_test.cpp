/*
 * Checks the random state and menu background derived from a given time in seconds, with and
 * without a chosen background.
 */
#include "app/shell/start_random.hpp"

#include <gtest/gtest.h>

namespace varn {
namespace {

TEST(StartRandom, OneStepFromTheHalvedWallClockPicksTheBackground)
{
    std::uint32_t const seconds = 1'700'000'001;
    std::uint32_t const state = (seconds >> 1) * 214013u + 2531011u;
    StartRandom const picked = start_random(seconds, std::nullopt);
    EXPECT_EQ(picked.random.state, state);
    // The product wraps at 32 bits: these seconds give state 2007676227, whose upper half 30634
    // has the low three bits 2.
    EXPECT_EQ(picked.menu_background, (state >> 16) & 7);

    // A given background leaves the stream where it would have been.
    StartRandom const given = start_random(seconds, 3);
    EXPECT_EQ(given.menu_background, 3u);
    EXPECT_EQ(given.random.state, state);

    EXPECT_EQ(start_random(0, std::nullopt).random.state, 2531011u);
    EXPECT_EQ(start_random(0xFFFFFFFF, std::nullopt).random.state, 0x7FFFFFFFu * 214013u + 2531011u);
}

} // namespace
} // namespace varn
