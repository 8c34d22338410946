// Scene emission without models: vertex transforms, blended triangles and world lines.
#include "scene/draw/model_frame.hpp"
#include "tests/support/error_text.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace varn::scene {
namespace {

// Identity view on a 64 by 48 target. The tests below copy it and change one field at a time, so
// whatever differs in the outcome comes from that field.
CameraView camera()
{
    CameraView view;
    view.matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    view.projection = {1.0f, 1.33f, 0.25f, 500.0f, 1.0f, 0.0f, 64, 48};
    return view;
}

TEST(FrameEmission, VertexTransform)
{
    // Points are row vectors, with the translation in elements 12 to 14. For (1,1,1) that gives x
    // = 1·2 + 1 = 3, y = 1 + 2 = 3 and z = 1 + 3 = 4, while colour and texture coordinates pass
    // through.
    std::array<float, 16> const moved{2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    SceneVertex const v = transform_scene_vertex({1, 1, 1, 0xFF00FF00u, 0.25f, 0.5f}, moved);
    EXPECT_EQ(v, (SceneVertex{3, 3, 4, 0xFF00FF00u, 0.25f, 0.5f}));
    std::array<float, 16> overflow = moved;
    // The matrix and the point are both finite here. Only the product 4 · max overflows, so the
    // check has to look at the transformed position.
    overflow[0] = std::numeric_limits<float>::max();
    EXPECT_EQ(test::error_text([&] {
                  transform_scene_vertex({4, 0, 0, 0, 0, 0}, overflow);
              }),
              "Scene transformed position is not finite");
    EXPECT_EQ(test::error_text([&] {
                  transform_scene_vertex({0, 0, 0, 0, std::nanf(""), 0}, moved);
              }),
              "Scene texture coordinates are not finite");
}

TEST(FrameEmission, BlendedTrianglesShareOneBatch)
{
    gpu::Frame frame;
    gpu::WorldProjection const projection = checked_world_projection(camera());
    std::array<SceneVertex, 4> const corners{{{0, 0, 5, 0xFFFFFFFF, 0, 0},
                                              {1, 0, 5, 0xFFFFFFFF, 1, 0},
                                              {0, 1, 5, 0xFFFFFFFF, 0, 1},
                                              {1, 1, 5, 0xFFFFFFFF, 1, 1}}};
    add_blended_world_triangle(frame, nullptr, corners, projection, 0, 1, 2);
    add_blended_world_triangle(frame, nullptr, corners, projection, 1, 3, 2);
    ASSERT_EQ(frame.draws.size(), 1u);
    // Two calls leave a count of 12, so each triangle adds six to the batch.
    EXPECT_EQ(frame.draws[0].count, 12u);
    EXPECT_EQ(frame.draws[0].binding.blend, 1);
    EXPECT_EQ(frame.draws[0].binding.depth_write, 1);
    EXPECT_EQ(frame.draws[0].binding.depth_test, 0);
    CameraView other = camera();
    // Moving the camera changes the world projection. The next triangle has the same texture and
    // corners but cannot join the open batch.
    other.matrix[12] = 1.0f;
    add_blended_world_triangle(frame, nullptr, corners, checked_world_projection(other), 0, 1, 2);
    EXPECT_EQ(frame.draws.size(), 2u);
    // Index 4 is one past the four corners and must throw instead of reading beyond them.
    EXPECT_THROW(add_blended_world_triangle(frame, nullptr, corners, projection, 0, 1, 4), std::out_of_range);
    gpu::TextureBinding lines;
    lines.lines = 1;
    EXPECT_EQ(test::error_text(
                  [&] { add_scene_triangle(frame, corners[0], corners[1], corners[2], projection, lines); }),
              "Dynamic world triangle requires finite corners, triangle state and GPU byte capacity");
    CameraView empty = camera();
    empty.projection.width = 0;
    EXPECT_EQ(test::error_text([&] { checked_world_projection(empty); }),
              "Scene projection requires finite original camera parameters and a nonempty target");
}

TEST(FrameEmission, LinesRunFromTheirSecondEndToTheFirst)
{
    gpu::Frame frame;
    // Coordinates are 16.16 fixed point: 0x10000 is 1.0 and 0x50000 is 5.0.
    std::array<WorldLine, 2> const sparks{{{{0, 0, 0x50000}, {0x10000, 0, 0x50000}, 0x80FF8000u},
                                           {{0, 0x10000, 0x50000}, {0, 0x20000, 0x50000}, 0xFFFFFFFFu}}};
    add_world_lines(frame, sparks, camera());
    ASSERT_EQ(frame.line_ends.size(), 4u);
    EXPECT_EQ(frame.line_ends[0].x, 1.0f);
    EXPECT_EQ(frame.line_ends[0].colour, 0x800080FFu) << "an orange spark: red in the vertex's lowest byte";
    EXPECT_EQ(frame.line_ends[1].x, 0.0f);
    // The first end keeps the line's colour but has zero alpha, so a line fades out from its
    // second end (alpha 0x80) to its first.
    EXPECT_EQ(frame.line_ends[1].colour, 0x000080FFu);
    ASSERT_EQ(frame.draws.size(), 1u);
    // Two lines of two ends each share one draw.
    EXPECT_EQ(frame.draws[0].count, 4u);
    EXPECT_EQ(frame.draws[0].binding.lines, 1);
    EXPECT_EQ(frame.draws[0].binding.depth_test, 1);
}

} // namespace
} // namespace varn::scene
