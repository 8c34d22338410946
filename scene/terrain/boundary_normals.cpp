/*
 * Smooths terrain normals at boundary points and files decals under the triangles they belong to.
 * Smoothing gathers the distinct vertices at a point, averages their normals and writes the result
 * to the overrides only if all of them agree with it. The terrain itself is not changed, and the
 * overrides must already be sized to its chunks and vertices.
 */
#include "scene/terrain/boundary_normals.hpp"

#include "scene/terrain/terrain_point.hpp"
#include "scene/terrain/verge_blend.hpp"

#include <algorithm>
#include <cmath>

namespace varn::scene {
namespace {

// Rejects a sum that is not finite or whose normals nearly cancel, as it has no usable direction.
bool usable(float length)
{
    return std::isfinite(length) && length >= 1e-6f;
}

} // namespace

void smooth_boundary_normals(Terrain const& terrain, std::vector<VergeCandidate> const& records,
                             VertexMap const& vertex_map, std::set<VergeKey> const& boundary,
                             NormalOverrides& overrides)
{
    for (VergeKey const& point : boundary) {
        std::vector<std::size_t> const& list = vertex_map.at(point);
        // A single record that is not a candidate leaves the whole point alone.
        if (list.empty() || std::any_of(list.begin(), list.end(),
                                        [&](std::size_t r) { return records.at(r).candidate == 0; })) {
            continue;
        }
        std::set<std::pair<std::size_t, std::size_t>> vertices;
        std::array<float, 3> sum{};
        for (std::size_t r : list) {
            VergeCandidate const& record = records.at(r);
            TerrainChunk const& chunk = terrain.chunks.at(record.chunk);
            for (std::uint16_t index : chunk.faces.at(record.triangle).vertex) {
                ModelContainer::Vertex const& v = chunk.vertices.at(index);
                // The match is exact, without tolerance. The set keeps a vertex shared by several
                // triangles from being added to the sum more than once.
                if (v.x == point[0] && v.y == point[1] && v.z == point[2] &&
                    vertices.insert({record.chunk, index}).second) {
                    sum = {sum[0] + v.nx, sum[1] + v.ny, sum[2] + v.nz};
                }
            }
        }
        float const length = scaled_length(sum);
        if (!usable(length)) {
            continue;
        }
        std::array<float, 3> const n = {sum[0] / length, sum[1] / length, sum[2] / length};
        // 0.9659258 is the cosine of 15 degrees. One vertex outside that angle, or with a normal
        // of almost no length, keeps the point unsmoothed.
        bool const agree = std::all_of(vertices.begin(), vertices.end(), [&](auto const& pair) {
            ModelContainer::Vertex const& v = terrain.chunks[pair.first].vertices[pair.second];
            std::array<float, 3> const own = {v.nx, v.ny, v.nz};
            float const own_length = scaled_length(own);
            return std::isfinite(own_length) && own_length > 1e-6f &&
                   (own[0] * n[0] + own[1] * n[1] + own[2] * n[2]) / own_length >= 0.9659258f;
        });
        if (!agree) {
            continue;
        }
        for (auto const& [chunk, vertex] : vertices) {
            overrides.at(chunk).at(vertex) = n;
        }
    }
}

void index_decals_by_triangle(Terrain const& terrain, VergeBlend& blend)
{
    blend.decals_by_triangle.resize(terrain.chunks.size());
    for (std::size_t n = 0; n < terrain.chunks.size(); ++n) {
        blend.decals_by_triangle[n].resize(terrain.chunks[n].faces.size());
    }
    for (std::size_t i = 0; i < blend.decals.size(); ++i) {
        VergeDecal const& decal = blend.decals[i];
        // Stores indices into `blend.decals`, so reordering that list afterwards would make them
        // wrong. Calling this again appends the same indices a second time.
        blend.decals_by_triangle.at(decal.chunk).at(decal.triangle).push_back(i);
    }
}

} // namespace varn::scene
