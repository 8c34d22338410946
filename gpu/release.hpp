#pragma once

#include <SDL3/SDL_gpu.h>
#include <memory>

namespace varn::gpu {

// Deleter of every SDL GPU object: keeps the device that made the object and calls the
// release function of the object's kind.
struct Release {
    SDL_GPUDevice* device = nullptr;

    void operator()(SDL_GPUTexture* object) const noexcept { SDL_ReleaseGPUTexture(device, object); }
    void operator()(SDL_GPUShader* object) const noexcept { SDL_ReleaseGPUShader(device, object); }
    void operator()(SDL_GPUSampler* object) const noexcept { SDL_ReleaseGPUSampler(device, object); }
    void operator()(SDL_GPUGraphicsPipeline* object) const noexcept
    {
        SDL_ReleaseGPUGraphicsPipeline(device, object);
    }
    void operator()(SDL_GPUBuffer* object) const noexcept { SDL_ReleaseGPUBuffer(device, object); }
    void operator()(SDL_GPUTransferBuffer* object) const noexcept
    {
        SDL_ReleaseGPUTransferBuffer(device, object);
    }
    void operator()(SDL_GPUFence* object) const noexcept { SDL_ReleaseGPUFence(device, object); }
};

using TexturePtr = std::unique_ptr<SDL_GPUTexture, Release>;
using ShaderPtr = std::unique_ptr<SDL_GPUShader, Release>;
using SamplerPtr = std::unique_ptr<SDL_GPUSampler, Release>;
using PipelinePtr = std::unique_ptr<SDL_GPUGraphicsPipeline, Release>;
using BufferPtr = std::unique_ptr<SDL_GPUBuffer, Release>;
using TransferBufferPtr = std::unique_ptr<SDL_GPUTransferBuffer, Release>;
using FencePtr = std::unique_ptr<SDL_GPUFence, Release>;

} // namespace varn::gpu
