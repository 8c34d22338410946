#pragma once

// The program's one way of filling GPU textures: R8G8B8A8 texels, rows packed, staged through the
// renderer's upload ring. Main thread only.

#include "gpu/release.hpp"

#include <SDL3/SDL_surface.h>
#include <cstdint>

namespace varn::gpu {

class Renderer;

// floor(log2(max(width, height))) + 1: the levels of a full mip chain; 0 for an empty size.
std::uint32_t mip_level_count(std::uint32_t width, std::uint32_t height);

// The staging bytes width x height x 4 of an upload, checked before any GPU work: throws
// std::runtime_error "Texture upload requires nonempty dimensions and a valid mip count" or
// "Texture upload exceeds GPU byte capacity" (more than 0x3FFFFFFF texels).
std::uint32_t texture_upload_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t levels);

// Copies width x height x 4 RGBA bytes into level 0 of `texture` (made with at least `levels`
// levels, sampler plus colour target usage when levels > 1) and blits levels 1..levels-1 on the
// GPU, each from the one before. The slot keeps the submission's fence, and its transfer buffer
// unless that is above 640x480x4 bytes; nothing is waited for but the slot's previous use. Throws
// the checks of texture_upload_bytes, create_texture's errors and std::runtime_error "<step>: <SDL
// error>" (contents then undefined).
void upload_texture(Renderer& renderer, SDL_GPUTexture* texture, void const* pixels, std::uint32_t width,
                    std::uint32_t height, std::uint32_t levels);

// A new R8G8B8A8 texture of the surface's pixels (any format SDL converts). `transparent` keys
// palette index 0 of an indexed surface, or pure black of any other, to alpha 0 and everything
// else to 255; `mipmaps` makes a full chain when every pixel is then opaque. Stores the level
// count in `levels` when given. Throws as upload_texture and "Convert palette/BMP: <SDL error>",
// releasing the texture.
TexturePtr upload_surface(Renderer& renderer, SDL_Surface const* surface, bool transparent, bool mipmaps,
                          std::uint32_t* levels = nullptr);

// A new one-level texture of the surface's pixels, as upload_surface without keying, in the format
// of the window's colour targets: an alternative UI image of the window's size is then copied into
// the frame rather than drawn. A blue-first (SDL_PIXELFORMAT_ARGB8888) surface is read as it is,
// and costs only a copy when the targets are blue-first too. Throws as upload_surface.
TexturePtr upload_window_picture(Renderer& renderer, SDL_Surface const* surface);

} // namespace varn::gpu
