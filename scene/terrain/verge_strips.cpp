/*
 * Lays soft strips over the grass wherever a grass triangle meets gravel. All terrain triangles
 * are first recorded and classed, then each shared edge becomes one influence owned by a grass
 * triangle, and each influence spreads from its owner across neighbouring grass. The triangles
 * reached are painted, and the normals along the edges are evened out last. Records, candidates
 * and positions share one index, which the corner grid and the vertex map also use, so their order
 * must stay the same throughout.
 */
#include "scene/terrain/verge_strips.hpp"

#include "scene/terrain/edge_neighbours.hpp"
#include "scene/terrain/influence_painting.hpp"
#include "scene/terrain/planar_mapping.hpp"
#include "scene/terrain/terrain_point.hpp"
#include "scene/terrain/verge_tables.hpp"

#include <cmath>
#include <deque>
#include <string_view>

namespace varn::scene {
namespace {

using Point = std::array<float, 3>;

// Three corners with their texture class. Both flags stay 0 for a triangle with the blend texture,
// even though it is a candidate, and for one that is no candidate.
struct StripTriangle {
    std::array<TerrainVertex, 3> corners;
    std::uint8_t grass = 0, gravel = 0;
};

using EdgeKey = std::array<float, 6>;

// Every terrain triangle in chunk order, with which of them are strip candidates (grass, gravel or
// the blend texture, planar-mapped and not excluded by the face flags) and where their corners lie.
struct StripTriangles {
    // candidates[i] and records[i] describe the same triangle; the first leads back to its chunk
    // and face.
    std::vector<VergeCandidate> candidates;
    std::vector<StripTriangle> records;
    VertexMap vertices;
};

StripTriangles classify_strip_triangles(Terrain const& terrain, VergeStripTextures const& row,
                                        std::optional<VergeTextures> const& blend_row)
{
    StripTriangles out;
    for (std::size_t n = 0; n < terrain.chunks.size(); ++n) {
        TerrainChunk const& chunk = terrain.chunks[n];
        for (std::size_t f = 0; f < chunk.faces.size(); ++f) {
            ModelContainer::Face const& face = chunk.faces[f];
            StripTriangle record;
            for (int k = 0; k < 3; ++k) {
                record.corners[k] = chunk.vertices.at(face.vertex[k]);
            }
            VergeCandidate candidate{n, f, 0, 0};
            // Triangles without a texture are still recorded as non-candidates. They are needed
            // later, since a strip fades out where it touches one.
            if (face.texture >= 0) {
                ModelContainer::Texture const& texture =
                    terrain.textures.at(static_cast<std::size_t>(face.texture));
                if (texture.webp &&
                    accepts_planar_mapping(nullptr, vertex_position(record.corners[0]),
                                           vertex_position(record.corners[1]),
                                           vertex_position(record.corners[2])) &&
                    (chunk.face_flags.at(f) & face_flag_fixed_grey) == 0) {
                    std::string_view const name = texture.name;
                    if (name == row.grass) {
                        record.grass = candidate.candidate = 1;
                    } else if (name == row.gravel) {
                        record.gravel = candidate.candidate = 1;
                    } else if (blend_row && name == blend_row->blend) {
                        // Blend-textured triangles neither own edges nor receive strips, but as
                        // candidates they do not make a strip end fade.
                        candidate.candidate = 1;
                    }
                }
            }
            std::size_t const index = out.records.size();
            out.candidates.push_back(candidate);
            for (int k = 0; k < 3; ++k) {
                // Keyed by position over the whole terrain, so triangles from different chunks
                // meet at a common corner.
                out.vertices[vertex_position(record.corners[k])].push_back(index);
            }
            out.records.push_back(record);
        }
    }
    return out;
}

// Each edge between a grass triangle and a gravel neighbour, its ends in order, with the grass
// triangle that owns it (the first to reach it).
std::map<EdgeKey, std::size_t> grass_gravel_edges(std::vector<StripTriangle> const& records,
                                                  std::vector<TrianglePositions> const& positions,
                                                  CornerGrid const& grid)
{
    // An ordered map makes the order of the edges, and so of the influences, depend on their
    // coordinates and not on which triangle found them.
    std::map<EdgeKey, std::size_t> edges;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!records[i].grass) {
            continue;
        }
        for (int e = 0; e < 3; ++e) {
            for (std::size_t s : find_edge_neighbours(grid, i, e, EdgeRule::strip)) {
                if (records[s].gravel) {
                    Point const& a = positions[i][e];
                    Point const& b = positions[i][(e + 1) % 3];
                    // Neighbours run along a shared edge in opposite directions, so the smaller
                    // end is put first to give one key. The edge from (2, 0, 1) to (1, 0, 5) is
                    // stored as 1, 0, 5, 2, 0, 1.
                    Point const& lo = b < a ? b : a;
                    Point const& hi = b < a ? a : b;
                    // emplace leaves an existing entry alone, which is how the first grass
                    // triangle to reach an edge stays its owner.
                    edges.emplace(EdgeKey{lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]}, i);
                    break;
                }
            }
        }
    }
    return edges;
}

// Whether a triangle that is not a candidate has a corner within 0.002 of `p`.
bool strip_end_fades(CornerGrid const& grid, std::vector<TrianglePositions> const& positions,
                     std::vector<VergeCandidate> const& candidates, Point const& p)
{
    bool found = false;
    visit_cells_near(grid, p, [&](std::vector<std::size_t> const& list) {
        for (std::size_t r : list) {
            // The visit goes on to further cells after a hit, so `found` is tested here to skip
            // the remaining work.
            if (found || candidates[r].candidate) {
                continue;
            }
            for (Point const& c : positions[r]) {
                found = found || verge_distance(c, p) <= 0.002f;
            }
        }
    });
    return found;
}

// The strip of one edge over its grass triangle `c`: as wide as the row's strip width at most,
// fading at an end that touches a triangle outside the candidates.
VergeInfluence edge_strip(EdgeKey const& key, TrianglePositions const& c, float strip_width,
                          CornerGrid const& grid, std::vector<TrianglePositions> const& positions,
                          std::vector<VergeCandidate> const& candidates)
{
    Point const p = {key[0], key[1], key[2]};
    Point const q = {key[3], key[4], key[5]};
    Point const u = {c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
    Point const v = {c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
    // The cross product of two sides: its direction is the triangle's normal and its length twice
    // the triangle's area.
    Point const n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    float const n_length = verge_distance(n, {0, 0, 0});
    VergeInfluence influence;
    influence.start = p;
    influence.end = q;
    influence.up = {n[0] / n_length, n[1] / n_length, n[2] / n_length};
    // Twice the area divided by the edge length is the triangle's height over that edge, and the
    // strip may take 45 percent of it. With n_length 12 and an edge of 4 the height is 3 and the
    // limit 1.35, so a strip width of 1 is used as it is, while 2 is cut to 1.35.
    float const height = 0.45f * n_length / verge_distance(q, p);
    influence.width = height < strip_width ? height : strip_width;
    influence.fade_at_start = strip_end_fades(grid, positions, candidates, p) ? 1 : 0;
    influence.fade_at_end = strip_end_fades(grid, positions, candidates, q) ? 1 : 0;
    return influence;
}

// The influences on each triangle, and the painting of a triangle that has exactly one.
struct SpreadStrips {
    std::vector<std::vector<VergeInfluence>> lists;
    // Valid only while the list of the same triangle has exactly one entry. With more, it still
    // holds the painting of the first influence alone.
    std::vector<std::vector<VergeTriangle>> single;
};

// Each influence spreads from its owner over the grass triangles it paints, neighbour by neighbour.
SpreadStrips spread_strips(std::vector<StripTriangle> const& records,
                           std::vector<VergeInfluence> const& influences,
                           std::vector<std::size_t> const& owners, CornerGrid const& grid)
{
    SpreadStrips out{std::vector<std::vector<VergeInfluence>>(records.size()),
                     std::vector<std::vector<VergeTriangle>>(records.size())};
    // One set of marks serves all influences. Only the visited triangles are reset after each,
    // which avoids clearing the whole terrain every time.
    std::vector<bool> marked(records.size(), false);
    for (std::size_t k = 0; k < influences.size(); ++k) {
        VergeInfluence const& influence = influences[k];
        std::deque<std::size_t> queue = {owners[k]};
        std::vector<std::size_t> visited = {owners[k]};
        marked[owners[k]] = true;
        while (!queue.empty()) {
            std::size_t const w = queue.front();
            queue.pop_front();
            // A triangle the influence misses, or on which it paints nothing, is neither listed
            // nor spread from, and this is what ends the search.
            if (influence_misses(records[w].corners, influence)) {
                continue;
            }
            std::vector<VergeTriangle> painted =
                paint_edge_influences(records[w].corners, std::span<VergeInfluence const>(&influence, 1));
            if (painted.empty()) {
                continue;
            }
            out.lists[w].push_back(influence);
            if (out.lists[w].size() == 1) {
                out.single[w] = std::move(painted); // what the final painting of a list of one gives
            }
            for (int l = 0; l < 3; ++l) {
                for (std::size_t r : find_edge_neighbours(grid, w, l, EdgeRule::strip)) {
                    // Marking when a triangle is queued, not when it is taken out, keeps it from
                    // being queued twice, so an influence enters a triangle's list at most once.
                    // The grass test keeps strips off gravel and blend triangles.
                    if (!marked[r] && records[r].grass) {
                        marked[r] = true;
                        visited.push_back(r);
                        queue.push_back(r);
                    }
                }
            }
        }
        for (std::size_t r : visited) {
            marked[r] = false; // each influence spreads with every mark clear
        }
    }
    return out;
}

} // namespace

VergeStrips build_verge_strips(Terrain const& terrain, unsigned track)
{
    VergeStrips result;
    std::optional<VergeStripTextures> const row = find_verge_strip_textures(track);
    if (!row) {
        return result;
    }
    StripTriangles triangles = classify_strip_triangles(terrain, *row, find_verge_textures(track));
    std::vector<StripTriangle> const& records = triangles.records;
    std::vector<VergeCandidate> const& candidates = triangles.candidates;
    std::vector<TrianglePositions> const positions = record_positions(records);
    // The cell size matches the 0.002 within which strip_end_fades looks for corners.
    CornerGrid const grid = make_corner_grid(positions, 0.002);

    // A set, because consecutive edges along a verge share their end points.
    std::set<VergeKey> boundary;
    std::vector<std::size_t> owners;
    for (auto const& [key, g] : grass_gravel_edges(records, positions, grid)) {
        boundary.insert(Point{key[0], key[1], key[2]});
        boundary.insert(Point{key[3], key[4], key[5]});
        result.influences.push_back(
            edge_strip(key, positions[g], row->strip_width, grid, positions, candidates));
        // Pushed in step with the influences: owners[k] is where influences[k] starts to spread.
        owners.push_back(g);
    }
    // Leaving before the tables are sized keeps them empty, which tells callers there are no
    // strips.
    if (result.influences.empty()) {
        return result;
    }

    result.triangles.resize(terrain.chunks.size());
    result.normal_overrides.resize(terrain.chunks.size());
    for (std::size_t n = 0; n < terrain.chunks.size(); ++n) {
        result.triangles[n].resize(terrain.chunks[n].faces.size());
        // One slot per vertex in each chunk, the layout by which the overrides are later merged
        // with those of the blend pass.
        result.normal_overrides[n].resize(terrain.chunks[n].vertices.size());
    }
    SpreadStrips spread = spread_strips(records, result.influences, owners, grid);
    for (std::size_t r = 0; r < records.size(); ++r) {
        // A single influence was already painted while spreading, so that result is moved out.
        // With several, the triangle is painted afresh from the whole list, since their alphas
        // have to be combined.
        if (spread.lists[r].size() == 1) {
            result.triangles[candidates[r].chunk][candidates[r].triangle] = std::move(spread.single[r]);
        } else if (!spread.lists[r].empty()) {
            result.triangles[candidates[r].chunk][candidates[r].triangle] =
                paint_edge_influences(records[r].corners, spread.lists[r]);
        }
    }
    // Gets the end points of the strip edges as the boundary, and the vertex map to find the
    // triangles around each; the map's indices refer to `candidates`.
    smooth_boundary_normals(terrain, candidates, triangles.vertices, boundary, result.normal_overrides);
    return result;
}

} // namespace varn::scene
