/*
 * Serialises a FontSpec: a BMP atlas, a 24-byte appendix, then 16 bytes for each glyph. block_font
 * makes such a spec from a list of codes, and font_appendix_offset tells where the appendix of a
 * written font begins, which holds only as long as it agrees with the BMP layout used by
 * write_font.
 */
#include "tests/support/font_writer.hpp"

#include "tests/support/bmp_writer.hpp"

#include <algorithm>

namespace varn::test {

std::size_t font_appendix_offset(FontSpec const& spec)
{
    // BMP rows are padded to four bytes, so a width of 17 takes 20. The 1078 is 14 + 40 bytes of
    // headers and 1024 of palette.
    std::size_t const stride = (static_cast<std::size_t>(spec.width) + 3) & ~std::size_t{3};
    return 1078 + stride * static_cast<std::size_t>(spec.height);
}

Bytes write_font(FontSpec const& spec)
{
    std::vector<std::uint8_t> palette = spec.palette;
    if (palette.empty()) {
        // White everywhere, then the fourth byte of each entry back to 0, then entry 0 to black.
        palette.assign(1024, 255);
        for (std::size_t i = 0; i < 256; ++i) {
            palette[4 * i + 3] = 0;
        }
        std::fill(palette.begin(), palette.begin() + 3, std::uint8_t{0});
    }
    std::vector<std::uint8_t> pixels = spec.pixels;
    if (pixels.empty()) {
        pixels.assign(static_cast<std::size_t>(spec.width) * static_cast<std::size_t>(spec.height), 0);
    }
    ByteWriter out;
    out.bytes = make_bmp8(spec.width, spec.height, palette, 256, pixels);
    // The appendix: 4 bytes here, 12 of metrics and 8 zeros make the 24 that precede the first
    // glyph.
    out.u8(0).u8(static_cast<std::uint8_t>(spec.glyphs.size())).u16(0);
    out.i32(spec.cell_height).i32(spec.space_advance).i32(spec.letter_spacing).zeros(8);
    for (FontGlyphSpec const& g : spec.glyphs) {
        out.u8(g.code).u8(0).u16(g.x).u16(g.y).u16(g.width).u16(g.height);
        for (std::int8_t const e : g.left_edge) {
            out.u8(static_cast<std::uint8_t>(e));
        }
        for (std::int8_t const e : g.right_edge) {
            out.u8(static_cast<std::uint8_t>(e));
        }
    }
    return out.bytes;
}

FontSpec block_font(std::string_view codes, int glyph_width, int cell_height, int space_advance,
                    int letter_spacing)
{
    FontSpec spec;
    // One spare column follows each glyph, so neighbours never touch: ten codes 8 wide need 90
    // pixels.
    spec.width = std::max(16, static_cast<int>(codes.size()) * (glyph_width + 1));
    spec.height = std::max(16, cell_height);
    spec.cell_height = cell_height;
    spec.space_advance = space_advance;
    spec.letter_spacing = letter_spacing;
    spec.pixels.assign(static_cast<std::size_t>(spec.width) * static_cast<std::size_t>(spec.height), 0);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        int const x = static_cast<int>(i) * (glyph_width + 1);
        for (int row = 0; row < cell_height; ++row) {
            for (int column = 0; column < glyph_width; ++column) {
                spec.pixels[static_cast<std::size_t>(row * spec.width + x + column)] = 1;
            }
        }
        spec.glyphs.push_back({static_cast<std::uint8_t>(codes[i]),
                               static_cast<std::uint16_t>(x),
                               0,
                               static_cast<std::uint16_t>(glyph_width),
                               static_cast<std::uint16_t>(cell_height),
                               {},
                               {}});
    }
    return spec;
}

} // namespace varn::test
