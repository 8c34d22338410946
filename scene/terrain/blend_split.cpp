/*
 * Cuts a blend triangle into a grass base and a gravel overlay whose alpha follows the track's
 * boundary profile. The face is clipped in texture space into one strip per profile segment, and
 * each strip into a soft band and a solid part, which become triangle fans. Points carry corner
 * weights through the clipping, so positions can be rebuilt from the corners at the end. If
 * influences are given, the finished overlay is repainted into a polygon set, changed there and
 * emitted again.
 */
#include "scene/terrain/blend_split.hpp"

#include "scene/terrain/terrain_point.hpp"
#include "scene/terrain/verge_tables.hpp"

#include <algorithm>
#include <cmath>

namespace varn::scene {
namespace {

// Clip points carry the weights and the texture coordinates (s, t) of the blend image.
using Polygon = std::vector<VergePoint>;

// Clips a convex polygon to the side where `f` is not negative, walking its edges and starting
// with the one from the last point to the first. The result can be empty or have fewer than three
// points, and a point exactly on the line can appear twice; the callers deal with both.
template <class F> Polygon clip(Polygon const& polygon, F&& f)
{
    Polygon out;
    if (polygon.empty()) {
        return out;
    }
    out.reserve(polygon.size() + 1);
    VergePoint prev = polygon.back();
    float f_prev = f(prev);
    for (VergePoint const& cur : polygon) {
        float const f_cur = f(cur);
        if ((f_cur >= 0.0f) != (f_prev >= 0.0f)) {
            // The signs differ here, so the denominator is not zero. With f_prev = -1 and f_cur =
            // 3, k is 0.25, a quarter of the way from prev to cur.
            float const k = f_prev / (f_prev - f_cur);
            out.push_back({prev.w0 + (cur.w0 - prev.w0) * k, prev.w1 + (cur.w1 - prev.w1) * k,
                           prev.w2 + (cur.w2 - prev.w2) * k, prev.s + (cur.s - prev.s) * k,
                           prev.t + (cur.t - prev.t) * k});
        }
        if (f_cur >= 0.0f) {
            out.push_back(cur);
        }
        prev = cur;
        f_prev = f_cur;
    }
    return out;
}

VergeVertex make_vertex(std::array<TerrainVertex, 3> const& c, VergePoint const& p, std::uint8_t alpha)
{
    VergeVertex v;
    v.position = {p.w0 * c[0].x + p.w1 * c[1].x + p.w2 * c[2].x,
                  p.w0 * c[0].y + p.w1 * c[1].y + p.w2 * c[2].y,
                  p.w0 * c[0].z + p.w1 * c[1].z + p.w2 * c[2].z};
    v.weights = {p.w0, p.w1, p.w2};
    v.alpha = alpha;
    return v;
}

// Twice the triangle's area in texture space, whatever its winding.
float texture_area2(VergePoint const& a, VergePoint const& b, VergePoint const& c)
{
    return std::abs((b.s - a.s) * (c.t - a.t) - (b.t - a.t) * (c.s - a.s));
}

template <class Alpha>
void append_fan(std::vector<VergeTriangle>& out, std::array<TerrainVertex, 3> const& corners,
                Polygon const& polygon, Alpha&& alpha)
{
    // Fans out from the first point, which suits the convex pieces that clipping leaves. Polygons
    // with fewer than three points add nothing.
    for (std::size_t k = 2; k < polygon.size(); ++k) {
        VergePoint const& p0 = polygon[0];
        VergePoint const& p1 = polygon[k - 1];
        VergePoint const& p2 = polygon[k];
        // Drops the empty triangles that repeated clip points produce.
        if (texture_area2(p0, p1, p2) <= 1e-12f) {
            continue;
        }
        out.push_back({{make_vertex(corners, p0, alpha(p0)), make_vertex(corners, p1, alpha(p1)),
                        make_vertex(corners, p2, alpha(p2))}});
    }
}

// Paints the overlay into a polygon set of the triangle and applies the influences to it.
std::vector<VergeTriangle> influenced_overlay(std::array<TerrainVertex, 3> const& corners,
                                              std::vector<VergeTriangle> const& overlay,
                                              std::span<VergeEdgeInfluence const> influences)
{
    VergePolygonSet set;
    // Start with the whole triangle as a single piece of alpha 0. Its last two coordinates equal
    // w1 and w2, so the set works in weight space rather than in the image's coordinates.
    set.pieces.push_back({{{1, 0, 0, 0, 0}, {0, 1, 0, 1, 0}, {0, 0, 1, 0, 1}}, {0, 0, 0}});
    for (VergeTriangle const& triangle : overlay) {
        std::array<VergeVertex, 3> const& v = triangle.vertices;
        float const ax = v[1].weights[1] - v[0].weights[1], ay = v[1].weights[2] - v[0].weights[2];
        float const bx = v[2].weights[1] - v[0].weights[1], by = v[2].weights[2] - v[0].weights[2];
        double const de = double{ax} * by - double{ay} * bx;
        if (std::abs(de) <= 1e-12) {
            continue;
        }
        // Flips the edge functions of a clockwise triangle, so that they are positive inside for
        // either winding.
        float const sign = de > 0 ? 1.0f : -1.0f;
        std::vector<std::array<float, 3>> region;
        for (int e = 0; e < 3; ++e) {
            VergeVertex const& a = v[e];
            VergeVertex const& b = v[(e + 1) % 3];
            float const ex = b.weights[1] - a.weights[1], ey = b.weights[2] - a.weights[2];
            auto const edge = [&](float w1, float w2) {
                return ((w2 - a.weights[2]) * ex - (w1 - a.weights[1]) * ey) * sign;
            };
            // A linear function is passed as its values at the three corners, where (w1, w2) is
            // (0, 0), (1, 0) and (0, 1).
            region.push_back({edge(0, 0), edge(1, 0), edge(0, 1)});
        }
        // Solves for the plane a + b * w1 + c * w2 through the three vertex alphas. An alpha that
        // equals w1, for example, gives a = 0, b = 1, c = 0 and is painted as the corner values
        // {0, 1, 0}.
        double const v0 = v[0].alpha / 255.0, v1 = v[1].alpha / 255.0, v2 = v[2].alpha / 255.0;
        double const b = ((v1 - v0) * by - (v2 - v0) * ay) / de;
        double const c = (double{ax} * (v2 - v0) - double{bx} * (v1 - v0)) / de;
        double const a = v0 - b * v[0].weights[1] - c * v[0].weights[2];
        set.paint(region, {static_cast<float>(a), static_cast<float>(a + b), static_cast<float>(a + c)},
                  false);
    }
    // Gravel influences are applied before grass ones, whatever their order in the list. One that
    // fails discards the whole overlay.
    for (int pass = 0; pass < 2; ++pass) {
        std::uint8_t const side = pass == 0 ? 1 : 0;
        for (VergeEdgeInfluence const& influence : influences) {
            if (influence.gravel_side == side && !set.apply_influence(corners, influence, pass == 1)) {
                return {};
            }
        }
    }
    return set.emit(corners);
}

} // namespace

// Mixes the three low bytes of the corner colours by weight and puts the vertex's own alpha in the
// top byte; the corners' top bytes are ignored. Channels 100 and 201 at weights 0.5 and 0.5 sum to
// 150.5, which rounds to 151.
std::uint32_t VergeVertex::blend_colour(std::array<std::uint32_t, 3> const& corners) const
{
    std::uint32_t out = std::uint32_t{alpha} << 24;
    for (int byte = 0; byte < 3; ++byte) {
        auto const channel = [&](int k) { return static_cast<float>((corners[k] >> (8 * byte)) & 0xFFu); };
        float const sum =
            ((0.0f + channel(0) * weights[0]) + channel(1) * weights[1]) + channel(2) * weights[2];
        long const rounded = std::clamp(std::lround(sum), 0L, 255L);
        out |= static_cast<std::uint32_t>(rounded) << (8 * byte);
    }
    return out;
}

std::optional<VergeBlendSplit> split_blend_triangle(unsigned track,
                                                    std::array<TerrainVertex, 3> const& corners,
                                                    std::span<VergeEdgeInfluence const> influences,
                                                    float band_half_width)
{
    VergeTable const* row = find_verge_table(track);
    float const c = band_half_width;
    if (row == nullptr || !std::isfinite(c) || !(c > 0.0f && c <= 0.2f)) {
        return std::nullopt;
    }
    if (!std::all_of(corners.begin(), corners.end(), finite_vertex)) {
        return std::nullopt;
    }
    std::array<float, 3> s{}, t{};
    for (int k = 0; k < 3; ++k) {
        // Swapping the coordinates for a transposed row lets the code below treat the boundary as
        // s given by t in both cases.
        s[k] = row->transposed ? corners[k].v : corners[k].u;
        t[k] = row->transposed ? corners[k].u : corners[k].v;
    }
    if (std::abs((s[1] - s[0]) * (t[2] - t[0]) - (t[1] - t[0]) * (s[2] - s[0])) <= 1e-6f) {
        return std::nullopt;
    }
    VergeBlendSplit split;
    for (int k = 0; k < 3; ++k) {
        VergeVertex& v = split.base.vertices[k];
        v.position = {corners[k].x, corners[k].y, corners[k].z};
        v.weights = {k == 0 ? 1.0f : 0.0f, k == 1 ? 1.0f : 0.0f, k == 2 ? 1.0f : 0.0f};
        v.alpha = 255;
    }
    Polygon const face = {{1, 0, 0, s[0], t[0]}, {0, 1, 0, s[1], t[1]}, {0, 0, 1, s[2], t[2]}};
    std::span<BoundaryPoint const> const profile = row->profile;
    std::size_t const n = profile.size();
    // The n profile points bound n + 1 strips. The first runs from 0 to the first point and the
    // last from the last point to 1; both take the same value at either end, so the boundary is
    // flat there (k = 0).
    for (std::size_t i = 0; i <= n; ++i) {
        float const t_lo =
            i == 0 ? 0.0f : (static_cast<float>(profile[i - 1].position) + 0.5f) / row->position_scale;
        float const t_hi =
            i < n ? (static_cast<float>(profile[i].position) + 0.5f) / row->position_scale : 1.0f;
        float const b_lo = static_cast<float>(profile[i == 0 ? 0 : i - 1].value) / row->value_scale;
        float const b_hi = static_cast<float>(profile[i < n ? i : n - 1].value) / row->value_scale;
        float const k = (b_hi - b_lo) / (t_hi - t_lo);
        // Signed offset in s from the boundary at the point's t: positive on the gravel side,
        // negative on the grass side.
        auto const d = [&](VergePoint const& p) { return p.s - ((p.t - t_lo) * k + b_lo); };

        // The strips together cover t from 0 to 1, so parts of the face beyond that range get no
        // overlay and show only the base.
        Polygon q = clip(face, [&](VergePoint const& p) { return p.t - t_lo; });
        q = clip(q, [&](VergePoint const& p) { return t_hi - p.t; });
        if (q.size() < 3) {
            continue;
        }
        Polygon band = clip(q, [&](VergePoint const& p) { return d(p) + c; });
        band = clip(band, [&](VergePoint const& p) { return c - d(p); });
        if (band.size() >= 3) {
            // Alpha rises linearly across the band: d = -c gives 0, d = 0 gives 127.5 rounded to
            // 128, and d = c gives 255, which meets the solid part below without a step.
            append_fan(split.overlay, corners, band, [&](VergePoint const& p) {
                return static_cast<std::uint8_t>(
                    std::clamp(std::lround((d(p) + c) / (c + c) * 255.0f), 0L, 255L));
            });
        }
        Polygon const gravel = clip(q, [&](VergePoint const& p) { return d(p) - c; });
        append_fan(split.overlay, corners, gravel, [](VergePoint const&) { return std::uint8_t{255}; });
    }
    if (!influences.empty()) {
        split.overlay = influenced_overlay(corners, split.overlay, influences);
    }
    return split;
}

} // namespace varn::scene
