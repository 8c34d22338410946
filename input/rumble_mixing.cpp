/*
 * Translates one step of car state into gamepad motor strengths and wheel force commands. Both
 * paths keep a little state with the caller, a fading impact level for the gamepad and a
 * WheelCommandState for the wheel, so each should run once per step. A non-zero motion_boundary
 * silences both and clears that state.
 */
#include "input/rumble_mixing.hpp"

#include <algorithm>

namespace varn {
namespace {

constexpr std::int32_t full_rumble = 0x10000;

std::int32_t clamp_unit(std::int32_t v) noexcept
{
    return std::clamp(v, 0, full_rumble);
}

// An ease-out curve onto the motor range: 0 gives 0, 1.0 gives 65535.
std::uint32_t shape(std::int32_t x) noexcept
{
    // Computes x * (2 - x) in 16.16, then adds a quarter of d * (1 - d). For x = 0x8000, d becomes
    // 49152, then 52224, and the result is 52223. Scaling by 65535 keeps full strength within 16
    // bits.
    std::int64_t d = (std::int64_t{x} * (0x20000 - x)) >> 16;
    d += ((full_rumble - d) * d) >> 18;
    return static_cast<std::uint32_t>((d * 65535) >> 16);
}

bool rough_ground(std::uint8_t surface) noexcept
{
    return surface == 2 || surface == 3;
}

} // namespace

void reset_gamepad_rumble(std::int32_t& level) noexcept
{
    level = 0;
}

std::uint32_t mix_gamepad_rumble(std::int32_t& level, RumbleInputs const& body, std::int32_t impact) noexcept
{
    if (body.motion_boundary != 0) {
        level = 0;
        return 0;
    }
    // The old level loses a quarter of full scale per step, so a full impact dies out in four
    // steps unless a stronger one replaces it.
    level = std::max({level - 0x4000, 0, clamp_unit(impact), clamp_unit(body.prop_feedback),
                      clamp_unit(body.owned_impact)});

    std::int32_t strip_sum = 0;
    std::int32_t strip_max = 0;
    std::int32_t rough = 0;
    if (body.speed_integer > 0) {
        for (std::size_t w = 0; w < 4; ++w) {
            if (body.wheel_contact[w] == 0) {
                continue;
            }
            std::int32_t const v = clamp_unit(body.wheel_speed_scale[w]);
            // A wheel counts as strip or as rough ground, not both; the strip takes precedence.
            if (body.rumble[w] != 0) {
                strip_sum += v;
                strip_max = std::max(strip_max, v);
            } else if (rough_ground(body.wheel_surface[w])) {
                rough += v >> 3;
            }
        }
    }
    // One wheel at full speed scale gives 1/2 + 1/8 = 0.625, and four give exactly 1.0.
    std::int32_t const strip = (strip_max >> 1) + (strip_sum >> 3);
    std::int32_t const scrape = clamp_unit(body.scrape_speed);

    // The sources compete by maximum instead of adding up. Impacts weigh twice as much on the low
    // motor as on the high one; strips, scrapes and rough ground favour the high motor.
    std::int32_t const low = std::min(std::max({level, rough >> 2, scrape >> 2, strip >> 1}), full_rumble);
    std::int32_t const high =
        std::min(std::max({level >> 1, (rough * 3) >> 2, scrape >> 1, strip}), full_rumble);
    return shape(low) | (shape(high) << 16);
}

WheelHapticCommand reset_wheel_haptics(WheelCommandState& state) noexcept
{
    state = WheelCommandState{};
    return WheelHapticCommand{WheelHapticKind::stop_all, 0, 0, 0, 0, 0};
}

std::vector<WheelHapticCommand> wheel_haptic_commands(WheelCommandState& state, RumbleInputs const& body)
{
    if (body.motion_boundary != 0) {
        return {reset_wheel_haptics(state)};
    }
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool push = true;
    switch (body.feedback_kind) {
    case 1:
        x = -100;
        break;
    case 2:
        x = 100;
        break;
    case 5:
        y = 100;
        break;
    case 6:
        y = -100;
        break;
    default:
        push = false;
    }
    if (push) {
        // Without a new push, the next 14 calls return nothing, so no vibration command follows
        // too closely; another push restarts the count.
        state.countdown = 14;
        // The cast reads the 16 bits as signed, so 65036 becomes -500 and pushes the opposite way.
        return {WheelHapticCommand{WheelHapticKind::push, x, y,
                                   static_cast<std::int16_t>(body.feedback_value), 50000, 0}};
    }
    if (state.countdown > 0) {
        state.countdown = static_cast<std::uint8_t>(state.countdown - 1);
        return {};
    }
    // 0x3333 is about 0.2 in 16.16.
    bool const moving = body.speed > 0x3333;
    bool on_strip = false;
    bool on_rough = false;
    for (std::size_t w = 0; w < 4; ++w) {
        on_strip = on_strip || body.rumble[w] != 0;
        on_rough = on_rough || (body.wheel_contact[w] != 0 && rough_ground(body.wheel_surface[w]));
    }
    if (moving && on_strip) {
        state.vibration_active = true;
        // More speed means a stronger and faster vibration: at 1.0 (65536) the magnitude is 8192
        // and the period 94464 microseconds.
        return {WheelHapticCommand{WheelHapticKind::vibration, 0, 0, body.speed >> 3, wheel_endless,
                                   160000 - body.speed}};
    }
    std::vector<WheelHapticCommand> commands;
    // This stop must come before any rough-ground vibration below, because WheelHaptics plays both
    // vibrations through one sine effect and a later stop would end the new one.
    if (state.vibration_active) {
        state.vibration_active = false;
        commands.push_back({WheelHapticKind::stop_vibration, 0, 0, 0, 0, 0});
    }
    if (moving && on_rough) {
        // Sent again on every such step, so the strength follows the speed.
        commands.push_back({WheelHapticKind::vibration, 0, 0, body.speed / 32, wheel_endless, 100000});
        state.surface_vibration_active = true;
    } else if (state.surface_vibration_active) {
        commands.push_back({WheelHapticKind::stop_vibration, 0, 0, 0, 0, 0});
        state.surface_vibration_active = false;
    }
    return commands;
}

} // namespace varn
