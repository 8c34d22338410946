/*
 * Turns raw device readings into action bits and Q16 analog values for one player.
 * evaluate_profile first fills a strength per action from the pad bindings, then lets held keys
 * overwrite it, and finally derives both the mask and the analog record from the same strengths.
 * Beside each strength runs a flag telling whether it came from an axis. Nothing is kept between
 * calls.
 */
#include "input/profile_evaluation.hpp"

#include <algorithm>
#include <array>

namespace varn {
namespace {

constexpr std::int32_t full = 0x10000;
// Threshold for on/off actions: a strength has to exceed it, so they switch on from 0x8000, half
// of full.
constexpr std::int32_t half = 0x7fff;

} // namespace

std::int32_t scale_gamepad_axis(std::int16_t value, std::int32_t deadzone_percent) noexcept
{
    // Held wide because the magnitude of -32768 is one more than an int16 can store.
    std::int64_t const a = value < 0 ? -static_cast<std::int64_t>(value) : value;
    std::int64_t const dz = static_cast<std::int64_t>(deadzone_percent) * 32768 / 100;
    if (a <= dz)
        return 0;
    // Travel is rescaled from the edge of the deadzone, so output starts near 0 instead of
    // jumping. With 2 percent, dz is 655 and a value of 16384 gives r = 16049, hence 32098 after
    // doubling.
    std::int64_t const r = ((a - dz) * 32768) / (32768 - dz);
    return static_cast<std::int32_t>(value < 0 ? -2 * r : 2 * r);
}

std::int32_t evaluate_joystick_axis(std::int16_t value, InputBinding const& binding,
                                    std::int32_t deadzone_percent) noexcept
{
    std::int64_t const rest = binding.rest;
    // Travel is measured on the bound side of rest, which need not lie midway between the limits.
    std::int64_t const range = binding.direction <= 0 ? rest - binding.minimum : binding.maximum - rest;
    if (range <= 0)
        return 0;
    std::int64_t const dzr = static_cast<std::int64_t>(deadzone_percent) * range / 100;
    // Multiplying by the direction makes a push toward the bound side positive; a push the other
    // way falls under the deadzone test and yields 0.
    std::int64_t const d = (static_cast<std::int64_t>(value) - rest) * binding.direction;
    if (d <= dzr || range <= dzr)
        return 0;
    // With rest 0, maximum 1000 and 10 percent, dzr is 100 and a value of 550 gives 450 * 65536 /
    // 900 = 32768. The cap covers readings beyond the calibrated limit.
    return static_cast<std::int32_t>(std::min<std::int64_t>(((d - dzr) * 65536) / (range - dzr), full));
}

ProfileEvaluation evaluate_profile(InputProfile const& profile, DeviceReading const& reading) noexcept
{
    // An empty device id reads keys alone, "auto" reads keys and pad, and a device id reads that
    // device alone.
    bool const is_auto = profile.input_device == "auto";
    bool const keyboard_mode = profile.input_device.empty() || is_auto;
    bool const pads_count = !profile.input_device.empty();

    std::array<std::int32_t, input_action_count> v{};
    std::array<bool, input_action_count> analog{};

    if (pads_count) {
        for (std::size_t j = 0; j < input_action_count; ++j) {
            InputBinding const& binding = profile.pad[j];
            DeviceReading::Pad const& pad = reading.pad[j];
            switch (binding.kind) {
            case InputBindingKind::gamepad_button:
                if (reading.device == DeviceKind::gamepad && pad.button_held)
                    v[j] = full;
                break;
            case InputBindingKind::joystick_button:
                if (reading.device == DeviceKind::joystick && pad.button_held)
                    v[j] = full;
                break;
            case InputBindingKind::gamepad_axis:
                // A named device keeps its axes flagged analog even when none is connected; "auto"
                // needs a device, so that it otherwise counts as keyboard input.
                analog[j] = !is_auto || reading.device != DeviceKind::none;
                if (reading.device == DeviceKind::gamepad && pad.axis_usable) {
                    // The direction and the floor of 0 split one stick axis between two actions:
                    // at -40000, the binding with direction -1 sees 40000 and the one with
                    // direction 1 sees 0.
                    std::int64_t value =
                        std::max<std::int64_t>(0, static_cast<std::int64_t>(scale_gamepad_axis(
                                                      pad.axis_value, profile.input_deadzone)) *
                                                      binding.direction);
                    // Steering is squared: fine control near the centre.
                    if (j == index_of(InputAction::left) || j == index_of(InputAction::right))
                        value = (value * value) >> 16;
                    // Squaring turns a half deflection of 0x8000 into 0x4000, while 0x10000 stays
                    // full.
                    v[j] = static_cast<std::int32_t>(std::min<std::int64_t>(value, full));
                }
                break;
            case InputBindingKind::joystick_axis:
                analog[j] = reading.device == DeviceKind::joystick;
                // Joystick steering stays linear; the squaring applies to gamepad axes alone.
                if (reading.device == DeviceKind::joystick && pad.axis_usable)
                    v[j] = evaluate_joystick_axis(pad.axis_value, binding, profile.input_deadzone);
                break;
            default:
                break;
            }
        }
    }

    std::size_t const left = index_of(InputAction::left);
    std::size_t const right = index_of(InputAction::right);
    if (keyboard_mode) {
        // One steering key takes over both sides. With the stick hard left and the right key held,
        // left must drop to 0, or it would win the left-before-right choice below.
        bool const steering_key = reading.key_held[left] || reading.key_held[right];
        for (std::size_t j = 0; j < input_action_count; ++j) {
            if (reading.key_held[j]) {
                v[j] = full;
                analog[j] = false;
            } else if ((j == left || j == right) && steering_key) {
                v[j] = 0;
                analog[j] = false;
            }
        }
    }

    ProfileEvaluation result;
    for (std::size_t j = 0; j < input_action_count; ++j) {
        // Continuous actions switch on at any push past the deadzone, the others beyond half
        // travel.
        bool const on = is_continuous(static_cast<InputAction>(j)) ? v[j] > 0 : v[j] > half;
        if (on)
            result.mask |= input_action_bits[j];
    }
    AnalogControls& out = result.analog;
    // Left wins when both sides are pushed, and the right bit is cleared so that the mask agrees
    // with the negative steering value.
    if (v[left] > 0) {
        out.steering = -v[left];
        result.mask &= ~input_action_bit(InputAction::right);
    } else {
        out.steering = v[right];
    }
    out.throttle = v[index_of(InputAction::throttle)];
    out.brake = v[index_of(InputAction::brake)];
    out.sensitivity = profile.input_sensitivity;
    out.steering_analog = analog[left] || analog[right];
    out.brake_analog = analog[index_of(InputAction::brake)];
    // An untouched analog throttle loses its flag while a key or button brakes, so the pedals then
    // count as digital.
    out.throttle_analog = analog[index_of(InputAction::throttle)] &&
                          !(out.throttle == 0 && out.brake != 0 && !out.brake_analog);
    return result;
}

} // namespace varn
