#pragma once

#include "data/fixed_point.hpp"

#include <array>
#include <cstdint>

namespace varn::simulation {

// The catch-up boost of one human car for one step (16.16 values).
struct CarBoostOutput {
    std::int32_t maximum_throttle = 0; // the throttle limit to use now
    std::int32_t tire_offset = 0;      // the tire offset to use now
    std::array<std::int32_t, 4> tire_offsets{};
    std::array<std::int32_t, 4> tire_grips{}; // the first one 0.05 higher
    std::int32_t factor = 0;                  // 0..1.0
    std::int32_t target_maximum_throttle = 0;
    std::int32_t target_tire_offset = 0;
};

// The boost of a human car `position` behind the leading human car, slewed by at most 0.01 per step
// from the previous maximum throttle and tire offset. The leader gets no boost.
CarBoostOutput update_car_boost(std::int32_t previous_maximum_throttle, std::int32_t previous_tire_offset,
                                std::int32_t base_throttle, Q16Vector const& position,
                                Q16Vector const& leader, bool is_leader) noexcept;

// Moves the two lean angles of the drawn body one step under the body-axis moments x and z of the
// step; an airborne body (no contacts) stands level.
void update_visual_angles(std::array<std::int16_t, 2>& angles, std::int32_t contacts, std::int32_t moment_x,
                          std::int32_t moment_z) noexcept;

} // namespace varn::simulation
