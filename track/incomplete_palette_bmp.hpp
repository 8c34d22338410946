#pragma once

#include <cstdint>
#include <span>

namespace varn::scene {

// Whether `bytes` are an 8-bit BMP declaring exactly 255 colours: the horizon textures that rely on
// a donor's complete palette. Reads only bits per pixel and, for 8 bits, colours used. Throws
// std::runtime_error "Scene: truncated original field" for fewer than 30 bytes, or fewer than 50
// for an 8-bit image.
bool is_incomplete_palette_bmp(std::span<std::uint8_t const> bytes);

} // namespace varn::scene
