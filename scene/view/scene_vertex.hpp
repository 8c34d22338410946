#pragma once

#include "gpu/vertex.hpp"

#include <cstdint>

namespace varn::scene {

// A world-triangle corner as the scene builds it, before it becomes a dynamic vertex of a frame.
struct SceneVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    std::uint32_t colour = 0; // 0xAARRGGBB
    float u = 0.0f;
    float v = 0.0f;

    friend bool operator==(SceneVertex const&, SceneVertex const&) = default;

    gpu::DynamicVertex dynamic() const
    {
        gpu::DynamicVertex out;
        out.x = x;
        out.y = y;
        out.z = z;
        out.colour = gpu::vertex_colour(colour);
        out.u = u;
        out.v = v;
        return out;
    }
};

} // namespace varn::scene
