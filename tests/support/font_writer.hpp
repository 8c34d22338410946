#pragma once

#include "tests/support/byte_writer.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace varn::test {

// One glyph directory entry of a font resource.
struct FontGlyphSpec {
    std::uint8_t code = 0;
    std::uint16_t x = 0, y = 0, width = 0, height = 0;
    std::array<std::int8_t, 3> left_edge{};
    std::array<std::int8_t, 3> right_edge{};
};

// Every field of a font resource: an 8-bit BMP (pixels top row first, palette 256 x BGR0), then
// the 24-byte appendix and the glyph directory.
struct FontSpec {
    int width = 16;
    int height = 16;
    std::vector<std::uint8_t> pixels;  // width x height indices; empty: all 0
    std::vector<std::uint8_t> palette; // 1024 bytes; empty: index 0 black, the others white
    std::int32_t cell_height = 16;
    std::int32_t space_advance = 4;
    std::int32_t letter_spacing = 1;
    std::vector<FontGlyphSpec> glyphs;
};

// The bytes of a font resource; the glyph count byte is glyphs.size() (cut to 8 bits).
Bytes write_font(FontSpec const& spec);

// The offset of the appendix in a resource of `spec`'s size (the glyph directory follows 24 later).
std::size_t font_appendix_offset(FontSpec const& spec);

// A font of `codes`, each a solid block of `glyph_width` x `cell_height` pixels of index 1 in a
// row of cells (x = i * (glyph_width + 1)), all edge values 0, on an atlas of at least 16 x 16.
FontSpec block_font(std::string_view codes, int glyph_width, int cell_height, int space_advance,
                    int letter_spacing);

} // namespace varn::test
