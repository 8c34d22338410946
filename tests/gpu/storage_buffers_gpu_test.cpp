// The storage buffers of resident world meshes and of the model lighting table, read back from the
// device: stream layout, the shared arena of bare meshes, and sign extension.
#include "gpu/batch_merge.hpp"
#include "gpu/command_scope.hpp"
#include "gpu/world_mesh.hpp"
#include "tests/gpu/window_fixture.hpp"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace varn::gpu::test {
namespace {

// The first `bytes` bytes of `buffer`, after the GPU's earlier work.
std::vector<std::uint8_t> download(Renderer& renderer, SDL_GPUBuffer* buffer, std::uint32_t bytes)
{
    // The copy into host-readable memory takes three steps in a fixed order: record it in a copy
    // pass, submit it and wait on the fence, then map the transfer buffer.
    SDL_GPUDevice* const device = renderer.device();
    TransferBufferPtr const transfer =
        renderer.create_transfer_buffer(bytes, SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD, "test download");
    CommandScope scope(SDL_AcquireGPUCommandBuffer(device));
    scope.copy_pass = SDL_BeginGPUCopyPass(scope.commands);
    SDL_GPUBufferRegion const source{buffer, 0, bytes};
    SDL_GPUTransferBufferLocation const destination{transfer.get(), 0};
    SDL_DownloadFromGPUBuffer(scope.copy_pass, &source, &destination);
    // The pass has to be closed before its command buffer is submitted; take() then hands that
    // buffer over to the submit call.
    scope.end_copy_pass();
    FencePtr const fence = adopt(device, SDL_SubmitGPUCommandBufferAndAcquireFence(scope.take()));
    SDL_GPUFence* waited = fence.get();
    // Submitting only queues the copy, so mapping without this wait could read bytes the GPU has
    // not written yet.
    SDL_WaitForGPUFences(device, true, &waited, 1);
    std::vector<std::uint8_t> out(bytes);
    // Passing false for cycling maps the same memory the copy filled. The bytes move to `out`
    // before the unmap, after which the mapped pointer is no longer valid.
    std::memcpy(out.data(), SDL_MapGPUTransferBuffer(device, transfer.get(), false), bytes);
    SDL_UnmapGPUTransferBuffer(device, transfer.get());
    return out;
}

class StorageBuffersTest : public WindowRenderer {};

TEST_F(StorageBuffersTest, WorldMeshHoldsItsVerticesThenItsAttributes)
{
    // The two marks lie on either side of the stream boundary: three 32-byte vertices end at byte
    // 96, vertex 2 fills bytes 64 to 95 and attribute 0 starts at 96.
    std::vector<DynamicVertex> vertices(3);
    vertices[2].x = 7.0f;
    std::vector<MeshAttribute> attributes(3);
    attributes[0].normal[1] = 0.5f;
    std::shared_ptr<WorldMesh> const mesh = WorldMesh::create(renderer(), vertices, attributes);
    std::vector<std::uint8_t> const bytes = download(renderer(), mesh->buffer, 192);
    EXPECT_EQ(std::memcmp(bytes.data(), vertices.data(), 96), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 96, attributes.data(), 96), 0);

    std::shared_ptr<WorldMesh> const bare = WorldMesh::create(renderer(), vertices, {});
    // A bare mesh can start anywhere in its buffer, so its byte offset is first_vertex times the
    // 32-byte vertex size. The download begins at byte 0 and must reach past that offset.
    std::uint32_t const at = bare->first_vertex * 32;
    EXPECT_EQ(std::memcmp(download(renderer(), bare->buffer, at + 96).data() + at, vertices.data(), 96), 0);
    EXPECT_TRUE(bare->attributes.empty());
}

// Meshes without attributes share one arena buffer back to back; freed places are joined and used
// again, and draws over neighbouring meshes of one state merge into one.
TEST_F(StorageBuffersTest, BareMeshesShareTheArenaAndTheirDrawsMerge)
{
    // Storing the vertex count in the first x tells the meshes apart when read back. The count
    // must be at least 1, as stream[0] is written.
    auto bare = [&](std::size_t vertices) {
        std::vector<DynamicVertex> stream(vertices);
        stream[0].x = static_cast<float>(vertices);
        return WorldMesh::create(renderer(), std::move(stream), {});
    };
    std::shared_ptr<WorldMesh> a = bare(3);
    std::shared_ptr<WorldMesh> b = bare(6);
    std::shared_ptr<WorldMesh> const c = bare(3);
    ASSERT_NE(a->arena, nullptr);
    EXPECT_EQ(a->buffer, b->buffer);
    EXPECT_EQ(b->first_vertex, a->first_vertex + 3);
    EXPECT_EQ(c->first_vertex, b->first_vertex + 6);
    std::uint32_t const end = (c->first_vertex + 3) * 32;
    std::vector<std::uint8_t> const bytes = download(renderer(), b->buffer, end);
    float x = 0.0f;
    std::memcpy(&x, bytes.data() + b->first_vertex * 32, sizeof x);
    EXPECT_EQ(x, 6.0f);

    std::shared_ptr<WorldMesh> const model =
        WorldMesh::create(renderer(), std::vector<DynamicVertex>(3), std::vector<MeshAttribute>(3));
    // With attributes a mesh stays out of the arena and starts at vertex 0 of its buffer.
    EXPECT_EQ(model->arena, nullptr);
    EXPECT_EQ(model->first_vertex, 0u);

    auto draw = [](std::shared_ptr<WorldMesh const> mesh, std::uint32_t first, std::uint32_t count) {
        DrawBatch batch;
        batch.mesh = std::move(mesh);
        batch.first = first;
        batch.count = count;
        return batch;
    };
    std::vector<DrawBatch> draws{draw(a, 0, 6), draw(b, 0, 12), draw(c, 0, 6), draw(model, 0, 6)};
    // Draws count two per stored vertex, so a's 6, b's 12 and c's 6 follow on without a gap and
    // add up to 24. The model's draw ends the run at index 3.
    MergedDraw merged = merge_batches(draws, 0);
    EXPECT_EQ(merged.end, 3u);
    EXPECT_EQ(merged.count, 24u);
    EXPECT_EQ(buffer_first(draws[0]), 2ull * a->first_vertex);
    draws[1].first = 6; // the second triangle of b alone: not after a's last
    draws[1].count = 6;
    EXPECT_EQ(merge_batches(draws, 0).end, 1u);
    // With first back at 0, b again starts right where a ends, so the differing blend alone keeps
    // the two apart.
    draws[1].binding.blend = 1;
    draws[1].first = 0;
    EXPECT_EQ(merge_batches(draws, 0).end, 1u);

    // Freed neighbours join: a mesh as large as both takes a's place.
    std::uint32_t const a_first = a->first_vertex;
    // The draws hold their own references to a and b; unless they go first, the resets would free
    // nothing.
    draws.clear();
    a.reset();
    b.reset();
    // The 3 and 6 vertices freed make a gap of exactly 9, closed off by c, which is still alive.
    std::shared_ptr<WorldMesh> const joined = bare(9);
    EXPECT_EQ(joined->first_vertex, a_first);
}

TEST_F(StorageBuffersTest, ModelLightingEntriesAreSignExtended)
{
    std::vector<std::int16_t> table(4096);
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<std::int16_t>(i / 4);
    }
    // This replaces the 1 that 7 / 4 gave. Widened without its sign, it would read back as
    // 0x0000FFFF.
    table[7] = -1;
    renderer().upload_model_lighting(table.data(), table.size());
    // Each 16-bit entry takes 4 bytes on the device: 4096 * 4 = 16384.
    std::vector<std::uint8_t> const bytes = download(renderer(), renderer().model_lighting(), 16384);
    std::vector<std::int32_t> entries(4096);
    std::memcpy(entries.data(), bytes.data(), bytes.size());
    EXPECT_EQ(static_cast<std::uint32_t>(entries[7]), 0xFFFFFFFFu);
    EXPECT_EQ(entries[4095], 1023);
    EXPECT_EQ(entries[8], 2);
}

} // namespace
} // namespace varn::gpu::test
