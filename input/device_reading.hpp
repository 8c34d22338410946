#pragma once

#include "input/input_action.hpp"

#include <array>
#include <cstdint>

namespace varn {

// Which kind of device serves a player.
enum class DeviceKind : std::uint8_t { none, gamepad, joystick };

// What the profile evaluation sees of one player at one moment.
struct DeviceReading {
    // The device at the codes of one action's pad binding.
    struct Pad {
        std::int16_t axis_value = 0; // 0 beyond the device's axes
        bool button_held = false;    // false beyond the device's buttons
        bool axis_usable = false;    // the axis may drive controls
    };

    DeviceKind device = DeviceKind::none;
    // Per action: the scancode of its key binding is held.
    std::array<bool, input_action_count> key_held{};
    // Per action, read at the code of its pad binding.
    std::array<Pad, input_action_count> pad{};
};

} // namespace varn
