#pragma once

#include <array>
#include <cstdint>

namespace varn::gpu {

// One placed copy of a resident mesh, read by the world vertex program from a storage buffer.
struct ModelInstance {
    std::array<float, 16> transform{};     // row-vector model matrix; finite
    std::array<float, 4> lighting{};       // light direction x, y, z and intensity (>= 0); finite
    std::array<std::uint32_t, 3> levels{}; // ambient levels, each 0..255
    std::uint32_t flags = 0;               // 0..63: 1 background, 2 ghost, 4 ghost node, 8 name panel,
                                           // 32 untextured
    std::array<float, 4> extra{};          // name panel: v offset, v scale (> 0 with flag 8)
};
static_assert(sizeof(ModelInstance) == 112);

// A model instance multiplied out for one projection: the instance and its clip matrix.
struct PreparedInstance {
    ModelInstance instance;
    std::array<float, 16> clip{};
};
static_assert(sizeof(PreparedInstance) == 176);

} // namespace varn::gpu
