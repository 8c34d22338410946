/*
 * Drives a pit lane tracker along made-up straight routes and checks what it reports after each
 * position. A car's passage is fed as successive `advance` calls, and a crossing shows only when
 * two calls in a row fall on opposite sides of the awaited line, so the tests first place the car
 * just before a line and then just past it. Entry puts the cursor at 1, each further line moves it
 * on by one, and the lane closes itself two records before the end of the route. The cursor also
 * decides when the barriers drop and when the exit counts as near.
 */
#include "simulation/pit_lane.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/q16_values.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace varn::simulation {
namespace {

using test::error_text;

using test::one;

// A straight lane along +z: record k is the line x = -5..5 at z = 10k, with B on it at x = 0.
scene::PitRoute straight_lane(int records)
{
    scene::PitRoute route;
    for (int k = 0; k < records; ++k) {
        scene::PitSegment segment;
        std::int32_t const z = 10 * k * one;
        segment.values[0] = -5 * one, segment.values[2] = z;
        segment.values[3] = 0, segment.values[5] = z;
        segment.values[9] = 5 * one, segment.values[11] = z;
        route.segments.push_back(segment);
    }
    return route;
}

Q16Vector at(std::int32_t x, std::int32_t z)
{
    return {x, 0, z};
}

TEST(PitLane, ConstructionChecksRouteAndTrack)
{
    // Both route length and track number raise this same text, so each case below breaks just one
    // of them: 3 and 258 records fail on track 0, while 4 records pass there and fail on track 10.
    std::string const message = "Pit lane requires a source byte-addressable route and valid track";
    auto const three = straight_lane(3);
    auto const many = straight_lane(258);
    auto const fine = straight_lane(4);
    EXPECT_EQ(error_text<std::runtime_error>([&] { PitLane(three, 0); }), message);
    EXPECT_EQ(error_text<std::runtime_error>([&] { PitLane(many, 0); }), message);
    EXPECT_EQ(error_text<std::runtime_error>([&] { PitLane(fine, 10); }), message);
    PitLane const lane(fine, 0);
    // The expected value is in plain whole units, not multiplied by `one` as the positions are.
    EXPECT_EQ(lane.entry_radius_squared(), 25 + 2500);
    EXPECT_TRUE(lane.barriers());
    EXPECT_EQ(error_text<std::out_of_range>([&] { lane.side_of(4, at(0, 0)); }),
              "Pit lane record is outside the route");
}

TEST(PitLane, SidesOfALine)
{
    auto const route = straight_lane(4);
    PitLane const lane(route, 0);
    EXPECT_EQ(lane.side_of(1, at(0, 5 * one)), 1);
    EXPECT_EQ(lane.side_of(1, at(0, 15 * one)), 2);
    // A point on the line itself counts as side 2, the far side, so a car that stops exactly on a
    // line has already reached it.
    EXPECT_EQ(lane.side_of(1, at(-5 * one, 10 * one)), 2); // exactly on A
}

TEST(PitLane, HumanCarDrivesThroughTheLane)
{
    auto const route = straight_lane(12);
    PitLane lane(route, 0);
    EXPECT_FALSE(lane.advance(at(0, -one), true).crossed);
    PitLane::Crossing const entry = lane.advance(at(0, one), true);
    EXPECT_TRUE(entry.crossed);
    EXPECT_TRUE(entry.entered);
    EXPECT_TRUE(lane.active());
    EXPECT_EQ(lane.point(), 1);
    // With the cursor at 1, guidance aims at B of the record after it: record 2, at z = 20.
    EXPECT_EQ(lane.guidance(), (Q16Vector{0, 0, 20 * one}));

    bool near = false;
    bool exited = false;
    for (int k = 1; k < 12 && !exited; ++k) {
        // One unit past line k, so each pass crosses exactly one line; k = 1 gives z = 11 and
        // moves the cursor to 2.
        std::int32_t const z = (10 * k + 1) * one;
        lane.advance(at(0, z), true);
        int const cursor = lane.point();
        if (lane.active()) {
            EXPECT_EQ(cursor, k + 1);
            // Barriers drop at cursor 8, which is 12 - 4.
            EXPECT_EQ(lane.barriers(), cursor < 8) << cursor;
            near = near || lane.near_exit();
            EXPECT_EQ(lane.near_exit(), cursor >= 5) << cursor;
        } else {
            exited = true;
            EXPECT_EQ(k + 1, 10);
        }
    }
    EXPECT_TRUE(near);
    EXPECT_TRUE(exited);
    EXPECT_EQ(lane.point(), 0);
    EXPECT_TRUE(lane.barriers());
    EXPECT_FALSE(lane.guidance());
}

TEST(PitLane, CrossingsThatDoNotEnter)
{
    auto const route = straight_lane(4);
    {
        // Wrong way round.
        PitLane lane(route, 0);
        // The first position only sets the starting side, here the far one, so the next call moves
        // from side 2 to side 1.
        lane.advance(at(0, one), true);
        EXPECT_FALSE(lane.advance(at(0, -one), true).crossed);
        EXPECT_FALSE(lane.active());
    }
    {
        // A computer car is reported but never becomes active.
        PitLane lane(route, 0);
        lane.advance(at(0, -one), false);
        PitLane::Crossing const c = lane.advance(at(0, one), false);
        EXPECT_TRUE(c.crossed);
        EXPECT_FALSE(c.entered);
        EXPECT_FALSE(lane.active());
    }
    {
        // Outside the ends of the entry line.
        PitLane lane(route, 0);
        lane.advance(at(6 * one, -one), true);
        EXPECT_FALSE(lane.advance(at(6 * one, one), true).crossed);
    }
    {
        // Track 9 has no pit lane.
        PitLane lane(route, 9);
        // Track 9 passes the constructor's check, unlike track 10, yet this otherwise valid entry
        // goes unreported.
        lane.advance(at(0, -one), true);
        EXPECT_FALSE(lane.advance(at(0, one), true).crossed);
    }
}

TEST(PitLane, ShortRoutesKeepTheBarriers)
{
    for (int records : {4, 5}) {
        auto const route = straight_lane(records);
        PitLane lane(route, 0);
        lane.advance(at(0, -one), true);
        lane.advance(at(0, one), true);
        bool barriers_off = false;
        int steps = 0;
        // `steps` counts the advances after entry until the lane closes at records - 2: one for 4
        // records (cursor 2), two for 5 (cursor 3).
        for (int k = 1; lane.active() && k < records; ++k, ++steps) {
            lane.advance(at(0, (10 * k + 1) * one), true);
            barriers_off = barriers_off || !lane.barriers();
        }
        // With 5 records the cursor is already 1 = 5 - 4 on entry, and the barriers still stand at
        // cursor 2, so passing that mark is not enough to drop them.
        EXPECT_FALSE(barriers_off) << records;
        EXPECT_FALSE(lane.active());
        EXPECT_EQ(steps, records - 3) << records;
    }
    auto const route = straight_lane(6);
    PitLane lane(route, 0);
    lane.advance(at(0, -one), true);
    lane.advance(at(0, one), true);
    lane.advance(at(0, 11 * one), true);
    EXPECT_FALSE(lane.barriers()); // cursor 2 = 6 - 4
    lane.reset();
    EXPECT_TRUE(lane.barriers());
    EXPECT_FALSE(lane.active());
    // Side 0 means no position has been taken yet, so the next `advance` after a reset starts
    // afresh.
    EXPECT_EQ(lane.side(), 0);
}

} // namespace
} // namespace varn::simulation
