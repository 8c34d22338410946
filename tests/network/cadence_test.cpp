/*
 * Checks how a level, and the send interval that goes with it, follows round trip times. start()
 * picks the level from one time and fills a window of four samples with it; each add_sample()
 * replaces the oldest, moves the level by at most one step according to the average, and returns
 * whether it moved.
 */
#include "network/cadence.hpp"

#include <gtest/gtest.h>

namespace varn::network {
namespace {

// The pairs sit on both sides of each limit: 50 gives level 0 and 51 gives 1. The intervals are 33
// * (level + 1), so level 4 gives 165, except for level 0, which gives 1, and the top level 32,
// which gives 3000.
TEST(Cadence, StartingLevels)
{
    struct Case {
        std::uint32_t rtt;
        std::uint8_t level;
        std::uint32_t interval;
    };
    for (Case const c : {Case{0, 0, 1}, Case{50, 0, 1}, Case{51, 1, 66}, Case{100, 1, 66}, Case{101, 2, 99},
                         Case{150, 2, 99}, Case{151, 4, 165}, Case{200, 4, 165}, Case{201, 16, 561},
                         Case{500, 16, 561}, Case{501, 30, 1023}}) {
        Cadence cadence;
        cadence.start(c.rtt);
        EXPECT_EQ(cadence.level(), c.level) << c.rtt;
        EXPECT_EQ(cadence.interval_ms(), c.interval) << c.rtt;
    }
}

TEST(Cadence, RisesAboveTheSlowAverageUpToTheTop)
{
    Cadence cadence;
    cadence.start(0);
    int steps = 0;
    while (cadence.add_sample(156)) {
        ++steps;
    }
    // Samples 0, 0, 0, 156 average 39: the first three do not raise it.
    EXPECT_EQ(cadence.level(), 0);
    Cadence slow;
    slow.start(156);
    // 156 starts at level 4, and 28 rises reach the top at 32.
    for (int i = 0; i < 28; ++i) {
        EXPECT_TRUE(slow.add_sample(156));
    }
    EXPECT_EQ(slow.level(), 32);
    EXPECT_EQ(slow.interval_ms(), 3000u);
    EXPECT_FALSE(slow.add_sample(200));
    EXPECT_EQ(slow.level(), 32);

    // An average of exactly 155 does not raise the level; it has to be above.
    Cadence exact;
    exact.start(155);
    EXPECT_FALSE(exact.add_sample(155));
    EXPECT_EQ(exact.level(), 4);
}

TEST(Cadence, FallsToSixAtTheLowest)
{
    Cadence cadence;
    cadence.start(501); // level 30, samples all 501
    // While older, higher samples keep the average above 155 the level still rises.
    EXPECT_TRUE(cadence.add_sample(20)); // 501, 501, 501, 20: rises
    EXPECT_EQ(cadence.level(), 31);
    EXPECT_TRUE(cadence.add_sample(20)); // 501, 501, 20, 20: rises
    EXPECT_EQ(cadence.level(), 32);
    EXPECT_FALSE(cadence.add_sample(20)); // average 140: stays
    EXPECT_TRUE(cadence.add_sample(20));  // average 20: falls
    EXPECT_EQ(cadence.level(), 31);
    // Ends at the first sample that changes nothing, which is at level 6, though start() can set
    // lower levels.
    while (cadence.add_sample(20)) {
    }
    EXPECT_EQ(cadence.level(), 6);
    EXPECT_EQ(cadence.interval_ms(), 231u);
}

TEST(Cadence, SteadyMiddleRoundTripKeepsTheLevel)
{
    Cadence two;
    two.start(101);
    Cadence eight;
    eight.start(156);
    for (int i = 0; i < 4; ++i) {
        eight.add_sample(156); // level 8 after four samples
    }
    ASSERT_EQ(eight.level(), 8);
    // The first four samples bring the window of eight from 156 down through 142, 128 and 114 to
    // 100; the other four hold it there. None of these averages moves the level.
    for (int i = 0; i < 8; ++i) {
        EXPECT_FALSE(two.add_sample(100));
        EXPECT_FALSE(eight.add_sample(100));
    }
    EXPECT_EQ(two.level(), 2);
    EXPECT_EQ(eight.level(), 8);
}

} // namespace
} // namespace varn::network
