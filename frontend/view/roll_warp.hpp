#pragma once

#include "frontend/view/menu_roll.hpp"
#include "gpu/frame.hpp"

#include <optional>

namespace varn::frontend {

// A rectangle of the 640x480 front-end frame in pixels.
struct WarpRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// Every float field interpolated monotonically (never past b for t in 0..1) and each colour byte
// interpolated and rounded to nearest.
gpu::Vertex lerp_vertex(gpu::Vertex const& a, gpu::Vertex const& b, float t);

// Cuts every whole triangle of `source` inside `rect` into one-pixel rows and appends each row,
// mapped from `normalising` (default `rect`) into `quad`, to `out`. Throws std::out_of_range for a
// source index or vertex outside its list, and std::runtime_error "Frame batch exceeds GPU address
// capacity" or "Frame batch has an invalid vertex offset"; what was appended before stays.
void warp_frame_into_quad(gpu::Frame& out, gpu::Frame const& source, WarpRect const& rect,
                          RollQuad const& quad, std::optional<WarpRect> const& normalising = std::nullopt);

} // namespace varn::frontend
