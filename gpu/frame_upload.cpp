/*
 * Lays out and fills the staging block that carries one frame's vertices, indices, model instances
 * and dynamic geometry. prepare_model_instances runs first, because the layout needs the number of
 * records it makes. plan_frame_upload then sets the offsets and fill_frame_upload copies by them,
 * so the vectors must keep their sizes between those two calls.
 */
#include "gpu/frame_upload.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace varn::gpu {

void prepare_model_instances(Frame const& frame, std::vector<PreparedInstance>& prepared,
                             std::vector<std::uint32_t>& base)
{
    // 0xFFFFFFFF / 176 is 24403223 records, or 0xFFFFFFD0 bytes, the same instance limit
    // plan_frame_upload tests.
    constexpr std::uint64_t record_limit = 0xFFFFFFFFull / sizeof(PreparedInstance);
    base.assign(frame.projections.size(), 0xFFFFFFFFu);
    prepared.clear();
    for (DrawBatch const& batch : frame.draws) {
        // The first instanced batch of a projection expands the whole instance list; later ones
        // find base set and skip. With 3 instances and projections 0 and 2 in use, base becomes 0,
        // unused, 3 and prepared holds 6 records.
        if (batch.first_instance == -1 || base[batch.projection] != 0xFFFFFFFFu) {
            continue;
        }
        if (prepared.size() + frame.instances.size() > record_limit) {
            throw std::runtime_error("Prepared model projections exceed GPU byte capacity");
        }
        base[batch.projection] = static_cast<std::uint32_t>(prepared.size());
        WorldProjection const& projection = frame.projections[batch.projection];
        // For row vectors: m[11] moves view depth into clip w, and clip z becomes depth *
        // depth_scale + depth_offset.
        std::array<float, 16> m{};
        m[0] = projection.scale_x;
        m[5] = projection.scale_y;
        m[10] = projection.depth_scale;
        m[11] = 1.0f;
        m[14] = projection.depth_offset;
        for (ModelInstance const& instance : frame.instances) {
            prepared.push_back({instance, multiply(multiply(instance.transform, projection.view), m)});
        }
    }
}

namespace {

std::uint64_t align16(std::uint64_t offset)
{
    // Rounds up to a multiple of 16: 33 becomes 48, while 48 stays 48.
    return (offset + 15) & ~std::uint64_t{15};
}

} // namespace

UploadLayout plan_frame_upload(Frame const& frame, Frame const& background, std::size_t prepared_instances)
{
    UploadLayout l;
    l.vertex_bytes = frame.vertices.size() * sizeof(Vertex);
    l.background_vertex_bytes = background.vertices.size() * sizeof(Vertex);
    l.index_bytes = frame.indices.size() * sizeof(std::uint16_t);
    l.background_index_bytes = background.indices.size() * sizeof(std::uint16_t);
    l.instance_bytes = static_cast<std::uint64_t>(prepared_instances) * sizeof(PreparedInstance);
    l.corner_bytes = frame.triangle_corners.size() * sizeof(DynamicVertex);
    l.line_bytes = frame.line_ends.size() * sizeof(DynamicVertex);
    // Testing each part before adding keeps the 64-bit sums below from wrapping.
    if (l.vertex_bytes > 0xFFFFFFE0u || l.background_vertex_bytes > 0xFFFFFFE0u ||
        l.index_bytes > 0xFFFFFFFEu || l.background_index_bytes > 0xFFFFFFFEu ||
        l.instance_bytes > 0xFFFFFFD0u || l.corner_bytes > 0xFFFFFFE0u || l.line_bytes > 0xFFFFFFE0u) {
        throw std::runtime_error("Frame upload exceeds GPU byte capacity");
    }
    std::uint64_t end = l.vertex_bytes + l.background_vertex_bytes;
    l.index_offset = end;
    end += l.index_bytes + l.background_index_bytes;
    // With end at 100, a 176-byte section gets offset 112 and moves end to 288. An empty section
    // takes the current end, unaligned, and adds no padding.
    auto place = [&end](std::uint64_t bytes) {
        if (bytes == 0) {
            return end;
        }
        std::uint64_t const offset = align16(end);
        end = offset + bytes;
        return offset;
    };
    l.instance_offset = place(l.instance_bytes);
    l.corner_offset = place(l.corner_bytes);
    l.line_offset = place(l.line_bytes);
    l.total = end;
    if (l.total >= (1ull << 32)) {
        throw std::runtime_error("Frame upload exceeds GPU byte capacity");
    }
    return l;
}

std::uint32_t grown_capacity(std::uint64_t need)
{
    // 100 gives 150 and is raised to 256; 1000 gives 1500. The clamp comes before the narrowing
    // cast, which would otherwise wrap.
    std::uint64_t const grown = need + need / 2;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(grown, 256, 0xFFFFFFFFu));
}

// staging must have room for layout.total bytes; the alignment gaps between sections are left
// unwritten.
void fill_frame_upload(std::uint8_t* staging, UploadLayout const& l, Frame const& frame,
                       Frame const& background, std::vector<PreparedInstance> const& prepared)
{
    auto copy = [staging](std::uint64_t offset, void const* source, std::uint64_t bytes) {
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (bytes != 0) {
            std::memcpy(staging + offset, source, bytes);
        }
    };
    copy(0, frame.vertices.data(), l.vertex_bytes);
    copy(l.vertex_bytes, background.vertices.data(), l.background_vertex_bytes);
    copy(l.index_offset, frame.indices.data(), l.index_bytes);
    copy(l.index_offset + l.index_bytes, background.indices.data(), l.background_index_bytes);
    copy(l.instance_offset, prepared.data(), l.instance_bytes);
    copy(l.corner_offset, frame.triangle_corners.data(), l.corner_bytes);
    copy(l.line_offset, frame.line_ends.data(), l.line_bytes);
}

} // namespace varn::gpu
