// Splitting a blend triangle into grass and a gravel overlay along the track's profile.
#include "scene/terrain/blend_split.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>

namespace varn::scene {
namespace {

// The vertex lies at height 0 with an upward normal, so callers vary only position and texture
// coordinates.
TerrainVertex corner(float x, float z, float u, float v)
{
    return {x, 0, z, 0, 1, 0, u, v};
}

// A flat triangle whose three corners carry the texture coordinates (u, v).
std::array<TerrainVertex, 3> textured(std::array<std::array<float, 2>, 3> uv)
{
    return {corner(0, 0, uv[0][0], uv[0][1]), corner(4, 0, uv[1][0], uv[1][1]),
            corner(0, 4, uv[2][0], uv[2][1])};
}

// Sums triangle areas in the plane of weights 1 and 2. The whole source triangle has corners (0,
// 0), (1, 0) and (0, 1) there, so full coverage gives 0.5. The absolute value makes winding
// irrelevant, and overlapping pieces would be counted twice.
float weight_area(std::vector<VergeTriangle> const& triangles)
{
    float sum = 0;
    for (VergeTriangle const& t : triangles) {
        auto const& v = t.vertices;
        sum += std::abs((v[1].weights[1] - v[0].weights[1]) * (v[2].weights[2] - v[0].weights[2]) -
                        (v[1].weights[2] - v[0].weights[2]) * (v[2].weights[1] - v[0].weights[1])) /
               2;
    }
    return sum;
}

// Track 0's line is s = 11/32 for t up to 4.5/64; with c = 1/8 the band runs from s = 7/32 to 15/32.
constexpr float line = 11.0f / 32, grass_edge = 7.0f / 32, gravel_edge = 15.0f / 32;

TEST(BlendSplit, AlphaOnTheBandEdgesAndTheLine)
{
    // The corners sit on the grass edge, the gravel edge and the line, with t at most 0.06, below
    // 4.5/64 = 0.0703 where the line is still straight. Nothing lies outside the band, so the
    // overlay stays one triangle.
    auto const corners = textured({{{grass_edge, 0.01f}, {gravel_edge, 0.01f}, {line, 0.06f}}});
    std::optional<VergeBlendSplit> const split = split_blend_triangle(0, corners, {}, 0.125f);
    ASSERT_TRUE(split);
    // The base is the input triangle itself: opaque, with corner k carrying the full weight of
    // corner k.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(split->base.vertices[k].alpha, 255);
        EXPECT_EQ(split->base.vertices[k].weights[k], 1.0f);
        EXPECT_EQ(split->base.vertices[k].position[0], corners[k].x);
    }
    ASSERT_EQ(split->overlay.size(), 1u);
    // Alphas are looked up by s, so the test does not depend on the order of the overlay's
    // vertices. With unit weights, s reproduces the edge constants exactly.
    std::map<float, int> alpha_by_s;
    for (VergeVertex const& v : split->overlay[0].vertices) {
        float const s = v.weights[0] * grass_edge + v.weights[1] * gravel_edge + v.weights[2] * line;
        alpha_by_s[s] = v.alpha;
    }
    EXPECT_EQ(alpha_by_s[grass_edge], 0);
    EXPECT_EQ(alpha_by_s[line], 128); // lround(127.5)
    EXPECT_EQ(alpha_by_s[gravel_edge], 255);
}

TEST(BlendSplit, GravelGrassAndOutsideTheImage)
{
    std::optional<VergeBlendSplit> const gravel =
        split_blend_triangle(0, textured({{{0.9f, 0.1f}, {0.95f, 0.1f}, {0.9f, 0.8f}}}), {}, 0.12f);
    ASSERT_TRUE(gravel);
    // An area of 0.5 means that the overlay covers the entire triangle.
    EXPECT_NEAR(weight_area(gravel->overlay), 0.5f, 1e-5f);
    for (VergeTriangle const& t : gravel->overlay) {
        for (VergeVertex const& v : t.vertices) {
            EXPECT_EQ(v.alpha, 255);
        }
    }
    std::optional<VergeBlendSplit> const grass =
        split_blend_triangle(0, textured({{{0.01f, 0.1f}, {0.05f, 0.1f}, {0.01f, 0.8f}}}), {}, 0.12f);
    // Pure grass is a successful split with an empty overlay, which callers must tell apart from a
    // refusal, where no value is returned.
    ASSERT_TRUE(grass);
    EXPECT_TRUE(grass->overlay.empty());
    // The s values match the gravel triangle above. Only t, from 1.2 up, lies outside the image,
    // and that alone removes the overlay.
    std::optional<VergeBlendSplit> const outside =
        split_blend_triangle(0, textured({{{0.9f, 1.2f}, {0.95f, 1.2f}, {0.9f, 1.5f}}}), {}, 0.12f);
    ASSERT_TRUE(outside);
    EXPECT_TRUE(outside->overlay.empty());
}

TEST(BlendSplit, TrackThreeRunsTheProfileAlongU)
{
    // Across (v) near 1 is gravel on track 3; along u the same values are grass on track 0.
    auto const corners = textured({{{0.1f, 0.9f}, {0.3f, 0.9f}, {0.1f, 0.95f}}});
    // Track 3 takes v = 0.9 to 0.95 as the position across the profile. Track 0 takes u = 0.1 to
    // 0.3 from the same corners.
    std::optional<VergeBlendSplit> const transposed = split_blend_triangle(3, corners, {}, 0.12f);
    ASSERT_TRUE(transposed);
    EXPECT_NEAR(weight_area(transposed->overlay), 0.5f, 1e-5f);
    std::optional<VergeBlendSplit> const plain = split_blend_triangle(0, corners, {}, 0.12f);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->overlay.empty());
}

TEST(BlendSplit, RefusedInputs)
{
    auto const corners = textured({{{0.2f, 0.1f}, {0.5f, 0.1f}, {0.3f, 0.4f}}});
    float const nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float width;
        bool split;
    };
    // The accepted half-width is above 0 and at most 0.2, with the upper limit included. NaN is
    // refused as well.
    for (Case const c : {Case{0.2f, true}, Case{0.05f, true}, Case{0.0f, false}, Case{-0.1f, false},
                         Case{0.2000001f, false}, Case{nan, false}}) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(split_blend_triangle(0, corners, {}, c.width).has_value(), c.split);
    }
    EXPECT_FALSE(split_blend_triangle(2, corners, {}, 0.12f)); // no blend row
    // Two corners share one texture point, so the triangle has no area in texture space although
    // its positions are sound.
    EXPECT_FALSE(split_blend_triangle(0, textured({{{0.2f, 0.1f}, {0.2f, 0.1f}, {0.3f, 0.4f}}}), {}, 0.12f));
    auto bad = corners;
    bad[1].u = nan;
    EXPECT_FALSE(split_blend_triangle(0, bad, {}, 0.12f));
    // The corners are restored first, otherwise the NaN left in u would cause a refusal and hide
    // the effect of the normal.
    bad = corners;
    bad[2].nx = nan; // normals are not examined
    EXPECT_TRUE(split_blend_triangle(0, bad, {}, 0.12f));
}

TEST(BlendSplit, InfluencesRepaintTheOverlay)
{
    auto const corners = textured({{{0.2f, 0.1f}, {0.5f, 0.1f}, {0.3f, 0.4f}}});
    VergeEdgeInfluence influence;
    // The influence runs along the triangle's edge from corner 0 to corner 1.
    influence.start = {0, 0, 0};
    influence.end = {4, 0, 0};
    influence.width = 0.5f;
    influence.up = {0, 1, 0};
    influence.gravel_side = 1;
    std::optional<VergeBlendSplit> const raised =
        split_blend_triangle(0, corners, std::span<VergeEdgeInfluence const>(&influence, 1), 0.12f);
    ASSERT_TRUE(raised);
    ASSERT_FALSE(raised->overlay.empty());
    // Full gravel along the influenced edge z = 0 (weights w2 = 0).
    for (VergeTriangle const& t : raised->overlay) {
        for (VergeVertex const& v : t.vertices) {
            // Weight 2 equals z / 4 on this triangle, so it is exactly zero on the influenced edge
            // and positive elsewhere.
            if (v.weights[2] == 0.0f) {
                EXPECT_EQ(v.alpha, 255);
            }
        }
    }
    // A width of zero makes the painting fail. The split still succeeds with its opaque base, but
    // the whole overlay is dropped.
    influence.width = 0.0f;
    std::optional<VergeBlendSplit> const failed =
        split_blend_triangle(0, corners, std::span<VergeEdgeInfluence const>(&influence, 1), 0.12f);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->overlay.empty());
    EXPECT_EQ(failed->base.vertices[0].alpha, 255);
}

TEST(BlendSplit, VertexColourMixesTheCorners)
{
    VergeVertex v;
    v.weights = {0.5f, 0.25f, 0.25f};
    // Mixing the corners' top bytes would give 0.5 * 255 = 127.5, so 77 shows which source was
    // used.
    v.alpha = 77;
    std::uint32_t const colour = v.blend_colour({0xFF0000FFu, 0x00FF0000u, 0x000000FFu});
    EXPECT_EQ(colour & 0xFFu, 191u); // 0.5·255 + 0.25·255
    EXPECT_EQ((colour >> 8) & 0xFFu, 0u);
    EXPECT_EQ((colour >> 16) & 0xFFu, 64u); // lround(63.75)
    EXPECT_EQ(colour >> 24, 77u);           // the vertex's alpha, not the corners'
}

} // namespace
} // namespace varn::scene
