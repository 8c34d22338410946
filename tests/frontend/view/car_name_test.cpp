/*
 * Renders names into small bitmaps and checks their size, the first lit column and the match
 * between the two atlases. The game atlas gives 128 x 16 pixels, an accepted upgraded atlas 256 x
 * 32. The fixture writes a small font archive before each test, and `write_mega` scales the same
 * font up, so it has to run before the load that should find it. The last test repeats the
 * rendering with the bundled sample font.
 */
#include "frontend/view/car_name.hpp"
#include "tests/support/bfp_writer.hpp"
#include "tests/support/build_tree.hpp"
#include "tests/support/bundled_store.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/font_writer.hpp"
#include "tests/support/frontend_kit_writer.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/webp_writer.hpp"
#include "text/builtin_text.hpp"

#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>

namespace varn {
namespace {

std::uint32_t pixel(SurfacePtr const& s, int x, int y)
{
    std::uint32_t v = 0;
    // Rows are stepped by `pitch`, which may be larger than the width times 4, and the copy avoids
    // reading a 32-bit value through a byte pointer.
    std::memcpy(&v, static_cast<std::uint8_t const*>(s->pixels) + y * s->pitch + x * 4, 4);
    return v;
}

// The columns of row `y` that hold a pixel, as a string of '#' and '.'.
std::string row(SurfacePtr const& s, int y)
{
    std::string out;
    for (int x = 0; x < s->w; ++x) {
        out.push_back(pixel(s, x, y) != 0 ? '#' : '.');
    }
    return out;
}

class CarNames : public ::testing::Test {
  protected:
    void SetUp() override
    {
        spec = test::kit_font(1, 1, 0, true);
        test::write_bytes(dir / "data/allcars.bfp",
                          test::write_bfp(std::vector<test::Bytes>{test::write_font(spec)}));
    }
    // The upgraded atlas: every glyph pixel of the game atlas as a 2 x 2 block of `colour`.
    void write_mega(int factor, std::uint32_t colour)
    {
        int const w = spec.width * factor;
        int const h = spec.height * factor;
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w * h * 4), 0);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Dividing by `factor` repeats each source pixel: with factor 2, columns 6 and 7
                // both read game column 3.
                if (spec.pixels[static_cast<std::size_t>((y / factor) * spec.width + x / factor)] != 0) {
                    // The colour is copied as it lies in memory and `pixel` reads it back the same
                    // way, so comparisons do not depend on byte order.
                    std::memcpy(&rgba[static_cast<std::size_t>((y * w + x) * 4)], &colour, 4);
                }
            }
        }
        test::write_bytes(dir / "mega/car-name.webp", test::encode_webp(w, h, rgba));
    }
    test::TempDir dir;
    test::FontSpec spec;
};

TEST_F(CarNames, EveryCarInBothAtlases)
{
    AssetStore const store(dir.path(), {});
    // The upgraded atlas is not asked for, so its folder may stay empty.
    CarNameFont const game = CarNameFont::load(store, false, {});
    write_mega(2, 0xff3366ccu);
    CarNameFont const mega = CarNameFont::load(store, true, dir / "mega");
    ASSERT_NE(mega.mega_atlas, nullptr);
    for (frontend::CarInfo const& car : frontend::car_table()) {
        SurfacePtr const small = render_car_name(game, car.name, true);
        SurfacePtr const big = render_car_name(mega, car.name, true);
        ASSERT_EQ(small->w, 128);
        ASSERT_EQ(small->h, 16);
        ASSERT_EQ(big->w, 256);
        ASSERT_EQ(big->h, 32);
        int lit = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 128; ++x) {
                std::uint32_t const s = pixel(small, x, y);
                EXPECT_TRUE(s == 0 || s == 0xffffffffu);
                lit += s != 0 ? 1 : 0;
                // Each game pixel is a 2 x 2 block of the upgraded colour at twice the place.
                for (int k = 0; k < 4; ++k) {
                    // k runs through the block as (0,0), (1,0), (0,1), (1,1).
                    EXPECT_EQ(pixel(big, 2 * x + k % 2, 2 * y + k / 2), s != 0 ? 0xff3366ccu : 0u)
                        << car.name;
                }
            }
        }
        // Two blank bitmaps would pass the comparison above, so each name must light at least one
        // pixel.
        EXPECT_GT(lit, 0) << car.name;
    }
}

TEST_F(CarNames, PenLengthsAndCuts)
{
    AssetStore const store(dir.path(), {});
    CarNameFont const font = CarNameFont::load(store, false, {});
    // "I": the glyph is 5 wide with letter spacing 0 and extra 6: width 11, pen 64 - 5 = 59.
    EXPECT_EQ(row(render_car_name(font, "I", true), 0).find('#'), 59u + 1);
    // The explicit length carries the zero byte into the view. The name ends at that byte: "ZZZ"
    // is neither drawn nor counted for the centring.
    EXPECT_EQ(row(render_car_name(font, std::string_view("I\0ZZZ", 5), true), 0),
              row(render_car_name(font, "I", true), 0));
    EXPECT_EQ(row(render_car_name(font, "", true), 3), std::string(128, '.'));
    EXPECT_EQ(row(render_car_name(font, "IIIIII", false), 3), std::string(128, '.'));
    // Seven bytes use extra 5: 7 x 10 = 70 wide, pen 29; nine and more use 3.
    EXPECT_EQ(row(render_car_name(font, "IIIIIII", true), 0).find('#'), 29u + 1);
    // Nine glyphs at 5 + 3 make 72, half of which is 36, so the pen starts at 28. As in the other
    // cases, the first lit pixel lies one column right of the pen.
    EXPECT_EQ(row(render_car_name(font, "IIIIIIIII", true), 0).find('#'), 64u - 36 + 1);
    std::string const long_name(255, 'I');
    // Centring 255 x 8 = 2040 pixels would put the pen far left of the bitmap; the lit column 1
    // shows that it starts at 0 instead.
    EXPECT_EQ(row(render_car_name(font, long_name, true), 0).find('#'), 1u);
    EXPECT_EQ(varn::test::error_text<std::runtime_error>(
                  [&] { render_car_name(font, std::string(256, 'I'), true); }),
              "Car name must contain at most 255 bytes");
}

TEST_F(CarNames, UpgradedAtlasOfAnotherSizeIsRefused)
{
    AssetStore const store(dir.path(), {});
    // Factor 4 does not match the expected double size. The load does not throw; it leaves
    // `mega_atlas` null, and rendering falls back to the 128 pixel bitmap.
    write_mega(4, 0xffffffffu);
    CarNameFont const font = CarNameFont::load(store, true, dir / "mega");
    EXPECT_EQ(font.mega_atlas, nullptr);
    EXPECT_EQ(render_car_name(font, "ABC", true)->w, 128);
}

class SampleCarNames : public test::BundledStore {};

TEST_F(SampleCarNames, TheSampleFontWritesEveryDriversNameWithAndWithoutItsUpgradedAtlas)
{
    std::filesystem::path const hud = test::runtime_dir() / "assets/ui/original/hud";
    for (bool const mega : {false, true}) {
        CarNameFont const font = CarNameFont::load(*store, mega, mega ? hud : std::filesystem::path());
        EXPECT_EQ(font.mega_atlas != nullptr, mega);
        // The lengths differ on purpose for the spacing: the nine-byte name gets the narrow extra
        // of 3, the short ones a wider one.
        for (char const* name : {"ARVEN", "KELBRY", "ME", "ABCDEFGHI"}) {
            SurfacePtr const bitmap = render_car_name(font, name, true);
            ASSERT_EQ(bitmap->w, mega ? 256 : 128);
            // Row 6 of the doubled bitmap corresponds to row 3 of the game bitmap, so both passes
            // look at the same height of the letters.
            std::string const middle = row(bitmap, mega ? 6 : 3);
            EXPECT_NE(middle.find('#'), std::string::npos) << name;
            EXPECT_EQ(middle.front(), '.') << name << " fits the bitmap";
            EXPECT_EQ(middle.back(), '.') << name;
        }
    }
}

} // namespace
} // namespace varn
