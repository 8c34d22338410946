#pragma once

#include "gpu/world_projection.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>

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
// Plain data; its two members are inline so that every scene library can use them without linking.
struct CameraView {
    std::array<float, 16> matrix{};
    SceneProjection projection;

    // Refuses a view that cannot be projected: throws std::runtime_error "Scene projection requires
    // finite original camera parameters and a nonempty target" unless the target is nonempty, every
    // value is finite, both scales are positive and 0 < near < far.
    void validate() const
    {
        SceneProjection const& p = projection;
        bool valid = p.width != 0 && p.height != 0;
        for (float value : {p.x_scale, p.y_scale, p.near, p.far, p.depth_scale, p.depth_offset}) {
            valid = valid && std::isfinite(value);
        }
        valid = valid && p.near > 0.0f && p.near < p.far && p.x_scale > 0.0f && p.y_scale > 0.0f;
        for (float value : matrix) {
            valid = valid && std::isfinite(value);
        }
        if (!valid) {
            throw std::runtime_error(
                "Scene projection requires finite original camera parameters and a nonempty target");
        }
    }

    // The frame's projection record of this view; does not validate. Equal views give records that
    // compare equal float by float, so a frame can reuse its last projection.
    gpu::WorldProjection world_projection() const
    {
        gpu::WorldProjection out;
        out.view = matrix;
        out.scale_x = projection.x_scale;
        out.scale_y = projection.y_scale;
        out.carried = {projection.near, projection.far};
        out.depth_scale = projection.depth_scale;
        out.depth_offset = projection.depth_offset;
        out.target_width = static_cast<float>(projection.width);
        out.target_height = static_cast<float>(projection.height);
        return out;
    }
};

} // namespace varn::scene
