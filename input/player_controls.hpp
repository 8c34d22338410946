#pragma once

#include "input/analog_controls.hpp"

#include <cstdint>

namespace varn {

// What the input devices derive for one local player after every event.
struct PlayerControls {
    std::uint32_t menu = 0;    // menu meanings of the control bits; player one only
    std::uint32_t driving = 0; // driving meanings of the control bits
    std::uint32_t pause = 0;   // control_back while Escape or a gamepad's start is held; player one only
    AnalogControls analog;     // its sensitivity is the player's even when nothing is pressed

    friend bool operator==(PlayerControls const&, PlayerControls const&) = default;
};

} // namespace varn
