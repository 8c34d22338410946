/*
 * Runs an AiDriver step by step and checks the pedals, steering and gear requests it returns, then
 * its decisions about other cars. In the driving tests observe_route fixes the target and bearing,
 * and each prepare call then advances the driver by one step, so counters such as the stuck cycle
 * and the brake light depend on the number of calls. In the traffic tests a Traffic fixture feeds
 * observations of the own car and its neighbours to traffic_step or check_car_ahead, and the
 * outcome is read from traffic_state. That state persists between steps, which is why several
 * tests plant one first.
 */
#include "simulation/ai_driver.hpp"
#include "simulation/motion.hpp"
#include "tests/simulation/ai_route_fixture.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace varn::simulation {
namespace {

using test::error_text;
using test_ai::circle_route;
using test_ai::driver_data;
using test_ai::one;
using test_ai::pose_at;

constexpr std::int32_t throttle = 0xC000; // the fixture row's

// A straight route along +z at x = 100, one record every 10 units; C lies `c_offset` units to the
// side of B (towards +x, the right when driving along +z).
std::vector<std::uint8_t> straight_route(std::uint32_t count, double c_offset, std::uint32_t speed = 50)
{
    // The buffer starts zeroed, and only x and z are written for each point, so every height stays
    // 0.
    std::vector<std::uint8_t> bytes(4 + 64 * std::size_t{count});
    std::memcpy(bytes.data(), &count, 4);
    for (std::uint32_t k = 0; k < count; ++k) {
        std::size_t const base = 4 + 64 * std::size_t{k};
        double const z = 10.0 * k;
        auto const point = [&](std::size_t offset, double x) {
            test_ai::put(bytes, base + offset, static_cast<std::int32_t>(x * one));
            test_ai::put(bytes, base + offset + 8, static_cast<std::int32_t>(z * one));
        };
        // A and D are the two edges, 12 units apart, with B midway between them. Driving along +z,
        // A is on the left and D on the right.
        point(0, 94);              // A
        point(12, 100);            // B
        point(24, 100 + c_offset); // C
        point(36, 106);            // D
        test_ai::put(bytes, base + 52, static_cast<std::int32_t>(speed));
        test_ai::put(bytes, base + 56, static_cast<std::int32_t>(speed + 10));
    }
    return bytes;
}

// Coordinates come in whole units and are turned into 16.16 here.
BodyPose car_at(double x, double z, Q16Vector forward = {0, 0, one})
{
    BodyPose pose =
        pose_at({static_cast<std::int32_t>(x * one), 0, static_cast<std::int32_t>(z * one)}, forward);
    refresh_body_pose(pose, 0);
    return pose;
}

AiControlOutput prepare(AiDriver& driver, BodyPose const& pose, std::int32_t speed100, AiBodyFlags flags = {})
{
    // The flags are set on every call and default to none, so a stuck or coast flag given to one
    // step does not carry over to the next.
    driver.set_body_flags(flags);
    driver.set_physical_gear(1, 0, AiControlOutput{});
    return driver.prepare_controls(pose, speed100, true);
}

TEST(AiDriving, HeldAtTheStartRevsInBurstsAndDrivesHarderWhileReleased)
{
    SourceRandom random{5};
    auto const route = circle_route(40);
    AiDriver driver(route, driver_data(), &random, false);
    BodyPose const pose = car_at(100, 0);
    // The bearing comes from the observation, so a route has to be observed before the first
    // controls are prepared.
    driver.observe_route(pose, 0, 0);
    driver.set_start_hold(true, false);
    int bursts = 0;
    // At one burst in sixteen, 320 steps give about 20. The limits below are wide because the
    // draws are random.
    for (int i = 0; i < 320; ++i) {
        AiControlOutput const out = prepare(driver, pose, 0);
        EXPECT_EQ(out.left, 0);
        EXPECT_EQ(out.right, 0);
        EXPECT_EQ(out.brake, 0);
        // While held, the throttle is either shut or fully open, never in between.
        ASSERT_TRUE(out.throttle == 0 || out.throttle == one);
        bursts += out.throttle == one ? 1 : 0;
    }
    EXPECT_GT(bursts, 5); // one step in sixteen on average
    EXPECT_LT(bursts, 45);

    driver.set_start_hold(true, true); // held on the brake
    AiControlOutput const held = prepare(driver, pose, 0);
    EXPECT_EQ(held.brake, one);
    EXPECT_EQ(held.throttle, 0);

    driver.release_start();
    driver.set_release_counter(100);
    // 39321 is 0.6 in 16.16, so the sum is 0.75 + 0.6 = 1.35. The throttle is not limited to 1.0
    // during the release.
    EXPECT_EQ(prepare(driver, pose, 0).throttle, throttle + 39321);
    EXPECT_EQ(prepare(driver, pose, 0).brake, 0);
    driver.set_release_counter(0);
    // With the counter at 0 the extra throttle is gone and the value from the driver data remains.
    EXPECT_EQ(prepare(driver, pose, 0).throttle, throttle);

    AiBodyFlags stopped;
    stopped.stopped = 1;
    AiControlOutput const rolled = prepare(driver, pose, 20 * one, stopped);
    EXPECT_EQ(rolled.throttle, 0);
    // Or-ing the three values checks in one go that each of them is 0.
    EXPECT_EQ(rolled.left | rolled.right | rolled.brake, 0);
}

TEST(AiDriving, ReversesWhenFacingAwayAndStopsOnceTheTargetIsAhead)
{
    SourceRandom random{5};
    auto const route = circle_route(40);
    AiDriver driver(route, driver_data(0), &random, false);
    BodyPose const away = car_at(100, 0, {0, 0, -one});
    BodyPose const ahead = car_at(100, 0);

    // Too fast to reverse.
    driver.observe_route(away, 20 * one, 0);
    // -1 means that no gear is requested. The car faces away here just as it does below, so only
    // the speed of 20.0 prevents the reversing.
    EXPECT_EQ(prepare(driver, away, 20 * one).forced_gear, -1);
    EXPECT_FALSE(driver.reversing());

    driver.observe_route(away, 5 * one, 0);
    AiControlOutput const start = prepare(driver, away, 5 * one);
    // Gear 7 is the request to reverse, and gear 1 further down ends it. The request lasts one
    // step, but the reversing state stays on until the target is ahead again.
    EXPECT_EQ(start.forced_gear, 7);
    EXPECT_TRUE(driver.reversing());
    EXPECT_EQ(driver.gear_state().reversing, 1);
    EXPECT_EQ(prepare(driver, away, 5 * one).forced_gear, -1); // a one-step request

    driver.observe_route(ahead, 2 * one, 0);
    AiControlOutput const stop = prepare(driver, ahead, 2 * one);
    EXPECT_EQ(stop.forced_gear, 1);
    EXPECT_EQ(stop.clear_reverse_pedal, 1);
    EXPECT_FALSE(driver.reversing());
}

TEST(AiDriving, AStuckCarTogglesReverseThenWaitsOutTheCycle)
{
    SourceRandom random{5};
    auto const route = circle_route(40);
    AiDriver driver(route, driver_data(0), &random, false);
    BodyPose const pose = car_at(100, 0);
    driver.observe_route(pose, 0, 0);
    AiBodyFlags stuck;
    stuck.stuck = 1;
    // A single stuck step is not enough to act on; the cycle only counts it.
    EXPECT_EQ(prepare(driver, pose, 0, stuck).forced_gear, -1);
    EXPECT_EQ(prepare(driver, pose, 0, stuck).forced_gear, 7); // the second stuck step
    EXPECT_TRUE(driver.reversing());
    prepare(driver, pose, 0, stuck); // 3: the cycle runs on its own
    // The target lies ahead, but the reversing holds until the cycle wraps past 49.
    for (int i = 3; i < 49; ++i) {
        // These 46 steps take the cycle from 3 to 49. They pass no stuck flag, so the count must
        // go on without it.
        prepare(driver, pose, 0);
        ASSERT_TRUE(driver.reversing()) << i;
    }
    prepare(driver, pose, 0); // 49 -> 0
    EXPECT_TRUE(driver.reversing());
    // The reversing ends one step after the wrap, not on it, because the cycle has to be back at 0
    // before the target ahead is heeded.
    EXPECT_EQ(prepare(driver, pose, 0).forced_gear, 1);
    EXPECT_FALSE(driver.reversing());
}

TEST(AiDriving, SteersTowardsTheTargetWithTheGainOfItsBearing)
{
    SourceRandom random{5};
    auto const route = circle_route(40);
    struct Case {
        Q16Vector forward;
        bool distant;
    };
    for (Case const c : {Case{{0, 0, one}, false}, Case{{0, 0, one}, true}, Case{{-one, 0, 0}, false},
                         Case{{one, 0, 0}, false}, Case{{one, 0, 0}, true}}) {
        AiDriver driver(route, driver_data(0), &random, false);
        driver.set_rival_flags(false, c.distant);
        BodyPose const pose = car_at(100, 0, c.forward);
        driver.observe_route(pose, 30 * one, 0);
        // The random offset shifts the exact target, so the expected steering is worked out from
        // the bearing the driver reports instead of from fixed numbers.
        std::int32_t const t = driver.bearing_to_target();
        AiControlOutput const out = prepare(driver, pose, 30 * one);
        // Dead zone 4 at 30.0 when near the line, 45 when far from it.
        std::int32_t const zone = driver.route_state().projected_distance > 20 * one ? 45 : 4;
        // Inside the zone the steering is weaker, not absent. A distant rival uses lower gains in
        // both ranges.
        std::int32_t const gain = std::abs(t) < zone ? (c.distant ? 321 : 381) : (c.distant ? 774 : 1191);
        // A bearing of 2048 with gain 1191 gives a product of about 14 billion, hence the 64 bits.
        // A bearing of 100 gives 686016000 >> 16 = 10467. The shift rounds down, so -100 gives
        // -10468 and the right side comes out one higher than the left would. From a bearing of
        // 627 the result passes 1.0 and is capped.
        std::int64_t const m = (static_cast<std::int64_t>(t) * 5760 * gain) >> 16;
        EXPECT_EQ(out.left, t > 0 ? std::min<std::int64_t>(m, one) : 0) << t;
        EXPECT_EQ(out.right, t < 0 ? std::min<std::int64_t>(-m, one) : 0) << t;
    }
    // The route turns left (positive bearings): facing across it to the right steers fully left.
    AiDriver driver(route, driver_data(0), &random, false);
    BodyPose const across = car_at(100, 0, {one, 0, 0});
    driver.observe_route(across, 30 * one, 0);
    EXPECT_EQ(prepare(driver, across, 30 * one).left, one);
}

TEST(AiDriving, BrakesCoastsOrKeepsTheThrottleAgainstTheRouteSpeed)
{
    SourceRandom random{5};
    auto const route = circle_route(40); // 50.0 everywhere
    AiDriver driver(route, driver_data(0), &random, false);
    BodyPose const pose = car_at(100, 0);
    driver.observe_route(pose, 100 * one, 0);
    AiControlOutput fast = prepare(driver, pose, 100 * one);
    EXPECT_EQ(fast.throttle, 0);
    EXPECT_EQ(fast.brake, one);
    // Coasting takes away the brake but gives no throttle back, so the car rolls until it is slow
    // enough.
    driver.set_must_coast(true);
    fast = prepare(driver, pose, 100 * one);
    EXPECT_EQ(fast.throttle, 0);
    EXPECT_EQ(fast.brake, 0);
    // The setting is cleared first so that the body flag alone has to suppress the brake.
    driver.set_must_coast(false);
    AiBodyFlags coast;
    coast.coast = 1;
    EXPECT_EQ(prepare(driver, pose, 100 * one, coast).brake, 0);
    AiControlOutput const slow = prepare(driver, pose, 30 * one);
    EXPECT_EQ(slow.throttle, throttle);
    EXPECT_EQ(slow.brake, 0);
    // A route speed beyond the stopping table needs no braking and throws nothing.
    auto const quick_route = circle_route(40, 100.0, 900);
    AiDriver quick(quick_route, driver_data(0), &random, false);
    quick.observe_route(pose, 240 * one, 0);
    EXPECT_EQ(prepare(quick, pose, 240 * one).throttle, throttle);
}

TEST(AiDriving, FinaleAndPitSpeeds)
{
    SourceRandom random{5};
    auto const route = circle_route(40);
    BodyPose const pose = car_at(100, 0);
    // The driver keeps the pointer and reads the state on every step: the writes to state.first
    // below take effect without another set_finale_actor. The state must therefore outlive the
    // driver's use of it. 0xeffff is one raw step below 15.0, and actor 0 brakes there.
    FinaleDriveState state{0xeffff, 1};
    AiDriver driver(route, driver_data(0), &random, false);
    driver.observe_route(pose, 50 * one, 0);
    driver.set_finale_actor(0, &state);
    EXPECT_EQ(prepare(driver, pose, 50 * one).brake, one);
    state.first = 0xf0000;
    AiControlOutput approach = prepare(driver, pose, 50 * one);
    EXPECT_EQ(approach.brake, 0);
    // Each unit of speed below 70.0 adds 3276, or 0.05 in 16.16: 20 * 3276 = 65520.
    EXPECT_EQ(approach.throttle, 65520); // (70 - 50) x 0.05, below 1.0
    // Above 70.0 the formula would go negative, but 0.05 of throttle remains. At 91.0 the car
    // brakes instead.
    EXPECT_EQ(prepare(driver, pose, 80 * one).throttle, 3276);
    EXPECT_EQ(prepare(driver, pose, 91 * one).brake, one);
    driver.set_finale_actor(1, &state);
    EXPECT_EQ(prepare(driver, pose, 50 * one).brake, 0);
    // Actor 1 judges the same value the other way round: it ran free at 15.0 and brakes just above
    // 45.0, while actor 0 braked just below 15.0.
    state.first = 45 * one + 1;
    EXPECT_EQ(prepare(driver, pose, 50 * one).brake, one);
    EXPECT_EQ(error_text<std::runtime_error>([&] { driver.set_finale_actor(2, &state); }),
              "Finale AI requires source actor0 or1");

    AiDriver pit(route, driver_data(0), &random, false);
    pit.set_pit_guidance(Q16Vector{100 * one, 0, 20 * one});
    pit.observe_route(pose, 90 * one, 0);
    EXPECT_EQ(prepare(pit, pose, 130 * one).brake, one);
    // 32760 is 10 * 3276, the same 0.05 per unit as in the finale, here measured from 100.0 down
    // to 90.0.
    EXPECT_EQ(prepare(pit, pose, 90 * one).throttle, 32760);
}

TEST(AiDriving, FastSteeringReleasesABrakeDecision)
{
    SourceRandom random{5};
    auto const route = circle_route(40);
    FinaleDriveState state{0xf0000, 0};
    AiDriver driver(route, driver_data(0), &random, false);
    driver.set_finale_actor(0, &state);
    BodyPose const across = car_at(100, 0, {one, 0, 0});
    driver.observe_route(across, 95 * one, 0);
    // 95.0 is faster than the 91.0 that made the finale car brake above. Here the car stands
    // across the route and needs full left, so the brake is released, yet no throttle replaces it.
    AiControlOutput const out = prepare(driver, across, 95 * one);
    EXPECT_EQ(out.left, one);
    EXPECT_EQ(out.brake, 0);
    EXPECT_EQ(out.throttle, 0);
}

TEST(AiDriving, BrakeLightRefreshesEverySixteenthStep)
{
    SourceRandom random{5};
    auto const route = circle_route(40);
    BodyPose const pose = car_at(100, 0);
    FinaleDriveState state{0, 1};
    AiDriver driver(route, driver_data(0), &random, false);
    driver.observe_route(pose, 50 * one, 0);
    driver.set_finale_actor(0, &state);
    // The light does not follow the brake at once: fifteen braking steps leave it dark and the
    // sixteenth takes over the current decision.
    for (int i = 1; i < 16; ++i) {
        prepare(driver, pose, 50 * one);
        ASSERT_FALSE(driver.brake_light()) << i;
    }
    prepare(driver, pose, 50 * one);
    EXPECT_TRUE(driver.brake_light());
    // Clearing this field ends the braking demand, but the light keeps its old value for another
    // fifteen steps.
    state.second = 0;
    for (int i = 0; i < 15; ++i) {
        prepare(driver, pose, 50 * one);
    }
    EXPECT_TRUE(driver.brake_light());
    prepare(driver, pose, 50 * one);
    EXPECT_FALSE(driver.brake_light());
}

TEST(AiDriving, GearStateChecksAndHandOvers)
{
    SourceRandom random{5};
    auto const route = circle_route(40);
    AiDriver driver(route, driver_data(0), &random, false);
    AiGearState state;
    // Gears run up to 7, so 8 is the first value refused, both here and for the physical gear.
    state.gear = 8;
    EXPECT_EQ(error_text<std::runtime_error>([&] { driver.set_gear_state(state); }),
              "Source AI gear exceeds original bounds");
    EXPECT_EQ(error_text<std::runtime_error>([&] { driver.set_physical_gear(8, 0, std::nullopt); }),
              "Source AI physical gear exceeds original bounds");
    state.gear = 3;
    state.left = 500;
    state.brake_light = 1;
    driver.set_gear_state(state);
    EXPECT_TRUE(driver.brake_light());
    // A loaded gear state also becomes the current output, before any controls are prepared.
    EXPECT_EQ(driver.output().left, 500);
    // The car counts as resting below 3276, about 0.05 in either direction: 3276 itself keeps the
    // steering, while -3275 clears it in the output and in the gear state.
    driver.clear_steering_at_rest(3276, true);
    EXPECT_EQ(driver.output().left, 500);
    driver.clear_steering_at_rest(-3275, true);
    EXPECT_EQ(driver.output().left, 0);
    EXPECT_EQ(driver.gear_state().left, 0);
    driver.note_handover_gear(7, true);
    EXPECT_TRUE(driver.reversing());
    EXPECT_TRUE(driver.must_coast());
}

// Traffic: the own car at (100, 0) driving along +z, one car ahead on a straight route; actor 2
// is the car behind.
struct Traffic {
    explicit Traffic(double c_offset = 0, std::uint32_t count = 40)
        : route(straight_route(count, c_offset)), driver(route, driver_data(0), &random, false)
    {
        // The rival flag has to be on, since a driver outside traffic ignores the car ahead.
        driver.set_rival_flags(true, false);
        own = driver.fill_route_observation(pose, 0, 1);
        // fill_route_observation leaves the actor at -1, so the fixture assigns the identities
        // itself.
        own.actor = 0;
        own.ahead = 1;
        own.behind = 2;
    }

    // The car ahead `gap` units on at `x`, at speed `speed` (whole units).
    void ahead_at(double gap, double speed, double x = 100)
    {
        // The whole entry is replaced, so a test that sets further fields on all[1] has to do so
        // after this call.
        RouteObservation a;
        a.pose = car_at(x, gap + 4.68);
        a.speed100 = static_cast<std::int32_t>(speed * one);
        // The next point is the first record beyond the car: a gap of 15 puts it at 19.68, and
        // 19.68 / 10 rounds down to 1, plus 1 gives record 2.
        a.next_point = static_cast<std::int32_t>((gap + 4.68) / 10) + 1;
        a.actor = 1;
        a.route_distance = static_cast<std::int32_t>(gap * one);
        all[1] = a;
        own.gap = static_cast<std::int32_t>(gap * one);
    }

    void step(double speed)
    {
        // Tests change own directly, so it is copied into the list before each step to keep both
        // views of the car the same.
        all[0] = own;
        // 400.0 is the length of the usual route, 40 records at 10 units each.
        driver.traffic_step(pose, static_cast<std::int32_t>(speed * one), own, all, 400 * one);
    }

    // Members are initialised in the order they are declared, and the driver is built from random
    // and route, so both must stay above it.
    SourceRandom random{3};
    std::vector<std::uint8_t> route;
    AiDriver driver;
    BodyPose pose = car_at(100, 0);
    RouteObservation own;
    std::array<RouteObservation, 3> all{};
};

TEST(AiTraffic, SideTestAgainstTheCarAhead)
{
    // Slow car ahead on the line, its next target C well to the right: pass on C (the second line).
    Traffic pass(6);
    pass.ahead_at(15, 30);
    pass.step(60);
    // This is a copy taken after the step, so it has to be fetched again before later results are
    // checked.
    AiTrafficState t = pass.driver.traffic_state();
    EXPECT_EQ(t.mode, TrafficMode::second_line);
    EXPECT_EQ(t.blocked, 1);
    EXPECT_EQ(t.pass_actor, 1);
    EXPECT_EQ(t.pass_requested, 1); // fast behind a slow car
    EXPECT_EQ(t.second_actor, 1);

    // Both targets behind the car ahead: steer round one of its corners.
    Traffic corner(0);
    corner.ahead_at(15, 30);
    corner.step(60);
    t = corner.driver.traffic_state();
    EXPECT_TRUE(t.mode == TrafficMode::pass_left || t.mode == TrafficMode::pass_right);
    EXPECT_EQ(t.blocked, 1);
    EXPECT_EQ(t.corner_bearings_computed, 1);
    EXPECT_EQ(t.near_corner, 2); // straight ahead: its rear corners
    EXPECT_EQ(t.far_corner, 3);

    // A fast car ahead is not passed there.
    Traffic fast(0);
    fast.ahead_at(15, 90);
    fast.step(100);
    t = fast.driver.traffic_state();
    EXPECT_EQ(t.stop_pass, 1);
    EXPECT_EQ(t.mode, TrafficMode::route);
    // traffic_step only gives up the pass; the request to stop comes from this separate check,
    // made after it.
    fast.driver.check_car_ahead(100 * one, fast.own, fast.all);
    EXPECT_EQ(fast.driver.traffic_state().stop, 1);

    // The car ahead sits left of the line: the line is blocked, follow the route.
    Traffic left(0);
    left.ahead_at(15, 30, 97);
    left.step(60);
    t = left.driver.traffic_state();
    EXPECT_EQ(t.mode, TrafficMode::route);
    EXPECT_EQ(t.blocked, 1);
    EXPECT_EQ(t.pass_actor, 1);
}

TEST(AiTraffic, NoCarAheadQueuesAndOutsiders)
{
    Traffic none;
    AiTrafficState busy;
    busy.mode = TrafficMode::pass_left;
    busy.blocked = 1;
    // A pass in progress is planted so that the checks below show a real reset and not just the
    // starting values.
    none.driver.set_traffic_state(busy);
    none.own.ahead = -1;
    none.step(60);
    EXPECT_EQ(none.driver.traffic_state().mode, TrafficMode::route);
    EXPECT_EQ(none.driver.traffic_state().blocked, 0);

    Traffic queued;
    queued.ahead_at(15, 30);
    // Speeds and gap match the case where a pass was started, so only the queue flag can make the
    // difference.
    queued.all[1].queue = 1;
    queued.driver.set_traffic_state(busy);
    queued.step(60);
    EXPECT_EQ(queued.driver.traffic_state().mode, TrafficMode::route);
    EXPECT_EQ(queued.driver.traffic_state().blocked, 0);

    // Not a rival in traffic: the car ahead does not matter.
    Traffic outsider(6);
    // The setup equals the one that chose the second line in the side test, apart from this flag.
    outsider.driver.set_rival_flags(false, false);
    outsider.ahead_at(15, 30);
    outsider.step(60);
    EXPECT_EQ(outsider.driver.traffic_state().mode, TrafficMode::route);
    EXPECT_EQ(outsider.driver.traffic_state().pass_requested, 0);

    // Far ahead and beyond the stopping distance: nothing changes.
    Traffic far(6);
    far.ahead_at(250, 30);
    AiTrafficState two;
    two.mode = TrafficMode::second_line;
    far.driver.set_traffic_state(two);
    // Unlike the case with no car ahead, a distant one does not reset the mode.
    far.step(60);
    EXPECT_EQ(far.driver.traffic_state().mode, TrafficMode::second_line);
}

TEST(AiTraffic, RefusalsLeaveTheTrafficStateAlone)
{
    // The car ahead wants to pass a car that is not in the race.
    Traffic chain(6);
    chain.ahead_at(15, 30);
    chain.all[1].pass_requested = 1;
    chain.all[1].pass_actor = 7;
    AiTrafficState before;
    before.mode = TrafficMode::follow;
    // A mode other than route is planted so that any change made before the refusal would show.
    // The step must find the missing actor before it writes anything.
    chain.driver.set_traffic_state(before);
    EXPECT_EQ(error_text<std::runtime_error>([&] { chain.step(60); }),
              "Traffic blocker chain requires an allocated actor: self=0, ahead=1, blocker=7");
    EXPECT_EQ(chain.driver.traffic_state().mode, TrafficMode::follow);
    EXPECT_EQ(chain.driver.traffic_state().pass_requested, 0);

    // ... and a car that is far ahead: no corner steering for it.
    chain.all[2].actor = 7;
    chain.all[2].route_distance = 300 * one;
    chain.step(60);
    EXPECT_EQ(chain.driver.traffic_state().pass_requested, 1);
    EXPECT_EQ(chain.driver.traffic_state().second_actor, 7);
    EXPECT_EQ(chain.driver.traffic_state().mode, TrafficMode::follow);

    // ... and nobody in particular: no chain, follow the route.
    Traffic nobody(6);
    nobody.ahead_at(15, 30);
    nobody.all[1].pass_requested = 1;
    // -1 means nobody and is handled as such, unlike 7 above, which names an actor that cannot be
    // found.
    nobody.all[1].pass_actor = -1;
    nobody.driver.set_traffic_state(before);
    nobody.step(60);
    EXPECT_EQ(nobody.driver.traffic_state().mode, TrafficMode::route);
    EXPECT_EQ(nobody.driver.traffic_state().blocked, 0);

    // A car ahead reversing fast, or far beyond the stopping table: no refusal.
    for (double const speed : {-90.0, 300.0}) {
        for (std::uint8_t const mode : {std::uint8_t{0}, std::uint8_t{1}}) {
            Traffic odd(6);
            odd.ahead_at(15, speed);
            odd.all[1].stopping_mode = mode;
            EXPECT_NO_THROW(odd.step(60)) << speed;
        }
    }

    // Released from a standing start on a route without start-line targets.
    Traffic released(6, 20);
    released.driver.set_release_counter(50);
    released.ahead_at(15, 30);
    EXPECT_EQ(error_text<std::runtime_error>([&] { released.step(60); }),
              "Traffic during source release requires initialized start-line targets");
}

TEST(AiTraffic, HeadlightsFlashAtASlowCarAhead)
{
    Traffic flash(6);
    flash.ahead_at(15, 30);
    bool on = false, off_again = false;
    for (int i = 0; i < 80; ++i) {
        flash.step(60);
        if (flash.driver.headlight()) {
            on = true;
        } else if (on) {
            off_again = true;
        }
    }
    EXPECT_TRUE(on);
    EXPECT_TRUE(off_again);
    // Not fast enough to flash: dry weather keeps them off.
    Traffic calm(6);
    calm.ahead_at(15, 30);
    // 40.0 against 30.0 gains on the car ahead too, but by less than the 60.0 above.
    calm.step(40);
    EXPECT_FALSE(calm.driver.headlight());
}

TEST(AiTraffic, CarAheadDecisions)
{
    // Closing on the route line within 5.0 in mode 1: stop.
    Traffic close;
    close.ahead_at(4, 30);
    close.driver.check_car_ahead(40 * one, close.own, close.all);
    EXPECT_EQ(close.driver.traffic_state().stop, 1);
    // Not closing: keep going.
    close.driver.check_car_ahead(32 * one, close.own, close.all);
    EXPECT_EQ(close.driver.traffic_state().stop, 0);
    // Eager above 80.0 stops whatever the gap.
    Traffic eager;
    eager.ahead_at(100, 90);
    eager.own.eager = 1;
    // The car ahead is faster and 100.0 away, so neither closing nor distance could explain this
    // stop.
    eager.driver.check_car_ahead(81 * one, eager.own, eager.all);
    EXPECT_EQ(eager.driver.traffic_state().stop, 1);
    // A queued car ahead of a car behind the local player ends the check.
    Traffic queue;
    queue.ahead_at(4, 30);
    // The gap and speeds are those that stopped the car in the first case; the queue flag and the
    // local car behind it are what change the result.
    queue.all[1].queue = 1;
    queue.all[1].gap = 10 * one;
    queue.all[1].ahead = 2;
    queue.all[2].actor = 2;
    queue.all[2].local = 1;
    queue.driver.check_car_ahead(40 * one, queue.own, queue.all);
    EXPECT_EQ(queue.driver.traffic_state().stop, 0);
    // Outside traffic nothing stops the car.
    Traffic outsider;
    outsider.driver.set_rival_flags(false, false);
    outsider.ahead_at(4, 30);
    outsider.driver.check_car_ahead(40 * one, outsider.own, outsider.all);
    EXPECT_EQ(outsider.driver.traffic_state().stop, 0);
}

TEST(AiTraffic, RouteObservationsOfTheDriver)
{
    Traffic t(6);
    t.ahead_at(15, 30);
    t.step(60);
    // Speed and next point come from the arguments, while the pass fields are taken from the
    // traffic state left by the step before. This is how one driver's intentions reach the others.
    RouteObservation const o = t.driver.fill_route_observation(t.pose, 60 * one, 3);
    EXPECT_EQ(o.speed100, 60 * one);
    EXPECT_EQ(o.next_point, 3);
    EXPECT_EQ(o.traffic_mode, TrafficMode::second_line);
    EXPECT_EQ(o.blocked, 1);
    EXPECT_EQ(o.pass_requested, 1);
    EXPECT_EQ(o.pass_actor, 1);
    EXPECT_EQ(o.actor, -1);
    EXPECT_EQ(o.order, 1);
    // The result points into the array that was passed in, so it is only valid as long as that
    // array is.
    EXPECT_EQ(find_route_observation(t.all, 1), &t.all[1]);
    EXPECT_EQ(find_route_observation(t.all, 9), nullptr);
    EXPECT_EQ(find_route_observation(t.all, -1), nullptr);
}

} // namespace
} // namespace varn::simulation
