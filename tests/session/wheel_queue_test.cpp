/*
 * Checks how per-wheel slip turns into skid events and strengths, and how a queue is silenced,
 * cleared and reset. classify_wheel_queue reads the slips and the ground flag, compares them with
 * the skidding state kept from the last call, and writes an event and a strength per wheel. The
 * order of calls therefore matters: the same slip means a start on one call and a continuation on
 * the next.
 */
#include "session/wheel_queue.hpp"

#include <gtest/gtest.h>

namespace varn {
namespace {

WheelQueue audible_queue()
{
    // A default queue counts as silent and would ask for a reset instead of being classified, so
    // the slip tests need this flag.
    WheelQueue q;
    q.audible = 1;
    return q;
}

TEST(SessionWheelQueue, SlipThresholdAndStrength)
{
    struct Case {
        std::int32_t longitudinal, lateral;
        std::uint8_t off_ground;
        std::int16_t event;
        std::int32_t strength;
    };
    // The two slips add up by magnitude and must exceed 19660: -10000 and 9660 give exactly 19660,
    // which is no skid. One unit more gives strength 6, and 30583 is 10923 units over, where 6 per
    // unit would be 65538, so the strength stops at 0x10000.
    Case const cases[] = {
        {19660, 0, 0, WheelQueue::skid_end, 0x8000},
        {-10000, 9660, 0, WheelQueue::skid_end, 0x8000},
        {19661, 0, 0, WheelQueue::skid_start, 6},
        {0, -19661, 0, WheelQueue::skid_start, 6},
        {30583, 0, 0, WheelQueue::skid_start, 0x10000},
        {INT32_MIN, INT32_MIN, 0, WheelQueue::skid_start, 0x10000}, // no overflow
        {50000, 0, 1, WheelQueue::skid_end, 0x8000},                // a wheel off the ground never skids
    };
    for (Case const& c : cases) {
        WheelQueue q = audible_queue();
        q.longitudinal_slip[2] = c.longitudinal;
        q.lateral_slip[2] = c.lateral;
        q.off_ground[2] = c.off_ground;
        classify_wheel_queue(q, false);
        EXPECT_EQ(q.event[2], c.event) << c.longitudinal << " " << c.lateral;
        EXPECT_EQ(q.strength[2], c.strength) << c.longitudinal << " " << c.lateral;
        // Wheel 0 has no slip, so the skid on wheel 2 must not spread to it.
        EXPECT_EQ(q.event[0], WheelQueue::skid_end);
    }
}

TEST(SessionWheelQueue, SkidStartsContinuesAndEnds)
{
    WheelQueue q = audible_queue();
    q.longitudinal_slip[1] = 40000;
    classify_wheel_queue(q, false);
    EXPECT_EQ(q.event[1], WheelQueue::skid_start);
    classify_wheel_queue(q, false);
    EXPECT_EQ(q.event[1], WheelQueue::skid_continue);
    EXPECT_EQ(q.previous_skidding[1], 1);
    q.longitudinal_slip[1] = 0;
    classify_wheel_queue(q, false);
    EXPECT_EQ(q.event[1], WheelQueue::skid_end);
    EXPECT_EQ(q.strength[1], 0x8000);
    // An ended skid is still an event, so all four wheels count here, including the three that
    // never skidded.
    EXPECT_EQ(wheel_queue_event_count(q), 4u);
}

TEST(SessionWheelQueue, SilentRivalAsksForAResetUnlessSplitScreen)
{
    WheelQueue q;
    // Old skid state is planted so that the zeros below prove it was wiped, not merely left unset.
    q.skidding = {1, 1, 0, 0};
    q.previous_skidding = {1, 0, 0, 0};
    q.longitudinal_slip[0] = 40000;
    classify_wheel_queue(q, false);
    EXPECT_EQ(q.reset_request, 1u);
    EXPECT_EQ(q.skidding, (std::array<std::int32_t, 4>{}));
    EXPECT_EQ(q.previous_skidding, (std::array<std::int32_t, 4>{}));
    EXPECT_EQ(wheel_queue_event_count(q), 0u);

    // This queue is just as silent, but with the split flag it is classified normally and asks for
    // no reset.
    WheelQueue split;
    split.longitudinal_slip[0] = 40000;
    classify_wheel_queue(split, true);
    EXPECT_EQ(split.reset_request, 0u);
    EXPECT_EQ(split.event[0], WheelQueue::skid_start);
}

TEST(SessionWheelQueue, ClearAndReset)
{
    std::array<WheelQueue, 16> queues{};
    queues[3].reset_request = 1;
    queues[3].event = {7, 8, 9, 7};
    queues[3].strength = {1, 2, 3, 4};
    queues[3].skidding = {1, 1, 1, 1};
    // The flag decides whether a pending reset request survives the clearing: true keeps it, false
    // drops it. Events, strengths and skid state go in both cases.
    clear_wheel_queue_skids(queues[3], true);
    EXPECT_EQ(queues[3].reset_request, 1u);
    EXPECT_EQ(wheel_queue_event_count(queues[3]), 0u);
    EXPECT_EQ(queues[3].strength, (std::array<std::int32_t, 4>{}));
    EXPECT_EQ(queues[3].skidding, (std::array<std::int32_t, 4>{}));
    clear_wheel_queue_skids(queues[3], false);
    EXPECT_EQ(queues[3].reset_request, 0u);

    queues[7].actor = 99;
    // The first five slots get their own index as actor and the others get 0, so the 99 planted in
    // slot 7 must disappear.
    reset_wheel_queues(queues, 5);
    for (std::size_t slot = 0; slot < 16; ++slot) {
        EXPECT_EQ(queues[slot].actor, slot < 5 ? slot : 0u);
        EXPECT_EQ(wheel_queue_event_count(queues[slot]), 0u);
    }
}

} // namespace
} // namespace varn
