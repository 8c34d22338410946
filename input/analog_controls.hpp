#pragma once

#include <cstdint>

namespace varn {

// One player's analog driving values; every field takes part in equality.
struct AnalogControls {
    std::int32_t steering = 0;    // Q16, -0x10000..0x10000, negative steers left
    std::int32_t throttle = 0;    // Q16, 0..0x10000
    std::int32_t brake = 0;       // Q16, 0..0x10000
    std::int32_t sensitivity = 2; // the player's input_sensitivity 1..3
    // True when the value comes from an axis rather than a key or button.
    bool steering_analog = false;
    bool throttle_analog = false;
    bool brake_analog = false;

    friend bool operator==(AnalogControls const&, AnalogControls const&) = default;
};

} // namespace varn
