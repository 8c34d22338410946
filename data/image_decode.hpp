#pragma once

#include "data/model_container.hpp"
#include "data/surface_ptr.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace varn {

// The byte order of decoded pixels: red first (SDL_PIXELFORMAT_ABGR8888, bytes R, G, B, A) or
// blue first (SDL_PIXELFORMAT_ARGB8888, bytes B, G, R, A, as most swapchains take them).
enum class PixelOrder : std::uint8_t { red_first, blue_first };

// A still WebP image of 1..4096 x 1..4096 pixels from at most 16 MiB of bytes, as a surface of
// `order`. Throws std::runtime_error for an empty, oversized, unreadable or animated image,
// when the surface cannot be made and when the pixels cannot be decoded. Stateless; any thread.
SurfacePtr decode_webp(std::span<std::uint8_t const> bytes, PixelOrder order = PixelOrder::red_first);

// The width and height of an image that decode_webp takes, from its header alone; throws
// decode_webp's error for an empty, oversized, unreadable or animated image.
std::pair<int, int> bounded_webp_size(std::span<std::uint8_t const> bytes);

// The width and height that a WebP header declares, read without decoding any pixels; nothing
// when the header cannot be read. Stateless.
std::optional<std::pair<int, int>> webp_dimensions(std::span<std::uint8_t const> bytes);

// A BMP as SDL reads it. `shared_palette` is empty or the game's 1024-byte shared palette; with
// it, an 8-bit BMP of 255 colours is first completed by rebuild_bmp_with_palette. Before SDL sees
// the bytes, the header must show a 40-byte information header, 1..4096 x 1..4096 pixels of 1, 4,
// 8, 16, 24 or 32 bits, no compression (bit fields for 16 and 32 bits) and every pixel row inside
// the file. Throws std::runtime_error for an empty BMP, a palette of another size, a shortened
// palette that does not match, "BMP requires a 40-byte header, 1..4096 x 1..4096 uncompressed
// pixels and pixel data inside the file", and when SDL cannot open or read the bytes. Stateless;
// main thread.
SurfacePtr decode_bmp(std::span<std::uint8_t const> bmp, std::span<std::uint8_t const> shared_palette);

// A model's texture: decode_webp of an upgraded model's WebP, else decode_bmp with `shared_palette`.
// Throws what those throw.
SurfacePtr decode_model_texture(ModelContainer::Texture const& texture,
                                std::span<std::uint8_t const> shared_palette);

} // namespace varn
