// Merging runs of consecutive batches into single GPU draws.
#include "gpu/batch_merge.hpp"
#include "gpu/frame.hpp"
#include "gpu/world_mesh.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace varn::gpu {
namespace {

// Checks when neighbouring batches collapse into one draw and when they stay apart. The helper
// starts each merge at the end index of the one before, so the tests see a whole list as runs; a
// merge has to end past its start, or this loop would not finish. The tests build quads, mesh
// instances and lines that join, and some then break one condition and count the runs.
std::vector<MergedDraw> merge_all(std::vector<DrawBatch> const& draws)
{
    std::vector<MergedDraw> merged;
    for (std::size_t i = 0; i < draws.size(); i = merged.back().end) {
        merged.push_back(merge_batches(draws, i));
    }
    return merged;
}

// The pointer is only a distinct value for comparing bindings; no texture exists behind it.
SDL_GPUTexture* fake_texture(std::uintptr_t id)
{
    return reinterpret_cast<SDL_GPUTexture*>(id);
}

TEST(BatchMerge, QuadsOfOneBindingBecomeOneDraw)
{
    Frame frame;
    TextureBinding binding;
    binding.texture = fake_texture(16);
    for (int i = 0; i < 1000; ++i) {
        frame.add_quad(0xffffffffu, 0xff000000u, float(i), 0, 1, 1, 0, binding);
    }
    std::vector<MergedDraw> merged = merge_all(frame.draws);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].count, 6000u);
    EXPECT_EQ(merged[0].instance_count, 1u);

    TextureBinding other = binding;
    other.texture = fake_texture(32);
    // Batch 500 now differs from both neighbours, leaving runs of 500, 1 and 499 quads at six
    // indices each: 3000, 6 and 2994.
    frame.draws[500].binding = other;
    merged = merge_all(frame.draws);
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].count, 3000u);
    EXPECT_EQ(merged[1].count, 6u);
    EXPECT_EQ(merged[2].count, 2994u);
}

TEST(BatchMerge, StateDifferencesSplit)
{
    Frame frame;
    TextureBinding a;
    TextureBinding b;
    b.fragment_value = 0.5f;
    frame.add_quad(0xffffffffu, 0xff000000u, 0, 0, 1, 1, 0, a);
    frame.add_quad(0xffffffffu, 0xff000000u, 0, 0, 1, 1, 0, b);
    EXPECT_EQ(merge_all(frame.draws).size(), 2u);

    frame.draws[1].binding = a;
    frame.draws[1].clip = ClipRect{0, 0, 4, 4};
    EXPECT_EQ(merge_all(frame.draws).size(), 2u);

    frame.draws[1].clip.reset();
    // The first quad covers indices 0 to 5, so only a start of 6 would continue it.
    frame.draws[1].first = 12; // not contiguous
    EXPECT_EQ(merge_all(frame.draws).size(), 2u);
}

TEST(BatchMerge, ContinuingInstanceRangesOfOneMeshRange)
{
    auto mesh = std::make_shared<WorldMesh>(nullptr, nullptr, std::vector<DynamicVertex>(6),
                                            std::vector<MeshAttribute>(6));
    std::vector<DrawBatch> draws;
    // Instances 0-4, 5-9 and 10-11 join into 12, while the count stays 12 because every instance
    // draws the same mesh range.
    for (auto [first_instance, count] : {std::pair{0, 5u}, {5, 5u}, {10, 2u}}) {
        DrawBatch batch;
        batch.mesh = mesh;
        batch.first = 0;
        batch.count = 12;
        batch.first_instance = first_instance;
        batch.instance_count = count;
        draws.push_back(batch);
    }
    std::vector<MergedDraw> merged = merge_all(draws);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].instance_count, 12u);
    EXPECT_EQ(merged[0].count, 12u);

    draws[2].first_instance = 11; // a gap in the instance range
    EXPECT_EQ(merge_all(draws).size(), 2u);
}

TEST(BatchMerge, DynamicLinesMergeInWholeLines)
{
    std::vector<DrawBatch> draws(3);
    for (std::size_t i = 0; i < draws.size(); ++i) {
        draws[i].dynamic = 1;
        draws[i].binding.lines = 1;
        draws[i].first = static_cast<std::uint32_t>(i * 2);
        draws[i].count = 2;
    }
    std::vector<MergedDraw> merged = merge_all(draws);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].count, 6u);
}

} // namespace
} // namespace varn::gpu
