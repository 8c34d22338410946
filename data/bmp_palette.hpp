#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace varn {

// Whether `bmp` looks like one of the game's 8-bit BMPs with a shortened palette: at least 54
// bytes, "BM", a 40-byte information header, 8 bits per pixel and exactly 255 colours used.
bool bmp_has_shortened_palette(std::span<std::uint8_t const> bmp) noexcept;

// The game's 8-bit BMPs with 255 colours rely on a shared 256-entry palette (1024 bytes of
// blue, green, red, 0) for the last entry. Returns the complete 256-entry BMP: the headers,
// all of `palette`, then the pixels, with the file size, pixel offset (1078) and colours used
// (256) patched. Throws std::runtime_error carrying `message` unless `palette` is 1024 bytes and
// the BMP has at least 1074 bytes, a 40-byte information header, no compression, pixels at
// 1074 and a colour table equal to the palette's first 255 entries.
std::vector<std::uint8_t> rebuild_bmp_with_palette(std::span<std::uint8_t const> bmp,
                                                   std::span<std::uint8_t const> palette,
                                                   char const* message);

} // namespace varn
