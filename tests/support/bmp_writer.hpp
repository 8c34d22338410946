#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace varn::test {

// A shared palette as the game stores it: 256 entries of blue, green, red, 0, each entry
// derived from its index and `seed`.
std::vector<std::uint8_t> make_shared_palette(std::uint8_t seed = 0);

// An uncompressed 8-bit BMP with a 40-byte information header whose colour table holds the
// first `colours` entries of `palette` (255 for the game's shortened tables, or 256) and whose
// pixels (width x height indices, top row first) follow straight after it, rows padded to 4.
std::vector<std::uint8_t> make_bmp8(int width, int height, std::span<std::uint8_t const> palette, int colours,
                                    std::span<std::uint8_t const> pixels);

} // namespace varn::test
