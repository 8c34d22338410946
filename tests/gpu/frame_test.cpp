// Appending quads to a frame: vertex placement, indices and 16-bit spans.
#include "gpu/frame.hpp"
#include "tests/support/error_text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>

namespace varn::gpu {
namespace {

using ::testing::ElementsAre;

// Checks how a frame grows and empties. Each quad adds four vertices and six 16-bit indices,
// counted from its batch's base vertex, and later quads keep the last base until its span of 65536
// vertices is full. The other tests cover the refusal of an unusable last base, the defaults of a
// new frame, and the reset that restores those defaults while keeping the vertex storage.
TEST(FrameAddQuad, FirstQuadOfAnEmptyFrame)
{
    Frame frame;
    TextureBinding binding;
    binding.blend = 1;
    frame.add_quad(0xffc8c8c8u, 0xff000000u, 10, 20, 100, 50, 0.25f, binding);

    ASSERT_EQ(frame.draws.size(), 1u);
    DrawBatch const& batch = frame.draws[0];
    EXPECT_EQ(batch.first, 0u);
    EXPECT_EQ(batch.count, 6u);
    EXPECT_EQ(batch.base_vertex, 0);
    EXPECT_EQ(batch.binding, binding);
    EXPECT_EQ(batch.first_instance, -1);
    EXPECT_EQ(batch.instance_count, 1u);
    EXPECT_FALSE(batch.clip.has_value());
    EXPECT_THAT(frame.indices, ElementsAre(0, 1, 2, 0, 2, 3));

    ASSERT_EQ(frame.vertices.size(), 4u);
    // Each corner is moved by minus half a unit: x 10 with width 100 gives 9.5 and 109.5, y 20
    // with height 50 gives 19.5 and 69.5. These halves are exact in a float, so plain equality
    // works.
    float const expected[4][4] = {
        {9.5f, 19.5f, 0, 0}, {109.5f, 19.5f, 1, 0}, {109.5f, 69.5f, 1, 1}, {9.5f, 69.5f, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        Vertex const& v = frame.vertices[i];
        EXPECT_EQ(v.x, expected[i][0]);
        EXPECT_EQ(v.y, expected[i][1]);
        EXPECT_EQ(v.u, expected[i][2]);
        EXPECT_EQ(v.v, expected[i][3]);
        EXPECT_EQ(v.z, 0.25f);
        EXPECT_EQ(v.w, 1.0f);
        EXPECT_EQ(v.colour, 0xffc8c8c8u);
        EXPECT_EQ(v.secondary_colour, 0xff000000u);
    }
}

TEST(FrameAddQuad, OpensANewSpanPast65536Vertices)
{
    Frame frame;
    // 16384 quads of four vertices make 65536, so the last index is 65535, the largest that 16
    // bits hold.
    for (int i = 0; i < 16'384; ++i) {
        frame.add_quad(0xffffffffu, 0xff000000u, 0, 0, 1, 1, 0, {});
    }
    EXPECT_EQ(frame.draws.back().base_vertex, 0);
    EXPECT_EQ(frame.indices.back(), 65'535);

    frame.add_quad(0xffffffffu, 0xff000000u, 0, 0, 1, 1, 0, {});
    DrawBatch const& batch = frame.draws.back();
    // The next quad cannot be reached from base 0, so its batch takes base 65536 and its indices
    // start again at 0.
    EXPECT_EQ(batch.base_vertex, 65'536);
    EXPECT_EQ(batch.first, 16'384u * 6u);
    EXPECT_THAT(std::vector<std::uint16_t>(frame.indices.end() - 6, frame.indices.end()),
                ElementsAre(0, 1, 2, 0, 2, 3));
}

TEST(FrameAddQuad, RefusesABadLastBaseAndLeavesTheFrameUnchanged)
{
    // With four vertices in the frame, -1 lies before the first and 5 lies past the end, so
    // neither can be the base for a new quad.
    for (std::int32_t base : {-1, 5}) {
        Frame frame;
        frame.add_quad(0xffffffffu, 0xff000000u, 0, 0, 1, 1, 0, {});
        DrawBatch manual;
        manual.base_vertex = base;
        frame.draws.push_back(manual);
        EXPECT_EQ(varn::test::error_text<std::runtime_error>(
                      [&] { frame.add_quad(0xffffffffu, 0xff000000u, 0, 0, 1, 1, 0, {}); }),
                  "Frame batch has an invalid vertex offset");
        // These are the first quad's vertices and indices, and the two batches are that quad's and
        // the manual one, so the refused call appended nothing.
        EXPECT_EQ(frame.vertices.size(), 4u);
        EXPECT_EQ(frame.indices.size(), 6u);
        EXPECT_EQ(frame.draws.size(), 2u);
    }
}

TEST(FrameDefaults, DefaultFrame)
{
    Frame frame;
    EXPECT_FLOAT_EQ(frame.clear_colour[0], 16.0f / 255.0f);
    EXPECT_FLOAT_EQ(frame.clear_colour[1], 24.0f / 255.0f);
    EXPECT_FLOAT_EQ(frame.clear_colour[2], 32.0f / 255.0f);
    EXPECT_EQ(frame.clear_colour[3], 1.0f);
    EXPECT_EQ(frame.kind, FrameKind::plain);
    EXPECT_EQ(frame.allow_multisample, 0);
    EXPECT_FALSE(frame.alternative_ui_image.present);
    EXPECT_EQ(frame.backdrop, nullptr);
}

TEST(FrameDefaults, ResetEmptiesTheListsKeepsTheirStorageAndRestoresTheDefaults)
{
    Frame frame;
    frame.add_quad(0xff0000ffu, 0xff000000u, 0, 0, 4, 4, 0.5f, {});
    frame.projections.resize(2);
    frame.instances.resize(3);
    frame.triangle_corners.resize(3);
    frame.line_ends.resize(2);
    frame.clear_colour = {1.0f, 1.0f, 1.0f, 1.0f};
    frame.kind = FrameKind::scene;
    frame.allow_multisample = 1;
    frame.alternative_ui_image.present = true;
    frame.ui_background_image.present = true;
    // Taken before the reset, so that an equal capacity afterwards shows the list was emptied
    // without giving up its memory.
    std::size_t const vertex_storage = frame.vertices.capacity();
    reset_frame(frame);
    EXPECT_TRUE(frame.vertices.empty() && frame.indices.empty() && frame.draws.empty());
    EXPECT_TRUE(frame.projections.empty() && frame.instances.empty());
    EXPECT_TRUE(frame.triangle_corners.empty() && frame.line_ends.empty());
    EXPECT_EQ(frame.vertices.capacity(), vertex_storage);
    EXPECT_FLOAT_EQ(frame.clear_colour[0], 16.0f / 255.0f);
    EXPECT_EQ(frame.kind, FrameKind::plain);
    EXPECT_EQ(frame.allow_multisample, 0);
    EXPECT_FALSE(frame.alternative_ui_image.present);
    EXPECT_FALSE(frame.ui_background_image.present);
}

} // namespace
} // namespace varn::gpu
