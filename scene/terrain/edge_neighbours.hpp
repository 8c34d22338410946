#pragma once

#include "scene/terrain/verge_blend.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace varn::scene {

using TrianglePositions = std::array<std::array<float, 3>, 3>;

// The corner positions of a list of triangle records.
template <class Record> std::vector<TrianglePositions> record_positions(std::vector<Record> const& records)
{
    std::vector<TrianglePositions> out;
    out.reserve(records.size());
    for (Record const& record : records) {
        TrianglePositions p;
        for (int k = 0; k < 3; ++k) {
            p[k] = {record.corners[k].x, record.corners[k].y, record.corners[k].z};
        }
        out.push_back(p);
    }
    return out;
}

struct CellHash {
    std::size_t operator()(std::array<double, 3> const& key) const noexcept;
};

// A spatial index of triangles by the cells of their corners; the cell size is also the tolerance
// of the edge search. Each cell lists its triangles in ascending order, once. Borrows the triangle
// list, which must outlive it.
struct CornerGrid {
    std::vector<TrianglePositions> const* triangles = nullptr;
    double cell = 0.01;
    std::unordered_map<std::array<double, 3>, std::vector<std::size_t>, CellHash> cells;
};

CornerGrid make_corner_grid(std::vector<TrianglePositions> const& triangles, double cell);

// Calls `visit` with the triangle list of every grid cell that can hold a corner within the grid's
// cell size of `p`: among the 27 cells around p's cell, those the tolerance reaches on each axis.
template <class Visit>
void visit_cells_near(CornerGrid const& grid, std::array<float, 3> const& p, Visit&& visit)
{
    double lo[3], hi[3];
    for (int axis = 0; axis < 3; ++axis) {
        double const centre = std::floor(double{p[axis]} / grid.cell);
        // A little slack keeps every cell that rounding could make reachable.
        lo[axis] = std::max(centre - 1, std::floor((double{p[axis]} - grid.cell * 1.0001) / grid.cell));
        hi[axis] = std::min(centre + 1, std::floor((double{p[axis]} + grid.cell * 1.0001) / grid.cell));
    }
    for (double x = lo[0]; x <= hi[0]; ++x) {
        for (double y = lo[1]; y <= hi[1]; ++y) {
            for (double z = lo[2]; z <= hi[2]; ++z) {
                auto const found = grid.cells.find({x, y, z});
                if (found != grid.cells.end()) {
                    visit(found->second);
                }
            }
        }
    }
}

// How an edge neighbour must lie: a blend neighbour that shares the edge exactly is accepted however
// the two faces fold; otherwise the two faces must agree within 15 degrees (either way up).
enum class EdgeRule { blend, strip };

// The two triangles on the edge from corner `b` to corner (b + 1) mod 3 of triangle `a` (a itself
// and its one neighbour within the grid's tolerance), or empty when the edge has not exactly one
// neighbour or the rule refuses it. Throws std::out_of_range for a triangle outside the grid.
std::set<std::size_t> find_edge_neighbours(CornerGrid const& grid, std::size_t a, int b, EdgeRule rule);

// The decal closing the crack between edge `edge` of triangle A and the nearly coincident edge of
// triangle B (ends within 0.01), lying on B with B's chunk, triangle and material and winding like
// B; empty when the edges do not pair up uniquely, do not separate the triangles, leave no gap
// or the gap is not a convex quadrilateral. Throws only std::bad_alloc.
std::optional<VergeDecal> build_edge_decal(std::array<TerrainVertex, 3> const& a, int edge,
                                           std::array<TerrainVertex, 3> const& b, std::uint64_t chunk,
                                           std::uint64_t triangle, std::int16_t material);

// |p − q| as m·sqrt(Σ(d/m)²) with m the largest absolute difference, in single precision.
float verge_distance(std::array<float, 3> const& p, std::array<float, 3> const& q);

// (b − a) × (p − a) in the horizontal x-z plane, in double precision; 0 when p is a or b there.
double horizontal_orient(std::array<float, 3> const& a, std::array<float, 3> const& b,
                         std::array<float, 3> const& p);

} // namespace varn::scene
