/*
 * Checks how one car's controls turn keys, pad axes and wheel speeds into steering, pedals, gears,
 * engine speed and drive per wheel. Each driver step reads the input and body speed and updates
 * the control state; update_engine_speed is called separately and derives the engine speed that a
 * later step uses. Many results therefore depend on earlier calls: ramps grow step by step, and a
 * gear requested in one step is taken in the next. Tests set public fields directly to start from
 * a chosen state. The last test carries the state through a snapshot and back, including input
 * that must be refused.
 */
#include "simulation/car_controls.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/q16_values.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace varn::simulation {
namespace {

using test::error_text;

using test::one;

ControlBodyInput moving(std::int32_t speed, std::int32_t forward = 0)
{
    ControlBodyInput body;
    body.speed = speed;
    body.forward_speed = forward;
    return body;
}

DriverInput keys(bool throttle, bool brake, bool left, bool right)
{
    DriverInput input;
    input.throttle_held = throttle;
    input.brake_held = brake;
    input.left_held = left;
    input.right_held = right;
    return input;
}

// Marks all three channels as analog, so the axes are read in place of the held keys. The axes are
// in Q16, and a full deflection is one.
DriverInput pad(std::int32_t steering, std::int32_t throttle, std::int32_t brake, std::int32_t sensitivity)
{
    DriverInput input;
    input.analog_mode = 1;
    input.steering_analog = input.throttle_analog = input.brake_analog = 1;
    input.steering_axis = steering;
    input.throttle_axis = throttle;
    input.brake_axis = brake;
    input.sensitivity = sensitivity;
    return input;
}

TEST(CarControls, ConstructionTakesTheCarTable)
{
    struct Case {
        int car;
        std::int32_t throttle, brake, share;
    };
    // The share is the front wheels' part of the drive in Q16: 65536 is front drive, 0 rear drive,
    // and 32768 an even split.
    for (Case const c : {Case{0, 26869, 39321, 65536}, Case{1, 24248, 36044, 42598},
                         Case{8, 22937, 26214, 32768}, Case{9, 32768, 39321, 0}}) {
        CarControls const controls(c.car, c.car == 1, 3);
        EXPECT_EQ(controls.base_throttle, c.throttle);
        EXPECT_EQ(controls.throttle_limit, c.throttle);
        EXPECT_EQ(controls.maximum_throttle, c.throttle);
        EXPECT_EQ(controls.maximum_brake, c.brake);
        EXPECT_EQ(controls.front_drive_share, c.share);
        EXPECT_EQ(controls.gear, 1);
        EXPECT_EQ(controls.steering_profile, 3);
        EXPECT_EQ(controls.handoff.analog[3], c.car == 1 ? 1 : 2);
        EXPECT_EQ(controls.handoff.human_driven, 1);
    }
    // Each pair breaks just one limit, by the smallest step outside the range. The bindings are
    // copied into the lambda by name because C++17 does not allow capturing structured bindings
    // directly.
    for (auto const& [car, profile] : {std::pair{10, 1}, {-1, 1}, {0, 0}, {0, 4}}) {
        EXPECT_EQ(error_text<std::runtime_error>(
                      [car = car, profile = profile] { CarControls(car, false, profile); }),
                  "Local controls require original car 0..9 and keyboard profile 1..3");
    }
}

TEST(CarControls, KeysFillTheSlotsLeftBeforeRight)
{
    struct Case {
        DriverInput input;
        std::int32_t throttle, brake, left, right;
    };
    for (Case const& c : {Case{keys(true, false, false, false), one, 0, 0, 0},
                          Case{keys(false, true, false, true), 0, one, 0, one},
                          Case{keys(false, false, true, false), 0, 0, one, 0},
                          Case{keys(true, true, true, true), one, one, one, 0}}) {
        CarControls controls(0, false, 2);
        // The body moves at 1.0 because near standstill the steering keys are ignored and the
        // slots would stay empty.
        controls.step_driver(c.input, normal_source_step, moving(one));
        EXPECT_EQ(controls.throttle_input, c.throttle);
        EXPECT_EQ(controls.brake_input, c.brake);
        EXPECT_EQ(controls.left_input, c.left);
        EXPECT_EQ(controls.right_input, c.right);
    }
}

TEST(CarControls, KeyboardSteeringPerProfileAndBothKeys)
{
    // One step from the centre: the push is the profile's rate, then clamped to its minimum.
    struct Case {
        int profile;
        DriverInput input;
        std::int32_t steering;
    };
    for (Case const& c :
         {Case{1, keys(false, false, true, false), 13107}, Case{2, keys(false, false, true, false), 19660},
          Case{3, keys(false, false, true, false), 29491}, Case{1, keys(false, false, false, true), -13107},
          Case{3, keys(false, false, false, true), -29491},
          // Both keys: the left slot is filled, but the right key steers.
          Case{2, keys(false, false, true, true), -19660}}) {
        CarControls controls(0, false, c.profile);
        controls.step_driver(c.input, normal_source_step, moving(one, one));
        EXPECT_EQ(controls.steering, c.steering) << c.profile;
        // Steering and angle have opposite signs: steering to the left is positive, but the wheel
        // angle it gives is negative.
        EXPECT_EQ(controls.steering_angle<0, c.steering> 0) << c.profile;
    }

    // Held, the value creeps towards full lock ever more slowly; the angle takes the speed's lock.
    CarControls controls(0, false, 2);
    std::int32_t previous = 0;
    for (int i = 0; i < 80; ++i) {
        controls.step_driver(keys(false, false, true, false), normal_source_step, moving(one, 0x8000));
        EXPECT_GE(controls.steering, previous);
        EXPECT_LE(controls.steering, one);
        previous = controls.steering;
    }
    EXPECT_GT(controls.steering, 55000);
    // Worked through: s = 19275, which leaves a lock of m = 280 in place of the 398 at standstill.
    // A steering value of 55000 then gives an angle of -234. The product needs 64 bits, since
    // 55000 * 280 * 5760 is far beyond 32.
    std::int32_t const s = (0x8000 * 38550) >> 16;
    std::int32_t const m = ((one - s) * 398) >> 16;
    EXPECT_EQ(controls.steering_angle,
              -static_cast<std::int32_t>(((std::int64_t{controls.steering} * m * 5760) >> 16) / 5760));
}

TEST(CarControls, SteeringReturnsToCentreAtLowSpeed)
{
    CarControls controls(0, false, 2);
    for (int i = 0; i < 20; ++i) {
        controls.step_driver(keys(false, false, true, false), normal_source_step, moving(one, one));
    }
    ASSERT_GT(controls.steering, 0);
    std::int32_t previous = controls.steering;
    // At 0.05 or less the keys no longer count: the value returns by one return step each step.
    controls.step_driver(keys(false, false, true, false), normal_source_step, moving(3275));
    EXPECT_EQ(controls.left_input, 0);
    EXPECT_EQ(controls.steering, previous - 13107);
    // The value cannot exceed 65536, and five return steps of 13107 take off 65535, so six steps
    // are enough at worst. The remaining ones show that it stops at zero and does not swing to the
    // other side.
    for (int i = 0; i < 10; ++i) {
        controls.step_driver(keys(false, false, true, false), normal_source_step, moving(3275));
    }
    EXPECT_EQ(controls.steering, 0);
    EXPECT_EQ(controls.steering_angle, 0);
}

TEST(CarControls, PedalRampsFollowTheQuarterSine)
{
    CarControls controls(0, false, 2);
    controls.step_driver(keys(true, false, false, false), normal_source_step, moving(one));
    EXPECT_EQ(controls.throttle_ramp, 3276);
    // The ramp is mapped to a sine index: 3276 * 90 / 5760 = 51, and a full ramp of 65536 gives
    // 1024, the quarter turn where the sine is one. The result scales the car's throttle limit.
    EXPECT_EQ(controls.throttle, mul(q16_sin((3276 * 90) / 5760), 26869));
    // Twenty steps of 3276 reach 65520 and the next is cut off at 65536, so 25 steps leave the
    // throttle ramp full with some to spare.
    for (int i = 0; i < 25; ++i) {
        controls.step_driver(keys(true, true, false, false), normal_source_step, moving(one));
    }
    EXPECT_EQ(controls.throttle_ramp, one);
    EXPECT_EQ(controls.throttle, 26869);
    EXPECT_EQ(controls.brake_ramp, one);
    EXPECT_EQ(controls.brake, 39321);
    // Released, the throttle ramp falls three times as fast and the brake drops at once.
    controls.step_driver(DriverInput{}, normal_source_step, moving(one));
    EXPECT_EQ(controls.throttle_ramp, one - 3 * 3276);
    EXPECT_EQ(controls.brake, 0);
    EXPECT_EQ(controls.brake_ramp, 0);
}

TEST(CarControls, PadAxesPerSensitivity)
{
    struct Case {
        std::int32_t axis;
        int sensitivity;
        std::int32_t left, right;
        std::int16_t angle; // after one step from the centre (at most 90 per step)
    };
    // The pad's signs differ from the keys': a positive axis goes negated into the left slot and
    // gives a positive angle, a negative one goes unchanged into the right slot. Both slots thus
    // hold values of zero or less.
    for (Case const& c : {Case{one / 2, 1, -one / 2, 0, 90}, Case{-one / 4, 2, 0, -one / 4, -90},
                          Case{one / 8, 3, -one / 8, 0, 90}, Case{0, 1, 0, 0, 0}}) {
        CarControls controls(0, false, 2);
        controls.step_driver(pad(c.axis, one / 2, 0, c.sensitivity), normal_source_step, moving(one, 0));
        EXPECT_EQ(controls.left_input, c.left) << c.axis;
        EXPECT_EQ(controls.right_input, c.right) << c.axis;
        EXPECT_EQ(controls.steering_angle, c.angle) << c.axis;
        // The controls were built with profile 2; a pad step replaces it with the pad's
        // sensitivity.
        EXPECT_EQ(controls.steering_profile, c.sensitivity);
        // The pad throttle needs no ramp: half the axis gives half the limit, 13434, in the first
        // step.
        EXPECT_EQ(controls.throttle, mul(one / 2, 26869));
        EXPECT_EQ(controls.flag_word, 0x7000000u);
        EXPECT_EQ(controls.handoff.analog, (std::array<std::int32_t, 4>{1, 1, 1, 2}));
    }
    // The target angle: the axis times the gain, limited to full lock, at the standing lock of 398.
    struct Target {
        std::int32_t axis;
        int sensitivity;
        std::int16_t angle;
    };
    // Half the axis gives half of the 398 lock at sensitivity 1, three quarters (298) at 2, and
    // already the full lock at 3.
    for (Target const t : {Target{one / 2, 1, 199}, Target{one / 2, 2, 298}, Target{one / 2, 3, 398},
                           Target{one, 3, 398}, Target{-one / 2, 3, -398}}) {
        CarControls controls(0, false, 2);
        // At 90 per step, 398 takes five steps, so ten are enough for the angle to settle and show
        // that it does not pass its target.
        for (int i = 0; i < 10; ++i) {
            controls.step_driver(pad(t.axis, 0, 0, t.sensitivity), normal_source_step, moving(one, 0));
        }
        EXPECT_EQ(controls.steering_angle, t.angle) << t.axis << " " << t.sensitivity;
    }
    CarControls controls(0, false, 2);
    EXPECT_EQ(error_text<std::runtime_error>(
                  [&] { controls.step_driver(pad(one + 1, 0, 0, 2), normal_source_step, moving(0)); }),
              "Local analog controls require bounded Q16 axes and sensitivity1..3");
    EXPECT_EQ(error_text<std::runtime_error>(
                  [&] { controls.step_driver(pad(0, 0, 0, 4), normal_source_step, moving(0)); }),
              "Local analog controls require bounded Q16 axes and sensitivity1..3");
    // The refused sensitivity of 4 was not stored, so the check comes before the profile is
    // replaced.
    EXPECT_EQ(controls.steering_profile, 2);
}

TEST(CarControls, StepBoundsAreChecked)
{
    CarControls controls(0, false, 2);
    std::string const message =
        "Local controls need a positive bounded source step and bounded actual body speed";
    EXPECT_EQ(error_text<std::runtime_error>([&] {
                  controls.step_driver({}, SourceStep{0, 0, false}, moving(0));
              }),
              message);
    // 0x30000 is 3.0 in Q16, so this step is too long by the smallest possible amount.
    EXPECT_EQ(error_text<std::runtime_error>([&] {
                  controls.step_driver({}, SourceStep{0x30001, 1, false}, moving(0));
              }),
              message);
    // 65536000 is 1000.0 in Q16. The speed is tested one unit beyond it, and the forward speed
    // below one unit beyond the negative limit.
    EXPECT_EQ(error_text<std::runtime_error>(
                  [&] { controls.step_driver({}, normal_source_step, moving(65536001)); }),
              message);
    EXPECT_EQ(error_text<std::runtime_error>(
                  [&] { controls.step_driver({}, normal_source_step, moving(0, -65536001)); }),
              message);
    // New controls belong to a human driver, so an AI step is refused until ownership has been
    // handed over.
    EXPECT_EQ(
        error_text<std::runtime_error>([&] { controls.step_ai({}, normal_source_step, moving(0), true); }),
        "AI controls require the original ownership handoff");
}

TEST(CarControls, AutomaticGearboxShiftsOnEngineSpeed)
{
    struct Case {
        std::int8_t gear;
        std::int32_t engine;
        std::int8_t request; // -1 none
    };
    // The lower limit depends on the gear: second drops to first at 311951 but holds at 311952,
    // while third and sixth already shift down at 411768. Sixth has no gear above it, so 620000
    // requests nothing.
    for (Case const c : {Case{1, 611421, 2}, Case{5, 611421, 6}, Case{6, 620000, -1}, Case{2, 311951, 1},
                         Case{2, 311952, -1}, Case{3, 411768, 2}, Case{6, 411768, 5}, Case{4, 500000, -1}}) {
        CarControls controls(0, false, 2);
        controls.gear = c.gear;
        controls.engine_speed = c.engine;
        controls.step_driver(DriverInput{}, normal_source_step, moving(one));
        EXPECT_EQ(controls.gear_change_pending, c.request >= 0 ? 1 : 0) << int(c.gear) << " " << c.engine;
        if (c.request >= 0) {
            EXPECT_EQ(controls.pending_gear, c.request);
            // The step only records the request; the current gear stays until a later step takes
            // it.
            EXPECT_EQ(controls.gear, c.gear);
        }
    }
}

TEST(CarControls, BrakeAtRestSelectsReverseOneStepLater)
{
    CarControls controls(0, false, 2);
    DriverInput const brake = keys(false, true, false, false);
    controls.step_driver(brake, normal_source_step, moving(2620));
    // At 2620 the car counts as standing. The brake then requests gear 7, reverse, while first
    // gear remains engaged for this step.
    EXPECT_EQ(controls.pending_gear, 7);
    EXPECT_EQ(controls.gear, 1);
    EXPECT_EQ(controls.reverse_pedal, 1);
    EXPECT_EQ(controls.gear_committed, 0);
    controls.step_driver(brake, normal_source_step, moving(2620));
    EXPECT_EQ(controls.gear, 7);
    EXPECT_EQ(controls.gear_committed, 1);
    // The brake pedal now drives the car: the throttle ramps and the brake stays 0.
    EXPECT_GT(controls.throttle, 0);
    EXPECT_EQ(controls.brake, 0);
    controls.step_driver(brake, normal_source_step, moving(2620));
    // The committed flag lasts for the one step in which the gear changed.
    EXPECT_EQ(controls.gear_committed, 0);
    // The throttle alone goes forward again.
    controls.step_driver(keys(true, false, false, false), normal_source_step, moving(0));
    EXPECT_EQ(controls.pending_gear, 1);
    EXPECT_EQ(controls.reverse_pedal, 0);

    // One unit faster, at 2621, the car counts as moving and the same pedal is simply a brake.
    CarControls fast(0, false, 2);
    fast.step_driver(brake, normal_source_step, moving(2621));
    EXPECT_EQ(fast.gear_change_pending, 0);
}

TEST(CarControls, ManualGearboxFollowsTheEdges)
{
    struct Case {
        std::int8_t gear;
        bool up;
        std::int8_t request;
    };
    // Shifting down from first goes straight to reverse (7) without stopping in neutral (0), and
    // shifting up from reverse goes straight to first. Sixth and reverse are the two ends, where a
    // further shift requests nothing.
    for (Case const c :
         {Case{0, false, 7}, Case{1, false, 7}, Case{4, false, 3}, Case{6, false, 5}, Case{7, false, -1},
          Case{0, true, 1}, Case{5, true, 6}, Case{6, true, -1}, Case{7, true, 1}}) {
        CarControls controls(0, true, 2);
        controls.gear = c.gear;
        DriverInput input;
        (c.up ? input.gear_up : input.gear_down) = 1;
        controls.step_driver(input, normal_source_step, moving(one));
        EXPECT_EQ(controls.gear_change_pending, c.request >= 0 ? 1 : 0) << int(c.gear) << c.up;
        if (c.request >= 0) {
            EXPECT_EQ(controls.pending_gear, c.request);
        }
    }
}

TEST(CarControls, LaunchCorrectionTable)
{
    struct Case {
        std::int32_t speed, correction;
    };
    // The correction rises from 0 to 5242 between about 60 and 70 percent of the maximum 623902,
    // falls back to 0 and then runs down to -5242 at the maximum. For example, 400000 is about 41
    // percent of the way up the rise and gives 2155.
    for (Case const c : {Case{374339, 0}, Case{400000, 2155}, Case{436730, 5242}, Case{436731, 0},
                         Case{500000, -1772}, Case{623902, -5242}}) {
        EXPECT_EQ(CarControls::launch_correction_for(c.speed, 623902), c.correction) << c.speed;
    }
    // A maximum of 99 is refused although it is positive.
    EXPECT_EQ(error_text<std::runtime_error>([] { CarControls::launch_correction_for(0, 99); }),
              "Source launch requires a positive initialized engine maximum");

    // A release from the start hold computes it, and each step decays it by 115 into the tire sets.
    CarControls controls(0, false, 2);
    controls.set_start_hold(true);
    EXPECT_EQ(controls.gear, 0);
    // The correction is computed from the engine speed at the moment of release, so the speed has
    // to be set while the hold is still on.
    controls.engine_speed = 400000;
    controls.set_start_hold(false);
    EXPECT_EQ(controls.gear, 1);
    EXPECT_EQ(controls.launch_correction, 2155);
    controls.step_driver(DriverInput{}, normal_source_step, moving(0));
    EXPECT_EQ(controls.launch_correction, 2040);
    EXPECT_EQ(controls.tire_offset, (std::array<std::int32_t, 4>{2040, 2040, 2040, 2040}));
    EXPECT_EQ(controls.tire_grip, (std::array<std::int32_t, 4>{2040, 2040, 2040, 2040}));
    // From 2040, eighteen steps of 115 are enough to reach zero; the other two show that the
    // correction stays there.
    for (int i = 0; i < 20; ++i) {
        controls.step_driver(DriverInput{}, normal_source_step, moving(0));
    }
    EXPECT_EQ(controls.launch_correction, 0);
    // Once the correction has run out, the first wheel's grip is 3276 and the others have none.
    // While it lasted, all four were equal.
    EXPECT_EQ(controls.tire_grip, (std::array<std::int32_t, 4>{3276, 0, 0, 0}));
}

TEST(CarControls, EngineOverARunOfSteps)
{
    // Neutral with the throttle held: the engine runs up against its drag and stops at the maximum.
    CarControls controls(0, false, 2);
    controls.set_hold(true);
    ControlBodyInput body = moving(0);
    // The hold is set in the controls and in the body alike, so that both the step and the engine
    // update treat the car as held.
    body.held = 1;
    std::int32_t previous = 0;
    for (int i = 0; i < 30; ++i) {
        controls.step_driver(keys(true, false, false, false), normal_source_step, body);
        controls.update_engine_speed(body);
        EXPECT_GE(controls.engine_speed, previous);
        previous = controls.engine_speed;
    }
    // Neutral passes nothing on to the wheels, however much throttle is given.
    EXPECT_EQ(controls.wheel_drive, (std::array<std::int32_t, 4>{}));
    EXPECT_GT(controls.engine_speed, 0);
    for (int i = 0; i < 400 && controls.engine_speed < CarControls::engine_maximum; ++i) {
        controls.step_driver(keys(true, false, false, false), normal_source_step, body);
        controls.update_engine_speed(body);
    }
    controls.step_driver(keys(true, false, false, false), normal_source_step, body);
    EXPECT_LE(controls.engine_speed, CarControls::engine_maximum);

    // In gear the engine follows the wheels, the front share weighting the front pair.
    CarControls geared(8, false, 2);
    ControlBodyInput wheels = moving(one);
    wheels.wheel_speed[0] = wheels.wheel_speed[1] = 2 * one;
    wheels.wheel_speed[2] = wheels.wheel_speed[3] = one;
    geared.update_engine_speed(wheels);
    // The front pair turns the engine at 359136 and the rear pair at 179568. With a share of 32768
    // the result lies halfway, at 269352.
    std::int32_t const front = mul(179568, 2 * one), rear = mul(179568, one);
    EXPECT_EQ(geared.engine_speed, rear + mul(32768, front - rear));
}

TEST(CarControls, OverRevAndDriveSplit)
{
    CarControls controls(0, false, 2);
    ControlBodyInput body = moving(one);
    // The division rounds down, which would give an engine speed of 699999; adding one unit of
    // wheel speed makes it 700001. The LL keeps the shifted value from overflowing 32 bits.
    body.wheel_speed[0] = body.wheel_speed[1] = body.wheel_speed[2] = body.wheel_speed[3] =
        static_cast<std::int32_t>((700000LL << 16) / 179568) + 1;
    controls.update_engine_speed(body);
    EXPECT_EQ(controls.over_rev, 1);
    EXPECT_EQ(controls.over_rev_torque, 7574); // (700001 - 676330) * 20971 >> 16
    EXPECT_EQ(controls.engine_speed, CarControls::engine_maximum);
    // The excess is kept before the step runs, because the step is what turns it into braking
    // torque. The engine speed itself has already been cut to the maximum.
    std::int32_t const torque = controls.over_rev_torque;
    controls.step_driver(DriverInput{}, normal_source_step, moving(one));
    EXPECT_EQ(controls.engine_torque, -torque);

    // Five throttle steps ramp to 16380, sine[255] = 24986 of the car's base throttle, less the drag
    // 305 of engine speed 100000; first gear gives T. The front share's half truncates, the rear
    // takes the rest of T / 2.
    struct Case {
        int car;
        std::int32_t torque, front, rear;
    };
    // For car 8, 24986 * 22937 >> 16 = 8744, less 305 gives 8439. Half of 23122 is 11561, of which
    // the front takes 5780 and the rear the remaining 5781, so no unit is lost to rounding.
    for (Case const c : {Case{0, 9938, 13615, 0},      // T = 27230, all at the front
                         Case{9, 12188, 0, 16697},     // T = 33395, all at the rear
                         Case{8, 8439, 5780, 5781}}) { // T = 23122, half of it each way
        CarControls split(c.car, false, 2);
        split.engine_speed = 100000;
        // The engine update is not called between these steps, so the drag is still that of 100000
        // at the end.
        for (int i = 0; i < 5; ++i) {
            split.step_driver(keys(true, false, false, false), normal_source_step, moving(one));
        }
        EXPECT_EQ(split.engine_torque, c.torque) << c.car;
        EXPECT_EQ(split.wheel_drive, (std::array<std::int32_t, 4>{c.front, c.front, c.rear, c.rear}))
            << c.car;
    }
}

TEST(CarControls, HoldSelectsNeutralAndReleaseFirstGear)
{
    CarControls manual(0, true, 2);
    manual.gear = 3;
    manual.set_hold(true);
    EXPECT_EQ(manual.gear, 0);
    manual.set_hold(false);
    EXPECT_EQ(manual.gear, 0); // a player with a manual gearbox picks the gear
    // With no player assigned, nobody is there to choose a gear, so the same release now selects
    // first even with a manual gearbox.
    manual.handoff.player = -1;
    manual.set_hold(true);
    manual.set_hold(false);
    EXPECT_EQ(manual.gear, 1);
}

TEST(CarControls, SnapshotRoundTrip)
{
    CarControls controls(3, true, 3);
    for (int i = 0; i < 6; ++i) {
        controls.step_driver(keys(true, false, true, false), normal_source_step, moving(one, one));
    }
    OriginalCarSnapshot snapshot;
    controls.export_original(snapshot);
    controls.export_snapshot_controls(snapshot);
    // These writes overlay the exported state with values that differ from it, so the checks below
    // show which ones the restore reads: 2156 comes back as gear 4 and 1632 as engine speed
    // 300000.
    snapshot.set_i32(1976, 1); // keyboard one
    snapshot.set_i32(2556, 3);
    snapshot.set_u8(2156, 4);
    snapshot.set_u8(2160, 4);
    snapshot.set_i32(2172, 1);
    snapshot.set_i32(1632, 300000);

    // The target starts with another car, gearbox and profile, so the values it ends up with must
    // come from the snapshot.
    CarControls restored(0, false, 1);
    restored.restore_original(snapshot);
    EXPECT_EQ(restored.throttle_limit, controls.throttle_limit);
    EXPECT_EQ(restored.base_throttle, controls.base_throttle);
    EXPECT_EQ(restored.maximum_brake, controls.maximum_brake);
    EXPECT_EQ(restored.front_drive_share, controls.front_drive_share);
    EXPECT_EQ(restored.throttle, controls.throttle);
    EXPECT_EQ(restored.left_input, controls.left_input);
    EXPECT_EQ(restored.throttle_input, controls.throttle_input);
    EXPECT_EQ(restored.manual_gearbox, 1);
    EXPECT_EQ(restored.ai_owned, 0);
    EXPECT_EQ(restored.gear, 4);
    EXPECT_EQ(restored.steering_profile, 3);
    EXPECT_EQ(restored.engine_speed, 300000);
    EXPECT_EQ(restored.handoff.analog, (std::array<std::int32_t, 4>{0, 0, 0, 1}));

    struct Bad {
        std::size_t offset;
        std::int32_t value;
        char const* message;
    };
    // Each row spoils one field of a valid snapshot. The last is one unit above 5242, the largest
    // launch correction.
    for (Bad const b :
         {Bad{1976, 3, "Original snapshot replay requires keyboard1/2 or source AI0 with1/1/0 filters"},
          Bad{2124, 1, "Original snapshot replay requires keyboard1/2 or source AI0 with1/1/0 filters"},
          Bad{2556, 0, "Original snapshot has unsupported steering profile or gear state"},
          Bad{2156, 8, "Original snapshot has unsupported steering profile or gear state"},
          Bad{2548, 5243, "Original local launch correction exceeds448130 range"}}) {
        OriginalCarSnapshot broken = snapshot;
        // The gear is a single byte; a 32-bit write here would also overwrite the bytes after it.
        if (b.offset == 2156) {
            broken.set_u8(b.offset, static_cast<std::uint8_t>(b.value));
        } else {
            broken.set_i32(b.offset, b.value);
        }
        CarControls target(5, false, 2);
        EXPECT_EQ(error_text<std::runtime_error>([&] { target.restore_original(broken); }), b.message);
        // The target still has car 5's own base throttle, so a refused snapshot does not replace
        // it.
        EXPECT_EQ(target.base_throttle, 24248);
    }

    // A computer-driven snapshot: mode 0 with the 1/1/0 analog flags.
    OriginalCarSnapshot computer = snapshot;
    computer.set_i32(1976, 0);
    computer.set_i32(2124, 1);
    computer.set_i32(2128, 1);
    // The same object was just restored as a player's car with a manual gearbox, so both flags
    // have to be overwritten here.
    restored.restore_original(computer);
    EXPECT_EQ(restored.ai_owned, 1);
    EXPECT_EQ(restored.manual_gearbox, 0);
}

} // namespace
} // namespace varn::simulation
