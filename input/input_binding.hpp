#pragma once

#include <cstdint>

namespace varn {

// What an InputBinding's code names.
enum class InputBindingKind : std::int32_t {
    keyboard = 0,        // SDL scancode
    gamepad_button = 1,  // SDL_GamepadButton
    gamepad_axis = 2,    // SDL_GamepadAxis
    joystick_button = 3, // raw joystick button index
    joystick_axis = 4,   // raw joystick axis index, calibrated
};

// One physical binding: six 32-bit integers. A value read from a file may carry any kind;
// InputProfile::validate decides whether it is usable.
struct InputBinding {
    InputBindingKind kind = InputBindingKind::keyboard;
    std::int32_t code = 0;
    std::int32_t direction = 1; // +1, or -1 for an axis bound to its negative side
    // Calibration of a joystick axis in raw SDL units; other kinds carry -32768, 0, 32767.
    std::int32_t minimum = -32768;
    std::int32_t rest = 0;
    std::int32_t maximum = 32767;

    friend bool operator==(InputBinding const&, InputBinding const&) = default;
};

constexpr InputBinding key_binding(std::int32_t scancode) noexcept
{
    return {InputBindingKind::keyboard, scancode};
}

constexpr InputBinding gamepad_button_binding(std::int32_t button) noexcept
{
    return {InputBindingKind::gamepad_button, button};
}

constexpr InputBinding gamepad_axis_binding(std::int32_t axis, std::int32_t direction) noexcept
{
    return {InputBindingKind::gamepad_axis, axis, direction};
}

constexpr InputBinding joystick_button_binding(std::int32_t button) noexcept
{
    return {InputBindingKind::joystick_button, button};
}

constexpr InputBinding joystick_axis_binding(std::int32_t axis, std::int32_t direction,
                                             std::int32_t minimum = -32768, std::int32_t rest = 0,
                                             std::int32_t maximum = 32767) noexcept
{
    return {InputBindingKind::joystick_axis, axis, direction, minimum, rest, maximum};
}

} // namespace varn
