// Composing viewport frames into one: offsets, rectangles, refusals; mirroring and viewports.
#include "session/frame_composition.hpp"
#include "tests/support/error_text.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace varn {
namespace {

// Builds one draw of each kind, in an order the tests index by: draw 0 is a quad of 4 vertices and
// 6 indices, draw 1 a triangle of 3 corners, draw 2 a line of 2 ends. Both world draws use
// projection 0.
gpu::Frame viewport()
{
    gpu::Frame f;
    f.add_quad(0xFFFFFFFFu, 0xFF000000u, 10, 20, 30, 40, 0.5f, {});
    f.projections.resize(1);
    gpu::DynamicVertex const corners[3] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    f.add_world_triangle(corners, f.projections[0], {});
    gpu::TextureBinding lines;
    lines.lines = 1;
    gpu::DynamicVertex const ends[2] = {{0, 0, 1}, {1, 1, 1}};
    f.add_dynamic_world_line(ends, f.projections[0], lines);
    return f;
}

TEST(FrameComposition, SecondViewportMovesPastTheFirst)
{
    gpu::Frame target;
    gpu::Frame const a = viewport();
    gpu::Frame const b = viewport();
    compose_viewport_frame(target, a, {0, 0, 640, 720});
    compose_viewport_frame(target, b, {640, 0, 641, 720});
    ASSERT_EQ(target.draws.size(), 6u);
    EXPECT_EQ(target.draws[3].clip, (gpu::ClipRect{640, 0, 641, 720}));
    // The second quad starts at index 6, behind the first quad's six, and base_vertex 4 steps over
    // the first quad's four vertices.
    EXPECT_EQ(target.draws[3].base_vertex, 4);
    EXPECT_EQ(target.draws[3].first, 6u);
    EXPECT_EQ(target.draws[4].first, 6u) << "two triangle corners before, counted twice";
    // Projection 0 of the second frame becomes 1, because the first frame's single projection sits
    // ahead of it.
    EXPECT_EQ(target.draws[4].projection, 1u);
    EXPECT_EQ(target.draws[5].first, 2u);
    EXPECT_EQ(target.vertices.size(), 8u);
    EXPECT_EQ(target.triangle_corners.size(), 6u);
    EXPECT_EQ(target.line_ends.size(), 4u);
    // A nested frame is not composed again.
    gpu::Frame again;
    EXPECT_EQ(test::error_text([&] {
                  compose_viewport_frame(again, target, {0, 0, 10, 10});
              }),
              "Frame composition requires valid unnested draws");
}

// Each case breaks one rule in an otherwise valid composition. All but the first share one target,
// so the check at the end covers them together: a frame has to be validated before any of its
// draws are appended.
TEST(FrameComposition, Refusals)
{
    gpu::Frame target;
    gpu::Frame f = viewport();
    // A frame composed into itself would grow the very arrays being read.
    EXPECT_EQ(test::error_text([&] {
                  compose_viewport_frame(f, f, {0, 0, 10, 10});
              }),
              "Frame composition requires an independent pixel-space view");
    EXPECT_EQ(test::error_text([&] {
                  compose_viewport_frame(target, f, {0, 0, 0, 10});
              }),
              "Frame composition requires an independent pixel-space view");
    gpu::Frame four = viewport();
    // Four corners make one triangle and a stray one.
    four.triangle_corners.push_back({});
    EXPECT_EQ(test::error_text([&] {
                  compose_viewport_frame(target, four, {0, 0, 10, 10});
              }),
              "Dynamic world geometry requires finite complete triangles within GPU byte capacity");
    gpu::Frame odd = viewport();
    odd.line_ends.push_back({});
    EXPECT_EQ(test::error_text([&] {
                  compose_viewport_frame(target, odd, {0, 0, 10, 10});
              }),
              "Dynamic world geometry requires finite complete lines within GPU byte capacity");
    gpu::Frame nan = viewport();
    // The number of ends is still even here, so it is the single non-finite field that causes the
    // refusal.
    nan.line_ends[0].u = std::nanf("");
    EXPECT_EQ(test::error_text([&] {
                  compose_viewport_frame(target, nan, {0, 0, 10, 10});
              }),
              "Dynamic world geometry requires finite complete lines within GPU byte capacity");
    gpu::Frame beyond = viewport();
    // The quad has four vertices, so its indices may only run from 0 to 3.
    beyond.indices[2] = 9;
    EXPECT_EQ(test::error_text([&] {
                  compose_viewport_frame(target, beyond, {0, 0, 10, 10});
              }),
              "Frame draw index exceeds its vertices");
    gpu::Frame projection = viewport();
    projection.draws[1].projection = 3;
    EXPECT_EQ(test::error_text([&] {
                  compose_viewport_frame(target, projection, {0, 0, 10, 10});
              }),
              "Frame composition requires valid unnested dynamic world draws");
    EXPECT_TRUE(target.draws.empty()) << "nothing appended by a refused composition";
}

TEST(FrameComposition, MirroringViewportsAndOverlays)
{
    gpu::Frame f = viewport();
    mirror_frame_vertically(f, 100);
    // The quad's top edge is stored half a pixel up, at 19.5, so mirroring in a height of 100
    // gives 80.5.
    EXPECT_FLOAT_EQ(f.vertices[0].y, 100.0f - (20.0f - 0.5f));
    EXPECT_EQ(f.projections[0].mirror_y, 1.0f);
    mirror_frame_horizontally(f, 200);
    EXPECT_FLOAT_EQ(f.vertices[0].x, 200.0f - (10.0f - 0.5f));
    EXPECT_EQ(f.projections[0].mirror_x, 1.0f);
    // Marks draws from index 1 on, leaving the quad before it untouched; a start of 4 lies beyond
    // the three draws and is refused.
    mark_overlays(f, 1);
    EXPECT_EQ(f.draws[0].after_resolve, 0);
    EXPECT_EQ(f.draws[2].after_resolve, 1);
    EXPECT_EQ(test::error_text([&] { mark_overlays(f, 4); }), "Overlay start exceeds frame draws");
    // Triangle corners count twice: 4 quad vertices, 3 corners as 6, and 2 line ends make 12.
    EXPECT_EQ(frame_vertex_estimate(f), 4u + 6u + 2u);

    // An odd pixel goes to the second half: 1281 splits into 640 and 641, and 721 below into 360
    // and 361, so the halves meet without a gap.
    EXPECT_EQ(race_viewports(1281, 720, true, true)[1], (ViewportRect{640, 0, 641, 720}));
    EXPECT_EQ(race_viewports(1280, 721, true, false)[1], (ViewportRect{0, 360, 1280, 361}));
    EXPECT_EQ(race_viewports(1, 1, false, false)[0], (ViewportRect{0, 0, 1, 1}));
    // Halving a single pixel would leave the first viewport with zero width, a rectangle that
    // composition refuses as well.
    EXPECT_EQ(test::error_text([] { race_viewports(1, 1, true, true); }),
              "Split screen requires at least2x2 drawable pixels");
}

} // namespace
} // namespace varn
