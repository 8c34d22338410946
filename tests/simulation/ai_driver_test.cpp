/*
 * Exercises an AiDriver from the bytes of its route to the target it steers for. The constructor
 * checks the route and the driver data, then builds the records, the nearest-route map and the
 * start-line targets. After that observe_route or set_route_target picks a target, which
 * route_state and bearing_to_target report. Random draws come from a SourceRandom passed by
 * pointer, so its seed and the draws already taken decide the exact target. Positions and speeds
 * are 16.16 fixed point, with one equal to 65536. build_ai_route_heights works on the route bytes
 * alone and needs no driver.
 */
#include "simulation/ai_driver.hpp"
#include "tests/simulation/ai_route_fixture.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/hpc_writer.hpp"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <numbers>
#include <stdexcept>

namespace varn::simulation {
namespace {

using test::error_text;

using test_ai::circle_route;
using test_ai::driver_data;
using test_ai::one;
using test_ai::pose_at;

TEST(AiDriver, RouteChecks)
{
    SourceRandom random;
    AiDriverData const data = driver_data();
    std::string const records = "AI driver requires3..256 complete POINTS records";
    auto route = circle_route(3);
    // Three bytes cannot even hold the 4-byte record count, which gives a different message from a
    // bad count or a cut-off record.
    EXPECT_EQ(
        error_text<std::runtime_error>([&] { AiDriver(std::span(route).first(3), data, &random, false); }),
        "AI driver: truncated POINTS/AIBIN field");
    auto two = circle_route(2);
    auto many = circle_route(257);
    EXPECT_EQ(error_text<std::runtime_error>([&] { AiDriver(two, data, &random, false); }), records);
    EXPECT_EQ(error_text<std::runtime_error>([&] { AiDriver(many, data, &random, false); }), records);
    // Three records of 64 bytes need 192 after the count, so 191 leaves the last one a byte short.
    EXPECT_EQ(error_text<std::runtime_error>(
                  [&] { AiDriver(std::span(route).first(4 + 191), data, &random, false); }),
              records);

    AiDriverData variation = data;
    // The count is read as a signed byte, so 0x80 is -128 and not 128.
    variation.row[23] = 0x80;
    EXPECT_EQ(error_text<std::runtime_error>([&] { AiDriver(route, variation, &random, false); }),
              "AI driver variation count exceeds signed source byte");
    AiDriverData throttle = data;
    // This is one raw step above 2.0 in 16.16.
    std::uint32_t const big = 0x20001;
    std::memcpy(throttle.row.data() + 28, &big, 4);
    EXPECT_EQ(error_text<std::runtime_error>([&] { AiDriver(route, throttle, &random, false); }),
              "AI driver has invalid source throttle");
    auto fast = circle_route(3, 100.0, 1001);
    EXPECT_EQ(error_text<std::runtime_error>([&] { AiDriver(fast, data, &random, false); }),
              "AI driver route speed is outside the source speed table");
    // A missing stream is an error of the caller, not of the data, and so has its own exception
    // type.
    EXPECT_EQ(error_text<std::invalid_argument>([&] { AiDriver(route, data, nullptr, false); }),
              "AI driver requires a random stream");
}

TEST(AiDriver, RecordsAndDifficultyTuning)
{
    SourceRandom random;
    auto const route = circle_route(40);
    AiDriver const plain(route, driver_data(), &random, false);
    AiDriver const tuned(route, driver_data(), &random, true);
    EXPECT_EQ(plain.route()[0].speed, 50 * one);
    EXPECT_EQ(plain.route()[0].alternative_speed, 60 * one);
    // Record 0 keeps its speed even with tuning on; the raise shows from record 1. Both shifts
    // round down, so 50 * 3276 = 163800 gives 2 and 60 * 819 = 49140 also gives 2.
    EXPECT_EQ(tuned.route()[0].speed, 50 * one);
    EXPECT_EQ(tuned.route()[1].speed, 52 * one);             // 50 + (50 * 3276 >> 16)
    EXPECT_EQ(tuned.route()[1].alternative_speed, 62 * one); // 60 + (60 * 819 >> 14)
    // Half the unit direction across the track, from D outward to A: the 12 units normalise to
    // 65520 (the root runs high), halved.
    EXPECT_EQ(plain.route()[0].half_across_x, 32760);
    EXPECT_EQ(plain.route()[0].half_across_z, 0);
    EXPECT_EQ(plain.tire_value(), 1234);
}

TEST(AiDriver, NearestRouteMapAndStartLineTargets)
{
    SourceRandom random;
    // On a small circle every record qualifies by distance: only the 23-step rule decides. With
    // 45 records no record is 23 away in both directions; with 46, record k + 23 is.
    auto const short_route = circle_route(45, 5.0);
    AiDriver const small(short_route, driver_data(), &random, false);
    // An entry of 0 also stands for no match, since with 45 records a step of 23 one way is only
    // 22 the other way.
    for (std::uint8_t entry : small.nearest_route_map()) {
        EXPECT_EQ(entry, 0);
    }
    auto const just_enough = circle_route(46, 5.0);
    AiDriver const enough(just_enough, driver_data(), &random, false);
    for (std::size_t k = 0; k < 46; ++k) {
        EXPECT_EQ(enough.nearest_route_map()[k], (k + 23) % 46) << k;
    }
    EXPECT_FALSE(small.start_line_targets().empty()); // 45 > 32

    // A small circle: the nearest point at least 23 away in both directions is 23 ahead or behind
    // (a wide one has none within the first best distance).
    auto const wide = circle_route(60);
    AiDriver const far(wide, driver_data(), &random, false);
    EXPECT_EQ(far.nearest_route_map()[5], 0);
    auto const long_route = circle_route(60, 10.0);
    AiDriver const big(long_route, driver_data(), &random, false);
    auto const map = big.nearest_route_map();
    ASSERT_EQ(map.size(), 60u);
    for (std::size_t k = 0; k < 60; ++k) {
        // Adding 60 before the remainder keeps the difference in 0..59 when the match has a lower
        // index. A record 23 behind then shows as 60 - 23 = 37.
        int const d = (static_cast<int>(map[k]) - static_cast<int>(k) + 60) % 60;
        EXPECT_TRUE(d == 23 || d == 37) << k << " -> " << int(map[k]);
    }

    // Exactly 32 records is still too few for start-line targets, while the 45 above are enough.
    auto const tiny = circle_route(32);
    EXPECT_TRUE(AiDriver(tiny, driver_data(), &random, false).start_line_targets().empty());

    auto const targets = big.start_line_targets();
    // The 33 entries are the first 25 records followed by the last eight. With 60 records the tail
    // begins at record 52, which lands at entry 25.
    ASSERT_EQ(targets.size(), 33u);
    AiRouteRecord const& r0 = big.route()[0];
    AiRouteRecord const& tail = big.route()[52];
    // Lane 0 lies 192/256, or three quarters, of the way from D to A, and lane 1 lies one quarter
    // of the way. The shift comes before the multiplication and drops the low eight bits, so the
    // expected value has to use the same order to match exactly.
    EXPECT_EQ(targets[0][0][0], r0.d[0] + ((r0.a[0] - r0.d[0]) >> 8) * 192);
    EXPECT_EQ(targets[0][1][0], r0.d[0] + ((r0.a[0] - r0.d[0]) >> 8) * 64);
    EXPECT_EQ(targets[25][0][2], tail.d[2] + ((tail.a[2] - tail.d[2]) >> 8) * 192);
}

TEST(AiDriver, StoppingDistance)
{
    SourceRandom random;
    auto const route = circle_route(40);
    AiDriver const driver(route, driver_data(), &random, false);
    // Target index w >> 16 against actual index (v >> 16) + 20.
    EXPECT_EQ(driver.stopping_distance(30 * one, 50 * one), 0);
    // 80.0 gives actual index 100 and a target of 0 gives index 0. The result is the size of the
    // difference between the two table values, so it stays positive in the line below for 49.0
    // too, where the target index is the higher one.
    EXPECT_EQ(driver.stopping_distance(80 * one, 0), 3495034);
    EXPECT_EQ(driver.stopping_distance(300 * one, 200 * one), 15538580 - 13364756);
    EXPECT_EQ(driver.stopping_distance(0, 49 * one), 20211 * 49 - 20211 * 20);
    // Below the table the window reads the head count and the countdown.
    EXPECT_EQ(driver.stopping_distance(0, -one), std::abs(25 - 20211 * 20));
    EXPECT_EQ(error_text<std::runtime_error>([&] { driver.stopping_distance(10 * one, -67 * one); }),
              "AI stopping lookup exceeds the recovered source memory window: speed=655360 target=-4390912 "
              "actual_index=30 target_index=-67");
    // The added 20 applies to the actual speed only: -87 + 20 = -67, the same index that was
    // refused as a target above.
    EXPECT_THROW(driver.stopping_distance(-87 * one, 0), std::runtime_error);
    // The upper limit differs by argument: a target of 237.0 throws, yet an actual speed of 300.0
    // was accepted above.
    EXPECT_THROW(driver.stopping_distance(0, 237 * one), std::runtime_error);
}

TEST(AiDriver, BearingsOfDirections)
{
    // The pose sits at the origin facing +x. Bearings count 4096 steps to the full circle, so a
    // quarter turn is 1024, positive towards +z, which is the left side here.
    BodyPose const pose = pose_at({}, {one, 0, 0});
    // Straight ahead d = 65522 (the unit direction runs short): d >> 4 = 4095 gives asin(1), 1022
    // steps, so a bearing of 2 either side of the axis.
    EXPECT_EQ(bearing_from(pose, one, 0), 2);
    EXPECT_EQ(bearing_from(pose, -one, 0), 2046);
    EXPECT_EQ(bearing_from(pose, 0, one), 1024);
    EXPECT_EQ(bearing_from(pose, 0, -one), -1024);
}

TEST(AiDriver, ObservingTheRouteAdvancesTheTarget)
{
    SourceRandom random{7};
    auto const route = circle_route(40);
    AiDriver driver(route, driver_data(0), &random, false);
    EXPECT_EQ(driver.target_index(), 0);
    BodyPose const pose = pose_at({100 * one, 0, 0}, {0, 0, one});
    driver.observe_route(pose, 10 * one, 0);
    EXPECT_EQ(driver.target_index(), 1);
    // The observed point stays at the record passed in, while the target runs ahead of it.
    EXPECT_EQ(driver.last_observed_point(), 0);
    // Ahead and slightly to one side: a small bearing.
    EXPECT_LT(std::abs(driver.bearing_to_target()), 300);
    AiRouteState const state = driver.route_state();
    EXPECT_EQ(state.target_speed, 50 * one);
    EXPECT_NE(state.speed_variation, 0);
    // Fast and on the line: two records ahead.
    driver.observe_route(pose, 80 * one, 0);
    EXPECT_EQ(driver.target_index(), 2);

    // Valid points are 0..39 on a route of 40 records, so 40 is the first index past the end.
    EXPECT_EQ(error_text<std::runtime_error>([&] { driver.observe_route(pose, 0, 40); }),
              "AI driver received an invalid route point or source speed");
    EXPECT_EQ(error_text<std::runtime_error>([&] { driver.observe_route(pose, 1001 * one, 0); }),
              "AI driver received an invalid route point or source speed");
    // The constructor accepts the negative value; only the first observation refuses it.
    AiDriver backwards(route, driver_data(-1), &random, false);
    EXPECT_EQ(error_text<std::runtime_error>([&] { backwards.observe_route(pose, 0, 0); }),
              "AI route cadence requires nonnegative signed source bytes");

    // The draws come from the shared stream: the same seed gives the same targets.
    SourceRandom a{99}, b{99};
    AiDriver first(route, driver_data(0), &a, false), second(route, driver_data(0), &b, false);
    first.observe_route(pose, 10 * one, 5);
    second.observe_route(pose, 10 * one, 5);
    EXPECT_EQ(first.route_state().target, second.route_state().target);
    // Equal states also prove that both drivers took the same number of draws.
    EXPECT_EQ(a.state, b.state);
}

TEST(AiDriver, TheSpeedVariationDrawsItsRaiseBeforeItsCut)
{
    // One sample each: the raise from vector 1 {4, 5}, then the cut from vector 0 {1, 2, 3}.
    auto const route = circle_route(40);
    BodyPose const pose = pose_at({100 * one, 0, 0}, {0, 0, one});
    int differing = 0;
    for (std::uint32_t seed = 1; seed <= 16; ++seed) {
        SourceRandom copy{seed};
        // The copy repeats the first two draws the driver will make, so the constructor must not
        // take any itself. Each draw is reduced modulo 6 first and then by the number of choices.
        // Draws of 1 and 0 give (5 - 1) * 655 = 2620, while the swapped order gives (4 - 2) * 655
        // = 1310.
        auto const first = static_cast<std::int32_t>(copy.next() % 6);
        auto const second = static_cast<std::int32_t>(copy.next() % 6);
        std::int32_t const expected = (4 + first % 2 - (1 + second % 3)) * 655;
        // Some seeds give the same sum in either order and prove nothing about it, so those that
        // differ are counted and at least one is required.
        differing += expected != (4 + second % 2 - (1 + first % 3)) * 655;
        SourceRandom random{seed};
        AiDriver driver(route, driver_data(0), &random, false);
        driver.observe_route(pose, 10 * one, 0);
        EXPECT_EQ(driver.route_state().speed_variation, expected) << "seed " << seed;
    }
    EXPECT_GT(differing, 0) << "some seed tells the two orders apart";
}

TEST(AiDriver, StartLineTargetsWhileReleased)
{
    SourceRandom random;
    auto const route = circle_route(40);
    AiDriver driver(route, driver_data(), &random, false);
    // A running release counter makes set_route_target aim at the start-line targets instead of
    // the ordinary route points, so it is set first.
    driver.set_release_counter(100);
    driver.set_route_target(3);
    // Lane A (the default lane) plus the random offset across the track.
    AiRouteRecord const& r = driver.route()[3];
    auto const lane = driver.start_line_targets()[3];
    // half_across is half a unit vector, so the random offset moves the target by about half a
    // unit at most. The extra 1 allows for rounding.
    EXPECT_NEAR(driver.route_state().target[0], lane[0][0], std::abs(r.half_across_x) + 1);
    driver.set_start_lane(1);
    driver.set_route_target(3);
    EXPECT_NEAR(driver.route_state().target[0], lane[1][0], std::abs(r.half_across_x) + 1);
    driver.set_route_target(35); // a tail record: 35 + 25 - 32 = 28
    // The offset is at most about 32768 raw units on any axis, so 40000 leaves some room.
    EXPECT_NEAR(driver.route_state().target[2], driver.start_line_targets()[28][1][2], 40000);
    EXPECT_EQ(error_text<std::runtime_error>([&] { driver.set_release_counter(361); }),
              "AI release counter exceeds source360 initialization");

    AiTrafficState bad;
    bad.mode = static_cast<TrafficMode>(7);
    EXPECT_EQ(error_text<std::runtime_error>([&] { driver.set_traffic_state(bad); }),
              "Source traffic state exceeds original mode/corner bounds");
}

TEST(AiDriver, RouteHeightsFollowTheSurface)
{
    // The surface is a plain slope along x, which makes the expected height at any point simply x
    // / 16.
    HpcSurface const surface(test::write_hpc(test::hpc_uniform_surface(
        1, 1, 2, -128 * one, -128 * one, [](std::int32_t x, std::int32_t) { return x / 16; })));
    auto const route = circle_route(12);
    auto const lifted = build_ai_route_heights(route, surface);
    ASSERT_EQ(lifted.size(), route.size());
    for (std::size_t k = 0; k < 12; ++k) {
        for (std::size_t p = 0; p < 4; ++p) {
            // Each 64-byte record holds its four points in 12-byte groups of x, y and z, after the
            // 4-byte count. Point 2 of record 1 thus starts at 4 + 64 + 24 = 92, with its height
            // at 96.
            std::size_t const offset = 4 + 64 * k + 12 * p;
            std::int32_t x, y;
            std::memcpy(&x, lifted.data() + offset, 4);
            std::memcpy(&y, lifted.data() + offset + 4, 4);
            // The slope formula is only met to within 64 raw units, about a thousandth of a unit.
            // The height query below must agree exactly, as it asks the same surface at the same x
            // and z.
            EXPECT_NEAR(y, x / 16, 64) << k << " " << p;
            std::int32_t z;
            std::memcpy(&z, lifted.data() + offset + 8, 4);
            auto const under = surface.query_prop_height(x, z, std::nullopt);
            ASSERT_TRUE(under.has_value()) << k << " " << p;
            EXPECT_EQ(y, under->height) << k << " " << p;
        }
    }
    // A radius of 200 carries the route beyond the surface, and the whole call is refused.
    auto const outside = circle_route(12, 200.0);
    EXPECT_EQ(error_text<std::runtime_error>([&] { build_ai_route_heights(outside, surface); }),
              "AI route height setup lies outside the HPC root");
    auto const two = circle_route(2);
    EXPECT_EQ(error_text<std::runtime_error>([&] { build_ai_route_heights(two, surface); }),
              "AI route height setup requires3..256 complete POINTS records");
}

} // namespace
} // namespace varn::simulation
