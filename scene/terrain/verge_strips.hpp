#pragma once

#include "data/terrain.hpp"
#include "scene/terrain/boundary_normals.hpp"
#include "scene/terrain/verge_polygons.hpp"

#include <vector>

namespace varn::scene {

// The second verge pass: soft gravel strips over the grass side of grass/gravel edges. All members
// empty (not sized) means no strips.
struct VergeStrips {
    std::vector<VergeInfluence> influences;                         // one per grass/gravel edge
    std::vector<std::vector<std::vector<VergeTriangle>>> triangles; // per chunk, per triangle
    NormalOverrides normal_overrides;                               // per chunk, per vertex
};

// The strips of a track of the strip table: along every edge between a grass and a gravel triangle
// a gravel strip over the grass side, and even normals at the ends of those edges. Empty for every
// other track and where no grass triangle borders a gravel one. Throws std::out_of_range for a
// vertex or material outside the terrain.
VergeStrips build_verge_strips(Terrain const& terrain, unsigned track);

} // namespace varn::scene
