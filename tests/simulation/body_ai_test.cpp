/*
 * Tests how a body passes between its player and a computer driver, and which order of calls that
 * driver needs within one step. AiBody supplies a Motion on flat ground, plus the route bytes and
 * random source that go into each AiDriver. Installing a driver does not change who drives;
 * hand_over_to_ai does that. From then on a step runs begin_step, ai_reverse_pass and
 * prepare_ai_controls, and take_ai_output uses up the result. Wrong use is checked through the
 * exact text of the thrown error.
 */
#include "simulation/body_ai.hpp"
#include "simulation/motion_impl.hpp"
#include "tests/simulation/ai_route_fixture.hpp"
#include "tests/simulation/body_fixture.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace varn::simulation {
namespace {

using test::error_text;
using test_ai::one;

struct AiBody : test_body::Fixture {
    explicit AiBody(std::int32_t weather = 3) : test_body::Fixture(test_body::flat_surface(), 0, weather) {}

    // Builds a new driver on each call from the same route bytes, and passes the one random source
    // by address, not as a copy.
    AiDriver driver() { return AiDriver(route, test_ai::driver_data(0), &random, false); }

    SourceRandom random{11};
    std::vector<std::uint8_t> route = test_ai::circle_route(40, 60.0);
};

TEST(BodyAi, InstallHandOverAndReturn)
{
    AiBody f;
    Motion& m = *f.motion;
    EXPECT_EQ(m.ai_traffic_mode(), TrafficMode::route);
    EXPECT_EQ(error_text<std::runtime_error>([&] { m.hand_over_to_ai(0); }),
              "AI handoff requires source route and AIBIN configuration");
    EXPECT_EQ(error_text<std::runtime_error>([&] { m.release_ai_start(); }),
              "AI start release requires a prepared driver");
    EXPECT_EQ(error_text<std::runtime_error>([&] { m.set_pit_guidance(std::nullopt); }),
              "Pit guidance requires source route and AIBIN configuration");
    EXPECT_EQ(error_text<std::runtime_error>([&] { m.mark_rival(0); }), "Rival body requires prepared AI");
    m.set_ai_release_counter(400); // nothing without a driver

    m.install_ai_driver(f.driver());
    EXPECT_FALSE(m.ai_controlled());
    EXPECT_FALSE(m.ai_headlights()); // installed, not driving
    m.install_ai_driver(f.driver()); // an inactive driver is replaced
    EXPECT_EQ(error_text<std::runtime_error>([&] { m.observe_rival_route(); }),
              "Rival route observation requires AI ownership");

    // Set on the body before the hand-over, so that the brake light checks after both changes of
    // owner can tell a kept flag from a cleared one.
    f.body().brake_lights = true;
    m.hand_over_to_ai(1);
    EXPECT_TRUE(m.ai_controlled());
    EXPECT_EQ(m.controls().ai_owned, 1);
    EXPECT_EQ(m.controls().handoff.controller_code, 25u);
    EXPECT_TRUE(m.ai_headlights()); // weather 3 is wet
    EXPECT_TRUE(m.brake_lights());  // the driver took the body's flag
    EXPECT_TRUE(m.ai_driver()->must_coast());
    EXPECT_EQ(error_text<std::runtime_error>([&] { m.install_ai_driver(f.driver()); }),
              "Cannot replace an active AI driver");
    // The range matters only once a driver is there: 400 passed quietly above, while 361, one over
    // the limit of 360, is refused here.
    EXPECT_EQ(error_text<std::runtime_error>([&] { m.set_ai_release_counter(361); }),
              "AI release counter exceeds source360 initialization");

    m.return_to_player();
    EXPECT_FALSE(m.ai_controlled());
    EXPECT_TRUE(m.brake_lights()); // no flicker at the hand-back
    EXPECT_EQ(m.controls().ai_owned, 0);

    // A car whose hand-off record names no player stays with the computer.
    m.hand_over_to_ai(0);
    f.body().controls.handoff.player = -1;
    m.return_to_player_centred();
    EXPECT_TRUE(m.ai_controlled());
}

TEST(BodyAi, DryWeatherAndTheRouteObservationOfAPlayersCar)
{
    AiBody f(1);
    Motion& m = *f.motion;
    m.set_next_point(5);
    RouteObservation const o = m.route_observation();
    EXPECT_EQ(o.human_driven, 1);
    EXPECT_EQ(o.next_point, 5);
    // -1 means no car in the four actor fields, as nothing has placed this body among others yet.
    EXPECT_EQ(o.actor, -1);
    EXPECT_EQ(o.ahead, -1);
    EXPECT_EQ(o.behind, -1);
    EXPECT_EQ(o.pass_actor, -1);
    EXPECT_EQ(o.traffic_mode, TrafficMode::route);
    EXPECT_EQ(o.order, 1);
    m.install_ai_driver(f.driver());
    m.hand_over_to_ai(0);
    // With weather 3 the first test sees the headlights on under computer control; with weather 1
    // the same control leaves them off.
    EXPECT_FALSE(m.ai_headlights());
    EXPECT_EQ(m.route_observation().human_driven, 0);
}

TEST(BodyAi, PassOrderWithinAStep)
{
    AiBody f;
    Motion& m = *f.motion;
    // A player-driven body: both passes do nothing.
    m.ai_reverse_pass();
    m.prepare_ai_controls();
    EXPECT_FALSE(f.body().driver.controls_prepared);

    m.install_ai_driver(f.driver());
    m.hand_over_to_ai(0);
    m.begin_step();
    m.mark_rival(0);
    EXPECT_FALSE(f.body().driver.righting_allowed);
    m.set_next_point(0);
    m.observe_route();
    EXPECT_TRUE(f.body().driver.route_observed);
    // Fails because ai_reverse_pass has not run since begin_step. The refusal uses nothing up: the
    // same step goes on below with both passes in order.
    EXPECT_EQ(error_text<std::runtime_error>([&] { m.prepare_ai_controls(); }),
              "AI reverse pass must precede descending control preparation");
    m.ai_reverse_pass();
    m.prepare_ai_controls();
    EXPECT_TRUE(f.body().driver.controls_prepared);
    EXPECT_EQ(error_text<std::runtime_error>([&] { m.prepare_ai_controls(); }),
              "AI controls were already prepared for this body step");

    // The body step takes the prepared output once, then prepares its own.
    AiControlOutput const prepared = f.body().driver.prepared;
    AiControlOutput const taken = take_ai_output(f.body());
    EXPECT_EQ(taken.throttle, prepared.throttle);
    EXPECT_FALSE(f.body().driver.controls_prepared);
    take_ai_output(f.body());

    // mark_rival and observe_route are not repeated in this second step, so the two passes do not
    // need them anew each time.
    m.begin_step();
    m.ai_reverse_pass();
    m.prepare_ai_controls(); // works again after begin_step
    EXPECT_TRUE(f.body().driver.controls_prepared);
}

TEST(BodyAi, TrafficThroughTheBody)
{
    AiBody f;
    Motion& m = *f.motion;
    RouteObservation own = m.route_observation();
    std::array<RouteObservation, 2> all{own, own};
    m.update_ai_traffic(own, all, 100 * one); // nothing without a driver
    m.check_ai_car_ahead(own, all);
    m.install_ai_driver(f.driver());
    m.hand_over_to_ai(0);
    m.mark_rival(0);
    own = m.route_observation();
    own.actor = 0;
    own.ahead = 1;
    own.gap = 4 * one;
    all[0] = own;
    all[1] = own;
    all[1].actor = 1;
    // A negative speed means that the car ahead comes backwards: at 37.5 against -10 the two close
    // at 47.5 over a gap of 4.
    all[1].speed100 = -10 * one;
    // own was read before this line, so the 37.5 in the last expectation has to come from the body
    // and not from that record.
    f.body().body.speed = 0x6000; // speed x 100 = 37.5
    m.check_ai_car_ahead(own, all);
    EXPECT_EQ(m.ai_driver()->traffic_state().stop, 1); // closing within 5.0
    all[1].pose.position[2] += 20 * one;
    refresh_body_pose(all[1].pose, 0);
    m.update_ai_traffic(own, all, 100 * one);
    // 0x80000 is 8.0 in 16.16, added on top of the distance computed from the two speeds.
    EXPECT_EQ(m.ai_driver()->stopping_distance_ahead(),
              m.ai_driver()->stopping_distance(37 * one + one / 2, -10 * one) + 0x80000);
}

} // namespace
} // namespace varn::simulation
