#pragma once

#include "data/fixed_point.hpp"
#include "simulation/network_controls.hpp"

#include <array>
#include <cstdint>

namespace varn::simulation {

// One Linkup car's state as its driving machine publishes it every step.
struct NetworkBodyState {
    Q16Vector position{};
    Q16Vector velocity{};
    Q16Vector angular_velocity{};
    std::array<std::int32_t, 9> orientation{}; // rows forward, up, side; each within +-1.0
    std::array<std::int16_t, 2> visual_angles{}; // signed six-bit values -32..31
    std::uint16_t steering_angle = 0;            // 0..4095
    std::uint16_t reserved0 = 0;
    std::uint32_t engine_speed = 0;              // at most 0xfffff
    std::int16_t throttle = 0;                   // low 16 bits of a positive throttle
    std::uint8_t throttle_present = 0;
    std::uint8_t reserved1 = 0;
    NetworkControls controls{};
};
static_assert(sizeof(NetworkBodyState) == 108);

} // namespace varn::simulation
