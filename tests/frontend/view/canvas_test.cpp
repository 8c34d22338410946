/*
 * Exercises the canvas without a renderer by drawing through the fixture and reading back the
 * index surface, the drawn mask and the overlay list. `clear` copies the base image and starts
 * mask tracking, so a test that needs a background fills `base` first, then clears, then draws.
 * The fixture's alias table blends by exclusive or, which lets a blended index be worked out by
 * hand. Refused calls are checked by exception type and message.
 */
#include "frontend/view/canvas.hpp"
#include "tests/frontend/view/canvas_fixture.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/font_writer.hpp"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace varn::frontend {
namespace {

using test::CanvasFixture;
using test::indexed_surface;

TEST(Canvas, PixelsMarkTheMaskOnlyWhileTracking)
{
    CanvasFixture f;
    f.base.assign(canvas_pixels, 7);
    // Tracking is still off before the first `clear`, so this write leaves the mask at 0, and the
    // 9 is then replaced by the base's 7.
    f.canvas.pixel(3, 4) = 9;
    EXPECT_EQ(f.mask(3, 4), 0);
    f.canvas.clear();
    EXPECT_EQ(f.at(3, 4), 7);
    EXPECT_EQ(f.at(639, 479), 7);
    EXPECT_TRUE(f.mask_tracking);
    f.canvas.pixel(639, 479) = 2;
    EXPECT_EQ(f.mask(639, 479), 255);
    EXPECT_EQ(f.mask(3, 4), 0);
    // With `mega` set, `clear` fills with index 0 although the base still holds 7. It also resets
    // the mask that the last pixel had marked.
    f.mega = true;
    f.canvas.clear();
    EXPECT_EQ(f.at(3, 4), 0);
    EXPECT_EQ(f.mask(639, 479), 0);
}

TEST(Canvas, AFailedClearNamesTheScreenItClears)
{
    CanvasFixture f;
    f.indexed.reset(); // the fill has no surface to fill
    f.mega = true;
    // `rfind` with position 0 can match only at the start, so this compares the prefix and leaves
    // the rest of the message open.
    EXPECT_EQ(varn::test::error_text<std::runtime_error>([&] {
                  f.canvas.clear();
              }).rfind("Clear Mega menu canvas: ", 0),
              0u);
    std::string const honors = varn::test::error_text<std::runtime_error>([&] { f.canvas.clear_to_zero(); });
    EXPECT_EQ(honors.rfind("Clear championship honors overlay: ", 0), 0u) << honors;
}

TEST(Canvas, BlitRejectsRectanglesOutsideTheSource)
{
    CanvasFixture f;
    SurfacePtr const source = indexed_surface(4, 3, std::vector<std::uint8_t>(12, 5));
    SurfacePtr const rgba = adopt_surface(SDL_CreateSurface(4, 3, SDL_PIXELFORMAT_ABGR8888));
    // Each case breaks one rule on a 4 x 3 source: one column too far (1 + 4 > 4), one row too far
    // (1 + 3 > 3), a negative origin, a negative width, no surface, and a surface that is not
    // indexed.
    struct Case {
        SDL_Surface const* surface;
        int sx, sy, w, h;
    } const refused[] = {{source.get(), 1, 0, 4, 3},  {source.get(), 0, 1, 4, 3}, {source.get(), -1, 0, 1, 1},
                         {source.get(), 0, 0, -1, 1}, {nullptr, 0, 0, 1, 1},      {rgba.get(), 0, 0, 1, 1}};
    for (Case const& c : refused) {
        EXPECT_EQ(varn::test::error_text<std::runtime_error>(
                      [&] { f.canvas.blit_indexed(c.surface, c.sx, c.sy, c.w, c.h, 0, 0, true, false); }),
                  "Frontend indexed image rectangle is outside its resource");
    }
    f.canvas.clear();
    // A width of 0 is accepted without an exception, unlike the negative width above.
    f.canvas.blit_indexed(source.get(), 0, 0, 0, 3, 10, 10, false, false);
    f.canvas.blit_indexed(source.get(), 0, 0, 4, 3, 10, 10, false, false);
    // The bottom right pixel of the 4 x 3 sprite: 10 + 3 and 10 + 2.
    EXPECT_EQ(f.at(13, 12), 5);
    EXPECT_EQ(f.mask(13, 12), 255);
    EXPECT_TRUE(f.overlays.empty());
}

TEST(Canvas, EdgeBlendingTouchesOnlyTheCornersOfASolidSprite)
{
    CanvasFixture f;
    f.base.assign(canvas_pixels, 0x30);
    f.canvas.clear();
    SurfacePtr const sprite = indexed_surface(3, 3, std::vector<std::uint8_t>(9, 0x05));
    f.canvas.blit_indexed(sprite.get(), 0, 0, 3, 3, 100, 50, true, true);
    // The alias table gives 0x05 ^ 0x30 = 0x35. A corner pixel has two sides facing out of the
    // sprite, an edge middle only one, and just the corners are expected to blend.
    std::uint8_t const blended = 0x05 ^ 0x30;
    std::uint8_t const expected[3][3] = {
        {blended, 0x05, blended}, {0x05, 0x05, 0x05}, {blended, 0x05, blended}};
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(f.at(100 + x, 50 + y), expected[y][x]) << x << "," << y;
        }
    }
}

TEST(Canvas, BlitsClipAtTheCanvasEdgesAndKeepZeroWhenAsked)
{
    CanvasFixture f;
    f.base.assign(canvas_pixels, 9);
    f.canvas.clear();
    // Every row counts 1 to 8 by column, so a value read back tells which source column landed
    // there. The very first pixel becomes 0 to tell a drawn zero from a skipped one.
    std::vector<std::uint8_t> pixels(8 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>(i % 8 + 1);
    }
    pixels[0] = 0;
    SurfacePtr const sprite = indexed_surface(8, 4, pixels);
    // Columns 0 to 4 fall off the left edge and columns 5 to 7 land on x 0 to 2, so x 3 keeps the
    // base's 9.
    f.canvas.blit_indexed(sprite.get(), 0, 0, 8, 4, -5, 0, false, false);
    EXPECT_EQ(f.at(0, 0), 6); // the sixth column lands on x 0
    EXPECT_EQ(f.at(2, 1), 8);
    EXPECT_EQ(f.at(3, 0), 9);
    // Only two of the four rows fit, on 478 and 479; the other two are cut off.
    f.canvas.blit_indexed(sprite.get(), 0, 0, 8, 4, 20, 478, false, false);
    EXPECT_EQ(f.at(20, 478), 0); // index 0 drawn as 0
    EXPECT_EQ(f.at(21, 479), 2);
    // The first flag is now true, which skips index 0 and leaves the base showing at the sprite's
    // first pixel.
    f.canvas.blit_indexed(sprite.get(), 0, 0, 8, 4, 40, 40, true, false);
    EXPECT_EQ(f.at(40, 40), 9);
}

// Font with glyph 'A' (atlas index 1 at its left column, 2 in the middle and 3 at its right) and
// 'B' (all 1), 3 x 2 each.
Font test_font()
{
    varn::test::FontSpec spec = varn::test::block_font("AB", 3, 2, 5, 1);
    // `A` takes atlas columns 0 to 2, so rewriting columns 1 and 2 in both rows leaves `B` solid.
    for (int row = 0; row < 2; ++row) {
        spec.pixels[static_cast<std::size_t>(row * spec.width + 1)] = 2;
        spec.pixels[static_cast<std::size_t>(row * spec.width + 2)] = 3;
    }
    varn::test::Bytes const bytes = varn::test::write_font(spec);
    return Font(bytes);
}

TEST(Canvas, IndexedTextColoursMenuAndCaptionFontsDifferently)
{
    CanvasFixture f;
    f.fonts[2] = test_font();
    f.fonts[4] = test_font();
    f.base.assign(canvas_pixels, 0x40);
    f.canvas.clear();
    // In font 2, atlas index 1 takes the colour itself, while 2 and 3 are blended with the
    // background: 97 ^ 0x40 = 33. `B` is all index 1, so even its last column stays 97.
    f.canvas.draw_text(f.fonts[2], "A B", 10, 20, 97, 0, false, 2);
    EXPECT_EQ(f.at(10, 20), 97);
    EXPECT_EQ(f.at(11, 20), 97 ^ 0x40);
    EXPECT_EQ(f.at(12, 21), 97 ^ 0x40);
    // A: 3 + 1, space: 5, then B at 19.
    EXPECT_EQ(f.at(18, 20), 0x40);
    EXPECT_EQ(f.at(19, 20), 97);
    EXPECT_EQ(f.at(21, 21), 97);

    // In font 4, index 1 also takes the colour, but the indices 2 and 3 become 1 instead of a
    // blend.
    f.canvas.draw_text(f.fonts[4], "A", 100, 20, 97, 0, false, 2);
    EXPECT_EQ(f.at(100, 20), 97);
    EXPECT_EQ(f.at(101, 20), 1);
    EXPECT_EQ(f.at(102, 20), 1);
    f.canvas.draw_text(f.fonts[4], "A", 200, 20, -1, 0, false, 2);
    EXPECT_EQ(f.at(200, 20), 1); // the glyph's own index
    // Colour -1 keeps the atlas indices. The glyph covers rows 20 and 21, so row 22 can be reached
    // only by the shadow, which lies 2 right and 2 down.
    f.canvas.draw_text(f.fonts[2], "A", 300, 20, -1, 0, true, 2);
    EXPECT_EQ(f.at(300, 20), 1);
    EXPECT_EQ(f.at(302, 22), 1); // the shadow, in index 1
    EXPECT_EQ(f.at(301, 20), 2);
}

TEST(Canvas, TextNeedsOneOfTheSixFonts)
{
    CanvasFixture f;
    // The font is usable but is not an element of the fixture's `fonts`, so being drawable is not
    // enough to be accepted.
    Font const stray = test_font();
    EXPECT_EQ(varn::test::error_text<std::invalid_argument>(
                  [&] { f.canvas.draw_text(stray, "A", 0, 0, 1, 0, false, 2); }),
              "Frontend text requires one of the six frontend fonts");
}

TEST(Canvas, FittingChoosesTheFontTightensAndCentres)
{
    CanvasFixture f;
    // Each glyph advances by its width plus 1: "AB" in font 0 takes 2 x (3 + 1) = 8, and "ABC" in
    // font 1 takes 3 x (4 + 1) = 15.
    f.fonts[0] = Font(varn::test::write_font(varn::test::block_font("AB", 3, 2, 5, 1)));
    f.fonts[1] = Font(varn::test::write_font(varn::test::block_font("ABC", 4, 2, 5, 1)));
    f.canvas.clear();
    // "AB" in font 0 is 8 wide: it fits below 20.
    EXPECT_EQ(f.canvas.fit_text("AB", 0, 1, 0, 20, 0, 1, false, false), 8);
    // C is missing from font 0: the fallback draws it though font 0 would fit "ABC" without C.
    EXPECT_EQ(f.canvas.fit_text("ABC", 0, 1, 0, 100, 10, 1, false, false), 15);
    // x 10 is the left column of the third glyph, after two advances of 5, so this pixel belongs
    // to the C that only font 1 has.
    EXPECT_EQ(f.at(10, 10), 1);
    // Tightened until it is below the width, never beyond -32.
    EXPECT_EQ(f.canvas.fit_text("ABC", 1, 1, 0, 14, 20, 1, false, false), 12);
    // "ABC" above gave up 1 per glyph, 15 down to 12, to get below 14. "W" is 41 wide and stops at
    // the limit with 9, still wider than the 5 allowed.
    f.fonts[3] = Font(varn::test::write_font(varn::test::block_font("W", 40, 2, 5, 1)));
    EXPECT_EQ(f.canvas.fit_text("W", 3, 3, 0, 5, 30, 1, false, false), 40 + 1 - 32);
    // Centring: width 15 between 41 and 599 starts at 313.
    EXPECT_EQ(f.canvas.fit_text("ABC", 1, 1, 41, 599, 40, 1, true, false), 313 + 15);
    // The middle of 41 and 599 is 320, less 15 / 2 = 7. The glyph's left column is solid, so 313
    // is lit and 312 keeps the base's 0.
    EXPECT_EQ(f.at(313, 40), 1);
    EXPECT_EQ(f.at(312, 40), 0);
}

TEST(Canvas, DrawingMirrorsIntoAnOverlayOnlyWhenTheListHoldsSomething)
{
    CanvasFixture f;
    f.fonts[2] = test_font();
    f.canvas.clear();
    f.canvas.draw_text(f.fonts[2], "AB", 0, 0, 1, 0, true, 2);
    EXPECT_TRUE(f.overlays.empty());
    CanvasOverlay const empty = f.canvas.begin_overlay(0, 0, 10, 10);
    EXPECT_EQ(empty.surface, nullptr);
    // The kind of entry and its null texture do not matter here; the list just has to be
    // non-empty.
    f.overlays.emplace_back(TextureQuad{nullptr, 0, 0, 1, 1});
    CanvasOverlay clipped = f.canvas.begin_overlay(-3, 475, 10, 10);
    ASSERT_NE(clipped.surface, nullptr);
    // Columns -3 to 6 are cut to 0 to 6, and rows 475 to 484 to 475 to 479.
    EXPECT_EQ(clipped.surface->w, 7);
    EXPECT_EQ(clipped.surface->h, 5);
    EXPECT_EQ(clipped.left, 0);
    EXPECT_EQ(clipped.top, 475);
    // The position is in canvas coordinates. With the overlay's corner at 0, 475 it lands in local
    // column 2 of row 1, hence one pitch plus 2 x 4 bytes below.
    f.canvas.put_overlay_pixel(clipped, 2, 476, 200);
    EXPECT_TRUE(clipped.dirty);
    auto const* p = static_cast<std::uint8_t const*>(clipped.surface->pixels) + clipped.surface->pitch + 8;
    EXPECT_EQ(p[0], 200);
    EXPECT_EQ(p[3], 255);
    // The neighbouring pixel was not written, so its alpha is still 0 and the canvas stays visible
    // there.
    EXPECT_EQ(p[4 + 3], 0);
    // A dirty overlay needs the renderer to become a texture.
    EXPECT_EQ(varn::test::error_text<std::logic_error>([&] { f.canvas.end_overlay(clipped); }),
              "Frontend canvas has no renderer");
}

TEST(Canvas, EmitsTextureQuadsInListOrder)
{
    CanvasFixture f;
    f.overlays.emplace_back(TextureQuad{nullptr, 34, 63, 573, 357});
    f.overlays.emplace_back(TextureQuad{nullptr, 1, 2, 3, 4});
    gpu::Frame frame;
    f.canvas.emit_overlays(frame);
    ASSERT_EQ(frame.draws.size(), 2u);
    ASSERT_EQ(frame.vertices.size(), 8u);
    // Quads are shifted by half a pixel: 34 becomes 33.5, and the lower edge is 63 + 357 - 0.5 =
    // 419.5. Each quad adds four vertices, so vertex 4 opens the second one.
    EXPECT_FLOAT_EQ(frame.vertices[0].x, 33.5f);
    EXPECT_FLOAT_EQ(frame.vertices[2].y, 419.5f);
    EXPECT_FLOAT_EQ(frame.vertices[4].x, 0.5f);
    EXPECT_EQ(frame.draws[0].binding.blend, 1);
    EXPECT_EQ(frame.draws[0].binding.linear_filter, 1);
    EXPECT_EQ(frame.draws[0].binding.clamp, 1);
    EXPECT_EQ(frame.draws[0].binding.depth_test, 0);
}

} // namespace
} // namespace varn::frontend
