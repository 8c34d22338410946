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

struct StripTriangle {
    std::array<TerrainVertex, 3> corners;
    std::uint8_t grass = 0, gravel = 0;
};

using EdgeKey = std::array<float, 6>;

} // namespace

VergeStrips build_verge_strips(Terrain const& terrain, unsigned track)
{
    VergeStrips result;
    std::optional<VergeStripTextures> const row = find_verge_strip_textures(track);
    if (!row) {
        return result;
    }
    std::optional<VergeTextures> const blend_row = find_verge_textures(track);
    std::vector<VergeCandidate> candidates;
    std::vector<StripTriangle> records;
    VertexMap vertices;
    for (std::size_t n = 0; n < terrain.chunks.size(); ++n) {
        TerrainChunk const& chunk = terrain.chunks[n];
        for (std::size_t f = 0; f < chunk.faces.size(); ++f) {
            ModelContainer::Face const& face = chunk.faces[f];
            StripTriangle record;
            for (int k = 0; k < 3; ++k) {
                record.corners[k] = chunk.vertices.at(face.vertex[k]);
            }
            VergeCandidate candidate{n, f, 0, 0};
            if (face.texture >= 0) {
                ModelContainer::Texture const& texture = terrain.textures.at(static_cast<std::size_t>(face.texture));
                if (texture.webp &&
                    accepts_planar_mapping(nullptr, vertex_position(record.corners[0]),
                                           vertex_position(record.corners[1]),
                                           vertex_position(record.corners[2])) &&
                    (chunk.face_flags.at(f) & 0x80u) == 0) {
                    std::string_view const name = texture.name;
                    if (name == row->grass) {
                        record.grass = candidate.candidate = 1;
                    } else if (name == row->gravel) {
                        record.gravel = candidate.candidate = 1;
                    } else if (blend_row && name == blend_row->blend) {
                        candidate.candidate = 1;
                    }
                }
            }
            std::size_t const index = records.size();
            candidates.push_back(candidate);
            for (int k = 0; k < 3; ++k) {
                vertices[vertex_position(record.corners[k])].push_back(index);
            }
            records.push_back(record);
        }
    }
    std::vector<TrianglePositions> const positions = record_positions(records);
    CornerGrid const grid = make_corner_grid(positions, 0.002);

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
                    Point const& lo = b < a ? b : a;
                    Point const& hi = b < a ? a : b;
                    edges.emplace(EdgeKey{lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]}, i);
                    break;
                }
            }
        }
    }

    // Whether a triangle that is not a candidate has a corner within 0.002 of `p`.
    auto const fades = [&](Point const& p) {
        bool found = false;
        visit_cells_near(grid, p, [&](std::vector<std::size_t> const& list) {
            for (std::size_t r : list) {
                if (found || candidates[r].candidate) {
                    continue;
                }
                for (Point const& c : positions[r]) {
                    found = found || verge_distance(c, p) <= 0.002f;
                }
            }
        });
        return found;
    };

    std::set<VergeKey> boundary;
    std::vector<std::size_t> owners;
    for (auto const& [key, g] : edges) {
        Point const p = {key[0], key[1], key[2]};
        Point const q = {key[3], key[4], key[5]};
        TrianglePositions const& c = positions[g];
        Point const u = {c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
        Point const v = {c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
        Point const n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        float const n_length = verge_distance(n, {0, 0, 0});
        VergeInfluence influence;
        influence.start = p;
        influence.end = q;
        influence.up = {n[0] / n_length, n[1] / n_length, n[2] / n_length};
        float const height = 0.45f * n_length / verge_distance(q, p);
        influence.width = height < row->strip_width ? height : row->strip_width;
        boundary.insert(p);
        influence.fade_at_start = fades(p) ? 1 : 0;
        boundary.insert(q);
        influence.fade_at_end = fades(q) ? 1 : 0;
        result.influences.push_back(influence);
        owners.push_back(g);
    }
    if (result.influences.empty()) {
        return result;
    }

    result.triangles.resize(terrain.chunks.size());
    result.normal_overrides.resize(terrain.chunks.size());
    for (std::size_t n = 0; n < terrain.chunks.size(); ++n) {
        result.triangles[n].resize(terrain.chunks[n].faces.size());
        result.normal_overrides[n].resize(terrain.chunks[n].vertices.size());
    }
    std::vector<std::vector<VergeInfluence>> lists(records.size());
    std::vector<std::vector<VergeTriangle>> single(records.size());
    std::vector<bool> marked(records.size(), false);
    std::vector<std::size_t> touched;
    for (std::size_t k = 0; k < result.influences.size(); ++k) {
        VergeInfluence const& influence = result.influences[k];
        std::deque<std::size_t> queue = {owners[k]};
        std::vector<std::size_t> visited = {owners[k]};
        marked[owners[k]] = true;
        while (!queue.empty()) {
            std::size_t const w = queue.front();
            queue.pop_front();
            if (influence_misses(records[w].corners, influence)) {
                continue;
            }
            std::vector<VergeTriangle> painted =
                paint_edge_influences(records[w].corners, std::span<VergeInfluence const>(&influence, 1));
            if (painted.empty()) {
                continue;
            }
            lists[w].push_back(influence);
            if (lists[w].size() == 1) {
                single[w] = std::move(painted); // what the final painting of a list of one gives
            }
            for (int l = 0; l < 3; ++l) {
                for (std::size_t r : find_edge_neighbours(grid, w, l, EdgeRule::strip)) {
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
    for (std::size_t r = 0; r < records.size(); ++r) {
        if (lists[r].size() == 1) {
            result.triangles[candidates[r].chunk][candidates[r].triangle] = std::move(single[r]);
        } else if (!lists[r].empty()) {
            result.triangles[candidates[r].chunk][candidates[r].triangle] =
                paint_edge_influences(records[r].corners, lists[r]);
        }
    }
    smooth_boundary_normals(terrain, candidates, vertices, boundary, result.normal_overrides);
    return result;
}

} // namespace varn::scene
