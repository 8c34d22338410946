#pragma once

#include <string>

namespace varn {

// One entry of the controller screens' device list.
struct DeviceDescription {
    std::string id;        // empty for the keyboard; GUID text, "joystick:" + GUID text for a joystick
    std::string name;      // SDL's name, or "Keyboard", "Gamepad", "Joystick / Wheel"
    bool joystick = false; // a joystick or wheel rather than a gamepad

    friend bool operator==(DeviceDescription const&, DeviceDescription const&) = default;
};

} // namespace varn
