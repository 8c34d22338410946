/*
 * Paints soft strips over one terrain triangle as convex pieces, each with an alpha that is linear
 * in the barycentric weights. An influence becomes a set of linear distance functions, and each is
 * painted over the region where it is the largest, cutting the pieces there and keeping the higher
 * or lower alpha. After the influences are applied, emitting drops invisible pieces, joins
 * neighbours with equal alpha and cuts the rest into triangles. Both the cutting and the corner
 * tests rely on pieces staying convex.
 */
#include "scene/terrain/verge_polygons.hpp"

#include "scene/terrain/terrain_point.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varn::scene {
namespace {

using Plane = std::array<float, 3>;
using Outline = std::vector<VergePoint>;

// A plane holds the values of a linear function at the three triangle corners, and this gives its
// value at a point. With {1, 0, -1} and weights (0.5, 0.5, 0) the result is 0.5.
float dot(Plane const& a, VergePoint const& p)
{
    return ((0.0f + a[0] * p.w0) + a[1] * p.w1) + a[2] * p.w2;
}

// Works in double and rounds to float once at the end, which keeps the cut points close to the
// edge they lie on.
float lerp(float a, float b, double f)
{
    return static_cast<float>(static_cast<double>(a) + (static_cast<double>(b) - a) * f);
}

// Called only for two points on different sides of a plane, so the distances differ and the
// divisor is not zero. Distances 3 and -1 give f = 0.75, three quarters of the way to `cur`.
VergePoint intersection(VergePoint const& prev, VergePoint const& cur, float d_prev, float d_cur)
{
    double const f = static_cast<double>(d_prev) / (static_cast<double>(d_prev) - d_cur);
    return {lerp(prev.w0, cur.w0, f), lerp(prev.w1, cur.w1, f), lerp(prev.w2, cur.w2, f),
            lerp(prev.s, cur.s, f), lerp(prev.t, cur.t, f)};
}

// Keeps dot(a, p) >= 0 (`positive`) or <= 0.
Outline clip(Outline const& outline, Plane const& a, bool positive)
{
    Outline out;
    if (outline.empty()) {
        return out;
    }
    out.reserve(outline.size() + 1); // a convex outline gains at most one point
    // Points on the plane count as inside for both signs, so the two halves of a cut share their
    // border. A half that only touches the plane comes out with no area, which callers filter by
    // size. A corner on the plane may also appear twice, once as the crossing and once as itself.
    auto const inside = [positive](float d) { return positive ? d >= 0.0f : d <= 0.0f; };
    // Starting from the last point makes the first step handle the closing edge of the outline.
    VergePoint prev = outline.back();
    float d_prev = dot(a, prev);
    for (VergePoint const& cur : outline) {
        float const d_cur = dot(a, cur);
        if (inside(d_prev) != inside(d_cur)) {
            out.push_back(intersection(prev, cur, d_prev, d_cur));
        }
        if (inside(d_cur)) {
            out.push_back(cur);
        }
        prev = cur;
        d_prev = d_cur;
    }
    return out;
}

// Twice the signed area of a, b, p in (s, t): positive when p lies to the left of the line from a
// to b, zero when the three are in line.
float cross(VergePoint const& a, VergePoint const& b, VergePoint const& p)
{
    return (b.s - a.s) * (p.t - a.t) - (b.t - a.t) * (p.s - a.s);
}

float dot3(std::array<float, 3> const& a, std::array<float, 3> const& b)
{
    return ((0.0f + a[0] * b[0]) + a[1] * b[1]) + a[2] * b[2];
}

// A linear alpha has its maximum over a convex piece at a corner, so testing the corners is
// enough.
bool any_visible(VergePolygon const& piece)
{
    return std::any_of(piece.points.begin(), piece.points.end(),
                       [&](VergePoint const& p) { return dot(piece.alpha, p) > 1e-6f; });
}

} // namespace

// Shoelace sum; the absolute value makes the winding irrelevant, and fewer than three points give
// 0. The whole terrain triangle, (0,0), (1,0), (0,1), measures 0.5, which is the scale for the
// area limits used here.
float verge_area(std::vector<VergePoint> const& points)
{
    float sum = 0.0f;
    std::size_t const n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        VergePoint const& a = points[i];
        VergePoint const& b = points[(i + 1) % n];
        sum += a.s * b.t - a.t * b.s;
    }
    return std::abs(sum) / 2.0f;
}

std::vector<VergePoint> convex_hull(std::vector<VergePoint> points)
{
    // Sorting by s and then t gives the order the two chains need, and brings equal points next to
    // each other for the duplicate test.
    std::sort(points.begin(), points.end(), [](VergePoint const& a, VergePoint const& b) {
        return a.s < b.s || (a.s == b.s && a.t < b.t);
    });
    std::vector<VergePoint> unique;
    for (VergePoint const& p : points) {
        if (!unique.empty() && std::abs(p.s - unique.back().s) < 1e-7f &&
            std::abs(p.t - unique.back().t) < 1e-7f) {
            continue;
        }
        unique.push_back(p);
    }
    if (unique.size() < 3) {
        return {};
    }
    std::vector<VergePoint> chain;
    for (VergePoint const& p : unique) {
        // Popping on zero as well as on a right turn is what removes collinear points.
        while (chain.size() >= 2 && cross(chain[chain.size() - 2], chain.back(), p) <= 0.0f) {
            chain.pop_back();
        }
        chain.push_back(p);
    }
    std::size_t const lower = chain.size();
    // The last point already ends the lower chain, so the way back begins one before it. The
    // `lower` limit below keeps this pass from popping points of the lower chain.
    for (std::size_t i = unique.size() - 1; i-- > 0;) {
        VergePoint const& p = unique[i];
        while (chain.size() > lower && cross(chain[chain.size() - 2], chain.back(), p) <= 0.0f) {
            chain.pop_back();
        }
        chain.push_back(p);
    }
    // The way back ends on the starting point, which is already first in the chain. Distinct
    // points that all lie on one line leave just two points here, so callers must check the size.
    chain.pop_back();
    return chain;
}

void VergePolygonSet::paint(std::vector<std::array<float, 3>> const& region,
                            std::array<float, 3> const& alpha, bool keep_lower)
{
    std::vector<VergePolygon> next;
    for (VergePolygon const& piece : pieces) {
        Outline inside = piece.points;
        for (Plane const& plane : region) {
            inside = clip(inside, plane, true);
        }
        // The region misses this piece or only grazes it, so it is kept uncut instead of being
        // split for nothing.
        if (inside.empty() || verge_area(inside) <= 1e-12f) {
            next.push_back(piece);
            continue;
        }
        // Cuts off what lies outside the region, plane by plane. Each fragment is outside one
        // plane but inside those before it, so the fragments stay convex and do not overlap.
        Outline rest = piece.points;
        for (Plane const& plane : region) {
            float low = std::numeric_limits<float>::max();
            for (VergePoint const& p : rest) {
                low = std::min(low, dot(plane, p));
            }
            // When the whole remainder is on the inner side there is nothing to cut off for this
            // plane.
            if (!(low >= 0.0f)) {
                Outline fragment = clip(rest, plane, false);
                if (verge_area(fragment) > 1e-12f) {
                    next.push_back({std::move(fragment), piece.alpha});
                }
            }
            rest = clip(rest, plane, true);
        }
        Plane difference;
        for (int k = 0; k < 3; ++k) {
            // The sign is chosen so that a positive difference means the new alpha wins. For old
            // 0.2 and new 0.7 it is 0.5 normally, so the new one is taken, and -0.5 with
            // keep_lower, so the old one stays.
            difference[k] = keep_lower ? piece.alpha[k] - alpha[k] : alpha[k] - piece.alpha[k];
        }
        float low = std::numeric_limits<float>::max();
        float high = -std::numeric_limits<float>::max();
        for (VergePoint const& p : inside) {
            float const d = dot(difference, p);
            low = std::min(low, d);
            high = std::max(high, d);
        }
        // Equal alphas end up here and keep the old one, which avoids a needless split.
        if (high <= 0.0f) {
            next.push_back({std::move(inside), piece.alpha});
        } else if (low >= 0.0f) {
            next.push_back({std::move(inside), alpha});
        } else {
            // The two alphas cross inside the piece. It is cut along the line where they are
            // equal, so the painted alpha has no jump there.
            Outline old_part = clip(inside, difference, false);
            if (verge_area(old_part) > 1e-12f) {
                next.push_back({std::move(old_part), piece.alpha});
            }
            Outline new_part = clip(inside, difference, true);
            if (verge_area(new_part) > 1e-12f) {
                next.push_back({std::move(new_part), alpha});
            }
        }
    }
    pieces = std::move(next);
}

bool VergePolygonSet::apply_influence(std::array<TerrainVertex, 3> const& corners,
                                      VergeInfluence const& influence, bool inverted)
{
    float const width = influence.width;
    // Written as !(width > 0) and paired with the finite test so that NaN is refused too; the
    // width is a divisor further down.
    if (!std::isfinite(width) || !(width > 0.0f)) {
        return false;
    }
    std::array<float, 3> const d = {influence.end[0] - influence.start[0],
                                    influence.end[1] - influence.start[1],
                                    influence.end[2] - influence.start[2]};
    float const length = scaled_length(d[0], d[1], d[2]);
    if (!std::isfinite(length) || !(length > 1e-6f)) {
        return false;
    }
    std::array<float, 3> const t = {d[0] / length, d[1] / length, d[2] / length};
    std::array<float, 3> const& up = influence.up;
    // The cross product of `up` and the direction points sideways from the segment. It shrinks to
    // nothing when `up` runs along the segment, which the length test below refuses.
    std::array<float, 3> const c = {up[1] * t[2] - up[2] * t[1], up[2] * t[0] - up[0] * t[2],
                                    up[0] * t[1] - up[1] * t[0]};
    float const side_length = scaled_length(c[0], c[1], c[2]);
    if (!std::isfinite(side_length) || !(side_length > 1e-6f)) {
        return false;
    }
    std::array<float, 3> const s = {c[0] / side_length, c[1] / side_length, c[2] / side_length};
    std::array<float, 3> const h = {t[1] * s[2] - t[2] * s[1], t[2] * s[0] - t[0] * s[2],
                                    t[0] * s[1] - t[1] * s[0]};

    // Offsets along, beside and above the segment are linear over the triangle, so their values at
    // the three corners are already planes for dot().
    Plane along{}, side{}, height{};
    for (int k = 0; k < 3; ++k) {
        std::array<float, 3> const r = {corners[k].x - influence.start[0], corners[k].y - influence.start[1],
                                        corners[k].z - influence.start[2]};
        along[k] = dot3(t, r);
        side[k] = dot3(s, r);
        height[k] = dot3(h, r);
    }
    std::vector<Plane> planes;
    auto const make = [&](auto&& value) {
        Plane plane;
        for (int k = 0; k < 3; ++k) {
            plane[k] = value(k);
        }
        planes.push_back(plane);
    };
    // The largest of these functions is the distance used for fading: sideways, in height, or
    // beyond either end. A fading end adds one that equals the full width at that end, bringing
    // alpha to 0 there. With width 2, a point 0.5 along from a fading start has 1.5, so alpha
    // 0.25.
    make([&](int k) { return side[k]; });
    make([&](int k) { return -side[k]; });
    make([&](int k) { return height[k]; });
    make([&](int k) { return -height[k]; });
    make([&](int k) { return -along[k]; });
    make([&](int k) { return along[k] - length; });
    if (influence.fade_at_start != 0) {
        make([&](int k) { return width - along[k]; });
    }
    if (influence.fade_at_end != 0) {
        make([&](int k) { return width - (length - along[k]); });
    }
    for (std::size_t i = 0; i < planes.size(); ++i) {
        Plane const& r = planes[i];
        // A repeated function would only paint the same region again. This is common for a segment
        // lying in the triangle's plane, whose height functions are 0 and -0 and compare equal.
        if (std::find(planes.begin(), planes.begin() + static_cast<std::ptrdiff_t>(i), r) !=
            planes.begin() + static_cast<std::ptrdiff_t>(i)) {
            continue;
        }
        std::vector<Plane> region;
        for (Plane const& q : planes) {
            // The region where r is at least as large as each other function. Its difference with
            // itself is the zero plane, which excludes nothing.
            region.push_back({r[0] - q[0], r[1] - q[1], r[2] - q[2]});
        }
        Plane alpha;
        for (int k = 0; k < 3; ++k) {
            // Alpha is 1 on the segment and 0 at the full width, and negative beyond, where a
            // piece with alpha 0 keeps its own. Inverted, it rises from 0 to 1 and goes on above
            // 1, so painting the lower envelope only cuts near the segment.
            alpha[k] = inverted ? r[k] / width : 1.0f - r[k] / width;
        }
        paint(region, alpha, inverted);
    }
    return true;
}

std::vector<VergeTriangle> VergePolygonSet::emit(std::array<TerrainVertex, 3> const& corners)
{
    pieces.erase(
        std::remove_if(pieces.begin(), pieces.end(), [](VergePolygon const& p) { return !any_visible(p); }),
        pieces.end());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The hull puts the points in a fixed order and removes the repeated corners that clipping
        // can leave.
        pieces[i].points = convex_hull(pieces[i].points);
        for (std::size_t j = i + 1; j < pieces.size();) {
            VergePolygon const& a = pieces[i];
            VergePolygon const& b = pieces[j];
            bool same_alpha = true;
            for (int k = 0; k < 3; ++k) {
                same_alpha = same_alpha && std::abs(a.alpha[k] - b.alpha[k]) < 1e-6f;
            }
            int shared = 0;
            for (VergePoint const& p : a.points) {
                bool const near = std::any_of(b.points.begin(), b.points.end(), [&](VergePoint const& q) {
                    return std::abs(p.s - q.s) < 1e-7f && std::abs(p.t - q.t) < 1e-7f;
                });
                shared += near ? 1 : 0;
            }
            // Two shared corners stand for a common edge. The hull of both is accepted only if its
            // area equals their sum, because a larger hull would cover ground that neither piece
            // had.
            if (same_alpha && shared >= 2) {
                std::vector<VergePoint> both = a.points;
                both.insert(both.end(), b.points.begin(), b.points.end());
                std::vector<VergePoint> hull = convex_hull(std::move(both));
                if (std::abs(verge_area(hull) - verge_area(a.points) - verge_area(b.points)) <= 5e-8f) {
                    pieces[i].points = std::move(hull);
                    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(j));
                    // The grown piece may now fit one that was refused before, so the search
                    // starts again. The references a and b are no longer valid after the erase.
                    j = i + 1;
                    continue;
                }
            }
            ++j;
        }
    }
    std::vector<VergeTriangle> out;
    for (VergePolygon const& piece : pieces) {
        if (!any_visible(piece) || piece.points.size() < 3) {
            continue;
        }
        std::vector<VergePoint> const& p = piece.points;
        // A fan from the first point covers a convex piece with two triangles fewer than it has
        // points.
        for (std::size_t k = 2; k < p.size(); ++k) {
            VergePoint const* const fan[3] = {&p[0], &p[k - 1], &p[k]};
            float const twice = (fan[1]->s - fan[0]->s) * (fan[2]->t - fan[0]->t) -
                                (fan[1]->t - fan[0]->t) * (fan[2]->s - fan[0]->s);
            if (std::abs(twice) <= 1e-12f) {
                continue;
            }
            VergeTriangle triangle;
            for (int v = 0; v < 3; ++v) {
                VergePoint const& q = *fan[v];
                VergeVertex& out_vertex = triangle.vertices[v];
                out_vertex.weights = {q.w0, q.w1, q.w2};
                // Rounded to the nearest byte, so alpha 0.5 becomes 128; values outside 0 to 1 are
                // clamped on the next line.
                long const byte = std::lround(255.0f * dot(piece.alpha, q));
                out_vertex.alpha = static_cast<std::uint8_t>(std::clamp(byte, 0L, 255L));
                double const w[3] = {q.w0, q.w1, q.w2};
                double const xs[3] = {corners[0].x, corners[1].x, corners[2].x};
                double const ys[3] = {corners[0].y, corners[1].y, corners[2].y};
                double const zs[3] = {corners[0].z, corners[1].z, corners[2].z};
                out_vertex.position = {
                    static_cast<float>(((0.0 + xs[0] * w[0]) + xs[1] * w[1]) + xs[2] * w[2]),
                    static_cast<float>(((0.0 + ys[0] * w[0]) + ys[1] * w[1]) + ys[2] * w[2]),
                    static_cast<float>(((0.0 + zs[0] * w[0]) + zs[1] * w[1]) + zs[2] * w[2])};
            }
            std::array<double, 3> const q0 = {triangle.vertices[0].position[0],
                                              triangle.vertices[0].position[1],
                                              triangle.vertices[0].position[2]};
            std::array<double, 3> e1{}, e2{};
            for (int k2 = 0; k2 < 3; ++k2) {
                e1[k2] = triangle.vertices[1].position[k2] - q0[k2];
                e2[k2] = triangle.vertices[2].position[k2] - q0[k2];
            }
            double const cx = e1[1] * e2[2] - e1[2] * e2[1];
            double const cy = e1[2] * e2[0] - e1[0] * e2[2];
            double const cz = e1[0] * e2[1] - e1[1] * e2[0];
            double const area = scaled_length(cx, cy, cz);
            // A second test, on world positions: a terrain triangle that is itself a sliver has
            // normal areas in (s, t) but next to none in space.
            if (area <= 1e-10) {
                continue;
            }
            out.push_back(triangle);
        }
    }
    return out;
}

} // namespace varn::scene
