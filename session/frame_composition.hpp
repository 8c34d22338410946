#pragma once

#include "gpu/frame.hpp"

#include <array>
#include <cstdint>

namespace varn {

// One viewport of the drawable: origin and size in drawable pixels.
struct ViewportRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(ViewportRect const&, ViewportRect const&) = default;
};

// The viewports of a `width` x `height` drawable: the whole of it for one player, else halves side
// by side (`split_vertical`) or top and bottom, the second taking the odd pixel. Throws
// std::runtime_error "Split screen requires at least2x2 drawable pixels" in split screen below 2x2.
std::array<ViewportRect, 2> race_viewports(std::uint32_t width, std::uint32_t height, bool split_screen,
                                           bool split_vertical);

// Appends `source` to `target` as one viewport at `rect`: the source's draws take the rectangle
// and their offsets move past the target's content. Throws std::runtime_error "Frame composition
// requires an independent pixel-space view" (the same frame, an empty rectangle, a source with a
// view pointer or UI image), "Dynamic world geometry requires finite complete triangles within GPU
// byte capacity", "Dynamic world geometry requires finite complete lines within GPU byte capacity",
// "Composed frame exceeds GPU address capacity", "Frame composition requires valid unnested dynamic
// world draws", "Frame composition requires valid unnested world draws", "Frame composition
// requires valid unnested draws" and "Frame draw index exceeds its vertices", all before anything is
// appended.
void compose_viewport_frame(gpu::Frame& target, gpu::Frame const& source, ViewportRect const& rect);

// Turns a viewport frame of that height upside down (2-D vertices and world projections).
void mirror_frame_vertically(gpu::Frame& frame, std::uint32_t height);
// Mirrors a viewport frame of that width left to right.
void mirror_frame_horizontally(gpu::Frame& frame, std::uint32_t width);

// The draws from `start` on are overlays (drawn after the resolve). Throws std::runtime_error
// "Overlay start exceeds frame draws" when the frame has fewer draws.
void mark_overlays(gpu::Frame& frame, std::size_t start);

// 2-D vertices plus, for each world draw, its element count times its instances.
std::uint64_t frame_vertex_estimate(gpu::Frame const& frame) noexcept;

} // namespace varn
