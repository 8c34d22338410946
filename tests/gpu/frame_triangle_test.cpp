/*
 * Adds dynamic triangles to a frame and checks when one extends the last batch and when it opens
 * another. Equal state and an equal projection let the batch grow and share one projection entry;
 * a change in either starts a new batch. A refused triangle leaves the corners and batches as they
 * were.
 */
#include "gpu/frame.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace varn::gpu {
namespace {

using test::error_text;

DynamicVertex corner(float x, float y)
{
    DynamicVertex v;
    v.x = x;
    v.y = y;
    v.z = 1.0f;
    // A non-zero value here lets the test see that the stored corner has it cleared to 0.
    v.extra[3] = 9;
    return v;
}

TEST(FrameTriangles, MergeWhileStateAndProjectionStay)
{
    Frame frame;
    WorldProjection projection;
    projection.scale_x = 1.0f;
    TextureBinding state;
    state.blend = 1;
    DynamicVertex const corners[3] = {corner(0, 0), corner(1, 0), corner(0, 1)};
    frame.add_world_triangle(corners, projection, state);
    frame.add_world_triangle(corners, projection, state);
    ASSERT_EQ(frame.draws.size(), 1u);
    EXPECT_EQ(frame.draws[0].first, 0u);
    // Two triangles have six corners, and a batch counts two invocations a corner.
    EXPECT_EQ(frame.draws[0].count, 12u);
    EXPECT_EQ(frame.draws[0].dynamic, 1);
    EXPECT_EQ(frame.projections.size(), 1u);
    EXPECT_EQ(frame.triangle_corners.size(), 6u);
    EXPECT_EQ(frame.triangle_corners[0].extra[3], 0);

    state.additive = 1;
    frame.add_world_triangle(corners, projection, state);
    projection.scale_x = 2.0f;
    frame.add_world_triangle(corners, projection, state);
    ASSERT_EQ(frame.draws.size(), 3u);
    // Three triangles come before it: 9 corners, or 18 invocations. The state change reused
    // projection 0, so the new scale gets entry 1.
    EXPECT_EQ(frame.draws[2].first, 18u);
    EXPECT_EQ(frame.draws[2].projection, 1u);

    state.lines = 1;
    char const* const refused =
        "Dynamic world triangle requires finite corners, triangle state and GPU byte capacity";
    EXPECT_EQ(error_text([&] { frame.add_world_triangle(corners, projection, state); }), refused);
    state.lines = 0;
    DynamicVertex const bad[3] = {corner(0, 0), corner(std::numeric_limits<float>::infinity(), 0),
                                  corner(0, 1)};
    EXPECT_EQ(error_text([&] { frame.add_world_triangle(bad, projection, state); }), refused);
    EXPECT_EQ(frame.triangle_corners.size(), 12u);
    EXPECT_EQ(frame.draws.size(), 3u);
}

} // namespace
} // namespace varn::gpu
