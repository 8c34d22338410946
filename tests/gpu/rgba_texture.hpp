#pragma once

// A sampled test texture filled with RGBA texels through the renderer's upload ring; the upload is
// submitted, not waited for.

#include "gpu/command_scope.hpp"
#include "gpu/renderer.hpp"

#include <cstring>
#include <vector>

namespace varn::gpu::test {

inline TexturePtr upload_rgba(Renderer& renderer, std::uint32_t width, std::uint32_t height,
                              std::vector<std::uint32_t> const& texels)
{
    TexturePtr texture = renderer.create_texture(width, height, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                                 SDL_GPU_TEXTUREUSAGE_SAMPLER, SDL_GPU_SAMPLECOUNT_1, 1);
    auto const bytes = static_cast<std::uint32_t>(texels.size() * 4);
    UploadSlot& slot = renderer.acquire_upload_slot(bytes, "test texture");
    SDL_GPUDevice* device = renderer.device();
    void* mapped = SDL_MapGPUTransferBuffer(device, slot.buffer.get(), false);
    std::memcpy(mapped, texels.data(), bytes);
    SDL_UnmapGPUTransferBuffer(device, slot.buffer.get());
    CommandScope scope(SDL_AcquireGPUCommandBuffer(device));
    scope.copy_pass = SDL_BeginGPUCopyPass(scope.commands);
    SDL_GPUTextureTransferInfo source{slot.buffer.get(), 0, width, height};
    SDL_GPUTextureRegion region{};
    region.texture = texture.get();
    region.w = width;
    region.h = height;
    region.d = 1;
    SDL_UploadToGPUTexture(scope.copy_pass, &source, &region, false);
    scope.end_copy_pass();
    slot.fence = FencePtr(SDL_SubmitGPUCommandBufferAndAcquireFence(scope.take()), Release{device});
    return texture;
}

} // namespace varn::gpu::test
