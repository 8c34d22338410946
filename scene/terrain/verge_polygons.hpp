#pragma once

#include "data/model_container.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace varn::scene {

using TerrainVertex = ModelContainer::Vertex;

// One corner of verge geometry: a point on a terrain triangle with its alpha.
struct VergeVertex {
    std::array<float, 3> position{};
    std::array<float, 3> weights{}; // barycentric in the terrain triangle
    std::uint8_t alpha = 0;
    std::uint8_t zero[3] = {};

    // The weighted mix of the three lit corner colours of the terrain triangle (bytes 0..2, each
    // rounded and clamped), with this vertex's alpha as byte 3.
    std::uint32_t blend_colour(std::array<std::uint32_t, 3> const& corners) const;
};
static_assert(sizeof(VergeVertex) == 28);

struct VergeTriangle {
    std::array<VergeVertex, 3> vertices{};
};

// A point of the polygon set: barycentric weights and the 2-D coordinates (s, t) = (w1, w2) in which
// areas and hulls are measured.
struct VergePoint {
    float w0 = 0, w1 = 0, w2 = 0;
    float s = 0, t = 0;
};

// A convex piece with the linear alpha alpha[0]·w0 + alpha[1]·w1 + alpha[2]·w2.
struct VergePolygon {
    std::vector<VergePoint> points;
    std::array<float, 3> alpha{};
};

// A soft strip along a world segment, fading over `width`.
struct VergeInfluence {
    std::array<float, 3> start{};
    std::array<float, 3> end{};
    float width = 0;
    std::array<float, 3> up{};
    std::uint8_t fade_at_start = 0;
    std::uint8_t fade_at_end = 0;
};

// A piecewise-linear alpha painted exactly over one terrain triangle, as non-overlapping pieces.
// Used while a scene is built; throws nothing but std::bad_alloc.
struct VergePolygonSet {
    std::vector<VergePolygon> pieces;

    // Paints `alpha` over the part of every piece inside `region` (dot(plane, p) >= 0 for every
    // plane), keeping the upper envelope of the old and new alpha, or the lower with `keep_lower`.
    void paint(std::vector<std::array<float, 3>> const& region, std::array<float, 3> const& alpha,
               bool keep_lower);

    // Paints one influence over the triangle of `corners` (inverted: cuts alpha away near it);
    // false, with the set unchanged, for a degenerate influence.
    bool apply_influence(std::array<TerrainVertex, 3> const& corners, VergeInfluence const& influence,
                         bool inverted);

    // The visible pieces as triangles on the triangle of `corners`; leaves the set rearranged.
    std::vector<VergeTriangle> emit(std::array<TerrainVertex, 3> const& corners);
};

// The counter-clockwise hull in (s, t) of `points`, starting at the smallest point, without
// collinear points; empty for fewer than three distinct points.
std::vector<VergePoint> convex_hull(std::vector<VergePoint> points);

// Area in (s, t) of a point sequence.
float verge_area(std::vector<VergePoint> const& points);

} // namespace varn::scene
