#include "app/title_view.hpp"

#include "data/ui_artwork.hpp"
#include "gpu/check_sdl.hpp"
#include "gpu/command_scope.hpp"
#include "gpu/frame.hpp"
#include "gpu/renderer.hpp"

#include <cstring>
#include <string>

namespace varn {

namespace {

constexpr float logical_width = 640.0f;
constexpr float logical_height = 480.0f;

// Copies an RGBA surface into a new sampled texture through the renderer's upload ring.
gpu::TexturePtr upload_surface(gpu::Renderer& renderer, SDL_Surface const& surface)
{
    auto const width = static_cast<std::uint32_t>(surface.w);
    auto const height = static_cast<std::uint32_t>(surface.h);
    gpu::TexturePtr texture = renderer.create_texture(width, height, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                                      SDL_GPU_TEXTUREUSAGE_SAMPLER, SDL_GPU_SAMPLECOUNT_1, 1);
    SDL_GPUDevice* const device = renderer.device();
    std::uint32_t const row = width * 4;
    gpu::UploadSlot& slot = renderer.acquire_upload_slot(
        row * height, "texture upload " + std::to_string(width) + "x" + std::to_string(height));
    auto* const mapped =
        static_cast<std::uint8_t*>(SDL_MapGPUTransferBuffer(device, slot.buffer.get(), false));
    gpu::check_sdl(mapped != nullptr, "Map texture upload");
    auto const* const pixels = static_cast<std::uint8_t const*>(surface.pixels);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::memcpy(mapped + static_cast<std::size_t>(y) * row,
                    pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(surface.pitch), row);
    }
    SDL_UnmapGPUTransferBuffer(device, slot.buffer.get());

    gpu::CommandScope scope(SDL_AcquireGPUCommandBuffer(device));
    gpu::check_sdl(scope.commands != nullptr, "Acquire upload commands");
    scope.copy_pass = SDL_BeginGPUCopyPass(scope.commands);
    gpu::check_sdl(scope.copy_pass != nullptr, "Begin texture copy");
    SDL_GPUTextureTransferInfo source{slot.buffer.get(), 0, width, height};
    SDL_GPUTextureRegion region{};
    region.texture = texture.get();
    region.w = width;
    region.h = height;
    region.d = 1;
    SDL_UploadToGPUTexture(scope.copy_pass, &source, &region, false);
    scope.end_copy_pass();
    SDL_GPUFence* const fence = SDL_SubmitGPUCommandBufferAndAcquireFence(scope.take());
    gpu::check_sdl(fence != nullptr, "Submit texture upload");
    slot.fence = gpu::FencePtr(fence, gpu::Release{device});
    return texture;
}

} // namespace

TitleView::TitleView(gpu::Renderer& renderer, std::filesystem::path const& ui_root)
{
    // The decoder gives SDL_PIXELFORMAT_ABGR8888: bytes R, G, B, A, the texture's own order.
    SurfacePtr const title = load_title_image(ui_root);
    texture_ = upload_surface(renderer, *title);
}

void TitleView::compose(gpu::Frame& frame)
{
    gpu::TextureBinding binding;
    binding.texture = texture_.get();
    binding.linear_filter = 1;
    binding.clamp = 1;
    frame.add_quad(0xffffffffu, 0xff000000u, 0.0f, 0.0f, logical_width, logical_height, 0.0f, binding);
}

} // namespace varn
