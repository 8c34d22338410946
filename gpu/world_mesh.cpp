#include "gpu/world_mesh.hpp"

#include "gpu/check_sdl.hpp"
#include "gpu/command_scope.hpp"
#include "gpu/release.hpp"
#include "gpu/renderer.hpp"

#include <cstring>
#include <stdexcept>

namespace varn::gpu {

WorldMesh::WorldMesh(SDL_GPUDevice* device_in, SDL_GPUBuffer* buffer_in,
                     std::vector<DynamicVertex> vertices_in, std::vector<MeshAttribute> attributes_in)
    : device(device_in), buffer(buffer_in), vertices(std::move(vertices_in)),
      attributes(std::move(attributes_in))
{
}

WorldMesh::~WorldMesh()
{
    if (buffer != nullptr) {
        SDL_ReleaseGPUBuffer(device, buffer);
    }
}

std::shared_ptr<WorldMesh> WorldMesh::create(Renderer& renderer, std::vector<DynamicVertex> vertices,
                                             std::vector<MeshAttribute> attributes)
{
    std::uint64_t const vertex_bytes = vertices.size() * sizeof(DynamicVertex);
    std::uint64_t const attribute_bytes = attributes.size() * sizeof(MeshAttribute);
    bool const valid = !vertices.empty() && vertices.size() % 3 == 0 &&
                       (attributes.empty() ? vertex_bytes <= 0xFFFFFFE0u
                                           : vertex_bytes <= 0x7FFFFFE0u && attribute_bytes == vertex_bytes);
    if (!valid) {
        throw std::runtime_error("World mesh requires complete triangles within GPU address capacity");
    }
    auto const size = static_cast<std::uint32_t>(vertex_bytes + attribute_bytes);
    SDL_GPUDevice* const device = renderer.device();

    SDL_GPUBufferCreateInfo info{};
    info.usage = SDL_GPU_BUFFERUSAGE_GRAPHICS_STORAGE_READ;
    info.size = size;
    BufferPtr buffer(SDL_CreateGPUBuffer(device, &info), Release{device});
    check_sdl(buffer != nullptr, "Create resident world mesh");

    UploadSlot& slot = renderer.acquire_upload_slot(size, "world mesh");
    auto* const mapped =
        static_cast<std::uint8_t*>(SDL_MapGPUTransferBuffer(device, slot.buffer.get(), false));
    check_sdl(mapped != nullptr, "Map world mesh upload");
    std::memcpy(mapped, vertices.data(), vertex_bytes);
    if (attribute_bytes != 0) {
        std::memcpy(mapped + vertex_bytes, attributes.data(), attribute_bytes);
    }
    SDL_UnmapGPUTransferBuffer(device, slot.buffer.get());

    CommandScope scope(SDL_AcquireGPUCommandBuffer(device));
    check_sdl(scope.commands != nullptr, "Acquire mesh upload commands");
    scope.copy_pass = SDL_BeginGPUCopyPass(scope.commands);
    check_sdl(scope.copy_pass != nullptr, "Begin mesh copy");
    SDL_GPUTransferBufferLocation source{slot.buffer.get(), 0};
    SDL_GPUBufferRegion destination{buffer.get(), 0, size};
    SDL_UploadToGPUBuffer(scope.copy_pass, &source, &destination, false);
    scope.end_copy_pass();
    SDL_GPUFence* const fence = SDL_SubmitGPUCommandBufferAndAcquireFence(scope.take());
    check_sdl(fence != nullptr, "Submit world mesh upload");
    slot.fence = FencePtr(fence, Release{device});

    auto mesh = std::make_shared<WorldMesh>(device, buffer.get(), std::move(vertices), std::move(attributes));
    buffer.release();
    return mesh;
}

} // namespace varn::gpu
