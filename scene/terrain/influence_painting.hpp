#pragma once

#include "scene/terrain/verge_polygons.hpp"

#include <array>
#include <span>
#include <vector>

namespace varn::scene {

// A polygon point of a decal: position and barycentric weights in the decal's terrain triangle.
struct TrimPoint {
    double x = 0, y = 0, z = 0;
    double w0 = 0, w1 = 0, w2 = 0;
};

// The pieces of the triangle of `corners` that the influences paint, with their alpha. Empty for a
// non-finite or degenerate triangle, for no influences and when an influence is degenerate.
// Throws only std::bad_alloc.
std::vector<VergeTriangle> paint_edge_influences(std::array<TerrainVertex, 3> const& corners,
                                                 std::span<VergeInfluence const> influences);

// True when the influence certainly paints nothing on the triangle: its corners' box lies farther
// than twice the width from the segment's box (the painted band lies within √3 widths of it).
// False for a non-finite width, leaving the verdict to paint_edge_influences.
bool influence_misses(std::array<TerrainVertex, 3> const& corners, VergeInfluence const& influence);

// The part of `polygon` on the side of the line a-b (in x and z) where side · orient(a, b, p) >= 0;
// points on the line are kept exactly. Throws only std::bad_alloc.
std::vector<TrimPoint> clip_polygon_by_edge(std::vector<TrimPoint> const& polygon,
                                            std::array<float, 3> const& a, std::array<float, 3> const& b,
                                            double side);

} // namespace varn::scene
