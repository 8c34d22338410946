// The geometric kernels of the verge passes on small hand-made triangles: influence painting, edge
// clipping, edge neighbours, edge decals and the decal index.
#include "scene/terrain/edge_neighbours.hpp"
#include "scene/terrain/influence_painting.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace varn::scene {
namespace {

TerrainVertex at(float x, float y, float z)
{
    return {x, y, z, 0, 1, 0, 0, 0};
}

using Corners = std::array<TerrainVertex, 3>;

// B lies on +z of its edge (0,0)-(10,0).
Corners const b_triangle = {at(0, 0, 0), at(10, 0, 0), at(0, 0, 10)};

double winding(VergeTriangle const& t)
{
    return horizontal_orient(t.vertices[0].position, t.vertices[1].position, t.vertices[2].position);
}

TEST(InfluencePainting, NoInfluencesOrDegenerateTrianglesGiveNothing)
{
    VergeInfluence influence;
    influence.start = {0, 0, 0};
    influence.end = {10, 0, 0};
    influence.width = 2;
    influence.up = {0, 1, 0};
    EXPECT_TRUE(paint_edge_influences(b_triangle, {}).empty());
    EXPECT_TRUE(paint_edge_influences({at(0, 0, 0), at(1, 0, 1), at(2, 0, 2)}, {&influence, 1}).empty());
    Corners nan = b_triangle;
    nan[2].y = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(paint_edge_influences(nan, {&influence, 1}).empty());

    std::vector<VergeTriangle> const strip = paint_edge_influences(b_triangle, {&influence, 1});
    ASSERT_FALSE(strip.empty());
    for (VergeTriangle const& t : strip) {
        for (VergeVertex const& v : t.vertices) {
            EXPECT_LE(v.position[2], 2.0f + 1e-5f); // within the width of the edge
            if (v.position[2] == 0.0f) {
                EXPECT_EQ(v.alpha, 255);
            }
        }
    }
    EXPECT_FALSE(influence_misses(b_triangle, influence));
    Corners const far = {at(0, 0, 4.1f), at(10, 0, 4.1f), at(0, 0, 10)};
    EXPECT_TRUE(influence_misses(far, influence)); // beyond twice the width from the segment's box
    EXPECT_TRUE(paint_edge_influences(far, {&influence, 1}).empty());
    influence.width = -1;
    EXPECT_TRUE(paint_edge_influences(b_triangle, {&influence, 1}).empty());
}

TEST(EdgeClipping, KeepsThePartInsideATriangleExactly)
{
    std::array<float, 3> const c[3] = {{0, 0, 0}, {10, 0, 0}, {0, 0, 10}};
    double const side = horizontal_orient(c[0], c[1], c[2]) < 0 ? -1.0 : 1.0;
    // A square from the triangle's corner (0, 0) out to (8, 8).
    std::vector<TrimPoint> polygon = {
        {0, 0, 0, 1, 0, 0}, {8, 0, 0, 0, 1, 0}, {8, 0, 8, 0, 0, 1}, {0, 0, 8, 0, 0, 0}};
    for (int r = 0; r < 3; ++r) {
        polygon = clip_polygon_by_edge(polygon, c[r], c[(r + 1) % 3], side);
    }
    double area = 0;
    bool corner_kept = false;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        TrimPoint const& a = polygon[i];
        TrimPoint const& b = polygon[(i + 1) % polygon.size()];
        area += a.x * b.z - a.z * b.x;
        corner_kept = corner_kept || (a.x == 0.0 && a.z == 0.0 && a.w0 == 1.0);
        EXPECT_LE(a.x + a.z, 10.0 + 1e-12);
    }
    EXPECT_NEAR(std::abs(area) / 2, 64.0 - 18.0, 1e-9); // the square less the corner beyond x + z = 10
    EXPECT_TRUE(corner_kept);
    std::vector<TrimPoint> const outside = {{1, 0, -1, 0, 0, 0}, {5, 0, -2, 0, 0, 0}, {3, 0, -4, 0, 0, 0}};
    EXPECT_TRUE(clip_polygon_by_edge(outside, c[0], c[1], side).empty());
    EXPECT_TRUE(clip_polygon_by_edge({}, c[0], c[1], side).empty());
}

TEST(EdgeDecal, GapsBetweenNearlyCoincidentEdges)
{
    // Shared exactly: the quad has no area.
    Corners const shared = {at(0, 0, 0), at(10, 0, 0), at(0, 0, -10)};
    EXPECT_FALSE(build_edge_decal(shared, 0, b_triangle, 1, 2, 3));

    // A's edge runs 0.005 outside B along its whole length: two triangles fill the sliver.
    Corners const sliver = {at(0, 0, -0.005f), at(10, 0, -0.005f), at(0, 0, -10)};
    std::optional<VergeDecal> const decal = build_edge_decal(sliver, 0, b_triangle, 1, 2, 3);
    ASSERT_TRUE(decal);
    EXPECT_EQ(decal->chunk, 1u);
    EXPECT_EQ(decal->triangle, 2u);
    EXPECT_EQ(decal->material, 3);
    ASSERT_EQ(decal->triangles.size(), 2u);
    double const b_winding = horizontal_orient({0, 0, 0}, {10, 0, 0}, {0, 0, 10});
    for (VergeTriangle const& t : decal->triangles) {
        EXPECT_GT(winding(t) * b_winding, 0.0);
        for (VergeVertex const& v : t.vertices) {
            EXPECT_EQ(v.alpha, 255);
            EXPECT_EQ(v.weights[2], 0.0f);
            EXPECT_FLOAT_EQ(v.weights[0] + v.weights[1], 1.0f);
        }
    }
    // The same with A wound the other way: still wound like B.
    Corners const reversed = {at(10, 0, -0.005f), at(0, 0, -0.005f), at(0, 0, -10)};
    std::optional<VergeDecal> const other = build_edge_decal(reversed, 0, b_triangle, 1, 2, 3);
    ASSERT_TRUE(other);
    for (VergeTriangle const& t : other->triangles) {
        EXPECT_GT(winding(t) * b_winding, 0.0);
    }

    // Crossing halfway: the quad closes at the crossing and keeps one triangle.
    Corners const crossing = {at(0, 0, -0.005f), at(10, 0, 0.005f), at(0, 0, -10)};
    std::optional<VergeDecal> const closed = build_edge_decal(crossing, 0, b_triangle, 1, 2, 3);
    ASSERT_TRUE(closed);
    ASSERT_EQ(closed->triangles.size(), 1u);

    // Ends farther than 0.01 apart, or both triangles on one side: nothing.
    EXPECT_FALSE(
        build_edge_decal({at(0, 0, -0.02f), at(10, 0, -0.02f), at(0, 0, -10)}, 0, b_triangle, 1, 2, 3));
    EXPECT_FALSE(
        build_edge_decal({at(0, 0, -0.005f), at(10, 0, -0.005f), at(0, 0, 10)}, 0, b_triangle, 1, 2, 3));
}

TEST(EdgeNeighbours, OneNeighbourWithinTheToleranceAndTheFoldRule)
{
    // Triangle 0 and a neighbour across its edge (0,0)-(10,0), folded by 45 degrees.
    std::vector<TrianglePositions> triangles = {
        {{{0, 0, 0}, {10, 0, 0}, {0, 0, 10}}},
        {{{10, 0, 0}, {0, 0, 0}, {0, -7, -7}}},
    };
    CornerGrid grid = make_corner_grid(triangles, 0.01);
    EXPECT_EQ(find_edge_neighbours(grid, 0, 0, EdgeRule::blend), (std::set<std::size_t>{0, 1}));
    EXPECT_TRUE(find_edge_neighbours(grid, 0, 0, EdgeRule::strip).empty());
    EXPECT_TRUE(find_edge_neighbours(grid, 0, 1, EdgeRule::blend).empty()); // nobody across that edge

    // Flat and 0.005 apart: both rules accept; a third triangle on the edge makes it ambiguous.
    triangles[1] = {{{10, 0, -0.005f}, {0, 0, -0.005f}, {0, 0, -10}}};
    grid = make_corner_grid(triangles, 0.01);
    EXPECT_EQ(find_edge_neighbours(grid, 0, 0, EdgeRule::strip), (std::set<std::size_t>{0, 1}));
    EXPECT_EQ(find_edge_neighbours(grid, 1, 0, EdgeRule::blend), (std::set<std::size_t>{0, 1}));
    EXPECT_TRUE(find_edge_neighbours(make_corner_grid(triangles, 0.002), 0, 0, EdgeRule::strip).empty());
    triangles.push_back({{{0, 0, 0.004f}, {10, 0, 0.004f}, {5, 0, 5}}});
    grid = make_corner_grid(triangles, 0.01);
    EXPECT_TRUE(find_edge_neighbours(grid, 0, 0, EdgeRule::blend).empty());
}

TEST(DecalIndex, SizedToTheTerrainAndChecked)
{
    Terrain terrain;
    terrain.chunks.resize(2);
    terrain.chunks[0].faces.resize(3);
    terrain.chunks[1].faces.resize(1);
    VergeBlend blend;
    index_decals_by_triangle(terrain, blend);
    ASSERT_EQ(blend.decals_by_triangle.size(), 2u);
    EXPECT_EQ(blend.decals_by_triangle[0].size(), 3u);
    EXPECT_TRUE(blend.decals_by_triangle[1][0].empty());

    blend = {};
    blend.decals = {{0, 2, 0, {}}, {1, 0, 0, {}}, {0, 2, 0, {}}};
    index_decals_by_triangle(terrain, blend);
    EXPECT_EQ(blend.decals_by_triangle[0][2], (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(blend.decals_by_triangle[1][0], (std::vector<std::size_t>{1}));
    blend.decals.push_back({1, 1, 0, {}});
    EXPECT_THROW(index_decals_by_triangle(terrain, blend), std::out_of_range);
}

} // namespace
} // namespace varn::scene
