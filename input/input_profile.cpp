/*
 * Decides which physical inputs a player profile may use and supplies the two default profiles.
 * validate runs the key and pad checks over every action slot and throws at the first failure,
 * while the checks themselves just answer true or false. Each binding is judged on its own, so one
 * code may serve two actions. The device id is not examined.
 */
#include "input/input_profile.hpp"

#include <stdexcept>

namespace varn {
namespace {

// The four arrow codes are contiguous and run against the action order: action 0 needs 82 and
// action 3 needs 79, so 82 minus the action index gives the one arrow allowed there.
constexpr std::int32_t scancode_right = 79;
constexpr std::int32_t scancode_up = 82;

} // namespace

bool is_valid_key_binding(InputBinding const& binding, std::size_t action) noexcept
{
    if (binding.kind != InputBindingKind::keyboard || binding.direction != 1)
        return false;
    if (binding.code < 1 || binding.code > 511 || is_reserved_scancode(binding.code))
        return false;
    // An arrow key only drives the direction it points in.
    if (binding.code >= scancode_right && binding.code <= scancode_up)
        return action < 4 && binding.code == scancode_up - static_cast<std::int32_t>(action);
    return true;
}

bool is_valid_pad_binding(InputBinding const& binding) noexcept
{
    bool const signed_direction = binding.direction == 1 || binding.direction == -1;
    switch (binding.kind) {
    case InputBindingKind::gamepad_button:
        // Start opens the pause menu and cannot drive.
        return binding.code >= 0 && binding.code <= 25 && binding.code != 6 && binding.direction == 1;
    case InputBindingKind::gamepad_axis:
        return binding.code >= 0 && binding.code <= 5 && signed_direction;
    case InputBindingKind::joystick_button:
        return binding.code >= 0 && binding.code <= 127 && binding.direction == 1;
    case InputBindingKind::joystick_axis:
        if (binding.code < 0 || binding.code > 31 || !signed_direction)
            return false;
        if (binding.minimum < -32768 || binding.maximum > 32767 || binding.minimum >= binding.maximum)
            return false;
        // Rest may sit on either end: an axis resting at its minimum passes here, and can then be
        // bound with direction 1 but not with -1.
        if (binding.rest < binding.minimum || binding.rest > binding.maximum)
            return false;
        // The bound side needs travel.
        return binding.direction == 1 ? binding.rest < binding.maximum : binding.rest > binding.minimum;
    // Keyboard bindings land here too, so a key cannot fill a pad slot.
    default:
        return false;
    }
}

bool is_reserved_scancode(std::int32_t scancode) noexcept
{
    return (scancode >= 40 && scancode <= 42)       // Return, Escape, Backspace
           || (scancode >= 58 && scancode <= 69)    // F1..F12
           || scancode == 83 || scancode == 88      // Num Lock, keypad Enter
           || (scancode >= 104 && scancode <= 115); // F13..F24
}

void InputProfile::validate() const
{
    if (input_sensitivity < 1 || input_sensitivity > 3 || input_deadzone < 0 || input_deadzone > 30)
        throw std::runtime_error("Input requires sensitivity1..3 and deadzone0..30 percent");
    // The index doubles as the action number that the arrow rule needs, so bindings must stay in
    // action order.
    for (std::size_t i = 0; i < input_action_count; ++i) {
        if (!is_valid_key_binding(key[i], i) || !is_valid_pad_binding(pad[i]))
            throw std::runtime_error("Input contains an invalid physical binding");
    }
}

InputProfile default_player_one_profile()
{
    return InputProfile{};
}

InputProfile default_player_two_profile()
{
    InputProfile profile;
    // Listed in action order; the pad bindings, sensitivity, deadzone and rumble keep their member
    // defaults.
    profile.key = {key_binding(26), key_binding(22), key_binding(4),  key_binding(7), key_binding(21),
                   key_binding(8),  key_binding(20), key_binding(43), key_binding(31)};
    return profile;
}

} // namespace varn
