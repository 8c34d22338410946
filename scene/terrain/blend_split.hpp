#pragma once

#include "scene/terrain/verge_polygons.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varn::scene {

// An influence laid along the edge of a blend triangle, pulling its overlay towards the material
// across the edge.
struct VergeEdgeInfluence : VergeInfluence {
    std::uint8_t gravel_side = 0; // 1: the neighbour is gravel, 0: grass
};

// A blend triangle drawn as grass (`base`, the whole triangle) under a gravel overlay with alpha.
struct VergeBlendSplit {
    VergeTriangle base;
    std::vector<VergeTriangle> overlay;
};

// The grass base and gravel overlay of a triangle that carries the track's blend texture, following
// the track's grass/gravel profile with a soft band of half-width `band_half_width` (0 < c <= 0.2)
// in texture units. `influences` then pull the overlay towards their neighbours; a degenerate one
// empties the overlay. Empty for a track without a blend row, a width outside the range, a
// non-finite corner or a triangle without extent in texture space. Throws only std::bad_alloc.
std::optional<VergeBlendSplit> split_blend_triangle(unsigned track,
                                                    std::array<TerrainVertex, 3> const& corners,
                                                    std::span<VergeEdgeInfluence const> influences,
                                                    float band_half_width);

} // namespace varn::scene
