#pragma once

#include "data/terrain.hpp"
#include "scene/terrain/verge_blend.hpp"

#include <vector>

namespace varn::scene {

using EdgeInfluences = std::vector<std::vector<std::vector<VergeEdgeInfluence>>>; // per chunk, per triangle

// Where a blend triangle's overlay does not match the grass or gravel triangle across one of its
// edges, an influence along that edge for every blend triangle it reaches, and the decal that closes
// the crack between the two edges (appended to `decals`). Empty and unsized unless the track's blend
// row has a nonzero influence width. Throws std::out_of_range for a vertex or material outside the
// terrain.
EdgeInfluences build_blend_edge_influences(Terrain const& terrain, unsigned track,
                                           std::vector<VergeDecal>& decals);

} // namespace varn::scene
