/*
 * Cuts the 2-D triangles of one frame into strips one pixel row high and lays them into a quad of
 * another frame. warp_frame_into_quad clips each triangle to the rectangle's sides, then to each
 * row it covers; emit moves a strip's vertices by trapezoid_point and appends them as a triangle
 * fan. The strips are needed because the mapping is not affine: moving just the corners of a tall
 * triangle would misplace what lies between them, while a strip keeps that error within a row.
 */
#include "frontend/view/roll_warp.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace varn::frontend {
namespace {

using Polygon = std::vector<gpu::Vertex>;

std::uint32_t lerp_colour(std::uint32_t a, std::uint32_t b, float t)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        float const from = static_cast<float>((a >> shift) & 0xffu);
        float const to = static_cast<float>((b >> shift) & 0xffu);
        // Each byte is blended alone, so nothing carries into its neighbour; 0 to 255 at t = 0.5
        // gives 127.5, rounded to 128.
        long const byte = std::clamp(std::lround(std::lerp(from, to, t)), 0L, 255L);
        out |= static_cast<std::uint32_t>(byte) << shift;
    }
    return out;
}

// The clip of `in` to one side of an axis-aligned boundary: keeps coordinate + 0.5 >= bound when
// `keep_above`, else <= bound. Edges run from the previous vertex to the current one, starting
// with the last vertex as previous.
void clip(Polygon const& in, Polygon& out, bool along_x, float bound, bool keep_above)
{
    // in and out must be different polygons, as this would empty the input.
    out.clear();
    if (in.empty()) {
        return;
    }
    // Vertices are stored half a pixel below the coordinates of the bounds; emit adds and removes
    // the same half.
    auto const coordinate = [along_x](gpu::Vertex const& v) { return (along_x ? v.x : v.y) + 0.5f; };
    auto const inside = [&](float c) { return keep_above ? c >= bound : c <= bound; };
    gpu::Vertex const* previous = &in.back();
    float previous_c = coordinate(*previous);
    bool previous_in = inside(previous_c);
    for (gpu::Vertex const& current : in) {
        float const current_c = coordinate(current);
        bool const current_in = inside(current_c);
        if (current_in != previous_in) {
            // The two ends lie on different sides, so their coordinates differ and the divisor is
            // not zero: from 2 to 6 with bound 3, t is 0.25.
            out.push_back(lerp_vertex(*previous, current, (bound - previous_c) / (current_c - previous_c)));
        }
        if (current_in) {
            out.push_back(current);
        }
        previous = &current;
        previous_c = current_c;
        previous_in = current_in;
    }
}

gpu::Vertex const& source_vertex(gpu::Frame const& source, gpu::DrawBatch const& batch, std::size_t position)
{
    std::uint16_t const index = source.indices.at(position);
    std::int64_t const at = static_cast<std::int64_t>(batch.base_vertex) + index;
    if (at < 0 || at >= static_cast<std::int64_t>(source.vertices.size())) {
        throw std::out_of_range("Warped frame vertex is outside the source frame");
    }
    return source.vertices[static_cast<std::size_t>(at)];
}

void emit(gpu::Frame& out, Polygon const& polygon, gpu::TextureBinding const& binding, RollQuad const& quad,
          WarpRect const& normal)
{
    std::size_t const n = polygon.size();
    std::uint64_t const v0 = out.vertices.size();
    std::uint64_t const i0 = out.indices.size();
    // The caller passes at least three vertices; below two, 3 * n - 6 would wrap. The limits are
    // those of 16-bit indices, a signed 32-bit base_vertex and a 32-bit index position.
    if (n > 65536 || v0 + n > 2147483647u || i0 + 3 * n - 6 > 4294967295u) {
        throw std::runtime_error("Frame batch exceeds GPU address capacity");
    }
    std::int64_t last_base = out.draws.empty() ? 0 : out.draws.back().base_vertex;
    if (last_base < 0 || last_base > static_cast<std::int64_t>(v0)) {
        throw std::runtime_error("Frame batch has an invalid vertex offset");
    }
    // The last base is kept while the new vertices stay within 65536 of it, so 16-bit indices
    // reach them. With last_base 0 and v0 65530, four vertices keep base 0; seven would reach
    // 65537 and start a new base at 65530.
    std::int64_t const base =
        static_cast<std::int64_t>(v0 + n) - last_base <= 65536 ? last_base : static_cast<std::int64_t>(v0);
    auto const rel = static_cast<std::uint32_t>(static_cast<std::int64_t>(v0) - base);
    auto const count = static_cast<std::uint32_t>(3 * n - 6);
    // Merging counts on the last batch's indices ending where the new ones begin.
    if (!out.draws.empty() && out.draws.back().binding == binding && out.draws.back().base_vertex == base) {
        out.draws.back().count += count;
    } else {
        gpu::DrawBatch batch;
        batch.binding = binding;
        batch.first = static_cast<std::uint32_t>(i0);
        batch.count = count;
        batch.base_vertex = static_cast<std::int32_t>(base);
        out.draws.push_back(std::move(batch));
    }
    for (gpu::Vertex vertex : polygon) {
        float const u = (vertex.x + 0.5f - normal.x) / normal.width;
        float const v = (vertex.y + 0.5f - normal.y) / normal.height;
        auto const point = trapezoid_point(quad, u, v);
        vertex.x = point.x - 0.5f;
        vertex.y = point.y - 0.5f;
        out.vertices.push_back(vertex);
    }
    // A fan suits the polygon because it is convex: five vertices give (0, 1, 2), (0, 2, 3) and
    // (0, 3, 4).
    for (std::uint32_t i = 2; i < n; ++i) {
        out.indices.push_back(static_cast<std::uint16_t>(rel));
        out.indices.push_back(static_cast<std::uint16_t>(rel + i - 1));
        out.indices.push_back(static_cast<std::uint16_t>(rel + i));
    }
}

} // namespace

gpu::Vertex lerp_vertex(gpu::Vertex const& a, gpu::Vertex const& b, float t)
{
    gpu::Vertex v;
    v.x = std::lerp(a.x, b.x, t);
    v.y = std::lerp(a.y, b.y, t);
    v.z = std::lerp(a.z, b.z, t);
    v.w = std::lerp(a.w, b.w, t);
    v.colour = lerp_colour(a.colour, b.colour, t);
    v.secondary_colour = lerp_colour(a.secondary_colour, b.secondary_colour, t);
    v.u = std::lerp(a.u, b.u, t);
    v.v = std::lerp(a.v, b.v, t);
    return v;
}

void warp_frame_into_quad(gpu::Frame& out, gpu::Frame const& source, WarpRect const& rect,
                          RollQuad const& quad, std::optional<WarpRect> const& normalising)
{
    // rect decides what is kept and normal what u and v mean, so a part of a panel can be warped
    // by the whole panel's quad.
    WarpRect const normal = normalising.value_or(rect);
    float const top = rect.y;
    float const bottom = rect.y + rect.height;
    Polygon triangle;
    Polygon clipped;
    Polygon row;
    // Three corners plus at most one more for each of the four clips makes 7.
    triangle.reserve(7);
    clipped.reserve(7);
    row.reserve(7);
    for (gpu::DrawBatch const& batch : source.draws) {
        if (batch.mesh || batch.dynamic != 0) {
            continue; // world draws hold no 2-D triangles
        }
        for (std::uint64_t k = 0; 3 * k + 2 < batch.count; ++k) {
            std::size_t const first = static_cast<std::size_t>(batch.first + 3 * k);
            triangle.clear();
            for (std::size_t corner = 0; corner < 3; ++corner) {
                triangle.push_back(source_vertex(source, batch, first + corner));
            }
            clip(triangle, clipped, true, rect.x, true);
            clip(clipped, triangle, true, rect.x + rect.width, false);
            if (triangle.empty()) {
                continue;
            }
            float lowest = bottom;
            float highest = top;
            for (gpu::Vertex const& v : triangle) {
                lowest = std::min(lowest, v.y + 0.5f);
                highest = std::max(highest, v.y + 0.5f);
            }
            // A triangle from 10.2 to 12.5 covers rows 10, 11 and 12; one wholly above or below
            // the rectangle gives no rows.
            auto const first_row = static_cast<std::int64_t>(std::floor(std::max(top, lowest)));
            auto const end_row = static_cast<std::int64_t>(std::ceil(std::min(bottom, highest)));
            for (std::int64_t r = first_row; r < end_row; ++r) {
                clip(triangle, clipped, false, static_cast<float>(r), true);
                clip(clipped, row, false, static_cast<float>(r + 1), false);
                // A triangle that merely touches a row leaves one or two points, which have no
                // area.
                if (row.size() >= 3) {
                    emit(out, row, batch.binding, quad, normal);
                }
            }
        }
    }
}

} // namespace varn::frontend
