#pragma once

#include "gpu/texture_binding.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace varn::gpu {

class WorldMesh;

// Scissor rectangle of a draw, in target pixels.
struct ClipRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(ClipRect const&, ClipRect const&) = default;
};

// One draw of a frame. The default is a 2-D batch; a world draw has a mesh or the dynamic flag.
// 2-D batches address `indices` (first, count) relative to base_vertex; world draws are
// non-indexed: their first and count run over six invocations per stored triangle (the renderer
// draws one per corner) and over one per line end.
struct DrawBatch {
    TextureBinding binding;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::int32_t base_vertex = 0;
    std::optional<ClipRect> clip;
    std::uint8_t after_resolve = 0; // multisampled frames: drawn single-sampled after the resolve
    std::shared_ptr<WorldMesh const> mesh;
    std::uint32_t projection = 0; // index into Frame::projections
    std::int32_t first_instance = -1;
    std::uint32_t instance_count = 1;
    std::uint8_t dynamic = 0; // draws the frame's dynamic world triangles (or lines)
};

// Whether the batch is a world draw (a mesh or the dynamic triangles or lines) rather than 2-D.
inline bool is_world(DrawBatch const& batch)
{
    return batch.mesh != nullptr || batch.dynamic != 0;
}

} // namespace varn::gpu
