/*
 * Appends textured quads to a frame and empties frames for reuse. add_quad checks the limits and
 * picks the base vertex, then append_quad writes the batch, vertices and indices. Indices have 16
 * bits, so quads share the last batch's base until its span is full.
 */
#include "gpu/frame.hpp"

#include <stdexcept>

namespace varn::gpu {

void Frame::add_quad(std::uint32_t colour, std::uint32_t secondary_colour, float x, float y, float width,
                     float height, float z, TextureBinding binding)
{
    std::size_t const vertex_count = vertices.size();
    std::size_t const index_count = indices.size();
    // The limits leave room for four more vertices within a signed 32-bit offset and six more
    // indices within 32 bits.
    if (vertex_count > 2'147'483'643u || index_count > 4'294'967'289u) {
        throw std::runtime_error("Frame batch exceeds GPU address capacity");
    }
    std::int64_t base = 0;
    if (!draws.empty()) {
        base = draws.back().base_vertex;
        if (base < 0 || base > static_cast<std::int64_t>(vertex_count)) {
            throw std::runtime_error("Frame batch has an invalid vertex offset");
        }
    }
    // With base 0 and 65,532 vertices the quad still fits, its last index being 65,535; with
    // 65,536 a new span starts there and local is 0.
    if (static_cast<std::int64_t>(vertex_count) + 4 - base > 65'536) {
        base = static_cast<std::int64_t>(vertex_count);
    }
    auto const local = static_cast<std::uint32_t>(static_cast<std::int64_t>(vertex_count) - base);

    // A failed allocation rolls the frame back to where it was.
    std::size_t const draw_count = draws.size();
    try {
        append_quad(colour, secondary_colour, x, y, width, height, z, binding, index_count, base, local);
    } catch (...) {
        vertices.resize(vertex_count);
        indices.resize(index_count);
        draws.resize(draw_count);
        throw;
    }
}

void Frame::append_quad(std::uint32_t colour, std::uint32_t secondary_colour, float x, float y, float width,
                        float height, float z, TextureBinding const& binding, std::size_t index_count,
                        std::int64_t base, std::uint32_t local)
{
    DrawBatch batch;
    batch.binding = binding;
    batch.first = static_cast<std::uint32_t>(index_count);
    batch.count = 6;
    batch.base_vertex = static_cast<std::int32_t>(base);
    draws.push_back(std::move(batch));

    float const left = x - 0.5f;
    float const top = y - 0.5f;
    float const right = x + width - 0.5f;
    float const bottom = y + height - 0.5f;
    vertices.push_back({left, top, z, 1.0f, colour, secondary_colour, 0.0f, 0.0f});
    vertices.push_back({right, top, z, 1.0f, colour, secondary_colour, 1.0f, 0.0f});
    vertices.push_back({right, bottom, z, 1.0f, colour, secondary_colour, 1.0f, 1.0f});
    vertices.push_back({left, bottom, z, 1.0f, colour, secondary_colour, 0.0f, 1.0f});
    // Two triangles share the diagonal from top left to bottom right. The casts lose nothing
    // because add_quad keeps local at 65,532 or less.
    for (std::uint32_t offset : {0u, 1u, 2u, 0u, 2u, 3u}) {
        indices.push_back(static_cast<std::uint16_t>(local + offset));
    }
}

void reset_frame(Frame& frame)
{
    // Defaults come from a fresh Frame, but fields are reset one by one, so a field added to Frame
    // needs its own line here.
    Frame const empty;
    frame.clear_colour = empty.clear_colour;
    frame.kind = empty.kind;
    frame.vertices.clear();
    frame.indices.clear();
    frame.draws.clear();
    frame.projections.clear();
    frame.instances.clear();
    frame.triangle_corners.clear();
    frame.line_ends.clear();
    frame.backdrop = nullptr;
    frame.alternative_ui_image = {};
    frame.ui_background_image = {};
    frame.allow_multisample = empty.allow_multisample;
}

} // namespace varn::gpu
