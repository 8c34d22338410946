#pragma once

#include <array>

namespace varn::gpu {

// A camera of world draws; its first 112 bytes go verbatim to the world vertex program.
// Matrices are row-vector: a point p maps to p x view.
struct WorldProjection {
    std::array<float, 16> view{};
    float scale_x = 0.0f;
    float scale_y = 0.0f;
    std::array<float, 2> carried{}; // filled by the camera, passed through
    float depth_scale = 0.0f;
    float depth_offset = 0.0f;
    float target_width = 0.0f;
    float target_height = 0.0f;
    float mirror_x = 0.0f; // non-zero mirrors the axis
    float mirror_y = 0.0f;
    std::array<float, 26> reserved{};
};
static_assert(sizeof(WorldProjection) == 208);

// view x M, with M the projection matrix whose rows are (scale_x,0,0,0), (0,scale_y,0,0),
// (0,0,depth_scale,1), (0,0,depth_offset,0); computed in double precision.
std::array<float, 16> clip_matrix(WorldProjection const& projection);

// a x b of two row-major 4x4 matrices, in single precision.
std::array<float, 16> multiply(std::array<float, 16> const& a, std::array<float, 16> const& b);

// True when exactly one mirror value is non-zero (NaN counts as non-zero): the winding reverses.
bool mirrors_winding(WorldProjection const& projection);

} // namespace varn::gpu
