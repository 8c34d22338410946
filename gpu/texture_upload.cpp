#include "gpu/texture_upload.hpp"

#include "gpu/check_sdl.hpp"
#include "gpu/command_scope.hpp"
#include "gpu/renderer.hpp"

#include <SDL3/SDL.h>
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn::gpu {

namespace {

constexpr SDL_GPUTextureFormat rgba_format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
constexpr std::uint32_t canvas_bytes = 640 * 480 * 4;

struct DestroySurface {
    void operator()(SDL_Surface* surface) const noexcept { SDL_DestroySurface(surface); }
};

std::uint32_t level_extent(std::uint32_t size, std::uint32_t level)
{
    return std::max(size >> level, 1u);
}

// Palette index of pixel x in a row of 1-, 2-, 4- or 8-bit indices.
unsigned palette_index(std::uint8_t const* row, std::uint32_t x, unsigned bits, bool lsb_first)
{
    if (bits >= 8) {
        return row[x];
    }
    unsigned const per_byte = 8 / bits;
    unsigned const slot = x % per_byte;
    unsigned const shift = lsb_first ? slot * bits : 8 - bits - slot * bits;
    return (row[x / per_byte] >> shift) & ((1u << bits) - 1);
}

// The keyed alpha of every texel, rows packed: 0 for palette index 0 of an indexed `source`, or for
// pure black in `rgba` (ABGR8888, `pitch` bytes a row) of any other format, and 255 otherwise.
std::vector<std::uint8_t> keyed_alpha(SDL_Surface const& source, std::uint8_t const* rgba, std::size_t pitch,
                                      std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> alpha(std::size_t{width} * height);
    if (!SDL_ISPIXELFORMAT_INDEXED(source.format)) {
        for (std::uint32_t y = 0; y < height; ++y) {
            std::uint8_t const* const row = rgba + y * pitch;
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint8_t const* const texel = row + std::size_t{x} * 4;
                alpha[std::size_t{y} * width + x] = (texel[0] | texel[1] | texel[2]) != 0 ? 255 : 0;
            }
        }
        return alpha;
    }
    // Locking changes no pixel; it only makes an encoded surface's pixels readable.
    auto* const lockable = const_cast<SDL_Surface*>(&source);
    bool const locked = SDL_MUSTLOCK(lockable);
    if (locked) {
        check_sdl(SDL_LockSurface(lockable), "Convert palette/BMP");
    }
    auto const bits = static_cast<unsigned>(SDL_BITSPERPIXEL(source.format));
    bool const lsb_first = SDL_PIXELORDER(source.format) == SDL_BITMAPORDER_4321;
    auto const* const pixels = static_cast<std::uint8_t const*>(source.pixels);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t const* const row =
            pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(source.pitch);
        for (std::uint32_t x = 0; x < width; ++x) {
            alpha[std::size_t{y} * width + x] = palette_index(row, x, bits, lsb_first) != 0 ? 255 : 0;
        }
    }
    if (locked) {
        SDL_UnlockSurface(lockable);
    }
    return alpha;
}

// Whether the surface's pixels can be read as they are, in `format`: no lock, no colour key.
bool plain_pixels(SDL_Surface const* surface, SDL_PixelFormat format)
{
    return surface != nullptr && surface->format == format && !SDL_MUSTLOCK(surface) &&
           !SDL_SurfaceHasColorKey(const_cast<SDL_Surface*>(surface));
}

// The staging memory is the one full-size copy: a plain ABGR8888 surface is read as it is, any
// other is converted first into `converted`.
SDL_Surface const* abgr_pixels(SDL_Surface const* surface,
                               std::unique_ptr<SDL_Surface, DestroySurface>& converted)
{
    if (plain_pixels(surface, SDL_PIXELFORMAT_ABGR8888)) {
        return surface;
    }
    converted.reset(SDL_ConvertSurface(const_cast<SDL_Surface*>(surface), SDL_PIXELFORMAT_ABGR8888));
    check_sdl(converted != nullptr, "Convert palette/BMP");
    return converted.get();
}

// upload_texture with level 0 written by fill(mapped), which receives the upload's staging memory.
template <class Fill>
void upload_levels(Renderer& renderer, SDL_GPUTexture* texture, std::uint32_t width, std::uint32_t height,
                   std::uint32_t levels, Fill&& fill)
{
    std::uint32_t const bytes = texture_upload_bytes(width, height, levels);
    // intermediates[i - 1] receives level i; all exist before anything is recorded.
    std::vector<TexturePtr> intermediates;
    for (std::uint32_t level = 1; level < levels; ++level) {
        intermediates.push_back(renderer.create_texture(
            level_extent(width, level), level_extent(height, level), rgba_format,
            SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, SDL_GPU_SAMPLECOUNT_1, 1));
    }

    SDL_GPUDevice* const device = renderer.device();
    UploadSlot& slot = renderer.acquire_upload_slot(bytes, "texture upload " + std::to_string(width) + "x" +
                                                               std::to_string(height));
    void* const mapped = SDL_MapGPUTransferBuffer(device, slot.buffer.get(), false);
    check_sdl(mapped != nullptr, "Map texture upload");
    fill(static_cast<std::uint8_t*>(mapped));
    SDL_UnmapGPUTransferBuffer(device, slot.buffer.get());

    // Declared after the intermediates: a failure cancels the commands before they go.
    CommandScope scope(SDL_AcquireGPUCommandBuffer(device));
    check_sdl(scope.commands != nullptr, "Acquire upload commands");
    scope.copy_pass = SDL_BeginGPUCopyPass(scope.commands);
    check_sdl(scope.copy_pass != nullptr, "Begin texture copy");
    SDL_GPUTextureTransferInfo source{slot.buffer.get(), 0, width, height};
    SDL_GPUTextureRegion region{};
    region.texture = texture;
    region.w = width;
    region.h = height;
    region.d = 1;
    SDL_UploadToGPUTexture(scope.copy_pass, &source, &region, false);
    scope.end_copy_pass();

    for (std::uint32_t level = 1; level < levels; ++level) {
        SDL_GPUTexture* const target = intermediates[level - 1].get();
        std::uint32_t const level_width = level_extent(width, level);
        std::uint32_t const level_height = level_extent(height, level);
        SDL_GPUBlitInfo blit{};
        blit.source.texture = level == 1 ? texture : intermediates[level - 2].get();
        blit.source.w = level_extent(width, level - 1);
        blit.source.h = level_extent(height, level - 1);
        blit.destination.texture = target;
        blit.destination.w = level_width;
        blit.destination.h = level_height;
        blit.load_op = SDL_GPU_LOADOP_DONT_CARE;
        blit.flip_mode = SDL_FLIP_NONE;
        blit.filter = SDL_GPU_FILTER_LINEAR;
        blit.cycle = false;
        SDL_BlitGPUTexture(scope.commands, &blit);

        scope.copy_pass = SDL_BeginGPUCopyPass(scope.commands);
        check_sdl(scope.copy_pass != nullptr, "Begin mip-level copy");
        SDL_GPUTextureLocation from{};
        from.texture = target;
        SDL_GPUTextureLocation to{};
        to.texture = texture;
        to.mip_level = level;
        SDL_CopyGPUTextureToTexture(scope.copy_pass, &from, &to, level_width, level_height, 1, false);
        scope.end_copy_pass();
    }

    SDL_GPUFence* const fence = SDL_SubmitGPUCommandBufferAndAcquireFence(scope.take());
    check_sdl(fence != nullptr, "Submit texture upload");
    slot.fence = adopt(device, fence);
    // Staging beyond one canvas frame serves a one-off picture: released now (SDL frees it once
    // the copy is done) rather than kept by the ring for the rest of the run.
    if (bytes > canvas_bytes) {
        slot.buffer.reset();
        slot.capacity = 0;
    }
}

} // namespace

std::uint32_t mip_level_count(std::uint32_t width, std::uint32_t height)
{
    return static_cast<std::uint32_t>(std::bit_width(std::max(width, height)));
}

std::uint32_t texture_upload_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t levels)
{
    if (width == 0 || height == 0 || levels == 0 || levels > mip_level_count(width, height)) {
        throw std::runtime_error("Texture upload requires nonempty dimensions and a valid mip count");
    }
    if (std::uint64_t{width} * height > 0x3FFFFFFFu) {
        throw std::runtime_error("Texture upload exceeds GPU byte capacity");
    }
    return width * height * 4;
}

void upload_texture(Renderer& renderer, SDL_GPUTexture* texture, void const* pixels, std::uint32_t width,
                    std::uint32_t height, std::uint32_t levels)
{
    upload_levels(renderer, texture, width, height, levels, [&](std::uint8_t* mapped) {
        std::memcpy(mapped, pixels, std::size_t{width} * height * 4);
    });
    // Its pixels are not looked at: the canvas streams through here every frame.
    renderer.note_texture_opacity(texture, false);
}

TexturePtr upload_surface(Renderer& renderer, SDL_Surface const* surface, bool transparent, bool mipmaps,
                          std::uint32_t* levels)
{
    std::unique_ptr<SDL_Surface, DestroySurface> converted;
    SDL_Surface const* const source = abgr_pixels(surface, converted);
    auto const width = static_cast<std::uint32_t>(source->w);
    auto const height = static_cast<std::uint32_t>(source->h);
    // Checked before the texture is made: an empty or oversized surface never reaches the device.
    texture_upload_bytes(width, height, 1);
    auto const* const rows = static_cast<std::uint8_t const*>(source->pixels);
    auto const pitch = static_cast<std::size_t>(source->pitch);
    std::size_t const row = std::size_t{width} * 4;

    std::vector<std::uint8_t> const alpha =
        transparent ? keyed_alpha(*surface, rows, pitch, width, height) : std::vector<std::uint8_t>{};
    std::uint32_t level_count = 1;
    SDL_GPUTextureUsageFlags usage = SDL_GPU_TEXTUREUSAGE_SAMPLER;
    // The alpha of the texels as staged: the key's, or the converted surface's own (a colour key
    // or an alpha channel of its format).
    bool opaque = true;
    if (transparent) {
        opaque = std::all_of(alpha.begin(), alpha.end(), [](std::uint8_t a) { return a == 255; });
    } else {
        for (std::uint32_t y = 0; opaque && y < height; ++y) {
            for (std::size_t i = 3; opaque && i < row; i += 4) {
                opaque = rows[y * pitch + i] == 255;
            }
        }
    }
    if (mipmaps && opaque) {
        level_count = mip_level_count(width, height);
        if (level_count > 1) {
            usage |= SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;
        }
    }
    TexturePtr texture =
        renderer.create_texture(width, height, rgba_format, usage, SDL_GPU_SAMPLECOUNT_1, level_count);
    upload_levels(renderer, texture.get(), width, height, level_count, [&](std::uint8_t* mapped) {
        if (!transparent && pitch == row) {
            std::memcpy(mapped, rows, row * height);
            return;
        }
        // Keyed rows are put together here, so the staging memory is only written.
        std::vector<std::uint8_t> line(row);
        for (std::uint32_t y = 0; y < height; ++y) {
            std::memcpy(line.data(), rows + y * pitch, row);
            if (transparent) {
                for (std::uint32_t x = 0; x < width; ++x) {
                    line[std::size_t{x} * 4 + 3] = alpha[std::size_t{y} * width + x];
                }
            }
            std::memcpy(mapped + y * row, line.data(), row);
        }
    });
    renderer.note_texture_opacity(texture.get(), opaque);
    if (levels != nullptr) {
        *levels = level_count;
    }
    return texture;
}

TexturePtr upload_window_picture(Renderer& renderer, SDL_Surface const* surface)
{
    std::unique_ptr<SDL_Surface, DestroySurface> converted;
    // A blue-first surface is taken as it is: decoded so, it is copied straight into a blue-first
    // target's staging.
    bool const source_blue_first = plain_pixels(surface, SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface const* const source = source_blue_first ? surface : abgr_pixels(surface, converted);
    auto const width = static_cast<std::uint32_t>(source->w);
    auto const height = static_cast<std::uint32_t>(source->h);
    texture_upload_bytes(width, height, 1);
    SDL_GPUTextureFormat const format = renderer.colour_format();
    bool const swap = (format == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM) != source_blue_first;
    TexturePtr texture = renderer.create_texture(width, height, format, SDL_GPU_TEXTUREUSAGE_SAMPLER,
                                                 SDL_GPU_SAMPLECOUNT_1, 1);
    upload_levels(renderer, texture.get(), width, height, 1, [&](std::uint8_t* mapped) {
        auto const* const rows = static_cast<std::uint8_t const*>(source->pixels);
        std::size_t const row = std::size_t{width} * 4;
        for (std::uint32_t y = 0; y < height; ++y) {
            std::uint8_t const* in = rows + y * static_cast<std::size_t>(source->pitch);
            std::uint8_t* const out = mapped + y * row;
            if (!swap) {
                std::memcpy(out, in, row);
                continue;
            }
            for (std::size_t i = 0; i < row; i += 4) {
                std::uint32_t texel = 0;
                std::memcpy(&texel, in + i, 4);
                texel = (texel & 0xff00ff00u) | (texel >> 16 & 0xffu) | (texel & 0xffu) << 16;
                std::memcpy(out + i, &texel, 4);
            }
        }
    });
    renderer.note_texture_opacity(texture.get(), false);
    return texture;
}

void Renderer::upload_canvas_texture(SDL_GPUTexture* texture, void const* pixels)
{
    upload_texture(*this, texture, pixels, 640, 480, 1);
}

} // namespace varn::gpu
