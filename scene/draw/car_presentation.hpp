#pragma once

#include <array>
#include <cstdint>

namespace varn::scene {

// One car's drawable record: what the car model transforms read of it.
struct CarPresentation {
    std::array<float, 16> pose{};               // car space to world, row vectors, translation in 12..14
    std::int16_t steering_angle = 0;            // 1/4096 turn
    std::array<std::int16_t, 4> wheel_angles{}; // spin of wheels 1..4, 1/4096 turn
    std::array<std::int16_t, 2> lean_angles{};  // the body's two visual angles, 1/4096 turn
};

} // namespace varn::scene
