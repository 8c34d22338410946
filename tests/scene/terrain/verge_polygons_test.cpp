// The verge polygon set over one terrain triangle, its convex hull, and the planar mapping rules.
#include "scene/terrain/planar_mapping.hpp"
#include "scene/terrain/verge_polygons.hpp"

#include <gtest/gtest.h>

namespace varn::scene {
namespace {

// Both parts of a point come from the same two numbers: the first weight is what is left to make
// the sum 1, and s and t repeat w1 and w2. point(0.25f, 0.25f) has weights 0.5, 0.25, 0.25, so
// hull checks on s and t are also checks on weights.
VergePoint point(float w1, float w2)
{
    return {1.0f - w1 - w2, w1, w2, w1, w2};
}

// One piece spanning the full triangle, with the same alpha at its three corners. Its area in s
// and t is 0.5, which the painted and kept areas must add up to.
VergePolygonSet whole(float alpha)
{
    return {{{{point(0, 0), point(1, 0), point(0, 1)}, {alpha, alpha, alpha}}}};
}

// With y at 0 and legs of 10 along x and z, a point with weights w1 and w2 lies at (10 * w1, 0, 10
// * w2). The emit checks rely on this.
std::array<TerrainVertex, 3> flat_corners()
{
    return {TerrainVertex{0, 0, 0, 0, 1, 0, 0, 0}, TerrainVertex{10, 0, 0, 0, 1, 0, 0, 0},
            TerrainVertex{0, 0, 10, 0, 1, 0, 0, 0}};
}

TEST(ConvexHull, DropsDuplicatesAndCollinearPoints)
{
    // Of the six inputs, (0, 0) comes twice, (0.5, 0.5) lies on the edge between (1, 0) and (0,
    // 1), and (0.25, 0.25) lies inside, so three corners remain.
    std::vector<VergePoint> const hull = convex_hull(
        {point(1, 0), point(0, 0), point(0.5f, 0.5f), point(0, 1), point(0.25f, 0.25f), point(0, 0)});
    ASSERT_EQ(hull.size(), 3u);
    EXPECT_EQ(hull[0].s, 0.0f); // starts at the smallest point, counter-clockwise
    EXPECT_EQ(hull[1].s, 1.0f);
    EXPECT_EQ(hull[2].t, 1.0f);
    // Three points on one line still leave two, so a nonempty hull need not have an area. Two
    // input points give an empty one.
    EXPECT_EQ(convex_hull({point(0, 0), point(0.5f, 0), point(1, 0)}).size(), 2u);
    EXPECT_TRUE(convex_hull({point(0, 0), point(1, 0)}).empty());
    // Three distinct points only 5e-8 apart also count as no hull.
    EXPECT_TRUE(convex_hull({point(0, 0), point(0, 5e-8f), point(5e-8f, 0)}).empty());
}

TEST(VergePolygonSet, PaintKeepsTheEnvelopeInsideTheRegionOnly)
{
    VergePolygonSet set = whole(0.25f);
    // The three coefficients belong to the weights: -w0 + w1 - w2 >= 0. As the weights sum to 1
    // this means w1 >= 0.5, a corner with legs of 0.5 and area 0.125, leaving 0.375.
    set.paint({{-1.0f, 1.0f, -1.0f}}, {1.0f, 1.0f, 1.0f}, false); // w1 >= w0 + w2
    float painted = 0.0f, kept = 0.0f;
    for (VergePolygon const& piece : set.pieces) {
        (piece.alpha[0] == 1.0f ? painted : kept) += verge_area(piece.points);
    }
    EXPECT_NEAR(painted, 0.125f, 1e-6f);
    EXPECT_NEAR(kept, 0.375f, 1e-6f);

    VergePolygonSet outside = whole(0.25f);
    // The sum is -1 at every point, so the set must come back as the one unsplit piece.
    outside.paint({{-1.0f, -1.0f, -1.0f}}, {1.0f, 1.0f, 1.0f}, false); // nowhere
    ASSERT_EQ(outside.pieces.size(), 1u);
    EXPECT_EQ(outside.pieces[0].alpha[0], 0.25f);

    VergePolygonSet lower = whole(0.25f);
    // The last argument picks the lower envelope. With false, as in the first case, 0.25 was
    // raised to 1.
    lower.paint({{1.0f, 1.0f, 1.0f}}, {1.0f, 1.0f, 1.0f}, true); // everywhere, the smaller stays
    ASSERT_EQ(lower.pieces.size(), 1u);
    EXPECT_EQ(lower.pieces[0].alpha[0], 0.25f);
}

TEST(VergePolygonSet, EmitMergesEqualNeighboursAndDropsInvisiblePieces)
{
    VergePolygonSet set;
    // The first two triangles share the diagonal from (0.5, 0) to (0, 0.5) and form a square. The
    // third touches the square's edge, but its alpha is too small to show.
    set.pieces = {{{point(0, 0), point(0.5f, 0), point(0, 0.5f)}, {1, 1, 1}},
                  {{point(0.5f, 0), point(0.5f, 0.5f), point(0, 0.5f)}, {1, 1, 1}},
                  {{point(0.5f, 0.5f), point(0, 1), point(0, 0.5f)}, {1e-7f, 1e-7f, 1e-7f}}};
    std::vector<VergeTriangle> const triangles = set.emit(flat_corners());
    EXPECT_EQ(triangles.size(), 2u); // one merged square
    // emit also rewrites the set it is called on: three pieces went in, and the merged square is
    // left.
    EXPECT_EQ(set.pieces.size(), 1u);
    for (VergeTriangle const& triangle : triangles) {
        for (VergeVertex const& v : triangle.vertices) {
            EXPECT_EQ(v.alpha, 255);
            EXPECT_FLOAT_EQ(v.position[0], 10.0f * v.weights[1]);
            EXPECT_FLOAT_EQ(v.position[2], 10.0f * v.weights[2]);
        }
    }

    VergePolygonSet clamped = whole(0.0f);
    // Alphas outside 0 to 1 must clamp and not wrap when they become bytes: 1.5 gives 255 and -0.2
    // gives 0. The loop finds each corner by its weight, so the order of emitted vertices doesn't
    // matter.
    clamped.pieces[0].alpha = {1.5f, -0.2f, 1.0f};
    std::vector<VergeTriangle> const bytes = clamped.emit(flat_corners());
    ASSERT_EQ(bytes.size(), 1u);
    for (VergeVertex const& v : bytes[0].vertices) {
        if (v.weights[0] == 1.0f) {
            EXPECT_EQ(v.alpha, 255);
        } else if (v.weights[1] == 1.0f) {
            EXPECT_EQ(v.alpha, 0);
        }
    }
}

TEST(VergePolygonSet, InfluencesPaintAStripAndDegenerateOnesChangeNothing)
{
    VergeInfluence strip;
    // The centre line runs at z = 5, and width is the reach to each side, so paint may cover z
    // from 3 to 7.
    strip.start = {0, 0, 5};
    strip.end = {10, 0, 5};
    strip.width = 2;
    strip.up = {0, 1, 0};
    // Starting from alpha 0 makes everything unpainted invisible, so emit drops it and the loop
    // sees the strip alone.
    VergePolygonSet set = whole(0.0f);
    ASSERT_TRUE(set.apply_influence(flat_corners(), strip, false));
    std::vector<VergeTriangle> const triangles = set.emit(flat_corners());
    ASSERT_FALSE(triangles.empty());
    bool full = false;
    for (VergeTriangle const& triangle : triangles) {
        for (VergeVertex const& v : triangle.vertices) {
            EXPECT_LE(std::abs(v.position[2] - 5.0f), 2.0f + 1e-4f); // nothing beyond the width
            full = full || (v.alpha == 255 && std::abs(v.position[2] - 5.0f) < 1e-4f);
        }
    }
    EXPECT_TRUE(full);

    // Each variant lacks something the strip needs: a width, a length, or a sideways direction,
    // which is undefined when up runs along the strip.
    VergeInfluence no_width = strip;
    no_width.width = 0;
    VergeInfluence no_length = strip;
    no_length.end = strip.start;
    VergeInfluence up_along = strip;
    up_along.up = {1, 0, 0};
    for (VergeInfluence const& bad : {no_width, no_length, up_along}) {
        VergePolygonSet untouched = whole(0.5f);
        EXPECT_FALSE(untouched.apply_influence(flat_corners(), bad, false));
        EXPECT_EQ(untouched.pieces.size(), 1u);
    }
}

TEST(PlanarMapping, TableTexcoordsAndFlatness)
{
    // Names match by exact case, and the spelling depends on the track: 7 has "gravel", 8 has
    // "GRAVEL".
    ASSERT_TRUE(find_planar_texture_scale(true, 7, "gravel"));
    EXPECT_EQ(find_planar_texture_scale(true, 7, "gravel")->repeat_length, 16.0f);
    EXPECT_FALSE(find_planar_texture_scale(true, 7, "GRAVEL"));
    EXPECT_FALSE(find_planar_texture_scale(false, 0, "GRASS"));
    EXPECT_FALSE(find_planar_texture_scale(true, 9, "GRASS"));
    EXPECT_FALSE(find_planar_texture_scale(true, 0, ""));
    EXPECT_EQ(find_planar_texture_scale(true, 8, "GRAVEL")->repeat_length, 12.5f);

    // x and z are divided by the repeat length, 13 / 26 and -52 / 26. Height is ignored and the
    // result isn't wrapped into 0 to 1.
    std::array<float, 2> const uv = planar_texcoord({26.0f, true}, {13.0f, 99.0f, -52.0f});
    EXPECT_EQ(uv[0], 0.5f);
    EXPECT_EQ(uv[1], -2.0f);

    EXPECT_TRUE(accepts_planar_mapping(nullptr, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}));  // up
    EXPECT_TRUE(accepts_planar_mapping(nullptr, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}));  // down
    // The normal is (0, -1, 2), so its vertical share is 1 / sqrt(5), about 0.447, below the 0.5
    // of a 60 degree slope.
    EXPECT_FALSE(accepts_planar_mapping(nullptr, {0, 0, 0}, {1, 0, 0}, {0, 2, 1})); // steeper than 60 degrees
    EXPECT_FALSE(accepts_planar_mapping(nullptr, {0, 0, 0}, {1, 0, 0}, {2, 0, 0})); // degenerate
}

} // namespace
} // namespace varn::scene
