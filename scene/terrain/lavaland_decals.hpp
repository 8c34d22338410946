#pragma once

#include "data/terrain.hpp"
#include "scene/terrain/verge_blend.hpp"

namespace varn::scene {

// Track 9: decals over the cracks between the track surface and its walls, between wall pieces and
// between lava pieces, cut back where another triangle already covers them at the same height;
// appended to `blend.decals` and indexed by triangle. Nothing at all when any corner of the terrain
// is not finite. Throws std::out_of_range for a vertex or material outside the terrain.
void build_lavaland_decals(Terrain const& terrain, VergeBlend& blend);

} // namespace varn::scene
