/*
 * Checks the extras icon, an 88 x 56 indexed picture that is computed from shapes and matched to
 * the nearest colours of a given palette. The tests use tiny or grey palettes so that the nearest
 * entry can be worked out by hand. The normal and the selected icon may differ only inside the
 * glyph, which `extras_glyph_contains` describes for single points.
 */
#include "frontend/view/canvas.hpp"
#include "frontend/view/extras_icon.hpp"
#include "tests/support/error_text.hpp"

#include <SDL3/SDL.h>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace varn::frontend {
namespace {

struct PaletteDeleter {
    void operator()(SDL_Palette* p) const { SDL_DestroyPalette(p); }
};
using PalettePtr = std::unique_ptr<SDL_Palette, PaletteDeleter>;

// A grey ramp: entry i is (i, i, i); entry 0 white, so it would win every search it took part in.
PalettePtr grey_palette()
{
    PalettePtr p{SDL_CreatePalette(256)};
    for (int i = 0; i < 256; ++i) {
        auto const v = static_cast<Uint8>(i);
        p->colors[i] = {v, v, v, 255};
    }
    p->colors[0] = {255, 255, 255, 255};
    return p;
}

std::uint8_t at(SurfacePtr const& s, int x, int y)
{
    return surface_index(s.get(), x, y);
}

TEST(ExtrasIcon, NeedsAPaletteOfTwoColours)
{
    PalettePtr const one{SDL_CreatePalette(1)};
    // The casts give both list elements one type; without them the loop's list could not be
    // deduced from a null pointer and an `SDL_Palette*`.
    for (SDL_Palette const* p :
         {static_cast<SDL_Palette const*>(nullptr), static_cast<SDL_Palette const*>(one.get())}) {
        EXPECT_EQ(varn::test::error_text<std::runtime_error>([&] { make_extras_icon(p, 0); }),
                  "Extras icon requires the frontend palette");
    }
    // Entry 0 means transparent and is left out of the colour search, so with two entries every
    // drawn pixel has to become 1.
    PalettePtr const two{SDL_CreatePalette(2)};
    SurfacePtr const icon = make_extras_icon_selected(two.get(), 3);
    for (int y = 0; y < 56; ++y) {
        for (int x = 0; x < 88; ++x) {
            std::uint8_t const v = at(icon, x, y);
            EXPECT_TRUE(v == 0 || v == 1) << x << "," << y;
        }
    }
    EXPECT_EQ(at(icon, 44, 28), 1);
}

TEST(ExtrasIcon, BadgeOutlineGlyphEdgesAndVariants)
{
    PalettePtr const palette = grey_palette();
    SurfacePtr const normal = make_extras_icon(palette.get(), 0);
    SurfacePtr const selected = make_extras_icon_selected(palette.get(), 0);
    ASSERT_EQ(normal->w, 88);
    ASSERT_EQ(normal->h, 56);
    EXPECT_EQ(normal->format, SDL_PIXELFORMAT_INDEX8);
    EXPECT_EQ(at(normal, 1, 28), 0); // outside the oval
    EXPECT_EQ(at(normal, 3, 28), 1); // grey[0]: the nearest of entries 1..255 to black
    // The lit upper-left edge of the star: selected ramp entry 245 is (245, 196, 61), whose
    // nearest grey is 167; the normal ramp's (214, 229, 245) is nearest 229.
    EXPECT_EQ(at(selected, 44, 7), 167);
    // On a grey ramp the nearest entry is the mean of the three channels: (245 + 196 + 61) / 3
    // gives 167 and (214 + 229 + 245) / 3 gives 229.
    EXPECT_EQ(at(normal, 44, 7), 229);
    int differing = 0;
    for (int y = 0; y < 56; ++y) {
        for (int x = 0; x < 88; ++x) {
            if (at(normal, x, y) != at(selected, x, y)) {
                ++differing;
                // A difference outside the glyph would mean that the badge or its outline changed
                // with the selection.
                EXPECT_TRUE(extras_glyph_contains(0, static_cast<float>(x), static_cast<float>(y)));
            }
        }
    }
    // Without this, two identical icons would pass the loop above.
    EXPECT_GT(differing, 0);
}

TEST(ExtrasIcon, GlyphShapes)
{
    // Kinds 6 and 99 lie past the last shape and are tested at points of kind 0, whose answers
    // they must repeat. Close pairs pin an edge, such as kind 2 ending between rows 18 and 19 at x
    // 66.
    struct Case {
        std::uint32_t kind;
        float x, y;
        bool inside;
    } const cases[] = {
        {0, 44, 20, true},  {0, 44, 5, false},  {6, 44, 20, true},  {99, 44, 5, false}, {1, 23, 13, true},
        {1, 44, 28, false}, {1, 25, 28, false}, {1, 25, 20, true},  {2, 40, 18, true},  {2, 66, 18, true},
        {2, 66, 19, false}, {3, 44, 17, true},  {3, 44, 36, true},  {3, 44, 25, false}, {4, 45, 31, true},
        {4, 45, 25, false}, {4, 58, 25, false}, {5, 44, 34, false}, {5, 40, 34, true},  {5, 44, 8, true},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(extras_glyph_contains(c.kind, c.x, c.y), c.inside) << c.kind << " " << c.x << "," << c.y;
    }
    PalettePtr const palette = grey_palette();
    SurfacePtr const six = make_extras_icon(palette.get(), 6);
    SurfacePtr const star = make_extras_icon(palette.get(), 0);
    // Compares all 56 rows, so an unknown kind must give the star pixel for pixel and not just at
    // the sampled points.
    EXPECT_EQ(std::memcmp(six->pixels, star->pixels, static_cast<std::size_t>(six->pitch) * 56), 0);
}

} // namespace
} // namespace varn::frontend
