#pragma once

#include "data/terrain.hpp"
#include "scene/terrain/blend_split.hpp"
#include "scene/terrain/boundary_normals.hpp"

#include <cstdint>
#include <vector>

namespace varn::scene {

// Geometry laid over one terrain triangle and drawn with that triangle's material.
struct VergeDecal {
    std::uint64_t chunk = 0;
    std::uint64_t triangle = 0;
    std::int16_t material = -1;
    std::vector<VergeTriangle> triangles; // weights in that triangle
};

// The first verge pass over a terrain. All members empty (not sized) means no verges.
struct VergeBlend {
    std::vector<std::vector<bool>> blend_triangles;                            // per chunk, per triangle
    NormalOverrides normal_overrides;                                          // per chunk, per vertex
    std::vector<std::vector<std::vector<VergeEdgeInfluence>>> edge_influences; // per chunk, per triangle
    std::vector<VergeDecal> decals;
    std::vector<std::vector<std::vector<std::size_t>>> decals_by_triangle; // indices into `decals`
};

// The first verge pass: on a track with a blend row, marks the blend triangles, evens out the
// normals where they meet grass and gravel, and gathers their edge influences and decals; on track
// 9 the crack decals instead. Empty for every other track and where no triangle is a blend
// triangle. Throws std::out_of_range for a vertex or material outside the terrain.
VergeBlend build_verge_blend(Terrain const& terrain, unsigned track);

} // namespace varn::scene
