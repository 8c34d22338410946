/*
 * Joins separately built viewport frames into one frame and adjusts finished ones. Composition
 * first validates the whole source, then notes the target's sizes, appends the source's arrays and
 * shifts each draw by those sizes, so that it still finds its own data. Which offsets move depends
 * on the kind of draw: dynamic geometry, stored mesh or indexed 2-D. The mirror functions take a
 * viewport's own size and work from its origin, so they belong before composition, while
 * coordinates are still local to that viewport.
 */
#include "session/frame_composition.hpp"

#include "gpu/world_mesh.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace varn {
namespace {

// Equals 2^32 - 32, the largest multiple of 32 below 2^32. With 32 bytes counted per vertex it
// admits 134217727 vertices, the same count the combined check uses for target and source
// together.
constexpr std::uint64_t dynamic_byte_limit = 4294967264ull;

[[noreturn]] void fail(char const* message)
{
    throw std::runtime_error(message);
}

bool finite_vertex(gpu::DynamicVertex const& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.u) &&
           std::isfinite(v.v);
}

bool nested(gpu::DrawBatch const& batch)
{
    return batch.clip.has_value();
}

void check_source(gpu::Frame const& target, gpu::Frame const& s)
{
    for (std::size_t i = 0; i < s.triangle_corners.size(); ++i) {
        if (!finite_vertex(s.triangle_corners[i])) {
            fail("Dynamic world geometry requires finite complete triangles within GPU byte capacity");
        }
    }
    if (s.triangle_corners.size() % 3 != 0 || s.triangle_corners.size() * 32 > dynamic_byte_limit) {
        fail("Dynamic world geometry requires finite complete triangles within GPU byte capacity");
    }
    for (gpu::DynamicVertex const& v : s.line_ends) {
        if (!finite_vertex(v)) {
            fail("Dynamic world geometry requires finite complete lines within GPU byte capacity");
        }
    }
    if (s.line_ends.size() % 2 != 0 || s.line_ends.size() * 32 > dynamic_byte_limit) {
        fail("Dynamic world geometry requires finite complete lines within GPU byte capacity");
    }
    constexpr std::uint64_t u32_max = 4294967295ull;
    // These limits cover the target plus the source, so that the bases taken later still fit the
    // draws' fields: at most 2147483647 vertices keeps `base_vertex` within a signed 32-bit value,
    // and doubling 134217727 corners still fits 32 bits.
    if (target.triangle_corners.size() + s.triangle_corners.size() > 134217727ull ||
        target.line_ends.size() + s.line_ends.size() > 134217727ull ||
        target.vertices.size() + s.vertices.size() > 2147483647ull ||
        target.indices.size() + s.indices.size() > u32_max ||
        target.projections.size() + s.projections.size() > u32_max ||
        target.instances.size() + s.instances.size() > u32_max) {
        fail("Composed frame exceeds GPU address capacity");
    }
    for (gpu::DrawBatch const& b : s.draws) {
        std::uint64_t const first = b.first;
        std::uint64_t const count = b.count;
        if (b.dynamic != 0 && !b.mesh) {
            bool const lines = b.binding.lines != 0;
            // Line draws count stored ends, two to a line. Triangle draws count two units for each
            // stored corner, six to a triangle: two triangles store 6 corners, the limit is 12,
            // and the second one is first 6, count 6.
            std::uint64_t const g = lines ? 2 : 6;
            std::uint64_t const limit = lines ? s.line_ends.size() : 2 * s.triangle_corners.size();
            if (nested(b) || b.base_vertex != 0 || b.projection >= s.projections.size() || first % g != 0 ||
                count % g != 0 || count == 0 || first + count > limit || b.first_instance != -1 ||
                b.instance_count != 1) {
                fail("Frame composition requires valid unnested dynamic world draws");
            }
        } else if (b.mesh) {
            // Mesh ranges use the same doubled units as dynamic triangles, so a mesh of 300
            // vertices allows first + count up to 600.
            bool ok = !nested(b) && b.projection < s.projections.size() && first % 6 == 0 && count % 6 == 0 &&
                      first + count <= 2ull * b.mesh->vertex_count() && b.instance_count != 0;
            // A `first_instance` of -1 means the draw uses no instance records. It must then be a
            // single copy of a mesh without attributes; an instanced draw needs its whole range
            // inside the source's instances and attributes matching its vertices in total bytes.
            if (b.first_instance == -1) {
                ok = ok && b.instance_count == 1 && b.mesh->attributes.empty();
            } else {
                ok = ok && b.first_instance >= 0 &&
                     static_cast<std::uint64_t>(b.first_instance) + b.instance_count <= s.instances.size() &&
                     b.mesh->attributes.size() * sizeof(gpu::MeshAttribute) ==
                         b.mesh->vertices.size() * sizeof(gpu::DynamicVertex);
            }
            if (!ok) {
                fail("Frame composition requires valid unnested world draws");
            }
        } else {
            if (nested(b) || first + count > s.indices.size() || b.base_vertex < 0 ||
                b.first_instance != -1 || b.instance_count != 1) {
                fail("Frame composition requires valid unnested draws");
            }
            // Each index is checked with the draw's base vertex added, in 64 bits so that the sum
            // can't wrap.
            for (std::uint64_t i = first; i < first + count; ++i) {
                if (static_cast<std::uint64_t>(s.indices[i]) + static_cast<std::uint64_t>(b.base_vertex) >=
                    s.vertices.size()) {
                    fail("Frame draw index exceeds its vertices");
                }
            }
        }
    }
}

} // namespace

std::array<ViewportRect, 2> race_viewports(std::uint32_t width, std::uint32_t height, bool split_screen,
                                           bool split_vertical)
{
    if (!split_screen) {
        // The second rectangle stays empty, and `compose_viewport_frame` refuses an empty one, so
        // a caller must compose only the first.
        return {ViewportRect{0, 0, width, height}, ViewportRect{}};
    }
    if (width < 2 || height < 2) {
        fail("Split screen requires at least2x2 drawable pixels");
    }
    if (split_vertical) {
        // The second half takes the remainder, not another half: a width of 1281 gives 640 and
        // 641, with no gap or overlap.
        return {ViewportRect{0, 0, width / 2, height}, ViewportRect{width / 2, 0, width - width / 2, height}};
    }
    return {ViewportRect{0, 0, width, height / 2}, ViewportRect{0, height / 2, width, height - height / 2}};
}

void compose_viewport_frame(gpu::Frame& target, gpu::Frame const& source, ViewportRect const& rect)
{
    // Composing a frame into itself would insert vectors from their own ranges and grow `draws`
    // while the loop below walks it.
    if (&target == &source || rect.width == 0 || rect.height == 0 || source.backdrop != nullptr ||
        source.alternative_ui_image.present || source.ui_background_image.present) {
        fail("Frame composition requires an independent pixel-space view");
    }
    check_source(target, source);
    // The bases must be read before the inserts below; afterwards the sizes would already include
    // the source and each draw would point past its data.
    auto const vertex_base = static_cast<std::int32_t>(target.vertices.size());
    auto const index_base = static_cast<std::uint32_t>(target.indices.size());
    auto const projection_base = static_cast<std::uint32_t>(target.projections.size());
    auto const instance_base = static_cast<std::int32_t>(target.instances.size());
    auto const line_base = static_cast<std::uint32_t>(target.line_ends.size());
    // Doubled because triangle draws count two units per stored corner; `line_base` is not, since
    // line draws count stored ends.
    auto const triangle_base = static_cast<std::uint32_t>(2 * target.triangle_corners.size());
    target.vertices.insert(target.vertices.end(), source.vertices.begin(), source.vertices.end());
    target.indices.insert(target.indices.end(), source.indices.begin(), source.indices.end());
    target.projections.insert(target.projections.end(), source.projections.begin(), source.projections.end());
    target.instances.insert(target.instances.end(), source.instances.begin(), source.instances.end());
    target.triangle_corners.insert(target.triangle_corners.end(), source.triangle_corners.begin(),
                                   source.triangle_corners.end());
    target.line_ends.insert(target.line_ends.end(), source.line_ends.begin(), source.line_ends.end());
    target.draws.reserve(target.draws.size() + source.draws.size());
    for (gpu::DrawBatch const& from : source.draws) {
        gpu::DrawBatch b = from;
        // Nothing is overwritten here, since `check_source` refuses a draw that already has a
        // clip. For the same reason a composed frame that has draws can't serve as a source again.
        b.clip = gpu::ClipRect{rect.x, rect.y, rect.width, rect.height};
        if (b.dynamic != 0 && !b.mesh) {
            b.first += b.binding.lines != 0 ? line_base : triangle_base;
            b.projection += projection_base;
        } else if (b.mesh) {
            // A mesh draw keeps `first`, which indexes the mesh's own vertices and not an array of
            // the frame.
            b.projection += projection_base;
            // Shifting -1 would turn the mark for "no instances" into a real index.
            if (b.first_instance != -1) {
                b.first_instance += instance_base;
            }
        } else {
            // Moving the base vertex lets the index values be copied unchanged. With 100 vertices
            // and 150 indices already in the target, a source draw with first 6 and base 0 becomes
            // first 156 and base 100.
            b.base_vertex += vertex_base;
            b.first += index_base;
        }
        target.draws.push_back(std::move(b));
    }
    // The flag is only ever raised, so one source that allows multisampling decides for the whole
    // frame.
    if (source.allow_multisample != 0) {
        target.allow_multisample = 1;
    }
}

void mirror_frame_vertically(gpu::Frame& frame, std::uint32_t height)
{
    auto const h = static_cast<float>(height);
    for (gpu::Vertex& v : frame.vertices) {
        // In a viewport 400 high, y 10 becomes 390; a second call restores it.
        v.y = h - v.y;
    }
    for (gpu::WorldProjection& p : frame.projections) {
        // Swaps 0 and 1, so mirroring a frame twice leaves its projections as they were.
        p.mirror_y = 1.0f - p.mirror_y;
    }
}

void mirror_frame_horizontally(gpu::Frame& frame, std::uint32_t width)
{
    auto const w = static_cast<float>(width);
    for (gpu::Vertex& v : frame.vertices) {
        v.x = w - v.x;
    }
    for (gpu::WorldProjection& p : frame.projections) {
        p.mirror_x = 1.0f - p.mirror_x;
    }
}

void mark_overlays(gpu::Frame& frame, std::size_t start)
{
    if (start > frame.draws.size()) {
        fail("Overlay start exceeds frame draws");
    }
    // A start equal to the number of draws is accepted and marks nothing.
    for (std::size_t i = start; i < frame.draws.size(); ++i) {
        frame.draws[i].after_resolve = 1;
    }
}

std::uint64_t frame_vertex_estimate(gpu::Frame const& frame) noexcept
{
    std::uint64_t estimate = frame.vertices.size();
    for (gpu::DrawBatch const& b : frame.draws) {
        // Indexed 2-D draws are skipped because their vertices are already in the starting sum.
        if (b.mesh || b.dynamic != 0) {
            estimate += static_cast<std::uint64_t>(b.count) * b.instance_count;
        }
    }
    return estimate;
}

} // namespace varn
