#pragma once

#include <SDL3/SDL_gpu.h>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace varn::gpu {

// The kinds of GPU object counted while they live.
enum class ObjectKind : std::uint8_t { buffer, transfer_buffer, texture, sampler, pipeline, fence, shader };
inline constexpr std::size_t object_kind_count = 7;

// The live objects of one device by kind.
struct LiveObjects {
    std::array<std::int64_t, object_kind_count> counts{};

    std::int64_t operator[](ObjectKind kind) const { return counts[static_cast<std::size_t>(kind)]; }
    friend bool operator==(LiveObjects const&, LiveObjects const&) = default;
};

// The books of live objects, per device; any thread. A device's book opens with its first object
// and closes with forget_device, after which releases of its objects are not counted.
void count_created(SDL_GPUDevice* device, ObjectKind kind);
void count_released(SDL_GPUDevice* device, ObjectKind kind);
LiveObjects live_objects(SDL_GPUDevice* device);
void forget_device(SDL_GPUDevice* device);

constexpr ObjectKind kind_of(SDL_GPUBuffer const*)
{
    return ObjectKind::buffer;
}
constexpr ObjectKind kind_of(SDL_GPUTransferBuffer const*)
{
    return ObjectKind::transfer_buffer;
}
constexpr ObjectKind kind_of(SDL_GPUTexture const*)
{
    return ObjectKind::texture;
}
constexpr ObjectKind kind_of(SDL_GPUSampler const*)
{
    return ObjectKind::sampler;
}
constexpr ObjectKind kind_of(SDL_GPUGraphicsPipeline const*)
{
    return ObjectKind::pipeline;
}
constexpr ObjectKind kind_of(SDL_GPUFence const*)
{
    return ObjectKind::fence;
}
constexpr ObjectKind kind_of(SDL_GPUShader const*)
{
    return ObjectKind::shader;
}

// Deleter of every SDL GPU object: keeps the device that made the object, counts the object
// released and calls the release function of its kind.
struct Release {
    SDL_GPUDevice* device = nullptr;

    void operator()(SDL_GPUTexture* object) const noexcept
    {
        count_released(device, kind_of(object));
        SDL_ReleaseGPUTexture(device, object);
    }
    void operator()(SDL_GPUShader* object) const noexcept
    {
        count_released(device, kind_of(object));
        SDL_ReleaseGPUShader(device, object);
    }
    void operator()(SDL_GPUSampler* object) const noexcept
    {
        count_released(device, kind_of(object));
        SDL_ReleaseGPUSampler(device, object);
    }
    void operator()(SDL_GPUGraphicsPipeline* object) const noexcept
    {
        count_released(device, kind_of(object));
        SDL_ReleaseGPUGraphicsPipeline(device, object);
    }
    void operator()(SDL_GPUBuffer* object) const noexcept
    {
        count_released(device, kind_of(object));
        SDL_ReleaseGPUBuffer(device, object);
    }
    void operator()(SDL_GPUTransferBuffer* object) const noexcept
    {
        count_released(device, kind_of(object));
        SDL_ReleaseGPUTransferBuffer(device, object);
    }
    void operator()(SDL_GPUFence* object) const noexcept
    {
        count_released(device, kind_of(object));
        SDL_ReleaseGPUFence(device, object);
    }
};

using TexturePtr = std::unique_ptr<SDL_GPUTexture, Release>;
using ShaderPtr = std::unique_ptr<SDL_GPUShader, Release>;
using SamplerPtr = std::unique_ptr<SDL_GPUSampler, Release>;
using PipelinePtr = std::unique_ptr<SDL_GPUGraphicsPipeline, Release>;
using BufferPtr = std::unique_ptr<SDL_GPUBuffer, Release>;
using TransferBufferPtr = std::unique_ptr<SDL_GPUTransferBuffer, Release>;
using FencePtr = std::unique_ptr<SDL_GPUFence, Release>;

// Takes a new object of `device` into its owner, counting it; a null object (a failed creation)
// gives an empty owner and counts nothing.
template <class T> std::unique_ptr<T, Release> adopt(SDL_GPUDevice* device, T* object)
{
    if (object != nullptr) {
        count_created(device, kind_of(object));
    }
    return std::unique_ptr<T, Release>(object, Release{device});
}

} // namespace varn::gpu
