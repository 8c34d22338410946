/*
 * Closes narrow cracks between matching terrain triangles with decals. The terrain is first
 * flattened into a list of records, and one index into that list names the same triangle in the
 * records, the positions and the corner grid, so the three must stay in step. For each edge of an
 * eligible triangle the grid yields its sole neighbour; if the texture names fit, a decal is built
 * across the gap, cut back by the other triangles, split into fans and appended to the blend. The
 * triangle index of the blend is rebuilt last, once all decals are in place.
 */
#include "scene/terrain/lavaland_decals.hpp"

#include "scene/terrain/edge_neighbours.hpp"
#include "scene/terrain/influence_painting.hpp"
#include "scene/terrain/terrain_point.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace varn::scene {
namespace {

using Point = std::array<float, 3>;
using TrimPolygon = std::vector<TrimPoint>;

// One terrain face with what the decal search needs: its chunk and face indices, its corners, and
// a trim flag of 1 when the face may take part in a decal pair.
struct TrimTriangle {
    std::uint64_t chunk = 0;
    std::uint64_t triangle = 0;
    // Borrows the texture's name from the terrain, which must outlive the record; stays empty for
    // a face without a texture.
    std::string_view name;
    std::uint8_t trim = 0;
    std::array<TerrainVertex, 3> corners;
};

// The order of the arguments matters: TRACK05 receives a decal against WALL04, but WALL04 receives
// none against TRACK05. Names must match exactly.
bool allowed_pair(std::string_view receiving, std::string_view neighbour)
{
    return (receiving == "TRACK05" && (neighbour == "WALL04A" || neighbour == "WALL04")) ||
           (receiving == "WALL04A" && neighbour == "WALL04A") ||
           (receiving == "LAVA03" && neighbour == "LAVA03");
}

// Compares the edges in both directions, since neighbours may run along a common edge either way.
// The tolerance must not exceed the grid's cell size, or the search around one corner would miss
// edges that match here.
bool corresponds(Point const& a, Point const& b, Point const& p, Point const& q)
{
    return (verge_distance(a, p) <= 0.01f && verge_distance(b, q) <= 0.01f) ||
           (verge_distance(a, q) <= 0.01f && verge_distance(b, p) <= 0.01f);
}

// Shoelace sum in x and z, signed by the winding: the points (0,0), (1,0), (1,1), (0,1) sum to 2
// and give 1, the reverse order gives -1. An empty polygon gives 0.
double horizontal_area(TrimPolygon const& polygon)
{
    double sum = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        TrimPoint const& a = polygon[i];
        TrimPoint const& b = polygon[(i + 1) % polygon.size()];
        sum += a.x * b.z - a.z * b.x;
    }
    return sum / 2;
}

// Clipping can leave repeated points or a bare line, which this filters out. Either sign passes
// because both windings occur.
bool usable_piece(TrimPolygon const& polygon)
{
    return polygon.size() >= 3 && horizontal_area(polygon) != 0.0;
}

// The decal polygons with the parts that triangle t covers at the same height removed.
std::vector<TrimPolygon> trim_by(std::vector<TrimPolygon> const& polygons,
                                 std::array<TerrainVertex, 3> const& t)
{
    std::array<Point, 3> const c = {vertex_position(t[0]), vertex_position(t[1]), vertex_position(t[2])};
    double const e = (double{c[1][0]} - c[0][0]) * (double{c[2][2]} - c[0][2]) -
                     (double{c[1][2]} - c[0][2]) * (double{c[2][0]} - c[0][0]);
    // e is twice the signed horizontal area of t, in the same form as the clipper's test. Flipping
    // the sign for the other winding makes the interior of t the kept side of all three edges.
    double const side = e < 0 ? -1.0 : 1.0;
    double const t_lo_x = std::min({c[0][0], c[1][0], c[2][0]}),
                 t_hi_x = std::max({c[0][0], c[1][0], c[2][0]});
    double const t_lo_z = std::min({c[0][2], c[1][2], c[2][2]}),
                 t_hi_z = std::max({c[0][2], c[1][2], c[2][2]});
    // The plane of t, for the height at a point's x and z.
    double const ux = double{c[1][0]} - c[0][0], uy = double{c[1][1]} - c[0][1],
                 uz = double{c[1][2]} - c[0][2];
    double const vx = double{c[2][0]} - c[0][0], vy = double{c[2][1]} - c[0][1],
                 vz = double{c[2][2]} - c[0][2];
    // The normal of t. Its y part is -e, so the division by ny below relies on trims_decals having
    // turned away triangles without horizontal area.
    double const nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    std::vector<TrimPolygon> next;
    for (TrimPolygon const& p : polygons) {
        // Reading the first point needs a non-empty polygon; that holds because the input starts
        // as triangles and only usable pieces are passed on.
        double lo_x = p[0].x, hi_x = p[0].x, lo_z = p[0].z, hi_z = p[0].z;
        for (TrimPoint const& point : p) {
            lo_x = std::min(lo_x, point.x);
            hi_x = std::max(hi_x, point.x);
            lo_z = std::min(lo_z, point.z);
            hi_z = std::max(hi_z, point.z);
        }
        // Boxes that merely touch share no area, so the polygon passes through whole.
        if (hi_x <= t_lo_x || lo_x >= t_hi_x || hi_z <= t_lo_z || lo_z >= t_hi_z) {
            next.push_back(p);
            continue;
        }
        // Cutting by the three edges in turn leaves the overlap of p and t. It serves only for the
        // decision; the pieces to keep are cut from p again further down.
        TrimPolygon inside = p;
        for (int r = 0; r < 3; ++r) {
            inside = clip_polygon_by_edge(inside, c[r], c[(r + 1) % 3], side);
        }
        if (!usable_piece(inside)) {
            next.push_back(p);
            continue;
        }
        int higher = 0, lower = 0;
        for (TrimPoint const& point : inside) {
            // Height of t's plane straight above or below the point, from solving the plane
            // equation for y.
            double const height = c[0][1] - (nx * (point.x - c[0][0]) + nz * (point.z - c[0][2])) / ny;
            if (point.y > height + 0.01) {
                ++higher;
            } else if (point.y < height - 0.01) {
                ++lower;
            }
        }
        auto const count = static_cast<int>(inside.size());
        // The polygon is spared only if the whole overlap lies more than 0.01 to one side of t.
        // With points 0.02, 0.02 and 0.005 above it, higher is 2 of 3, so the polygon is cut.
        if (higher == count || lower == count) {
            next.push_back(p);
            continue;
        }
        // Peels off the part beyond each edge of t and carries on with the remainder, so the kept
        // pieces, three at most, do not overlap. What remains after the third edge is the covered
        // part, and it is dropped.
        TrimPolygon rest = p;
        for (int r = 0; r < 3; ++r) {
            TrimPolygon outside = clip_polygon_by_edge(rest, c[r], c[(r + 1) % 3], -side);
            if (usable_piece(outside)) {
                next.push_back(std::move(outside));
            }
            rest = clip_polygon_by_edge(rest, c[r], c[(r + 1) % 3], side);
        }
    }
    return next;
}

// The terrain's triangles with their names and trim flags; none when a corner is not finite.
std::optional<std::vector<TrimTriangle>> trim_triangles(Terrain const& terrain)
{
    std::vector<TrimTriangle> records;
    for (std::size_t n = 0; n < terrain.chunks.size(); ++n) {
        TerrainChunk const& chunk = terrain.chunks[n];
        for (std::size_t f = 0; f < chunk.faces.size(); ++f) {
            ModelContainer::Face const& face = chunk.faces[f];
            TrimTriangle record;
            record.chunk = n;
            record.triangle = f;
            for (int k = 0; k < 3; ++k) {
                record.corners[k] = chunk.vertices.at(face.vertex[k]);
            }
            if (face.texture >= 0) {
                ModelContainer::Texture const& texture =
                    terrain.textures.at(static_cast<std::size_t>(face.texture));
                record.name = texture.name;
                // All three conditions are needed. A face without a texture keeps 0 and so takes
                // no part in a pair.
                record.trim = texture.webp && face.color[3] == 0xFF &&
                                      (chunk.face_flags.at(f) & face_flag_fixed_grey) == 0
                                  ? 1
                                  : 0;
            }
            if (!std::all_of(record.corners.begin(), record.corners.end(), finite_vertex)) {
                return std::nullopt;
            }
            // Faces with trim 0 are stored too: they can still cover a decal or count as a further
            // neighbour on an edge.
            records.push_back(record);
        }
    }
    return records;
}

// The trimmed triangle of `records` across edge a-b of triangle i, when exactly one other
// triangle has that edge. Unlike the verge edge search, no normal test: walls meet the track at
// any angle.
std::optional<std::size_t> edge_neighbour(CornerGrid const& grid,
                                          std::vector<TrianglePositions> const& positions, std::size_t i,
                                          Point const& a, Point const& b)
{
    // A set, because one triangle can be reached through several cells. Looking around a alone
    // suffices, as a matching edge must have an end within the tolerance of it.
    std::set<std::size_t> matches;
    visit_cells_near(grid, a, [&](std::vector<std::size_t> const& list) {
        for (std::size_t j : list) {
            for (int m = 0; m < 3; ++m) {
                if (corresponds(a, b, positions[j][m], positions[j][(m + 1) % 3])) {
                    matches.insert(j);
                    break;
                }
            }
        }
    });
    // Triangle i matches its own edge, so a size of 2 means one other triangle. An open edge gives
    // 1, and an edge shared by three triangles gives 3; both are refused.
    if (matches.size() != 2) {
        return std::nullopt;
    }
    return *matches.begin() == i ? *matches.rbegin() : *matches.begin();
}

// Widens the points to double for the clipping and drops their alpha, which add_fans sets anew.
std::vector<TrimPolygon> decal_polygons(VergeDecal const& decal)
{
    std::vector<TrimPolygon> polygons;
    for (VergeTriangle const& t : decal.triangles) {
        TrimPolygon polygon;
        for (VergeVertex const& v : t.vertices) {
            polygon.push_back(
                {v.position[0], v.position[1], v.position[2], v.weights[0], v.weights[1], v.weights[2]});
        }
        polygons.push_back(std::move(polygon));
    }
    return polygons;
}

// A triangle with two corners at one x and z, or no horizontal area, trims nothing.
bool trims_decals(TrianglePositions const& c)
{
    // The clipper treats points on the line's ends as lying on it, so an edge whose ends coincide
    // in x and z would give no usable direction to cut by.
    bool const coincide = (c[0][0] == c[1][0] && c[0][2] == c[1][2]) ||
                          (c[1][0] == c[2][0] && c[1][2] == c[2][2]) ||
                          (c[0][0] == c[2][0] && c[0][2] == c[2][2]);
    double const e = (double{c[1][0]} - c[0][0]) * (double{c[2][2]} - c[0][2]) -
                     (double{c[1][2]} - c[0][2]) * (double{c[2][0]} - c[0][0]);
    return !coincide && e != 0.0;
}

// The decal polygons of the pair (i, n) with what every other triangle covers at their height removed.
std::vector<TrimPolygon> trim_by_others(std::vector<TrimPolygon> polygons,
                                        std::vector<TrimTriangle> const& records,
                                        std::vector<TrianglePositions> const& positions, std::size_t i,
                                        std::size_t n)
{
    // Each triangle cuts what the earlier ones left, and the loop ends early once nothing remains.
    // The pair itself is passed over because the decal joins their own edges and meets them at its
    // own height.
    for (std::size_t t = 0; t < records.size() && !polygons.empty(); ++t) {
        if (t != i && t != n && trims_decals(positions[t])) {
            polygons = trim_by(polygons, records[t].corners);
        }
    }
    return polygons;
}

// The polygons as fans of opaque triangles, those of no horizontal area left out.
void add_fans(std::vector<TrimPolygon> const& polygons, VergeDecal& out)
{
    for (TrimPolygon const& polygon : polygons) {
        // Five points give the triangles 0-1-2, 0-2-3 and 0-3-4. The fan relies on convex
        // polygons, which cutting a triangle by straight lines preserves. Writing m + 1 on the
        // left avoids wrapping below zero for an empty polygon.
        for (std::size_t m = 1; m + 1 < polygon.size(); ++m) {
            std::array<TrimPoint const*, 3> const corner = {&polygon[0], &polygon[m], &polygon[m + 1]};
            VergeTriangle triangle;
            for (int v = 0; v < 3; ++v) {
                VergeVertex& vertex = triangle.vertices[v];
                vertex.position = {static_cast<float>(corner[v]->x), static_cast<float>(corner[v]->y),
                                   static_cast<float>(corner[v]->z)};
                vertex.weights = {static_cast<float>(corner[v]->w0), static_cast<float>(corner[v]->w1),
                                  static_cast<float>(corner[v]->w2)};
                vertex.alpha = 255;
            }
            auto const& p0 = triangle.vertices[0].position;
            auto const& p1 = triangle.vertices[1].position;
            auto const& p2 = triangle.vertices[2].position;
            // Measured on the stored floats, since distinct doubles can fall together when
            // narrowed.
            double const cross = (double{p1[0]} - p0[0]) * (double{p2[2]} - p0[2]) -
                                 (double{p1[2]} - p0[2]) * (double{p2[0]} - p0[0]);
            if (cross != 0.0) {
                out.triangles.push_back(triangle);
            }
        }
    }
}

// The decals along edge a-b of triangle i where neighbour n's matching edges leave a gap; true
// when one was added.
bool add_edge_decals(Terrain const& terrain, std::vector<TrimTriangle> const& records,
                     std::vector<TrianglePositions> const& positions, std::size_t i, std::size_t n,
                     Point const& a, Point const& b, VergeBlend& blend)
{
    TrimTriangle const& record = records[i];
    TrimTriangle const& neighbour = records[n];
    bool added = false;
    for (int l = 0; l < 3; ++l) {
        Point const p = positions[n][l];
        Point const q = positions[n][(l + 1) % 3];
        if (!corresponds(a, b, p, q)) {
            continue;
        }
        // Takes the worse end of each pairing, then the better pairing. If a-q is 0.004, b-p is
        // 0.001 and the crossed ends are 5 apart, the gap is 0.004. Gaps above 0.002 and up to the
        // matching tolerance get a decal.
        float const gap = std::min(std::max(verge_distance(a, p), verge_distance(b, q)),
                                   std::max(verge_distance(a, q), verge_distance(b, p)));
        if (gap <= 0.002f) {
            continue;
        }
        // The caller passes only triangles with trim set, so the face has a texture and this index
        // is not negative.
        std::int16_t const material = terrain.chunks.at(record.chunk).faces.at(record.triangle).texture;
        // The receiving triangle goes in as the second one, so the decal carries its chunk, face
        // and material; the neighbour supplies only the opposite edge.
        std::optional<VergeDecal> decal =
            build_edge_decal(neighbour.corners, l, record.corners, record.chunk, record.triangle, material);
        if (!decal) {
            continue;
        }
        VergeDecal out{decal->chunk, decal->triangle, decal->material, {}};
        add_fans(trim_by_others(decal_polygons(*decal), records, positions, i, n), out);
        if (!out.triangles.empty()) {
            blend.decals.push_back(std::move(out));
            added = true;
        }
    }
    return added;
}

} // namespace

void build_lavaland_decals(Terrain const& terrain, VergeBlend& blend)
{
    std::optional<std::vector<TrimTriangle>> const found = trim_triangles(terrain);
    if (!found) {
        return; // the whole track goes without decals
    }
    std::vector<TrimTriangle> const& records = *found;
    // The grid keeps a pointer to this vector, so it must stay alive and unchanged while the grid
    // is in use.
    std::vector<TrianglePositions> const positions = record_positions(records);
    CornerGrid const grid = make_corner_grid(positions, 0.01);
    // Pairs already handled, smaller index first, so that 7 with 3 and 3 with 7 are the same
    // entry.
    std::set<std::pair<std::size_t, std::size_t>> processed;
    bool added = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!records[i].trim) {
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            Point const a = positions[i][k];
            Point const b = positions[i][(k + 1) % 3];
            std::optional<std::size_t> const n = edge_neighbour(grid, positions, i, a, b);
            // The insertion must come last. If wall 3 meets track 7, the pair is refused from the
            // wall's side; recording it there would block the allowed attempt when the loop
            // reaches 7.
            if (!n || !records[*n].trim || !allowed_pair(records[i].name, records[*n].name) ||
                !processed.insert({std::min(i, *n), std::max(i, *n)}).second) {
                continue;
            }
            // The call stands before the flag, as the short circuit would otherwise skip the work
            // after the first success.
            added = add_edge_decals(terrain, records, positions, i, *n, a, b, blend) || added;
        }
    }
    if (added) {
        index_decals_by_triangle(terrain, blend);
    }
}

} // namespace varn::scene
