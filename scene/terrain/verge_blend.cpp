/*
 * Finds where blend-textured ground borders other verge ground and gathers the marks, normal
 * overrides, edge influences and decals for drawing it. Track 9 takes a route of its own that
 * builds decals only through build_lavaland_decals. On other tracks one pass classifies the faces
 * and indexes them by exact edge and corner position; the border is then read from those indexes.
 * A track without a table row or blend triangle gets an empty result, which the drawing code takes
 * as no layer.
 */
#include "scene/terrain/verge_blend.hpp"

#include "scene/terrain/blend_edge_influences.hpp"
#include "scene/terrain/lavaland_decals.hpp"
#include "scene/terrain/planar_mapping.hpp"
#include "scene/terrain/verge_tables.hpp"

#include <string_view>

namespace varn::scene {
namespace {

using EdgeKey = std::array<float, 6>;

// Puts the smaller corner first, so two faces that run along an edge in opposite directions share
// a key: (0,0,0) to (1,0,0) and back both give {0,0,0,1,0,0}.
EdgeKey edge_key(VergeKey const& a, VergeKey const& b)
{
    VergeKey const& lo = b < a ? b : a;
    VergeKey const& hi = b < a ? a : b;
    return {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
}

} // namespace

VergeBlend build_verge_blend(Terrain const& terrain, unsigned track)
{
    VergeBlend result;
    if (track == 9) {
        build_lavaland_decals(terrain, result);
        return result;
    }
    std::optional<VergeTextures> const row = find_verge_textures(track);
    if (!row) {
        return result;
    }
    std::vector<VergeCandidate> records;
    std::map<EdgeKey, std::vector<std::size_t>> edges;
    VertexMap vertices;
    bool any_blend = false;
    for (std::size_t n = 0; n < terrain.chunks.size(); ++n) {
        TerrainChunk const& chunk = terrain.chunks[n];
        for (std::size_t f = 0; f < chunk.faces.size(); ++f) {
            ModelContainer::Face const& face = chunk.faces[f];
            std::array<VergeKey, 3> p;
            for (int k = 0; k < 3; ++k) {
                TerrainVertex const& v = chunk.vertices.at(face.vertex[k]);
                p[k] = {v.x, v.y, v.z};
            }
            // Faces that do not qualify are recorded too, since the edge counts below must see
            // each neighbour.
            VergeCandidate record{n, f, 0, 0};
            if (face.texture >= 0) {
                ModelContainer::Texture const& texture =
                    terrain.textures.at(static_cast<std::size_t>(face.texture));
                std::string_view const name = texture.name;
                if (texture.webp && (name == row->blend || name == row->grass || name == row->gravel) &&
                    accepts_planar_mapping(nullptr, p[0], p[1], p[2])) {
                    // The fixed-grey flag rules a face out even when its texture and slope fit. A
                    // blend face is always a candidate as well.
                    record.candidate = (chunk.face_flags.at(f) & face_flag_fixed_grey) == 0 ? 1 : 0;
                    record.blend = record.candidate && name == row->blend ? 1 : 0;
                }
            }
            any_blend = any_blend || record.blend;
            std::size_t const index = records.size();
            records.push_back(record);
            for (int k = 0; k < 3; ++k) {
                // Positions serve as keys instead of vertex numbers, so faces also meet across
                // chunk borders, provided their coordinates are equal.
                edges[edge_key(p[k], p[(k + 1) % 3])].push_back(index);
                vertices[p[k]].push_back(index);
            }
        }
    }
    if (!any_blend) {
        return result;
    }
    // Sized for the whole terrain, because readers index by chunk and face or vertex once the
    // tables are not empty.
    result.blend_triangles.resize(terrain.chunks.size());
    result.normal_overrides.resize(terrain.chunks.size());
    for (std::size_t n = 0; n < terrain.chunks.size(); ++n) {
        result.blend_triangles[n].assign(terrain.chunks[n].faces.size(), false);
        result.normal_overrides[n].resize(terrain.chunks[n].vertices.size());
    }
    for (VergeCandidate const& record : records) {
        result.blend_triangles[record.chunk][record.triangle] = record.blend != 0;
    }
    std::set<VergeKey> boundary;
    for (auto const& [key, list] : edges) {
        // Only an edge with exactly two entries has one clear neighbour; one entry is an open rim,
        // three or more are ambiguous.
        if (list.size() != 2) {
            continue;
        }
        VergeCandidate const& a = records[list[0]];
        VergeCandidate const& b = records[list[1]];
        if (a.blend == b.blend) {
            continue;
        }
        // Exactly one side is blend here. The other must be a candidate, so a blend face next to a
        // steep one adds no border.
        VergeCandidate const& other = a.blend ? b : a;
        if (other.candidate) {
            boundary.insert({key[0], key[1], key[2]});
            boundary.insert({key[3], key[4], key[5]});
        }
    }
    smooth_boundary_normals(terrain, records, vertices, boundary, result.normal_overrides);
    // No decals exist on this route before this call, so the check for them has to follow it.
    result.edge_influences = build_blend_edge_influences(terrain, track, result.decals);
    if (!result.decals.empty()) {
        index_decals_by_triangle(terrain, result);
    }
    return result;
}

} // namespace varn::scene
