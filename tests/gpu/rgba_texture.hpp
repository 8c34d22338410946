#pragma once

// Test textures of RGBA texels (memory order R, G, B, A): filled through the texture upload path
// (submitted, not waited for) and read back level by level.

#include "gpu/command_scope.hpp"
#include "gpu/renderer.hpp"
#include "gpu/texture_upload.hpp"

#include <cstring>
#include <vector>

namespace varn::gpu::test {

inline TexturePtr upload_rgba(Renderer& renderer, std::uint32_t width, std::uint32_t height,
                              std::vector<std::uint32_t> const& texels)
{
    TexturePtr texture = renderer.create_texture(width, height, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                                 SDL_GPU_TEXTUREUSAGE_SAMPLER, SDL_GPU_SAMPLECOUNT_1, 1);
    upload_texture(renderer, texture.get(), texels.data(), width, height, 1);
    return texture;
}

// The width x height texels of one level of an RGBA texture, after the GPU's earlier work.
inline std::vector<std::uint32_t> download_rgba(Renderer& renderer, SDL_GPUTexture* texture,
                                                std::uint32_t width, std::uint32_t height,
                                                std::uint32_t level = 0)
{
    SDL_GPUDevice* const device = renderer.device();
    TransferBufferPtr const buffer = renderer.create_transfer_buffer(
        width * height * 4, SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD, "test download");
    CommandScope scope(SDL_AcquireGPUCommandBuffer(device));
    scope.copy_pass = SDL_BeginGPUCopyPass(scope.commands);
    SDL_GPUTextureRegion region{};
    region.texture = texture;
    region.mip_level = level;
    region.w = width;
    region.h = height;
    region.d = 1;
    SDL_GPUTextureTransferInfo destination{buffer.get(), 0, width, height};
    SDL_DownloadFromGPUTexture(scope.copy_pass, &region, &destination);
    scope.end_copy_pass();
    FencePtr const fence = adopt(device, SDL_SubmitGPUCommandBufferAndAcquireFence(scope.take()));
    SDL_GPUFence* waited = fence.get();
    SDL_WaitForGPUFences(device, true, &waited, 1);
    std::vector<std::uint32_t> texels(std::size_t{width} * height);
    std::memcpy(texels.data(), SDL_MapGPUTransferBuffer(device, buffer.get(), false), texels.size() * 4);
    SDL_UnmapGPUTransferBuffer(device, buffer.get());
    return texels;
}

} // namespace varn::gpu::test
