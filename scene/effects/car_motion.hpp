#pragma once

#include "data/fixed_point.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace varn::scene {

// How one car moved from its step pose to its presented pose in a frame, so that effects made in
// the step stay attached to it.
struct CarMotion {
    std::int32_t car_slot = 0;
    std::array<double, 16> matrix{}; // column-major, translation in 12..14 (world units)
    bool unchanged = true;

    // The point moved by the first record of `slot`; unchanged without one.
    static Q16Vector apply(Q16Vector const& point, std::int32_t slot, std::span<CarMotion const> motions);
};

// presented x inverse(step) of the car's two pose matrices (car space to world, translation in
// 12..14); unchanged when they are equal or the step pose cannot be inverted.
CarMotion make_car_motion(std::int32_t car_slot, std::array<float, 16> const& step,
                          std::array<float, 16> const& presented);

} // namespace varn::scene
