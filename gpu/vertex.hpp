#pragma once

#include <cstddef>
#include <cstdint>

namespace varn::gpu {

// Vertex colours (`Vertex::colour`, `Vertex::secondary_colour`, `DynamicVertex::colour`) are four
// bytes in memory order R, G, B, A: red in the lowest byte of the word, alpha in the highest.
// Colours written as 0xAARRGGBB words (as the scene, the effects and the overlays hold them) go
// into a vertex through vertex_colour.
constexpr std::uint32_t vertex_colour(std::uint32_t aarrggbb) noexcept
{
    return (aarrggbb & 0xFF00FF00u) | (aarrggbb >> 16 & 0xFFu) | (aarrggbb & 0xFFu) << 16;
}

// The vertex of 2-D geometry and the GPU input of the legacy vertex program.
struct Vertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
    std::uint32_t colour = 0xffffffffu;
    std::uint32_t secondary_colour = 0xff000000u;
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(Vertex) == 32);
static_assert(offsetof(Vertex, colour) == 16 && offsetof(Vertex, secondary_colour) == 20);
static_assert(offsetof(Vertex, u) == 24);

// A prelit corner of dynamic world geometry (and the vertex record of a resident mesh).
struct DynamicVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    std::uint32_t colour = 0xffffffffu;
    float u = 0.0f;
    float v = 0.0f;
    std::uint8_t extra[8] = {};
};
static_assert(sizeof(DynamicVertex) == 32);
static_assert(offsetof(DynamicVertex, u) == 16);

} // namespace varn::gpu
