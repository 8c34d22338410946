/*
 * Paints influences onto one terrain triangle and holds two independent helpers: a box test that
 * rules an influence out cheaply, and a clipper that cuts a polygon along a line seen from above.
 * Painting rejects bad triangles first, then passes a single polygon set through the influences in
 * order and emits its pieces at the end. Nothing is kept between calls.
 */
#include "scene/terrain/influence_painting.hpp"

#include "scene/terrain/terrain_point.hpp"

#include <algorithm>
#include <cmath>

namespace varn::scene {

std::vector<VergeTriangle> paint_edge_influences(std::array<TerrainVertex, 3> const& corners,
                                                 std::span<VergeInfluence const> influences)
{
    for (TerrainVertex const& c : corners) {
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) {
            return {};
        }
    }
    float const ax = corners[1].x - corners[0].x, ay = corners[1].y - corners[0].y,
                az = corners[1].z - corners[0].z;
    float const bx = corners[2].x - corners[0].x, by = corners[2].y - corners[0].y,
                bz = corners[2].z - corners[0].z;
    float const n[3] = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
    float const length = scaled_length(n[0], n[1], n[2]);
    // The cross product's length is twice the triangle's area, so areas up to 5e-7 count as
    // degenerate. Finite corners can still overflow in the products, hence the second finiteness
    // test.
    if (!std::isfinite(length) || length <= 1e-6f) {
        return {};
    }
    VergePolygonSet set;
    set.pieces.push_back({{{1, 0, 0, 0, 0}, {0, 1, 0, 1, 0}, {0, 0, 1, 0, 1}}, {0, 0, 0}});
    for (VergeInfluence const& influence : influences) {
        if (!set.apply_influence(corners, influence, false)) {
            return {};
        }
    }
    return set.emit(corners);
}

bool influence_misses(std::array<TerrainVertex, 3> const& corners, VergeInfluence const& influence)
{
    if (!std::isfinite(influence.width)) {
        return false;
    }
    // A width of 0.5 gives a reach of 1.0001; the small constant leaves a margin even at width 0.
    float const reach = 2.0f * std::abs(influence.width) + 1e-4f;
    for (int axis = 0; axis < 3; ++axis) {
        auto const coordinate = [axis](TerrainVertex const& v) {
            return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
        };
        float const lo = std::min({coordinate(corners[0]), coordinate(corners[1]), coordinate(corners[2])});
        float const hi = std::max({coordinate(corners[0]), coordinate(corners[1]), coordinate(corners[2])});
        float const seg_lo = std::min(influence.start[axis], influence.end[axis]) - reach;
        float const seg_hi = std::max(influence.start[axis], influence.end[axis]) + reach;
        if (hi < seg_lo || lo > seg_hi) {
            return true;
        }
    }
    return false;
}

std::vector<TrimPoint> clip_polygon_by_edge(std::vector<TrimPoint> const& polygon,
                                            std::array<float, 3> const& a, std::array<float, 3> const& b,
                                            double side)
{
    std::vector<TrimPoint> out;
    if (polygon.empty()) {
        return out;
    }
    double const ax = a[0], az = a[2], bx = b[0], bz = b[2];
    auto const value = [&](TrimPoint const& p) {
        // The line's own ends give exactly 0, so rounding cannot push a shared corner to one side,
        // and both halves of a cut keep it.
        if ((p.x == ax && p.z == az) || (p.x == bx && p.z == bz)) {
            return 0.0;
        }
        return side * ((bx - ax) * (p.z - az) - (bz - az) * (p.x - ax));
    };
    TrimPoint prev = polygon.back();
    double v_prev = value(prev);
    for (TrimPoint const& cur : polygon) {
        double const v_cur = value(cur);
        if ((v_cur >= 0.0) != (v_prev >= 0.0)) {
            // The signs differ here, so the divisor is not zero: values 3 and -1 give f = 0.75.
            // The weights are interpolated with the same f, which keeps them in step with the
            // position. A previous value of 0 gives f = 0 and repeats that point, so callers must
            // cope with duplicates.
            double const f = v_prev / (v_prev - v_cur);
            out.push_back({prev.x + (cur.x - prev.x) * f, prev.y + (cur.y - prev.y) * f,
                           prev.z + (cur.z - prev.z) * f, prev.w0 + (cur.w0 - prev.w0) * f,
                           prev.w1 + (cur.w1 - prev.w1) * f, prev.w2 + (cur.w2 - prev.w2) * f});
        }
        if (v_cur >= 0.0) {
            out.push_back(cur);
        }
        prev = cur;
        v_prev = v_cur;
    }
    return out;
}

} // namespace varn::scene
