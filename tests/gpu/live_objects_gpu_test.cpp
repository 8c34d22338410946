// The renderer's books of live GPU objects: each kind counted when made and when released, and a
// frame drawn again and again leaving the books as the first draw did.
#include "gpu/frame.hpp"
#include "gpu/world_mesh.hpp"
#include "tests/gpu/window_fixture.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace varn::gpu::test {
namespace {

class LiveObjectsTest : public WindowRenderer {};

TEST_F(LiveObjectsTest, EachKindIsCountedWhileItLives)
{
    LiveObjects const start = renderer().live_objects();
    EXPECT_EQ(start[ObjectKind::sampler], 11);
    // Three vertex programs (2-D, world meshes, model instances); the direct, the indexed and the
    // untextured fragment program, for 2-D and for world draws, and the world's direct and indexed
    // ones without the alpha test.
    EXPECT_EQ(start[ObjectKind::shader], 11);
    EXPECT_GE(start[ObjectKind::texture], 1); // the white texture

    auto const expect_one_more = [&](ObjectKind kind) {
        LiveObjects expected = start;
        ++expected.counts[static_cast<std::size_t>(kind)];
        EXPECT_EQ(renderer().live_objects(), expected) << static_cast<int>(kind);
    };
    {
        TexturePtr const texture =
            renderer().create_texture(4, 4, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                      SDL_GPU_TEXTUREUSAGE_SAMPLER, SDL_GPU_SAMPLECOUNT_1, 1);
        expect_one_more(ObjectKind::texture);
    }
    {
        TransferBufferPtr const buffer =
            renderer().create_transfer_buffer(64, SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, "test");
        expect_one_more(ObjectKind::transfer_buffer);
    }
    {
        TextureBinding binding;
        binding.blend = 1;
        PipelinePtr const pipeline = renderer().create_pipeline(binding, false, false, false, false);
        expect_one_more(ObjectKind::pipeline);
    }
    EXPECT_EQ(renderer().live_objects(), start);

    // A world mesh holds one buffer; its upload leaves a fence in the upload ring until the slot
    // is used again, and the ring's transfer buffer stays.
    std::shared_ptr<WorldMesh> mesh = WorldMesh::create(renderer(), std::vector<DynamicVertex>(3), {});
    LiveObjects const with_mesh = renderer().live_objects();
    EXPECT_EQ(with_mesh[ObjectKind::buffer], start[ObjectKind::buffer] + 1);
    mesh.reset();
    EXPECT_EQ(renderer().live_objects()[ObjectKind::buffer], start[ObjectKind::buffer]);
}

TEST_F(LiveObjectsTest, FramesDrawnAgainKeepTheBooksOfTheFirst)
{
    Frame frame;
    TextureBinding binding;
    for (int i = 0; i < 20; ++i) {
        frame.add_quad(0xff00ff00u, 0xff000000u, static_cast<float>(i), 2.0f, 8.0f, 8.0f, 0.5f, binding);
    }
    ASSERT_TRUE(renderer().draw(frame, false));
    LiveObjects const first = renderer().live_objects();
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(renderer().draw(frame, false));
    }
    EXPECT_EQ(renderer().live_objects(), first);
}

TEST(LiveObjects, ADeviceWithoutBooksHasNoObjects)
{
    EXPECT_EQ(live_objects(nullptr), LiveObjects{});
    count_released(nullptr, ObjectKind::fence); // not counted: no book is opened by a release
    EXPECT_EQ(live_objects(nullptr), LiveObjects{});
}

} // namespace
} // namespace varn::gpu::test
