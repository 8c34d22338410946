/*
 * Checks how CarControls turns its inputs into a NetworkControls record, and how a received record
 * or body state is stored and then drives a step. The hold state travels as bit 20 of the record's
 * flags: network_controls adds it, and set_network_controls takes it out again instead of leaving
 * it in flag_word. A remote step needs a record set first, since step_remote rebuilds a
 * DriverInput from the stored slots and flags. Values are 16.16 fixed point, so one is 0x10000.
 */
#include "simulation/car_controls.hpp"
#include "simulation/network_controls.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/q16_values.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace varn::simulation {
namespace {

using test::error_text;

using test::one;

TEST(NetworkControls, PackingKeepsValuesWithinOne)
{
    struct Case {
        std::int32_t value, packed;
    };
    // Beyond one the value is not clamped: one comes off the magnitude and the sign stays, so one
    // + 1 packs to 1 and -(one + 5) to -5. Both 2 * one and one itself pack to one, which a plain
    // mask of the low 16 bits would turn into 0.
    for (Case const c : {Case{0, 0}, Case{1, 1}, Case{one, one}, Case{-one, -one}, Case{one + 1, 1},
                         Case{-(one + 5), -5}, Case{2 * one, one}}) {
        EXPECT_EQ(pack_network_value(c.value), c.packed) << c.value;
    }
}

TEST(NetworkControls, PublishedControls)
{
    CarControls controls(0, false, 2);
    controls.left_input = one;
    controls.right_input = one / 2;
    controls.throttle_input = one / 4;
    controls.flag_word = 1u << 24;
    NetworkControls out = controls.network_controls();
    EXPECT_EQ(out.left, one);
    // With the left slot in use the right one goes out as 0, although right_input still holds one
    // / 2; once left_input is cleared below, the same value is published.
    EXPECT_EQ(out.right, 0);
    EXPECT_EQ(out.throttle, static_cast<std::uint32_t>(one / 4));
    EXPECT_EQ(out.flags, 1u << 24);

    controls.left_input = 0;
    controls.set_hold(true);
    out = controls.network_controls();
    EXPECT_EQ(out.right, one / 2);
    EXPECT_EQ(out.flags, (1u << 24) | (1u << 20));

    controls.hand_over_to_ai(0);
    // 0x5000000 is bits 24 and 26. Handing over to the AI leaves the hold in place, so bit 20 is
    // still sent.
    EXPECT_EQ(controls.network_controls().flags, 0x5000000u | (1u << 20));
}

TEST(NetworkControls, ReceivedControlsAreCheckedFirst)
{
    CarControls controls(0, true, 2);
    CarControls const before = controls;
    std::string const message = "Network controls exceed original packed field ranges";
    // Each record breaks one rule: a flag bit outside the accepted set (21 or 31), or a value one
    // unit past 0x10000 in size. The comparison with the earlier copy requires that a refused
    // record changes no field, so the checks must come before the first write.
    for (NetworkControls const bad :
         {NetworkControls{0, 0, 0, 0, 1u << 21}, NetworkControls{0, 0, 0x10001, 0, 0},
          NetworkControls{-0x10001, 0, 0, 0, 0}, NetworkControls{0, 0, 0, 0x10001, 0},
          NetworkControls{0, 0, 0, 0, 1u << 31}}) {
        EXPECT_EQ(error_text<std::runtime_error>([&] { controls.set_network_controls(bad); }), message);
        EXPECT_TRUE(controls == before);
    }
    // Bits 22, 23, 27 and 28 are allowed and ignored.
    controls.set_network_controls(
        {-one / 2, 0, one, one / 3, (1u << 20) | (1u << 22) | (1u << 26) | (1u << 28)});
    // Of the four bits sent only 26 is stored here: bit 20 became the hold, and 22 and 28 were
    // dropped.
    EXPECT_EQ(controls.flag_word, 1u << 26);
    EXPECT_TRUE(controls.is_held());
    EXPECT_EQ(controls.left_input, -one / 2);
    EXPECT_EQ(controls.throttle_input, one);
    EXPECT_EQ(controls.brake_input, one / 3);
    EXPECT_EQ(controls.handoff.analog, (std::array<std::int32_t, 4>{1, 0, 0, 1}));
}

// The state's fields were judged on receipt (network_state_check_test).
TEST(NetworkControls, ReceivedStateTakesItsControls)
{
    CarControls controls(0, false, 2);
    NetworkBodyState state;
    state.orientation = {one, 0, 0, 0, one, 0, 0, 0, one};
    state.visual_angles = {-32, 31};
    // This mirrors the frame, which network_state_fault would refuse. Applying the state does not
    // judge it again, so the caller has to run that check first.
    state.orientation[0] = -one;
    state.steering_angle = 4095;
    state.engine_speed = 0xfffff;
    state.throttle = 1234;
    state.throttle_present = true;
    state.controls = {0, one, one, 0, 1u << 24};
    controls.apply_network_state(state, false);
    EXPECT_EQ(controls.steering_angle, 4095);
    EXPECT_EQ(controls.engine_speed, 0xfffff);
    EXPECT_EQ(controls.throttle, 1234);
    EXPECT_EQ(controls.right_input, 0); // the controls record only with the controls
    controls.apply_network_state(state, true);
    EXPECT_EQ(controls.right_input, one);
    state.throttle_present = false;
    controls.apply_network_state(state, true);
    // Without throttle_present the state's 1234 is not used, and the throttle becomes 0 rather
    // than keeping its last value.
    EXPECT_EQ(controls.throttle, 0);
}

TEST(NetworkControls, GearProfileAndBoost)
{
    CarControls controls(0, false, 2);
    controls.set_network_gear(7, 1);
    EXPECT_EQ(controls.gear, 7);
    EXPECT_EQ(controls.reverse_pedal, 1);
    EXPECT_EQ(error_text<std::runtime_error>([&] { controls.set_network_gear(8, 0); }),
              "Network gear exceeds original0..7 range");
    // The refused gear 8 left the earlier 7 in place.
    EXPECT_EQ(controls.gear, 7);
    controls.set_steering_profile(3);
    EXPECT_EQ(controls.steering_profile, 3);
    for (std::int32_t bad : {0, 4}) {
        EXPECT_EQ(error_text<std::runtime_error>([&] { controls.set_steering_profile(bad); }),
                  "Network steering profile exceeds original1..3 range");
    }

    // The throttle limits take effect as soon as the boost is applied, while boost_pending marks
    // the tire sets to be applied once more by the next driver step.
    CarBoostOutput boost;
    boost.maximum_throttle = 30000;
    boost.tire_offsets = {10, 10, 10, 10};
    boost.tire_grips = {3286, 10, 10, 10};
    controls.apply_car_boost(boost);
    EXPECT_EQ(controls.throttle_limit, 30000);
    EXPECT_EQ(controls.maximum_throttle, 30000);
    EXPECT_EQ(controls.boost_pending, 1);
    // The next step takes the pending sets again (after the launch decay had its turn).
    controls.tire_grip = {};
    ControlBodyInput body;
    controls.step_driver(DriverInput{}, normal_source_step, body);
    // The grips were zeroed after the boost was applied, so they can match only if the step wrote
    // them again. That step also clears the mark.
    EXPECT_EQ(controls.tire_grip, boost.tire_grips);
    EXPECT_EQ(controls.boost_pending, 0);
}

TEST(NetworkControls, RemoteStepRebuildsTheInput)
{
    CarControls controls(0, false, 2);
    controls.set_network_controls({one / 2, 0, one, 0, (1u << 24) | (1u << 26)});
    controls.launch_correction = 2000;
    ControlBodyInput body;
    body.speed = one;
    DriverInput const input = controls.step_remote(normal_source_step, body);
    EXPECT_EQ(input.analog_mode, 1);
    // Left counts as negative on the joined axis: one / 2 in the left slot becomes -one / 2. The
    // rebuilt slots then carry the signed axis in right_input alone, with left_input at 0.
    EXPECT_EQ(input.steering_axis, -one / 2);
    EXPECT_EQ(input.throttle_axis, one);
    EXPECT_EQ(input.throttle_held, 1);
    EXPECT_EQ(input.left_held, 1);
    EXPECT_EQ(input.steering_analog, 1);
    EXPECT_EQ(input.throttle_analog, 1);
    EXPECT_EQ(input.brake_analog, 0);
    EXPECT_EQ(input.sensitivity, 2);
    // The analog axis rebuilt both slots; the launch correction does not decay on a remote step.
    EXPECT_EQ(controls.left_input, 0);
    EXPECT_EQ(controls.right_input, -one / 2);
    EXPECT_EQ(controls.launch_correction, 2000);
    EXPECT_EQ(controls.throttle, controls.throttle_limit);
    EXPECT_EQ(controls.flag_word, (1u << 24) | (1u << 26));

    // Digital remote controls keep their slots.
    CarControls digital(0, false, 2);
    // With no flag bits set the slots are read as keys, so a full right and brake come back as
    // held buttons and right_input stays at one.
    digital.set_network_controls({0, one, 0, one, 0});
    DriverInput const keys = digital.step_remote(normal_source_step, body);
    EXPECT_EQ(keys.analog_mode, 0);
    EXPECT_EQ(keys.right_held, 1);
    EXPECT_EQ(keys.brake_held, 1);
    EXPECT_EQ(digital.right_input, one);
    EXPECT_GT(digital.brake, 0);
}

} // namespace
} // namespace varn::simulation
