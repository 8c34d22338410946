#pragma once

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

} // namespace varn::simulation
