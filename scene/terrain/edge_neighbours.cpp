/*
 * Pairs triangles along nearly coincident edges and builds the decal that fills the crack between
 * two such edges. A grid maps cells to the triangles with a corner in them, so the neighbour
 * search looks only near one end of the edge. The caller takes the pair it finds and passes both
 * corner sets to the decal builder. That works mostly in plan, on x and z, and uses the sign of
 * `horizontal_orient` to tell the sides of an edge apart.
 */
#include "scene/terrain/edge_neighbours.hpp"

#include "scene/terrain/terrain_point.hpp"

#include <algorithm>
#include <cmath>

namespace varn::scene {
namespace {

using Point = std::array<float, 3>;

std::array<double, 3> cell_of(Point const& p, double cell)
{
    return {std::floor(double{p[0]} / cell), std::floor(double{p[1]} / cell),
            std::floor(double{p[2]} / cell)};
}

// The unit face normal in single precision; a zero length gives non-numbers.
Point unit_normal(TrianglePositions const& c)
{
    float const ax = c[1][0] - c[0][0], ay = c[1][1] - c[0][1], az = c[1][2] - c[0][2];
    float const bx = c[2][0] - c[0][0], by = c[2][1] - c[0][1], bz = c[2][2] - c[0][2];
    Point const n = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
    float const length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    return {n[0] / length, n[1] / length, n[2] / length};
}

bool equal(Point const& a, Point const& b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// The three-dimensional cross product length in double precision, 0 for a degenerate triangle.
bool has_extent(VergeTriangle const& t)
{
    auto const& v = t.vertices;
    double const ax = double{v[1].position[0]} - v[0].position[0],
                 ay = double{v[1].position[1]} - v[0].position[1],
                 az = double{v[1].position[2]} - v[0].position[2];
    double const bx = double{v[2].position[0]} - v[0].position[0],
                 by = double{v[2].position[1]} - v[0].position[1],
                 bz = double{v[2].position[2]} - v[0].position[2];
    double const nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    return std::sqrt(nx * nx + ny * ny + nz * nz) != 0.0;
}

// [lo, hi] of the part of an edge outside the other triangle, from the signed outside distances
// of its ends; false when both ends are inside.
bool outside_interval(double d0, double d1, double& lo, double& hi)
{
    // A negative distance means inside. Distances of -1 and 3 give [0.25, 1], and 3 and -1 give
    // [0, 0.75]; two ends that are not inside give the whole edge.
    if (d0 < 0 && d1 < 0) {
        return false;
    }
    lo = 0.0;
    hi = 1.0;
    if (d0 < 0) {
        lo = d0 / (d0 - d1);
    } else if (d1 < 0) {
        hi = d0 / (d0 - d1);
    }
    return true;
}

} // namespace

float verge_distance(Point const& p, Point const& q)
{
    return scaled_length(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

// Twice the signed area of the triangle a, b, p seen in plan; y is ignored. Its sign tells on
// which side of the line from a to b the point p lies. Points that coincide in plan return exactly
// 0, so callers can compare with 0 without a tolerance.
double horizontal_orient(Point const& a, Point const& b, Point const& p)
{
    if ((p[0] == a[0] && p[2] == a[2]) || (p[0] == b[0] && p[2] == b[2]) || (a[0] == b[0] && a[2] == b[2])) {
        return 0.0;
    }
    return (double{b[0]} - a[0]) * (double{p[2]} - a[2]) - (double{b[2]} - a[2]) * (double{p[0]} - a[0]);
}

std::size_t CellHash::operator()(std::array<double, 3> const& key) const noexcept
{
    // Keys are whole numbers: mix their integer values.
    std::uint64_t h = 0;
    for (double v : key) {
        // Going through a signed integer gives negative cells a defined value, and makes 0.0 and
        // -0.0, which compare equal, hash alike.
        h = (h ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(v))) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    return static_cast<std::size_t>(h);
}

CornerGrid make_corner_grid(std::vector<TrianglePositions> const& triangles, double cell)
{
    CornerGrid grid;
    // Only the address is kept: the vector must outlive the grid and must not be changed while the
    // grid is used.
    grid.triangles = &triangles;
    grid.cell = cell;
    grid.cells.reserve(triangles.size() * 2);
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        for (Point const& corner : triangles[i]) {
            std::vector<std::size_t>& list = grid.cells[cell_of(corner, cell)];
            // Triangles are added in index order, so looking at the last entry is enough to avoid
            // listing one twice when two of its corners share a cell.
            if (list.empty() || list.back() != i) {
                list.push_back(i);
            }
        }
    }
    return grid;
}

// Returns the triangle itself and its one neighbour across edge `b`, or nothing. The grid's cell
// size is also the distance within which corners count as matching.
std::set<std::size_t> find_edge_neighbours(CornerGrid const& grid, std::size_t a, int b, EdgeRule rule)
{
    std::vector<TrianglePositions> const& triangles = *grid.triangles;
    TrianglePositions const& own = triangles.at(a);
    Point const& p = own.at(static_cast<std::size_t>(b));
    Point const& q = own[static_cast<std::size_t>((b + 1) % 3)];
    float const s = static_cast<float>(grid.cell);
    std::set<std::size_t> matches;
    visit_cells_near(grid, p, [&](std::vector<std::size_t> const& list) {
        for (std::size_t c : list) {
            TrianglePositions const& other = triangles[c];
            for (int e = 0; e < 3; ++e) {
                Point const& c0 = other[e];
                Point const& c1 = other[(e + 1) % 3];
                // Neighbours may run along the edge in either direction, so both pairings of the
                // ends are tried.
                if ((verge_distance(p, c0) <= s && verge_distance(q, c1) <= s) ||
                    (verge_distance(p, c1) <= s && verge_distance(q, c0) <= s)) {
                    matches.insert(c);
                    break;
                }
            }
        }
    });
    // The triangle matches its own edge, so an open edge gives one match and an edge shared by
    // three triangles gives three; both are refused.
    if (matches.size() != 2) {
        return {};
    }
    // Under the blend rule, an edge whose ends coincide exactly is accepted at any angle between
    // the faces. Edges that are merely close go on to the angle test.
    if (rule == EdgeRule::blend) {
        std::size_t const other = *matches.begin() == a ? *matches.rbegin() : *matches.begin();
        TrianglePositions const& t = triangles[other];
        for (int e = 0; e < 3; ++e) {
            Point const& c0 = t[e];
            Point const& c1 = t[(e + 1) % 3];
            if ((equal(c0, p) && equal(c1, q)) || (equal(c0, q) && equal(c1, p))) {
                return matches;
            }
        }
    }
    Point const n1 = unit_normal(triangles[*matches.begin()]);
    Point const n2 = unit_normal(triangles[*matches.rbegin()]);
    // The faces must lie within 15 degrees of each other; the absolute value makes their winding
    // irrelevant. A face without area has a normal of non-numbers, fails the comparison and gives
    // no pair.
    if (std::abs(n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2]) >= 0.9659258f) {
        return matches;
    }
    return {};
}

std::optional<VergeDecal> build_edge_decal(std::array<TerrainVertex, 3> const& a, int edge,
                                           std::array<TerrainVertex, 3> const& b, std::uint64_t chunk,
                                           std::uint64_t triangle, std::int16_t material)
{
    Point const a0 = vertex_position(a.at(static_cast<std::size_t>(edge)));
    Point const a1 = vertex_position(a[static_cast<std::size_t>((edge + 1) % 3)]);
    Point const a2 = vertex_position(a[static_cast<std::size_t>((edge + 2) % 3)]);
    std::array<Point, 3> const bp = {vertex_position(b[0]), vertex_position(b[1]), vertex_position(b[2])};
    // Finds which corners of `b` lie at the two ends of the edge: r at its start, q at its end. No
    // match, or more than one within the tolerance, is refused as it does not settle the pairing.
    int r = -1, q = -1, found = 0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (i != j && verge_distance(a0, bp[i]) <= 0.01f && verge_distance(a1, bp[j]) <= 0.01f) {
                r = i;
                q = j;
                ++found;
            }
        }
    }
    if (found != 1) {
        return std::nullopt;
    }
    Point const& br = bp[r];
    Point const& bq = bp[q];
    // The three indices add up to 3, so r = 2 and q = 0 leave corner 1.
    Point const& b2 = bp[3 - r - q];
    double const ha = horizontal_orient(a0, a1, a2);
    double const hb = horizontal_orient(br, bq, b2);
    // The third corners must lie on opposite sides of the edge in plan. This also refuses a
    // triangle that has no area when seen from above.
    if (ha * hb >= 0) {
        return std::nullopt;
    }
    // These signs make distances negative on the triangle's own side of its edge and positive
    // beyond it.
    double const sa = ha < 0 ? 1.0 : -1.0;
    double const sb = hb < 0 ? 1.0 : -1.0;
    double a_lo, a_hi, b_lo, b_hi;
    // Keeps only the part of each edge that lies beyond the other's line, which is where a gap can
    // be open; where the triangles overlap there is nothing to fill.
    if (!outside_interval(horizontal_orient(br, bq, a0) * sb, horizontal_orient(br, bq, a1) * sb, a_lo,
                          a_hi) ||
        !outside_interval(horizontal_orient(a0, a1, br) * sa, horizontal_orient(a0, a1, bq) * sa, b_lo,
                          b_hi)) {
        return std::nullopt;
    }
    if (a_lo >= a_hi || b_lo >= b_hi) {
        return std::nullopt;
    }
    auto const along = [](Point const& from, Point const& to, double t) {
        return Point{static_cast<float>(from[0] + (double{to[0]} - from[0]) * t),
                     static_cast<float>(from[1] + (double{to[1]} - from[1]) * t),
                     static_cast<float>(from[2] + (double{to[2]} - from[2]) * t)};
    };
    std::array<VergeVertex, 4> v;
    double const ts[4] = {a_lo, a_hi, b_hi, b_lo};
    // The quad runs forwards along the edge of `a` and back along that of `b`, so its corners go
    // round in order.
    v[0].position = along(a0, a1, a_lo);
    v[1].position = along(a0, a1, a_hi);
    v[2].position = along(br, bq, b_hi);
    v[3].position = along(br, bq, b_lo);
    for (int k = 0; k < 4; ++k) {
        v[k].weights = {0, 0, 0};
        // Weights refer to the corners of `b`, the triangle the decal is filed under. Points on
        // the edge of `a` take the weights of the same fraction along the edge of `b`, and the
        // third corner gets 0.
        v[k].weights[r] = static_cast<float>(1.0 - ts[k]);
        v[k].weights[q] = static_cast<float>(ts[k]);
        v[k].alpha = 255;
    }
    // Both edges start their open part where they cross, so the two points should agree in plan.
    // Copying x and z removes the rounding difference, while each point keeps its own height.
    if (a_lo > 0 && b_lo > 0) {
        v[3].position[0] = v[0].position[0];
        v[3].position[2] = v[0].position[2];
    }
    if (a_hi < 1 && b_hi < 1) {
        v[2].position[0] = v[1].position[0];
        v[2].position[2] = v[1].position[2];
    }
    auto const orient = [&](int i, int j, int k) {
        return horizontal_orient(v[i].position, v[j].position, v[k].position);
    };
    double const total = orient(0, 1, 2) + orient(0, 2, 3);
    if (total == 0) {
        return std::nullopt;
    }
    // Each corner must turn the same way as the whole quad, or not at all; this refuses a quad
    // that crosses itself or has a dent.
    if (orient(0, 1, 2) * total < 0 || orient(1, 2, 3) * total < 0 || orient(2, 3, 0) * total < 0 ||
        orient(3, 0, 1) * total < 0) {
        return std::nullopt;
    }
    // Gives the decal the same winding as `b` when seen from above.
    bool const flip = total * horizontal_orient(bp[0], bp[1], bp[2]) < 0;
    VergeDecal decal{chunk, triangle, material, {}};
    for (std::array<int, 3> const corners : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{0, 2, 3}}) {
        VergeTriangle t{{v[corners[0]], v[corners[1]], v[corners[2]]}};
        // Where the edges meet at a point, one half of the quad can collapse; it is dropped and
        // the other half is kept.
        if (!has_extent(t)) {
            continue;
        }
        if (flip) {
            std::swap(t.vertices[1], t.vertices[2]);
        }
        decal.triangles.push_back(t);
    }
    if (decal.triangles.empty()) {
        return std::nullopt;
    }
    return decal;
}

} // namespace varn::scene
