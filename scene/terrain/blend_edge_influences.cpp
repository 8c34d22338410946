/*
 * Finds edges where a blend triangle's gravel overlay disagrees with the plain grass or gravel
 * triangle beyond, and makes an influence and, where one can be built, a decal for them. Terrain
 * faces are first flattened into records, whose indices are shared by the position list, both
 * corner grids and the marks of the flood fill. An edge has to pass the neighbour search and then
 * the seam test. Its influence spreads from its own triangle over connected blend triangles for as
 * long as it still paints something.
 */
#include "scene/terrain/blend_edge_influences.hpp"

#include "scene/terrain/edge_neighbours.hpp"
#include "scene/terrain/influence_painting.hpp"
#include "scene/terrain/planar_mapping.hpp"
#include "scene/terrain/terrain_point.hpp"
#include "scene/terrain/verge_tables.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string_view>

namespace varn::scene {
namespace {

using Point = std::array<float, 3>;

// One terrain face with its corners copied out. The three material flags stay 0 for a face that
// fails the texture, mapping or flag checks, and `split` is filled only for a blend face that
// could be split.
struct BlendEdgeTriangle {
    std::array<TerrainVertex, 3> corners;
    std::uint64_t chunk = 0;
    std::uint64_t triangle = 0;
    std::uint8_t blend = 0, grass = 0, gravel = 0;
    std::optional<VergeBlendSplit> split;
};

Point cross(Point const& a, Point const& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Point face_cross(std::array<TerrainVertex, 3> const& c)
{
    return cross({c[1].x - c[0].x, c[1].y - c[0].y, c[1].z - c[0].z},
                 {c[2].x - c[0].x, c[2].y - c[0].y, c[2].z - c[0].z});
}

bool less(Point const& a, Point const& b)
{
    return a < b;
}

// The overlay's alpha (0..1) at the point of weights (w1, w2); 0 outside every overlay triangle.
float overlay_alpha(std::vector<VergeTriangle> const& overlay, float w1, float w2)
{
    // Solves for the point's barycentric weights in the (w1, w2) plane with cross products; the
    // first triangle that holds the point decides. The small negative tolerance keeps a point on a
    // shared edge from falling between two triangles, and the clamp below removes the slight
    // overshoot this allows.
    for (VergeTriangle const& t : overlay) {
        auto const& v = t.vertices;
        float const q0x = v[0].weights[1], q0y = v[0].weights[2];
        float const e1x = v[1].weights[1] - q0x, e1y = v[1].weights[2] - q0y;
        float const e2x = v[2].weights[1] - q0x, e2y = v[2].weights[2] - q0y;
        float const d = e1x * e2y - e1y * e2x;
        // A sliver with almost no area would make the divisions by d meaningless.
        if (std::abs(d) < 1e-12f) {
            continue;
        }
        float const sx = w1 - q0x, sy = w2 - q0y;
        float const l2 = (e1x * sy - e1y * sx) / d;
        float const l1 = (sx * e2y - sy * e2x) / d;
        float const l0 = 1.0f - l1 - l2;
        if (std::min({l0, l1, l2}) >= -1e-5f) {
            float const alpha = (l1 * v[1].alpha + l0 * v[0].alpha + l2 * v[2].alpha) / 255.0f;
            return std::clamp(alpha, 0.0f, 1.0f);
        }
    }
    return 0.0f;
}

// Samples 33 points from corner `e` to the next, 1/32 apart, and compares the overlay's alpha with
// the neighbour's constant value, 1 for gravel and 0 for grass. One alpha step of 1/255 is about
// 0.0039, so the limit of 0.001 already catches it. `record.split` must be set, which the caller
// checks first.
bool has_seam(BlendEdgeTriangle const& record, int e, float gravel)
{
    for (int k = 0; k <= 32; ++k) {
        float const f = static_cast<float>(k) * 0.03125f;
        std::array<float, 3> w{};
        w[e] = 1.0f - f;
        w[(e + 1) % 3] = f;
        if (std::abs(overlay_alpha(record.split->overlay, w[1], w[2]) - gravel) > 0.001f) {
            return true;
        }
    }
    return false;
}

// Whether a record for which `excluded` is false has a corner within `tolerance` of `p`.
template <class Excluded>
bool touched_by_other(CornerGrid const& grid, std::vector<BlendEdgeTriangle> const& records, Point const& p,
                      float tolerance, Excluded&& excluded)
{
    bool found = false;
    visit_cells_near(grid, p, [&](std::vector<std::size_t> const& list) {
        for (std::size_t r : list) {
            if (found || excluded(records[r])) {
                continue;
            }
            for (TerrainVertex const& c : records[r].corners) {
                found = found || verge_distance(vertex_position(c), p) <= tolerance;
            }
        }
    });
    return found;
}

} // namespace

EdgeInfluences build_blend_edge_influences(Terrain const& terrain, unsigned track,
                                           std::vector<VergeDecal>& decals)
{
    EdgeInfluences result;
    std::optional<VergeTextures> const row = find_verge_textures(track);
    if (!row || row->influence_width == 0.0f) {
        return result;
    }
    result.resize(terrain.chunks.size());
    std::vector<BlendEdgeTriangle> records;
    for (std::size_t n = 0; n < terrain.chunks.size(); ++n) {
        TerrainChunk const& chunk = terrain.chunks[n];
        result[n].resize(chunk.faces.size());
        for (std::size_t f = 0; f < chunk.faces.size(); ++f) {
            ModelContainer::Face const& face = chunk.faces[f];
            BlendEdgeTriangle record;
            for (int k = 0; k < 3; ++k) {
                record.corners[k] = chunk.vertices.at(face.vertex[k]);
            }
            record.chunk = n;
            record.triangle = f;
            if (face.texture >= 0) {
                ModelContainer::Texture const& texture =
                    terrain.textures.at(static_cast<std::size_t>(face.texture));
                if (texture.webp &&
                    accepts_planar_mapping(nullptr, vertex_position(record.corners[0]),
                                           vertex_position(record.corners[1]),
                                           vertex_position(record.corners[2])) &&
                    (chunk.face_flags.at(f) & face_flag_fixed_grey) == 0) {
                    std::string_view const name = texture.name;
                    record.blend = name == row->blend;
                    record.grass = name == row->grass;
                    record.gravel = name == row->gravel;
                }
            }
            if (record.blend) {
                // Split without influences, so that the seam test compares the plain profile with
                // the neighbour.
                record.split = split_blend_triangle(track, record.corners, {}, row->band_half_width);
            }
            // Faces of other materials are recorded too: they count in the neighbour search and
            // can make an influence fade at its ends.
            records.push_back(std::move(record));
        }
    }
    // The grids keep a pointer to `positions`, so it must stay alive and unchanged while they are
    // in use. The coarse grid finds seams between edges that do not quite meet; the fine one holds
    // the spread of an influence to closely joined triangles.
    std::vector<TrianglePositions> const positions = record_positions(records);
    CornerGrid const grid_a = make_corner_grid(positions, 0.01);
    CornerGrid const grid_b = make_corner_grid(positions, 0.002);

    for (std::size_t i = 0; i < records.size(); ++i) {
        BlendEdgeTriangle const& record = records[i];
        if (!record.blend || !record.split) {
            continue;
        }
        for (int e = 0; e < 3; ++e) {
            std::set<std::size_t> const pair = find_edge_neighbours(grid_a, i, e, EdgeRule::blend);
            if (pair.size() != 2) {
                continue;
            }
            // The set is ordered by index, not by role, so the neighbour is whichever entry is not
            // this triangle.
            std::size_t const n = *pair.begin() != i ? *pair.begin() : *pair.rbegin();
            BlendEdgeTriangle const& neighbour = records[n];
            if (!neighbour.grass && !neighbour.gravel) {
                continue;
            }
            std::uint8_t const g = neighbour.gravel;
            if (!has_seam(record, e, static_cast<float>(g))) {
                continue;
            }
            // The neighbour's material is read through the checked tables as well.
            std::int16_t const material =
                terrain.chunks.at(neighbour.chunk).faces.at(neighbour.triangle).texture;
            // An edge pair may yield no decal; the influence below is made either way.
            if (std::optional<VergeDecal> decal = build_edge_decal(
                    record.corners, e, neighbour.corners, neighbour.chunk, neighbour.triangle, material)) {
                decals.push_back(std::move(*decal));
            }

            VergeEdgeInfluence influence;
            Point const p0 = vertex_position(record.corners[e]);
            Point const p1 = vertex_position(record.corners[(e + 1) % 3]);
            // Ordering the ends by x, then y, then z gives the edge one direction whatever the
            // winding of the triangle.
            bool const swap = less(p1, p0);
            influence.start = swap ? p1 : p0;
            influence.end = swap ? p0 : p1;
            // The cross product's length is twice the area, so dividing it by the edge length
            // gives the triangle's height over this edge. A length of 8 over an edge of 4 gives
            // height 2 and q = 0.9. The smaller of q and the row's width is used; if q is not a
            // number, the comparison fails and the row's width is taken.
            float const q = 0.45f * scaled_length(face_cross(record.corners)) /
                            verge_distance(influence.end, influence.start);
            influence.width = q < row->influence_width ? q : row->influence_width;
            Point const up = face_cross(neighbour.corners);
            float const up_length = scaled_length(up);
            influence.up = {up[0] / up_length, up[1] / up_length, up[2] / up_length};
            influence.gravel_side = g;
            // An end fades when a triangle that is neither blend nor of the neighbour's material
            // has a corner there.
            auto const excluded = [g](BlendEdgeTriangle const& r) {
                return r.blend || (g ? r.gravel : r.grass);
            };
            influence.fade_at_start =
                touched_by_other(grid_a, records, influence.start, 0.01f, excluded) ? 1 : 0;
            influence.fade_at_end = touched_by_other(grid_a, records, influence.end, 0.01f, excluded) ? 1 : 0;

            // Breadth-first spread with fresh marks for each influence. Marking on queueing, not
            // on visiting, keeps a triangle from receiving the same influence twice.
            std::vector<bool> marked(records.size(), false);
            std::deque<std::size_t> queue = {i};
            marked[i] = true;
            VergeInfluence const& shape = influence;
            while (!queue.empty()) {
                std::size_t const w = queue.front();
                queue.pop_front();
                // A triangle that the influence misses or leaves unpainted neither stores it nor
                // queues its own neighbours, so the spread ends there.
                if (influence_misses(records[w].corners, shape) ||
                    paint_edge_influences(records[w].corners, std::span<VergeInfluence const>(&shape, 1))
                        .empty()) {
                    continue;
                }
                result.at(records[w].chunk).at(records[w].triangle).push_back(influence);
                for (int l = 0; l < 3; ++l) {
                    for (std::size_t r : find_edge_neighbours(grid_b, w, l, EdgeRule::blend)) {
                        if (!marked[r] && records[r].blend) {
                            marked[r] = true;
                            queue.push_back(r);
                        }
                    }
                }
            }
        }
    }
    return result;
}

} // namespace varn::scene
