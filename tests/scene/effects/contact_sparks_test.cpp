/*
 * Checks the two halves of the sparks a sliding car throws. make_ground_scrape looks at the eight
 * box corners of a car and makes one request for each that scrapes, up to the room left in a queue
 * of ten. ContactSparks turns a request into a fan of sparks, ages them with `step` and hands out
 * lines through `present`. Counts and variation come from shared tables whose cursor moves on with
 * each spark, so the tests read table values before they spawn.
 */
#include "scene/effects/contact_sparks.hpp"
#include "scene/effects/effect_math.hpp"
#include "tests/scene/effects/effect_fixtures.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace varn::scene {
namespace {

using test::error_text;
using test::seeded_tables;

// A level car resting on flat ground at height 0 and sliding along x at `speed`.
simulation::GroundScrapeSource sliding_car(std::int32_t speed)
{
    simulation::GroundScrapeSource s;
    s.pose.rows = {{{65536, 0, 0}, {0, 65536, 0}, {0, 0, 65536}}};
    s.pose.ground_normal = {0, 65536, 0};
    // Corners 0 to 3 are at height 0 and the others about 0.6 up. The ground samples lie 100
    // fixed-point steps lower, which lets the tests tell a position taken from the sample from one
    // taken from the corner.
    for (std::size_t i = 0; i < 8; ++i) {
        s.pose.corners[i] = {static_cast<std::int32_t>(i) << 16, i < 4 ? 0 : 40000, 3 << 16};
        s.pose.corner_samples[i].height = -100;
    }
    s.velocity = {speed, 0, 0};
    s.contact.fill(1);
    s.in_bounds = 1;
    return s;
}

TEST(GroundScrape, NeedsASlideFasterThanAWalk)
{
    struct Case {
        std::int32_t speed;
        std::uint64_t count;
        std::uint32_t strength;
    };
    // The speeds are 0.4, 0.6 and 2.4 in fixed point. Strength is the speed above 0.4, capped at
    // 1.0: 0.6 gives 0.2 (13106), while 2.4 would give 2.0 and stops at 65536.
    for (Case const c : {Case{26214, 0, 0}, Case{39321, 8, 13106}, Case{157286, 8, 65536}}) {
        GroundScrape const scrape = make_ground_scrape(sliding_car(c.speed));
        ASSERT_EQ(scrape.count, c.count) << c.speed;
        if (c.count > 0) {
            EXPECT_EQ(scrape.requests[0].strength, c.strength);
            EXPECT_EQ(scrape.requests[0].scatter, 1);
            EXPECT_EQ(scrape.requests[0].position, (Q16Vector{0, -100, 3 << 16}));
            EXPECT_LT(scrape.requests[0].direction[0], -65000); // against the travel
        }
    }
    // The velocity into the ground does not count; away from it is removed.
    simulation::GroundScrapeSource rising = sliding_car(39321);
    // The 5 units of upward speed must not reach the request, or the sparks would inherit the
    // car's lift.
    rising.velocity[1] = 5 << 16;
    EXPECT_EQ(make_ground_scrape(rising).requests[0].velocity[1], 0);
}

TEST(GroundScrape, WeatherGatesAndTheQueueStopIt)
{
    // Starts from a slide at speed 2.0, which would yield eight requests, so a lower count is due
    // to the one change applied.
    auto blocked = [](auto change) {
        simulation::GroundScrapeSource s = sliding_car(2 << 16);
        change(s);
        return make_ground_scrape(s).count;
    };
    EXPECT_EQ(blocked([](auto& s) { s.wet = 1; }), 0u);
    EXPECT_EQ(blocked([](auto& s) { s.snow = 1; }), 0u);
    EXPECT_EQ(blocked([](auto& s) { s.blocking = 2; }), 0u);
    EXPECT_EQ(blocked([](auto& s) { s.blocking_gate = 1; }), 0u);
    EXPECT_EQ(blocked([](auto& s) { s.in_bounds = 0; }), 0u);
    // The queue holds ten requests, so nine waiting leave room for one of the eight corners and
    // ten leave none. A count of 11 cannot occur in a valid queue and is an error rather than a
    // zero.
    EXPECT_EQ(blocked([](auto& s) { s.queue_count = 9; }), 1u);
    EXPECT_EQ(blocked([](auto& s) { s.queue_count = 10; }), 0u);
    // Contact flags are cleared and corner 0 is raised to 0x8000 above its sample at -100, exactly
    // half a unit, which no longer counts as touching.
    EXPECT_EQ(blocked([](auto& s) {
                  s.contact.fill(0);
                  s.pose.corners[0][1] = 0x8000 - 100;
              }),
              0u);
    EXPECT_EQ(blocked([](auto& s) { s.excluded = {1, 1, 1, 1, 1, 1, 1, 0}; }), 1u);
    EXPECT_EQ(error_text([&] { blocked([](auto& s) { s.queue_count = 11; }); }),
              "Ground scrape requires the original0..10 request queue count");
}

TEST(GroundScrape, UpperCornersScrapeFromTheBodyNotTheBox)
{
    simulation::GroundScrapeSource s = sliding_car(2 << 16);
    s.car = 3;
    GroundScrape const scrape = make_ground_scrape(s);
    ASSERT_EQ(scrape.count, 8u);
    // Corner 4 moves to 1.9 along and 0.8 across the car, measured from the box's own corner; its
    // height stays on the ground.
    Q16Vector const& p = scrape.requests[4].position;
    EXPECT_EQ(p[1], -100);
    EXPECT_NE(p[0], s.pose.corners[4][0]);
    // Upside down the targets change.
    simulation::GroundScrapeSource flipped = s;
    // Only the up row is reversed. Upper corner 4 gets another target, while lower corner 0 keeps
    // its position.
    flipped.pose.rows[1] = {0, -65536, 0};
    EXPECT_NE(make_ground_scrape(flipped).requests[4].position, p);
    EXPECT_EQ(make_ground_scrape(flipped).requests[0].position, scrape.requests[0].position);
}

TEST(ContactSparks, FanOutBackwardAndLiveSixSteps)
{
    auto tables = seeded_tables(4);
    ContactSparks sparks(tables);
    // The request starts at x = 1, points along -x, carries a velocity of 2.0 along +x, has full
    // strength and no spread.
    SparkSource request{{1 << 16, 0, 0}, {-65536, 0, 0}, {2 << 16, 0, 0}, 65536, 0};
    // Read before `spawn`, which moves the cursor on by one for each spark and wraps it at 37.
    std::uint32_t const expected = tables.counts[0];
    sparks.spawn(request);
    ASSERT_EQ(sparks.count(), expected);
    EXPECT_EQ(tables.cursor, expected % 37);
    for (Spark const& s : sparks.sparks()) {
        EXPECT_EQ(s.head, request.position);
        EXPECT_EQ(s.colour, spark_colour);
        EXPECT_EQ(s.head[2], s.tail[2]); // without spread the fan tilts only up or down
        EXPECT_LT(s.tail[0], s.head[0]);
        EXPECT_EQ(s.life, 6);
    }
    auto const lines = sparks.present(1.0f);
    ASSERT_EQ(lines.size(), expected);
    EXPECT_EQ(lines[0].first, sparks.sparks()[0].head);
    EXPECT_EQ(lines[0].second, sparks.sparks()[0].tail);
    EXPECT_EQ(lines[0].colour, 0xFFFFF096u);

    Spark const before = sparks.sparks()[0];
    sparks.step();
    EXPECT_EQ(sparks.sparks()[0].head, wrap_add(before.head, before.velocity));
    // The fraction blends from the previous step to the current one: 0 still shows the head before
    // the step, while 1 above showed the current head.
    EXPECT_EQ(sparks.present(0.0f)[0].first, before.head);
    // With the step above this makes six, and the sparks are still there; the seventh removes
    // them.
    for (int i = 0; i < 5; ++i) {
        sparks.step();
    }
    EXPECT_EQ(sparks.count(), expected);
    sparks.step();
    EXPECT_EQ(sparks.count(), 0u);
    EXPECT_EQ(error_text([&] { sparks.present(std::numeric_limits<float>::infinity()); }),
              "Spark presentation requires a finite fraction");
}

TEST(ContactSparks, SpreadTurnsTheFanAndTheCapHolds)
{
    auto tables = seeded_tables(9);
    ContactSparks sparks(tables);
    SparkSource request{{0, 0, 0}, {-65536, 0, 0}, {0, 0, 0}, 65536, 1};
    sparks.spawn(request);
    bool turned = false;
    for (Spark const& s : sparks.sparks()) {
        turned = turned || s.tail[2] != 0;
        EXPECT_GT(s.tail[1], 0); // spread always lifts
    }
    EXPECT_TRUE(turned);
    // Ends only because each `spawn` adds at least one spark while there is room. The last call is
    // cut short so that the count stops at exactly 64.
    while (sparks.count() < ContactSparks::capacity) {
        sparks.spawn(request);
    }
    EXPECT_EQ(sparks.count(), 64u);
    // A full pool must not use up table values, so the cursor stays where it was.
    std::uint32_t const cursor = tables.cursor;
    sparks.spawn(request);
    EXPECT_EQ(sparks.count(), 64u);
    EXPECT_EQ(tables.cursor, cursor);

    // The cursor runs from 0 to 36, so 40 would read past the cycle and the constructor refuses
    // it.
    tables.cursor = 40;
    EXPECT_EQ(error_text([&] { ContactSparks{tables}; }),
              "Contact sparks require the original cyclic table cursor");
}

} // namespace
} // namespace varn::scene
