#pragma once

#include "input/input_action.hpp"
#include "input/input_binding.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace varn {

using InputBindings = std::array<InputBinding, input_action_count>;

// One local player's input settings. A default-constructed profile is player one's default.
struct InputProfile {
    // Empty: keyboard only; "auto": the keyboard and the first suitable gamepad; otherwise the id
    // of one device: its SDL GUID text, with "joystick:" in front for a joystick or wheel.
    std::string input_device;
    // Keyboard bindings in InputAction order: arrows, F, V, Z, C and 1.
    InputBindings key = {key_binding(82), key_binding(81), key_binding(80), key_binding(79), key_binding(9),
                         key_binding(25), key_binding(29), key_binding(6),  key_binding(30)};
    // Pad bindings in InputAction order: triggers, left stick across, buttons 10, 9, 3, 2, 1.
    InputBindings pad = {gamepad_axis_binding(5, 1), gamepad_axis_binding(4, 1), gamepad_axis_binding(0, -1),
                         gamepad_axis_binding(0, 1), gamepad_button_binding(10), gamepad_button_binding(9),
                         gamepad_button_binding(3),  gamepad_button_binding(2),  gamepad_button_binding(1)};
    std::int32_t input_sensitivity = 2; // 1..3, passed through to the car controls
    std::int32_t input_deadzone = 2;    // 0..30, percent of an axis' travel
    bool input_rumble = true;

    // Throws std::runtime_error "Input requires sensitivity1..3 and deadzone0..30 percent", or
    // "Input contains an invalid physical binding" for the first unusable key or pad binding.
    void validate() const;

    friend bool operator==(InputProfile const&, InputProfile const&) = default;
};

// Player one's default: keyboard device, arrows, F, V, Z, C, 1 and the standard pad layout.
InputProfile default_player_one_profile();

// Player two's default: keyboard device, W, S, A, D, R, E, Q, Tab, 2 and the standard pad layout.
InputProfile default_player_two_profile();

// True when a keyboard binding may drive action `action` (an InputAction index): a pressed,
// unreserved scancode 1..511; an arrow key only drives its own direction.
bool is_valid_key_binding(InputBinding const& binding, std::size_t action) noexcept;

// True when a gamepad or joystick binding is usable: a known button or axis, a valid direction and,
// for a joystick axis, a calibration with travel on the bound side.
bool is_valid_pad_binding(InputBinding const& binding) noexcept;

// True when a scancode may never be bound (it serves the menus or the system).
bool is_reserved_scancode(std::int32_t scancode) noexcept;

} // namespace varn
