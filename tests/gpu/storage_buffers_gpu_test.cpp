// The storage buffers of resident world meshes and of the model lighting table, read back from the
// device: stream layout and sign extension.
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
    SDL_GPUDevice* const device = renderer.device();
    TransferBufferPtr const transfer =
        renderer.create_transfer_buffer(bytes, SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD, "test download");
    CommandScope scope(SDL_AcquireGPUCommandBuffer(device));
    scope.copy_pass = SDL_BeginGPUCopyPass(scope.commands);
    SDL_GPUBufferRegion const source{buffer, 0, bytes};
    SDL_GPUTransferBufferLocation const destination{transfer.get(), 0};
    SDL_DownloadFromGPUBuffer(scope.copy_pass, &source, &destination);
    scope.end_copy_pass();
    FencePtr const fence = adopt(device, SDL_SubmitGPUCommandBufferAndAcquireFence(scope.take()));
    SDL_GPUFence* waited = fence.get();
    SDL_WaitForGPUFences(device, true, &waited, 1);
    std::vector<std::uint8_t> out(bytes);
    std::memcpy(out.data(), SDL_MapGPUTransferBuffer(device, transfer.get(), false), bytes);
    SDL_UnmapGPUTransferBuffer(device, transfer.get());
    return out;
}

class StorageBuffersTest : public WindowRenderer {};

TEST_F(StorageBuffersTest, WorldMeshHoldsItsVerticesThenItsAttributes)
{
    std::vector<DynamicVertex> vertices(3);
    vertices[2].x = 7.0f;
    std::vector<MeshAttribute> attributes(3);
    attributes[0].normal[1] = 0.5f;
    std::shared_ptr<WorldMesh> const mesh = WorldMesh::create(renderer(), vertices, attributes);
    std::vector<std::uint8_t> const bytes = download(renderer(), mesh->buffer, 192);
    EXPECT_EQ(std::memcmp(bytes.data(), vertices.data(), 96), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 96, attributes.data(), 96), 0);

    std::shared_ptr<WorldMesh> const bare = WorldMesh::create(renderer(), vertices, {});
    EXPECT_EQ(std::memcmp(download(renderer(), bare->buffer, 96).data(), vertices.data(), 96), 0);
    EXPECT_TRUE(bare->attributes.empty());
}

TEST_F(StorageBuffersTest, ModelLightingEntriesAreSignExtended)
{
    std::vector<std::int16_t> table(4096);
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<std::int16_t>(i / 4);
    }
    table[7] = -1;
    renderer().upload_model_lighting(table.data(), table.size());
    std::vector<std::uint8_t> const bytes = download(renderer(), renderer().model_lighting(), 16384);
    std::vector<std::int32_t> entries(4096);
    std::memcpy(entries.data(), bytes.data(), bytes.size());
    EXPECT_EQ(static_cast<std::uint32_t>(entries[7]), 0xFFFFFFFFu);
    EXPECT_EQ(entries[4095], 1023);
    EXPECT_EQ(entries[8], 2);
}

} // namespace
} // namespace varn::gpu::test
