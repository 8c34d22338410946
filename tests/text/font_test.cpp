/*
 * Tests bitmap fonts from loading to drawing, with fonts and artwork generated in memory or in a
 * temporary directory. A small two-glyph font carries most metric, kerning and drawing cases, so
 * its numbers recur in the expected sums. The refusal tests damage one thing at a time in a good
 * resource and compare the message, which also pins which check speaks first. The rest covers
 * parentheses scaled in from a second font and the tinted, four times larger replacement atlases.
 */
#include "gpu/frame.hpp"
#include "tests/support/byte_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/font_writer.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/webp_writer.hpp"
#include "text/font.hpp"

#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>

namespace varn::frontend {
namespace {

using test::Bytes;
using test::error_text;
using test::FontGlyphSpec;
using test::FontSpec;

// 'A' 5 wide, 'B' 3 wide, with edge profiles for kerning.
FontSpec two_glyphs()
{
    // Glyph fields are code, x, y, width, height, then the left and right edge profiles. A
    // advances 5 + 1 = 6 and B 3 + 1 = 4; the tests below depend on these numbers.
    FontSpec spec;
    spec.width = 17; // rows padded to 20
    spec.height = 16;
    spec.cell_height = 12;
    spec.space_advance = 4;
    spec.letter_spacing = 1;
    spec.glyphs = {{'A', 0, 0, 5, 12, {1, 2, 3}, {2, 4, 6}}, {'B', 5, 0, 3, 12, {0, -5, 2}, {1, 1, 1}}};
    return spec;
}

std::string load_error(Bytes const& bytes)
{
    // The braces matter: Font(bytes) with parentheses would declare a variable named bytes instead
    // of loading the font.
    return error_text<std::runtime_error>([&] { Font{bytes}; });
}

TEST(FontResource, LoadsMetricsGlyphsAndAtlas)
{
    FontSpec spec = two_glyphs();
    Bytes bytes = test::write_font(spec);
    std::size_t const a = test::font_appendix_offset(spec);
    // Changing this byte must leave loading and metrics alone, yet it has to show up in appendix()
    // below.
    bytes[a] = 0x5A; // carried, not read
    Font const font{bytes};
    ASSERT_NE(font.atlas(), nullptr);
    // The visible width, not the 20 bytes of a padded row.
    EXPECT_EQ(font.atlas()->w, 17);
    EXPECT_EQ(font.atlas()->h, 16);
    EXPECT_TRUE(SDL_ISPIXELFORMAT_INDEXED(font.atlas()->format));
    EXPECT_EQ(font.appendix()[0], 0x5A);
    EXPECT_EQ(font.cell_height(), 12);
    EXPECT_EQ(font.space_advance(), 4);
    EXPECT_EQ(font.letter_spacing(), 1);
    ASSERT_EQ(font.glyphs().size(), 2u);
    FontGlyph const* b = font.glyph('B');
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->x, 5);
    EXPECT_EQ(b->width, 3);
    EXPECT_EQ(b->left_edge[1], -5);
    // An unknown code gives a null pointer, not a substitute glyph.
    EXPECT_EQ(font.glyph('C'), nullptr);

    // A high byte is an ordinary code; a glyph may end exactly at the atlas edge.
    spec.glyphs.push_back({0xE9, 12, 4, 5, 12, {}, {}});
    // The new glyph ends at x = 12 + 5 = 17 and y = 4 + 12 = 16, exactly the atlas size.
    Font const accented{test::write_font(spec)};
    // Where char is signed this argument is negative, so the lookup has to treat it as the byte
    // 0xE9.
    ASSERT_NE(accented.glyph(static_cast<char>(0xE9)), nullptr);

    // A font with no glyphs is valid and loads with an empty list.
    spec.glyphs.clear();
    EXPECT_TRUE(Font{test::write_font(spec)}.glyphs().empty());
}

TEST(FontResource, RefusesBadResourcesInOrder)
{
    std::string const format =
        "Frontend font must be an uncompressed eight-bit BMP with its original palette";
    FontSpec const spec = two_glyphs();
    Bytes const good = test::write_font(spec);
    std::size_t const a = test::font_appendix_offset(spec);
    // Returns a copy of the good file with `value` written little-endian over `size` bytes.
    // Negative numbers go in as their 32-bit two's complement.
    auto patched = [&](std::size_t at, std::uint32_t value, int size = 4) {
        Bytes bytes = good;
        for (int i = 0; i < size; ++i) {
            bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        return bytes;
    };
    // File header, information header and 256 palette entries take 14 + 40 + 1024 = 1078 bytes, so
    // 1077 is one too few.
    EXPECT_EQ(load_error(Bytes(good.begin(), good.begin() + 1077)), format);
    // BMP header fields, by offset: 0 the signature, 28 the bits per pixel, 30 the compression and
    // 10 the start of the pixels. One wrong value in any of them gives the same message.
    EXPECT_EQ(load_error(patched(0, 'X', 1)), format);
    EXPECT_EQ(load_error(patched(28, 4, 2)), format);
    EXPECT_EQ(load_error(patched(30, 1)), format);
    EXPECT_EQ(load_error(patched(10, 1074)), format);
    // A negative height means a top-down BMP, which is refused along with a width of 16385.
    EXPECT_EQ(load_error(patched(22, static_cast<std::uint32_t>(-16))),
              "Frontend font dimensions are invalid");
    EXPECT_EQ(load_error(patched(18, 16385)), "Frontend font dimensions are invalid");
    // Leaves 23 bytes of the appendix, too few for its fixed header.
    EXPECT_EQ(load_error(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(a + 23))),
              "Truncated frontend font header appendix");
    // The count now asks for 200 glyph records where the file holds two. Cutting the last byte of
    // a good file gives the same message.
    EXPECT_EQ(load_error(patched(a + 1, 200, 1)), "Truncated frontend font glyph directory");
    EXPECT_EQ(load_error(Bytes(good.begin(), good.end() - 1)), "Truncated frontend font glyph directory");
    // The three metric fields have different limits: offset 4 refuses 0, offset 8 refuses -1, and
    // offset 12 takes negative values down to -16384.
    EXPECT_EQ(load_error(patched(a + 4, 0)), "Frontend font metrics are invalid");
    EXPECT_EQ(load_error(patched(a + 8, static_cast<std::uint32_t>(-1))),
              "Frontend font metrics are invalid");
    EXPECT_EQ(load_error(patched(a + 12, static_cast<std::uint32_t>(-16385))),
              "Frontend font metrics are invalid");
    EXPECT_NO_THROW(Font{patched(a + 12, static_cast<std::uint32_t>(-16384))});

    FontSpec wide = spec;
    wide.glyphs[1].width = 13; // 5 + 13 = 18 > 17
    EXPECT_EQ(load_error(test::write_font(wide)), "Frontend font glyph bounds/identity are invalid");
    FontSpec twice = spec;
    // Both glyphs now have the code A; a repeated code shares its message with the bounds check.
    twice.glyphs[1].code = 'A';
    EXPECT_EQ(load_error(test::write_font(twice)), "Frontend font glyph bounds/identity are invalid");

    // The header checks pass but the BMP decoder refuses the information header.
    EXPECT_NE(load_error(patched(14, 12)).find("BMP requires"), std::string::npos);
}

// A glyph adds its width and the letter spacing, a space adds the space advance. The two optional
// arguments add to each glyph and to each space: (5 + 1 + 2) + (4 + 3) + (3 + 1 + 2) = 21.
TEST(FontMetrics, WidthAndKerning)
{
    Font const font{test::write_font(two_glyphs())};
    EXPECT_EQ(font.text_width(""), 0);
    EXPECT_EQ(font.text_width("A B"), (5 + 1) + 4 + (3 + 1));
    EXPECT_EQ(font.text_width("A B", 2, 3), (5 + 1 + 2) + (4 + 3) + (3 + 1 + 2));
    // '^' and '_' count as spaces of 4, while '?' has no glyph and adds nothing: 6 + 0 + 4 + 4 =
    // 14.
    EXPECT_EQ(font.text_width("A?^_"), 6 + 4 + 4);

    // Band sums A after A: 3, 6, 9 -> smallest 3 -> 1.
    EXPECT_EQ(font.kerning('A', 'A'), 1);
    // B after A: 0+2, -5+4, 2+6 -> -1 stays.
    EXPECT_EQ(font.kerning('B', 'A'), -1);
    // A after B: 1+1, 2+1, 3+1 -> 2 -> 0.
    EXPECT_EQ(font.kerning('A', 'B'), 0);
    // Kerning needs a real glyph on both sides; a text start, a space character or a missing glyph
    // before it gives 0.
    for (char const previous : {'\0', ' ', '^', '_', '?'}) {
        EXPECT_EQ(font.kerning('A', previous), 0) << int(previous);
    }
    EXPECT_EQ(font.kerning(' ', 'A'), 0);
    EXPECT_EQ(font.kerning('?', 'A'), 0);

    FontSpec big = two_glyphs();
    big.glyphs[0].left_edge = {5, 7, 9};
    big.glyphs[1].right_edge = {0, 0, 0};
    // A's left edge plus B's zero right edge leaves 5, 7, 9. The smallest, 5, is positive and
    // loses 2, giving 3.
    EXPECT_EQ(Font{test::write_font(big)}.kerning('A', 'B'), 3);
    big.glyphs[0].left_edge = {-3, 0, 0};
    // A negative minimum is used as it is, without the reduction by 2.
    EXPECT_EQ(Font{test::write_font(big)}.kerning('A', 'B'), -3);
}

// An advance is width + spacing + extra - kerning. In AAB the second A loses 1 and B, with kerning
// -1, gains 1: 6 + 5 + 5 = 16. Extra 2 is added three times, giving 22.
TEST(FontMetrics, KernedWidthAddsEachAdvanceLessItsKerning)
{
    Font const font{test::write_font(two_glyphs())};
    struct Case {
        char const* text;
        int extra;
        std::int64_t width;
    };
    for (Case const& c : {
             Case{"", 0, 0}, Case{"AAB", 0, (5 + 1 - 0) + (5 + 1 - 1) + (3 + 1 + 1)},
             Case{"AAB", 2, (6 + 2) + (5 + 2) + (5 + 2)},
             Case{"A A", -1, (6 - 1) + (4 - 1) + (6 - 1)}, // a space ends the kerning
             Case{"A?A", 0, 6 + 0 + 6},                    // no glyph, no advance, no kerning after it
         }) {
        EXPECT_EQ(font.kerned_width(c.text, c.extra), c.width) << c.text << " " << c.extra;
    }
    // The arguments are the glyph, the one before it and the extra. Subtracting the kerning of -1
    // is what adds the last 1, for 8 in total.
    EXPECT_EQ(font.kerned_advance('B', 'A', 3), 3 + 1 + 3 + 1);
}

FontSpec help_font()
{
    // Help glyphs 7 x 12: '(' of index 2, ')' of index 3 at x 0 and 7.
    FontSpec spec;
    spec.width = 16;
    spec.height = 12;
    spec.cell_height = 12;
    // Columns 14 and 15 keep index 0, so pixels outside the glyphs can be told from both of them.
    spec.pixels.assign(16 * 12, 0);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 14; ++x) {
            // The two indices differ so that the scaled copies show which glyph a pixel came from.
            spec.pixels[static_cast<std::size_t>(y * 16 + x)] = x < 7 ? 2 : 3;
        }
    }
    spec.glyphs = {{'(', 0, 0, 7, 12, {}, {}}, {')', 7, 0, 7, 12, {}, {}}};
    return spec;
}

TEST(FontParentheses, ScaledFromTheHelpFontBelowTheAtlas)
{
    FontSpec menu = test::block_font("AB", 4, 16, 3, 0);
    // The scaled pair needs 9 + 9 = 18 columns, so a width of 20 leaves two background columns to
    // check.
    menu.width = 20;
    menu.pixels.assign(20 * 16, 1);
    Font font{test::write_font(menu)};
    Font const help{test::write_font(help_font())};
    font.add_parentheses(help);
    SDL_Surface const* atlas = font.atlas();
    // The atlas grows by one menu cell, 16 rows, and the new glyphs sit below the old content at y
    // = 16.
    ASSERT_EQ(atlas->h, 32);
    ASSERT_EQ(atlas->w, 20);
    FontGlyph const* open = font.glyph('(');
    FontGlyph const* close = font.glyph(')');
    ASSERT_NE(open, nullptr);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(open->x, 0);
    EXPECT_EQ(open->y, 16);
    // The width scales with the cell heights, 16 to 12, and adding half the divisor rounds it: 118
    // / 12 = 9.
    EXPECT_EQ(open->width, 9); // (16 * 7 + 6) / 12
    EXPECT_EQ(open->height, 16);
    EXPECT_EQ(close->x, 9);
    EXPECT_EQ(font.glyphs().back().code, ')');
    auto const* pixels = static_cast<std::uint8_t const*>(atlas->pixels);
    // Rows are addressed through the pitch, because SDL may pad them beyond the 20 visible pixels.
    // Columns 8 and 9 lie on either side of the border between the two glyphs.
    EXPECT_EQ(pixels[5 * atlas->pitch + 3], 1);   // old rows kept
    EXPECT_EQ(pixels[20 * atlas->pitch + 8], 2);  // '(' copied
    EXPECT_EQ(pixels[20 * atlas->pitch + 9], 3);  // ')' copied
    EXPECT_EQ(pixels[20 * atlas->pitch + 18], 0); // background
    // The enlarged surface still has to carry the palette, otherwise the kept indices would lose
    // their colours.
    EXPECT_EQ(SDL_GetSurfacePalette(const_cast<SDL_Surface*>(atlas))->colors[1].r, 255);

    // Both present: the atlas still grows and nothing is added.
    font.add_parentheses(help);
    EXPECT_EQ(font.atlas()->h, 48);
    EXPECT_EQ(font.glyphs().size(), 4u);
}

// The first font is too narrow for even one scaled parenthesis. The second has room, but its
// source holds '(' without ')', and one missing glyph is enough to refuse.
TEST(FontParentheses, Refusals)
{
    Font const help{test::write_font(help_font())};
    Font narrow{test::write_font(test::block_font("A", 4, 40, 3, 0))}; // w = (40*7+6)/12 = 23 > 16
    EXPECT_EQ(error_text<std::runtime_error>([&] { narrow.add_parentheses(help); }),
              "Menu parentheses exceed font atlas width");
    Font plain{test::write_font(test::block_font("A", 4, 16, 3, 0))};
    Font const no_help{test::write_font(test::block_font("(", 4, 12, 3, 0))};
    EXPECT_EQ(error_text<std::runtime_error>([&] { plain.add_parentheses(no_help); }),
              "Original help font is missing parentheses");
}

// Colours are packed as alpha, blue, green, red from the high byte, so 0xFF1919FF is red 255,
// green 25, blue 25. Grey 8 maps to the last colour and 255 to the first, with values between them
// interpolated over 247 steps.
TEST(MegaFont, TintRamp)
{
    SurfacePtr atlas = adopt_surface(SDL_CreateSurface(4, 1, SDL_PIXELFORMAT_ABGR8888));
    auto* p = static_cast<std::uint8_t*>(atlas->pixels);
    std::uint8_t const values[4][4] = {
        {0, 0, 0, 255}, {8, 8, 8, 128}, {255, 255, 255, 255}, {131, 131, 131, 0}};
    std::memcpy(p, values, sizeof values);
    tint_mega_font_atlas(*atlas, 0xFF1919FFu, 0xFF080808u);
    // Grey 0 is treated like 8. Extrapolating instead would give red 8 + (-8 * 247) / 247 = 0.
    EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{8, 8, 8, 255}));
    // The pixel's alpha is scaled by the tint's alpha, so a tint alpha of 255 leaves 128
    // unchanged.
    EXPECT_EQ((std::array<int, 4>{p[4], p[5], p[6], p[7]}), (std::array<int, 4>{8, 8, 8, 128}));
    EXPECT_EQ((std::array<int, 4>{p[8], p[9], p[10], p[11]}), (std::array<int, 4>{255, 25, 25, 255}));
    // Base 255 and target 0 in red: 255 + (123 * -255) / 247 = 129; alpha halves with target alpha.
    std::memcpy(p + 12, values[3], 4);
    // The copied pixel has alpha 0, which any scaling would leave at 0, so 200 is set to give the
    // check something to measure: 25600 / 255 = 100.
    p[15] = 200;
    tint_mega_font_atlas(*atlas, 0x80FFFF00u, 0xFF0000FFu);
    // The division truncates toward zero: -31365 / 247 is -126 and gives 129, where rounding down
    // would give 128.
    EXPECT_EQ(p[12], 129);
    EXPECT_EQ(p[15], 200 * 128 / 255);

    // An indexed surface holds palette indices and not colour bytes, so the ramp refuses it.
    SurfacePtr indexed = adopt_surface(SDL_CreateSurface(1, 1, SDL_PIXELFORMAT_INDEX8));
    EXPECT_THROW(tint_mega_font_atlas(*indexed, 0, 0), std::invalid_argument);
}

TEST(MegaFont, FourfoldAtlasesFromTheOverrideDirectory)
{
    test::TempDir dir;
    test::write_bytes(dir.path() / "caption-big.webp", test::encode_webp(1024, 1024, {255, 255, 255, 255}));
    // One row too many: the size has to match exactly, not merely be large enough.
    test::write_bytes(dir.path() / "caption-small.webp", test::encode_webp(1024, 1025, {255, 255, 255, 255}));
    SurfacePtr const big = load_mega_caption_big_font(dir.path(), 0xFF1919FFu, 0xFF080808u);
    ASSERT_EQ(big->w, 1024);
    auto const* p = static_cast<std::uint8_t const*>(big->pixels);
    // White artwork takes the first colour unchanged, which shows that the loader applies the
    // ramp.
    EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{255, 25, 25, 255}));
    std::string const fourfold =
        "Mega font artwork must retain its original atlas cells at fourfold resolution";
    EXPECT_EQ(error_text<std::runtime_error>([&] { load_mega_caption_small_font(dir.path(), 0, 0); }),
              fourfold);
    // The message is searched for its fixed part, so further details in it do not matter here.
    EXPECT_NE(error_text<std::runtime_error>([&] {
                  load_mega_font_atlas(dir.path(), "absent.webp", 4, 4);
              }).find("Cannot open UI artwork"),
              std::string::npos);

    // A menu font at four times its atlas as it stands, tinted byte by byte.
    Font const game{test::write_font(test::block_font("AB", 4, 12, 3, 0))}; // 16 x 16
    // The 16 x 16 game atlas requires 64 x 64 artwork. Font index 2 reads menufont-2, and the
    // 65-row file under index 1 serves the refusal below.
    test::write_bytes(dir.path() / "menufont-2.webp", test::encode_webp(64, 64, {200, 100, 50, 255}));
    test::write_bytes(dir.path() / "menufont-1.webp", test::encode_webp(64, 65, {200, 100, 50, 255}));
    SurfacePtr const menu = load_mega_menu_font(2, game, dir.path(), 0x80FF00FFu);
    auto const* m = static_cast<std::uint8_t const*>(menu->pixels);
    // Here the tint multiplies each channel without a ramp: green 100 * 0 / 255 = 0 and alpha 255
    // * 128 / 255 = 128.
    EXPECT_EQ((std::array<int, 4>{m[0], m[1], m[2], m[3]}), (std::array<int, 4>{200, 0, 50, 128}));
    EXPECT_EQ(error_text<std::runtime_error>([&] { load_mega_menu_font(1, game, dir.path(), ~0u); }),
              fourfold);
    // The directory does not exist either, so getting the index message shows that the index is
    // checked before a file is opened.
    EXPECT_EQ(error_text<std::runtime_error>([&] { load_mega_menu_font(4, game, "/nonexistent", ~0u); }),
              "Mega menu font requires original font index0..3");
}

TEST(MegaFont, OversizedArtworkIsRefusedFromItsHeader)
{
    // A lossless header patched to declare 16384 x 16384: refused for its size before decoding.
    test::TempDir dir;
    Bytes webp = test::encode_webp(1024, 1024, {1, 2, 3, 255});
    // The patch below relies on fixed offsets, so these two checks stop the test if the encoder
    // lays the file out differently.
    ASSERT_EQ(std::string(webp.begin() + 12, webp.begin() + 16), "VP8L");
    ASSERT_EQ(webp[20], 0x2f);
    // The header packs width - 1 and height - 1 into 14 bits each, so 16383 stands for 16384. The
    // top four bits, the alpha flag and version, are kept from the encoded file.
    std::uint32_t const bits = 16383u | 16383u << 14 | (webp[24] & 0xf0u) << 24;
    for (int i = 0; i < 4; ++i) {
        webp[21 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    test::write_bytes(dir.path() / "caption-big.webp", webp);
    EXPECT_EQ(error_text<std::runtime_error>([&] { load_mega_caption_big_font(dir.path(), ~0u, 0); }),
              "Mega font artwork must retain its original atlas cells at fourfold resolution");
}

TEST(FontText, OneQuadPerVisibleGlyphWithAtlasCoordinates)
{
    Font const font{test::write_font(two_glyphs())};
    varn::gpu::Frame frame;
    // A made-up handle, used as a value to find again in the draw's binding.
    auto* const texture = reinterpret_cast<SDL_GPUTexture*>(0x10);
    varn::frontend::draw_font_text(frame, font, texture, false, "A ?B^", 10.0f, 20.0f, 2.0f, 0xffc8c8c8u,
                                   true);
    // A and B give the two draws of four vertices each; the space, '?' and '^' leave none. The
    // asserts also guard the indexing below.
    ASSERT_EQ(frame.draws.size(), 2u);
    ASSERT_EQ(frame.vertices.size(), 8u);
    // 'A' at 10 (kerning after NUL is 0), 10 wide; then 'A' advance (5+1)*2, space 4*2; '?' nothing;
    // 'B' after '?' kerns 0: x = 10 + 12 + 8 = 30.
    EXPECT_FLOAT_EQ(frame.vertices[0].x, 9.5f);
    // A is 5 wide at scale 2: 10 + 10 - 0.5. Positions are shifted by half a pixel.
    EXPECT_FLOAT_EQ(frame.vertices[1].x, 19.5f);
    EXPECT_FLOAT_EQ(frame.vertices[2].y, 20.0f + 24.0f - 0.5f);
    EXPECT_FLOAT_EQ(frame.vertices[4].x, 29.5f);
    // Texture coordinates are fractions of the visible 17 x 16 atlas, not of the padded row. B
    // spans x 5 to 8, and vertex 6 is its lower right corner.
    EXPECT_FLOAT_EQ(frame.vertices[4].u, 5.0f / 17.0f);
    EXPECT_FLOAT_EQ(frame.vertices[6].u, 8.0f / 17.0f);
    EXPECT_FLOAT_EQ(frame.vertices[6].v, 12.0f / 16.0f);
    EXPECT_EQ(frame.vertices[0].colour, 0xffc8c8c8u);
    EXPECT_EQ(frame.vertices[0].secondary_colour, 0xff000000u);
    EXPECT_FLOAT_EQ(frame.vertices[0].z, 0.5f);
    // With the fourth argument false, glyphs are cut out by alpha test with nearest filtering. The
    // kerned draw further down passes true and gets blending and linear filtering instead.
    varn::gpu::TextureBinding const& cut = frame.draws[0].binding;
    EXPECT_EQ(cut.texture, texture);
    EXPECT_EQ(cut.alpha_test, 1);
    EXPECT_EQ(cut.blend, 0);
    EXPECT_EQ(cut.linear_filter, 0);
    EXPECT_EQ(cut.depth_write, 1);
    EXPECT_EQ(cut.depth_test, 0);

    // Kerning pulls 'B' after 'A' back: B after A kerns -1, so x moves right by 1 * scale.
    varn::gpu::Frame kerned;
    varn::frontend::draw_font_text(kerned, font, texture, true, "AB", 0.0f, 0.0f, 1.0f, 0xffffffffu, true);
    EXPECT_FLOAT_EQ(kerned.vertices[4].x, 6.0f + 1.0f - 0.5f);
    EXPECT_EQ(kerned.draws[0].binding.blend, 1);
    EXPECT_EQ(kerned.draws[0].binding.alpha_test, 0);
    EXPECT_EQ(kerned.draws[0].binding.linear_filter, 1);
    EXPECT_EQ(kerned.draws[0].binding.clamp, 1);

    varn::gpu::Frame spaces;
    varn::frontend::draw_font_text(spaces, font, texture, false, "^_^B", 0.0f, 0.0f, 1.0f, 0xffffffffu,
                                   false);
    ASSERT_EQ(spaces.vertices.size(), 4u);
    // Three space characters advance 3 * 4 = 12 before B and produce no quads of their own.
    EXPECT_FLOAT_EQ(spaces.vertices[0].x, 12.0f - 0.5f);
}

} // namespace
} // namespace varn::frontend
