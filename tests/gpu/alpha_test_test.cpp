// When a world draw's alpha test can discard nothing: the cut-off, the texels' and the colours'
// alpha, and the instances that halve it.
#include "gpu/alpha_test.hpp"
#include "gpu/world_mesh.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace varn::gpu {
namespace {

TEST(AlphaTest, DiscardsNothingOnlyWithOpaqueTexelsAndColoursUnderACutOffBelowOne)
{
    struct Case {
        std::uint8_t alpha_test;
        float cut_off;
        bool opaque_texels;
        bool opaque_colours;
        bool can_discard;
    };
    Case const cases[] = {
        {1, 0.0f, true, true, false},
        {1, 0.5f, true, true, false},
        {1, 0.0f, false, true, true},
        {1, 0.0f, true, false, true},
        {1, 1.0f, true, true, true},
        {1, 0.995f, true, true, true},
        {1, std::numeric_limits<float>::quiet_NaN(), true, true, true},
        {0, 1.0f, false, false, false}, // no test, nothing to discard
    };
    for (Case const& c : cases) {
        TextureBinding binding;
        binding.alpha_test = c.alpha_test;
        binding.fragment_value = c.cut_off;
        EXPECT_EQ(alpha_test_can_discard(binding, c.opaque_texels, c.opaque_colours), c.can_discard)
            << int(c.alpha_test) << " " << c.cut_off << " " << c.opaque_texels << c.opaque_colours;
    }
}

TEST(AlphaTest, ABatchsColoursAreOpaqueWhereEveryCornerItDrawsIsAndNoInstanceHalvesThem)
{
    auto mesh = [](std::uint32_t last_colour) {
        std::vector<DynamicVertex> corners(3);
        corners[2].colour = last_colour;
        return std::make_shared<WorldMesh>(nullptr, nullptr, corners, std::vector<MeshAttribute>{});
    };
    std::shared_ptr<WorldMesh> const opaque = mesh(0xff000000u);
    std::shared_ptr<WorldMesh> const translucent = mesh(0xfeffffffu);
    EXPECT_TRUE(opaque->opaque_colours);
    EXPECT_FALSE(translucent->opaque_colours);

    Frame frame;
    frame.instances.resize(3);
    frame.instances[1].flags = instance_half_alpha;
    frame.instances[2].flags = 8; // the name panel's row: alpha kept
    DrawBatch batch;
    batch.mesh = opaque;
    EXPECT_TRUE(batch_colours_opaque(batch, frame));
    batch.mesh = translucent;
    EXPECT_FALSE(batch_colours_opaque(batch, frame));

    batch.mesh = opaque;
    batch.first_instance = 0;
    EXPECT_TRUE(batch_colours_opaque(batch, frame));
    batch.instance_count = 2; // takes in the halved one
    EXPECT_FALSE(batch_colours_opaque(batch, frame));
    batch.first_instance = 2;
    batch.instance_count = 1;
    EXPECT_TRUE(batch_colours_opaque(batch, frame));
    batch.instance_count = 2; // beyond the frame's instances
    EXPECT_FALSE(batch_colours_opaque(batch, frame));

    // Dynamic triangles: the corners of the batch's range (two invocations a corner) alone.
    frame.triangle_corners.resize(6);
    frame.triangle_corners[4].colour = 0x80ffffffu;
    DrawBatch dynamic;
    dynamic.dynamic = 1;
    dynamic.count = 6;
    EXPECT_TRUE(batch_colours_opaque(dynamic, frame));
    dynamic.first = 6;
    EXPECT_FALSE(batch_colours_opaque(dynamic, frame));
    dynamic.first = 12; // beyond the frame's corners
    EXPECT_FALSE(batch_colours_opaque(dynamic, frame));
    dynamic.first = 0;
    dynamic.binding.lines = 1;
    frame.line_ends.resize(6);
    EXPECT_FALSE(batch_colours_opaque(dynamic, frame));
}

} // namespace
} // namespace varn::gpu
