/*
 * Checks the arithmetic that turns raw device values into game controls, first for single axes and
 * then for whole profiles. The axis tables cover deadzones, calibration and rounding. The profile
 * table pairs a profile with a reading of keys and pad slots, and expects both a mask of digital
 * controls and a set of analog values. Full deflection is 0x10000 in these results. The rows also
 * fix which source wins when keys and a device are both in use.
 */
#include "input/profile_evaluation.hpp"

#include <gtest/gtest.h>
#include <string>

namespace varn {
namespace {

TEST(ScaleGamepadAxis, Table)
{
    struct Case {
        std::int16_t value;
        std::int32_t deadzone;
        std::int32_t expected;
    };
    // Outside the deadzone the rest of the travel is stretched to 32768 steps and then doubled, so
    // results are even. The positive end stops at 0xfffe because 32767 is one step short of 32768.
    // At 30 percent the deadzone reaches 9830, which still gives 0, and leaves 32768 - 9830 =
    // 22938 steps to stretch.
    for (Case const c : {
             Case{0, 0, 0},
             Case{32767, 0, 0xfffe},
             Case{-32768, 0, -0x10000},
             Case{16384, 0, 0x8000},
             Case{-16384, 0, -0x8000},
             Case{9830, 30, 0},
             Case{-9830, 30, 0},
             Case{9831, 30, 2}, // first step outside the deadzone: ((1 * 32768) / 22938) * 2
             Case{-32768, 30, -0x10000},
             Case{655, 2, 0},
             Case{656, 2, 2},
         }) {
        EXPECT_EQ(scale_gamepad_axis(c.value, c.deadzone), c.expected) << c.value << " dz " << c.deadzone;
    }
}

TEST(EvaluateJoystickAxis, Table)
{
    struct Case {
        std::int16_t value;
        InputBinding binding;
        std::int32_t deadzone;
        std::int32_t expected;
    };
    // Results measure travel from rest towards the bound direction and are not negative: -32768
    // bound with direction -1 gives 0x10000, while -5000 bound with direction 1 gives 0. The
    // deadzone is taken off before scaling, so 550 with 100 units of deadzone in 1000 gives 450 /
    // 900, or 0x8000.
    for (Case const c : {
             Case{32767, joystick_axis_binding(0, 1, -32768, 0, 32767), 0, 0x10000},
             Case{0, joystick_axis_binding(0, 1, -32768, 0, 32767), 0, 0},
             Case{-5000, joystick_axis_binding(0, 1, -32768, 0, 32767), 0, 0},
             Case{-32768, joystick_axis_binding(0, -1, -32768, 0, 32767), 0, 0x10000},
             Case{-16384, joystick_axis_binding(0, -1, -32768, 0, 32767), 0, 0x8000},
             // A pedal resting at its minimum: half travel is half throttle.
             Case{0, joystick_axis_binding(1, 1, -32768, -32768, 32767), 0, 0x8000},
             // Deadzone 10 percent of a 1000-unit range is 100 units.
             Case{100, joystick_axis_binding(0, 1, -1000, 0, 1000), 10, 0},
             Case{550, joystick_axis_binding(0, 1, -1000, 0, 1000), 10, 0x8000},
             // Beyond the calibrated maximum the value is capped.
             Case{2000, joystick_axis_binding(0, 1, -1000, 0, 1000), 0, 0x10000},
             // No travel on the bound side.
             Case{500, joystick_axis_binding(0, 1, -1000, 1000, 1000), 0, 0},
         }) {
        EXPECT_EQ(evaluate_joystick_axis(c.value, c.binding, c.deadzone), c.expected)
            << c.value << " rest " << c.binding.rest << " dir " << c.binding.direction;
    }
}

// These index the reading's key and pad slots as well as the profile's bindings, so one name
// reaches the same action in each.
constexpr auto throttle = index_of(InputAction::throttle);
constexpr auto brake = index_of(InputAction::brake);
constexpr auto left = index_of(InputAction::left);
constexpr auto right = index_of(InputAction::right);
constexpr auto gear_up = index_of(InputAction::gear_up);
constexpr auto horn = index_of(InputAction::horn);

InputProfile profile_for(std::string device, std::int32_t deadzone = 0)
{
    InputProfile profile;
    profile.input_device = std::move(device);
    profile.input_deadzone = deadzone;
    // The expected values built by analog() carry the same 3 as their fourth field, so the two
    // must change together.
    profile.input_sensitivity = 3;
    return profile;
}

// A gamepad at rest with its axes marked usable. Without that mark an axis value is ignored, so
// the rows below would read zero.
DeviceReading gamepad_reading()
{
    DeviceReading reading;
    reading.device = DeviceKind::gamepad;
    for (auto& pad : reading.pad)
        pad.axis_usable = true;
    return reading;
}

struct EvalCase {
    char const* name;
    InputProfile profile;
    DeviceReading reading;
    std::uint32_t mask;
    AnalogControls analog;
};

// The throttle and brake parameters hide the slot indexes of the same names; in here they are
// values.
AnalogControls analog(std::int32_t steering, std::int32_t throttle, std::int32_t brake, bool steering_analog,
                      bool throttle_analog, bool brake_analog)
{
    return {steering, throttle, brake, 3, steering_analog, throttle_analog, brake_analog};
}

TEST(EvaluateProfile, Table)
{
    std::vector<EvalCase> cases;
    {
        DeviceReading r;
        r.key_held[throttle] = true;
        r.key_held[left] = true;
        cases.push_back({"keyboard keys", profile_for(""), r, control_up | control_left,
                         analog(-0x10000, 0x10000, 0, false, false, false)});
    }
    {
        // Left wins in both outputs: steering is fully left and the mask has no bit for right.
        DeviceReading r;
        r.key_held[left] = r.key_held[right] = true;
        cases.push_back({"both steering keys: left wins", profile_for(""), r, control_left,
                         analog(-0x10000, 0, 0, false, false, false)});
    }
    {
        // Left and right get the same raw value, as they would from one shared stick axis, and it
        // counts for right only. 16384 scales to 0x8000, half travel. Steering is then squared,
        // 0.5 * 0.5 giving 0x4000, while the throttle stays at 0x8000.
        DeviceReading r = gamepad_reading();
        r.pad[throttle].axis_value = 16384;
        r.pad[right].axis_value = 16384;
        r.pad[left].axis_value = 16384;
        cases.push_back({"gamepad trigger and squared steering", profile_for("auto"), r,
                         control_up | control_right, analog(0x4000, 0x8000, 0, true, true, true)});
    }
    {
        // The stick points fully right against the left key. Only steering loses its analog flag;
        // throttle and brake keep theirs.
        DeviceReading r = gamepad_reading();
        r.pad[left].axis_value = r.pad[right].axis_value = 32767;
        r.key_held[left] = true;
        cases.push_back({"keyboard steering wins over the axis", profile_for("auto"), r, control_left,
                         analog(-0x10000, 0, 0, false, true, true)});
    }
    {
        DeviceReading r = gamepad_reading();
        r.pad[throttle].axis_value = 16384;
        // The value stays at half travel, so only this flag can account for the zero result. The
        // analog flags remain set even so.
        r.pad[throttle].axis_usable = false;
        cases.push_back(
            {"unusable axis reads nothing", profile_for("auto"), r, 0, analog(0, 0, 0, true, true, true)});
    }
    {
        DeviceReading r;
        r.key_held[throttle] = true;
        cases.push_back({"auto without a device: keys, no analog flags", profile_for("auto"), r, control_up,
                         analog(0, 0x10000, 0, false, false, false)});
    }
    {
        // With a named device the keys don't step in when it is absent, unlike "auto" in the row
        // above. The analog flags stay set while the values are zero.
        DeviceReading r;
        r.key_held[throttle] = r.key_held[horn] = true;
        r.pad[throttle].axis_value = 32767;
        r.pad[horn].button_held = true;
        r.pad[throttle].axis_usable = true;
        cases.push_back({"named device absent: keys ignored", profile_for("0123456789abcdef0123456789abcdef"),
                         r, 0, analog(0, 0, 0, true, true, true)});
    }
    {
        DeviceReading r = gamepad_reading();
        r.pad[gear_up].button_held = true;
        r.key_held[gear_up] = true; // named device: keys do not count
        cases.push_back({"gamepad button", profile_for("0123456789abcdef0123456789abcdef"), r,
                         control_gear_up, analog(0, 0, 0, true, true, true)});
    }
    {
        InputProfile p = profile_for("auto");
        p.pad[horn] = gamepad_axis_binding(3, -1);
        DeviceReading r = gamepad_reading();
        // Scaling doubles the value to 32000, just short of the half-travel mark at 0x8000, which
        // is 32768. The second reading, -16500, gives 33000 and so sounds the horn.
        r.pad[horn].axis_value = -16000; // under half travel
        cases.push_back(
            {"digital action on an axis below half travel", p, r, 0, analog(0, 0, 0, true, true, true)});
        DeviceReading r2 = r;
        r2.pad[horn].axis_value = -16500;
        cases.push_back({"digital action on an axis beyond half travel", p, r2, control_horn,
                         analog(0, 0, 0, true, true, true)});
    }
    {
        // A wheel: steering on axis 0, pedals on axes 1 and 2 resting at their maximum.
        InputProfile p = profile_for("joystick:0123456789abcdef0123456789abcdef");
        p.pad[left] = joystick_axis_binding(0, -1);
        p.pad[right] = joystick_axis_binding(0, 1);
        // With rest at the maximum, the travel runs downwards and direction -1 means pressing the
        // pedal. A raw -32768 is full throttle, and 32767 on the brake is no braking.
        p.pad[throttle] = joystick_axis_binding(1, -1, -32768, 32767, 32767);
        p.pad[brake] = joystick_axis_binding(2, -1, -32768, 32767, 32767);
        p.pad[gear_up] = joystick_button_binding(4);
        DeviceReading r;
        r.device = DeviceKind::joystick;
        for (auto& pad : r.pad)
            pad.axis_usable = true;
        // Half travel to the left gives -0x8000. Squaring, as done for the gamepad stick, would
        // give -0x4000.
        r.pad[left].axis_value = r.pad[right].axis_value = -16384;
        r.pad[throttle].axis_value = -32768;
        r.pad[brake].axis_value = 32767;
        r.pad[gear_up].button_held = true;
        cases.push_back({"wheel axes are not squared", p, r, control_left | control_up | control_gear_up,
                         analog(-0x8000, 0x10000, 0, true, true, true)});
        // A gamepad reading never drives joystick bindings.
        DeviceReading g = r;
        // Only the device kind differs from the row before, yet the axes, the button and the three
        // analog flags all drop out.
        g.device = DeviceKind::gamepad;
        cases.push_back({"joystick bindings on a gamepad", p, g, 0, analog(0, 0, 0, false, false, false)});
    }
    {
        // Brake held on a key while the throttle trigger rests: the throttle is not analog.
        InputProfile p = profile_for("auto");
        DeviceReading r = gamepad_reading();
        r.key_held[brake] = true;
        cases.push_back({"brake key clears the resting throttle's analog flag", p, r, control_down,
                         analog(0, 0, 0x10000, true, false, false)});
    }
    // A failing row doesn't stop the others, and its name is printed with the mismatch.
    for (EvalCase const& c : cases) {
        ProfileEvaluation const result = evaluate_profile(c.profile, c.reading);
        EXPECT_EQ(result.mask, c.mask) << c.name;
        EXPECT_EQ(result.analog, c.analog) << c.name;
    }
}

} // namespace
} // namespace varn
