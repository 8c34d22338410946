#pragma once

#include "data/terrain.hpp"
#include "scene/terrain/boundary_normals.hpp"
#include "scene/terrain/verge_polygons.hpp"

#include <vector>

namespace varn::scene {

// The second verge pass: soft gravel strips over the grass side of grass/gravel edges. All members
// empty (not sized) means no strips.
struct VergeStrips {
    std::vector<VergeInfluence> influences;                       // one per grass/gravel edge
    std::vector<std::vector<std::vector<VergeTriangle>>> triangles; // per chunk, per triangle
    NormalOverrides normal_overrides;                             // per chunk, per vertex
};

} // namespace varn::scene
