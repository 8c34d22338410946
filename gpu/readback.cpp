/*
 * Copies the last presented image out of the GPU into packed pixels with full alpha. One command
 * buffer downloads the texture into a transfer buffer, a fence wait makes those bytes complete,
 * and a loop puts each texel's channels in order. The call blocks until the GPU has finished, and
 * throws when there is no valid image or an SDL step fails.
 */
#include "gpu/check_sdl.hpp"
#include "gpu/renderer.hpp"
#include "gpu/renderer_impl.hpp"

#include <cstring>
#include <stdexcept>
#include <string>

namespace varn::gpu {

std::vector<std::uint32_t> Renderer::Impl::read_back_window()
{
    // presented_valid also guards the case of a failed frame that remade the targets.
    SDL_GPUTexture* const presented = presented_picture != nullptr ? presented_picture
                                      : presented_valid            ? presented_colour.get()
                                                                   : nullptr;
    if (presented == nullptr || target_width == 0 || target_height == 0) {
        throw std::runtime_error("No drawable frame is available for readback");
    }
    std::uint64_t const pixels = static_cast<std::uint64_t>(target_width) * target_height;
    // The byte count must fit 32 bits: 0x3FFFFFFF pixels times 4 is 0xFFFFFFFC. The product is
    // taken in 64 bits, so it cannot wrap before this test.
    if (pixels > 0x3FFFFFFFu) {
        throw std::runtime_error("Readback exceeds GPU byte capacity");
    }
    std::vector<std::uint32_t> result(pixels, 0);
    auto const bytes = static_cast<std::uint32_t>(pixels * 4);
    TransferBufferPtr buffer = create_transfer_buffer(bytes, SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD,
                                                      "readback " + std::to_string(target_width) + "x" +
                                                          std::to_string(target_height));

    CommandScope scope(SDL_AcquireGPUCommandBuffer(gpu()));
    check_sdl(scope.commands != nullptr, "Acquire readback commands");
    scope.copy_pass = SDL_BeginGPUCopyPass(scope.commands);
    check_sdl(scope.copy_pass != nullptr, "Begin readback");
    SDL_GPUTextureRegion region{};
    region.texture = presented;
    region.w = target_width;
    region.h = target_height;
    region.d = 1;
    // A row length equal to the copied width leaves no gaps, so texel i starts at byte i * 4.
    SDL_GPUTextureTransferInfo destination{buffer.get(), 0, target_width, target_height};
    SDL_DownloadFromGPUTexture(scope.copy_pass, &region, &destination);
    scope.end_copy_pass();
    FencePtr fence = adopt(gpu(), SDL_SubmitGPUCommandBufferAndAcquireFence(scope.take()));
    check_sdl(fence != nullptr, "Create GPU resource");
    // Submitting only queues the download; the buffer holds the whole image once the fence has
    // signalled, so mapping comes after the wait.
    SDL_GPUFence* waited = fence.get();
    check_sdl(SDL_WaitForGPUFences(gpu(), true, &waited, 1), "Wait for readback");

    auto const* mapped =
        static_cast<std::uint8_t const*>(SDL_MapGPUTransferBuffer(gpu(), buffer.get(), false));
    check_sdl(mapped != nullptr, "Map readback");
    // Byte 0 is red in R8G8B8A8 and blue in B8G8R8A8.
    std::size_t const red = colour_format == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM ? 2 : 0;
    // Bytes 10 20 30 in hexadecimal give 0xFF302010 with red at 2 and 0xFF102030 with red at 0.
    // The stored alpha is ignored.
    for (std::uint64_t i = 0; i < pixels; ++i) {
        std::uint8_t const* texel = mapped + i * 4;
        result[i] = 0xFF000000u | static_cast<std::uint32_t>(texel[red]) << 16 |
                    static_cast<std::uint32_t>(texel[1]) << 8 | texel[2 - red];
    }
    SDL_UnmapGPUTransferBuffer(gpu(), buffer.get());
    return result;
}

} // namespace varn::gpu
