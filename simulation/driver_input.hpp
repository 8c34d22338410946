#pragma once

#include <cstdint>

namespace varn::simulation {

// One step of a local player's driving, built by the scene session from the player's input
// snapshot; all zero for computer and remote cars. 32 bytes.
struct DriverInput {
    std::uint8_t throttle_held = 0;
    std::uint8_t brake_held = 0;
    std::uint8_t left_held = 0;
    std::uint8_t right_held = 0;
    std::uint8_t gear_up = 0;   // edge
    std::uint8_t gear_down = 0; // edge
    std::uint8_t reserved0[2]{};
    std::int32_t steering_axis = 0; // 16.16, -1.0..1.0, negative = left
    std::int32_t throttle_axis = 0; // 16.16, 0..1.0
    std::int32_t brake_axis = 0;    // 16.16, 0..1.0
    std::int32_t sensitivity = 0;   // 1..3
    std::uint8_t steering_analog = 0;
    std::uint8_t throttle_analog = 0;
    std::uint8_t brake_analog = 0;
    std::uint8_t spare = 0;
    std::uint8_t analog_mode = 0;
    std::uint8_t reserved1[3]{};
};
static_assert(sizeof(DriverInput) == 32);

// What the body step hands the controls step.
struct ControlBodyInput {
    std::int32_t wheel_speed[4]{};  // wheels 0..3, 16.16
    std::int32_t speed = 0;         // |velocity|, at most 1000.0
    std::int32_t forward_speed = 0; // velocity along the forward axis, within +-1000.0
    std::uint8_t held = 0;          // the controls' own hold flag
};

} // namespace varn::simulation
