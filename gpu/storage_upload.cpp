/*
 * Moves bytes from CPU memory into GPU storage buffers through a staging slot of the renderer's
 * upload ring. New and existing buffers are filled by the same path: the parts are packed into the
 * mapped slot, then a copy pass is recorded and submitted. The call returns without waiting for
 * the GPU.
 */
#include "gpu/storage_upload.hpp"

#include "gpu/check_sdl.hpp"
#include "gpu/command_scope.hpp"
#include "gpu/renderer.hpp"

#include <cstring>

namespace varn::gpu {

BufferPtr create_storage_buffer(SDL_GPUDevice* device, std::uint32_t size, char const* step)
{
    SDL_GPUBufferCreateInfo info{};
    info.usage = SDL_GPU_BUFFERUSAGE_GRAPHICS_STORAGE_READ;
    info.size = size;
    BufferPtr buffer = adopt(device, SDL_CreateGPUBuffer(device, &info));
    check_sdl(buffer != nullptr, step);
    return buffer;
}

void upload_to_storage_buffer(Renderer& renderer, SDL_GPUBuffer* buffer,
                              std::initializer_list<std::span<std::byte const>> parts,
                              StorageUploadNames const& names, std::uint32_t offset)
{
    std::uint32_t size = 0;
    for (std::span<std::byte const> part : parts) {
        size += static_cast<std::uint32_t>(part.size());
    }
    SDL_GPUDevice* const device = renderer.device();

    UploadSlot& slot = renderer.acquire_upload_slot(size, names.slot);
    // Without cycling, the bytes are written in place, so no earlier copy may still be reading
    // this slot.
    auto* mapped = static_cast<std::byte*>(SDL_MapGPUTransferBuffer(device, slot.buffer.get(), false));
    check_sdl(mapped != nullptr, names.map);
    for (std::span<std::byte const> part : parts) {
        // An empty span may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!part.empty()) {
            std::memcpy(mapped, part.data(), part.size());
            mapped += part.size();
        }
    }
    SDL_UnmapGPUTransferBuffer(device, slot.buffer.get());

    CommandScope scope(SDL_AcquireGPUCommandBuffer(device));
    check_sdl(scope.commands != nullptr, names.acquire);
    scope.copy_pass = SDL_BeginGPUCopyPass(scope.commands);
    check_sdl(scope.copy_pass != nullptr, names.begin);
    SDL_GPUTransferBufferLocation source{slot.buffer.get(), 0};
    SDL_GPUBufferRegion destination{buffer, offset, size};
    // Not cycling keeps the buffer's bytes outside the written range; parts of 12 and 20 bytes at
    // offset 64 change only bytes 64 to 95.
    SDL_UploadToGPUBuffer(scope.copy_pass, &source, &destination, false);
    scope.end_copy_pass();
    // The scope gives up the commands here, as a submitted command buffer must not be cancelled.
    SDL_GPUFence* const fence = SDL_SubmitGPUCommandBufferAndAcquireFence(scope.take());
    check_sdl(fence != nullptr, names.submit);
    // Until this fence signals, the GPU may still read the staging bytes.
    slot.fence = adopt(device, fence);
}

BufferPtr upload_storage_buffer(Renderer& renderer, std::initializer_list<std::span<std::byte const>> parts,
                                StorageUploadNames const& names)
{
    std::uint32_t size = 0;
    for (std::span<std::byte const> part : parts) {
        size += static_cast<std::uint32_t>(part.size());
    }
    BufferPtr buffer = create_storage_buffer(renderer.device(), size, names.create);
    upload_to_storage_buffer(renderer, buffer.get(), parts, names);
    return buffer;
}

} // namespace varn::gpu
