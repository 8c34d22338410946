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
    std::vector<std::vector<bool>> blend_triangles; // per chunk, per triangle
    NormalOverrides normal_overrides;               // per chunk, per vertex
    std::vector<std::vector<std::vector<VergeEdgeInfluence>>> edge_influences; // per chunk, per triangle
    std::vector<VergeDecal> decals;
    std::vector<std::vector<std::vector<std::size_t>>> decals_by_triangle; // indices into `decals`
};

} // namespace varn::scene
