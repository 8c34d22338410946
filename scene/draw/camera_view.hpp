#pragma once

#include <array>
#include <cstdint>

namespace varn::scene {

// How view space maps to the drawable of one viewport.
struct SceneProjection {
    float x_scale = 0.0f; // screen x = (x_scale·vx/vz + 1)·width/2
    float y_scale = 0.0f; // screen y = (1 − y_scale·vy/vz)·height/2
    float near = 0.0f;
    float far = 0.0f;
    float depth_scale = 0.0f;
    float depth_offset = 0.0f;
    std::uint32_t width = 0; // target pixels
    std::uint32_t height = 0;
};

// The float camera of one viewport. The matrix is used with row vectors: a world point (x, y, z, 1)
// times the matrix gives view coordinates; rows 0..2 are the basis and row 3 the translation.
struct CameraView {
    std::array<float, 16> matrix{};
    SceneProjection projection;
};

} // namespace varn::scene
