// The loading screen drawn on a real device into a 640x480 window and read back.
#include "gpu/renderer.hpp"
#include "overlay/loading_screen.hpp"
#include "tests/gpu/window_fixture.hpp"
#include "tests/overlay/overlay_fixture.hpp"
#include "tests/support/bfp_writer.hpp"
#include "tests/support/bmp_writer.hpp"
#include "tests/support/byte_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/font_writer.hpp"
#include "tests/support/gstrings_writer.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/webp_writer.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace varn::race {
namespace {

// Thirty-nine glyphs without a space, which is why the glyph counts below skip spaces.
constexpr char const* glyph_codes = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.:+";

test::Bytes artwork_bmp(int width, int height)
{
    // Four bytes per entry, so entry 1 starts at byte 4. As the whole picture uses that entry, any
    // pixel not covered by an overlay has one known colour.
    std::vector<std::uint8_t> palette(1024, 0);
    palette[4] = 120; // index 1: blue, green, red
    palette[5] = 80;
    palette[6] = 40;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), 1);
    return test::make_bmp8(width, height, palette, 256, pixels);
}

// The palette entry above as alpha, red, green, blue: 40, 80 and 120 are 0x28, 0x50 and 0x78.
constexpr std::uint32_t artwork_colour = 0xFF285078u;

// Opens a window and writes the archives a LoadingScreen reads: two fonts, two pictures and the
// strings of five languages. The window is as large as the canvas, so tests can read back pixels
// at canvas coordinates.
class LoadingDraw : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(renderer.open(640, 480));
        std::vector<test::Bytes> loadhigh(11, test::Bytes{0});
        // The statistics font: glyphs 6 wide and 10 high, a space of 4 and a letter spacing of 1.
        // The widths worked out in the tests depend on these figures.
        loadhigh[0] = test::write_font(test::block_font(glyph_codes, 6, 10, 4, 1));
        loadhigh[6] = artwork_bmp(640, 480); // track 1
        loadhigh[3] = artwork_bmp(320, 240); // track 0: the wrong size
        test::write_bytes(dir.path() / "data/LOADHIGH.BFP", test::write_bfp(loadhigh));
        std::vector<test::Bytes> image640(25, test::Bytes{0});
        // The network font, with cells 28 high, glyphs 8 wide and a letter spacing of 2.
        image640[24] = test::write_font(test::block_font(glyph_codes, 8, 28, 5, 2));
        test::write_bytes(dir.path() / "data/IMAGE640.BFP", test::write_bfp(image640));
        std::array<test::Bytes, 5> tables;
        for (std::uint32_t language = 0; language < 5; ++language) {
            tables[language] = test::write_gstrings(test::numbered_gstrings(90, language));
        }
        test::write_bytes(dir.path() / "data/CONFIG.BFP", test::write_config_bfp(tables));
    }
    // GoogleTest also runs this when SetUp fails, so close() can be reached after an open() that
    // did not succeed.
    void TearDown() override { renderer.close(); }
    // Draws the frame first and then reads the window, so the returned pixels belong to this
    // frame.
    std::vector<std::uint32_t> draw(gpu::Frame const& frame)
    {
        EXPECT_TRUE(renderer->draw(frame, true));
        return renderer->read_back_window();
    }
    LoadingStatistics statistics() const
    {
        LoadingStatistics s;
        s.laps = 3;
        s.track_record = {83450, "ANNA", 0, ""};
        return s;
    }

    gpu::test::WindowedRenderer renderer;
    test::TempDir dir;
};

using test::at;

TEST_F(LoadingDraw, ProgressBarAtEachStage)
{
    AssetStore const store(dir.path(), {});
    // Passing nullopt for the statistics turns them off, and the empty path leaves the artwork to
    // come from the archive.
    LoadingScreen const screen(store, *renderer, 1, false, {}, std::nullopt);
    EXPECT_FALSE(screen.statistics_shown());
    EXPECT_FALSE(screen.artwork_fourfold());
    constexpr std::uint32_t bar = 0xFFFFFF00u; // yellow
    struct Case {
        std::uint32_t completed;
        int end; // first pixel after the bar
    };
    // The full bar is 257 pixels long and starts at column 32. One stage of two gives 257 / 2, cut
    // to 128; with none completed there is no bar, so column 32 already shows the artwork.
    for (Case const c : {Case{0, 32}, Case{1, 32 + 128}, Case{2, 32 + 257}}) {
        auto const pixels = draw(screen.frame(c.completed, 2));
        ASSERT_EQ(pixels.size(), 640u * 480u);
        EXPECT_EQ(at(pixels, 10, 10), artwork_colour) << c.completed;
        EXPECT_EQ(at(pixels, c.end, 295), artwork_colour) << c.completed;
        EXPECT_EQ(at(pixels, 31, 295), artwork_colour) << c.completed;
        // Rows 289 and 303 lie in the bar and row 304 is below it. The right end is checked on its
        // last pixel here and on the first one after it above.
        if (c.completed > 0) {
            EXPECT_EQ(at(pixels, 32, 289), bar) << c.completed;
            EXPECT_EQ(at(pixels, c.end - 1, 303), bar) << c.completed;
            EXPECT_EQ(at(pixels, 40, 304), artwork_colour) << c.completed;
        } else {
            EXPECT_EQ(at(pixels, 40, 295), artwork_colour);
        }
    }
    // More completed stages than the total, or a total of zero, is a caller's mistake and raises
    // logic_error, unlike the runtime_error used for bad content.
    EXPECT_EQ(test::error_text<std::logic_error>([&] { (void)screen.frame(3, 2); }),
              "Loading progress requires completed resource stages");
    EXPECT_EQ(test::error_text<std::logic_error>([&] { (void)screen.frame(0, 0); }),
              "Loading progress requires completed resource stages");
}

TEST_F(LoadingDraw, StatisticsRightAlignedAndNetworkPanel)
{
    AssetStore const store(dir.path(), {});
    LoadingScreen const screen(store, *renderer, 1, false, {}, statistics());
    ASSERT_TRUE(screen.statistics_shown());
    EXPECT_EQ(screen.statistics_lines()[0], "L0 TEXT 77");
    EXPECT_EQ(screen.statistics_lines()[7], "ANNA 1:23.45");

    // Ten lines go in but eight are drawn, which the quad count and the panel height below both
    // rely on.
    std::vector<std::string> const lines(10, "PLAYER ONE READY");
    gpu::Frame const frame = screen.frame(1, 2, lines);
    // Glyph quads: every statistics glyph plus the eight network lines' glyphs.
    std::size_t statistics_glyphs = 0;
    for (std::string const& line : screen.statistics_lines()) {
        for (char const c : line) {
            // A space moves the pen without producing a quad, so it is left out of the count.
            statistics_glyphs += c != ' ' ? 1 : 0;
        }
    }
    // One quad each for the artwork, the bar and the panel, plus the statistics glyphs. Each
    // network line adds 14, its 16 characters less two spaces.
    std::size_t const quads = 1 + statistics_glyphs + 1 + 1 + 8 * 14;
    EXPECT_EQ(frame.draws.size(), quads);
    auto const pixels = draw(frame);

    // Line 0 "L0 TEXT 77": 8 glyphs of 6 + 1 and two spaces of 4 = 64; q = 6553,
    // x = floor((308015 - 32765) * 128 / 65536) = 537, so it ends at 601.
    EXPECT_EQ(at(pixels, 537, 310), 0xFFC8C8C8u);
    EXPECT_EQ(at(pixels, 599, 310), 0xFFC8C8C8u);
    EXPECT_EQ(at(pixels, 601, 310), artwork_colour); // the last glyph's letter spacing
    EXPECT_EQ(at(pixels, 536, 310), artwork_colour);

    // The panel: 288 wide with statistics, 8 * 18 + 12 = 156 high, translucent black.
    std::uint32_t const shaded = at(pixels, 26, 320);
    EXPECT_NE(shaded, artwork_colour);
    // The panel starts at row 318 and column 24, so its last row is 318 + 155 and its last column
    // 24 + 287.
    EXPECT_EQ(at(pixels, 26, 318 + 155), shaded);
    EXPECT_EQ(at(pixels, 26, 318 + 157), artwork_colour);
    EXPECT_EQ(at(pixels, 24 + 287, 320), shaded);
    EXPECT_EQ(at(pixels, 24 + 289, 320), artwork_colour);
}

TEST_F(LoadingDraw, NetworkLinesFitThePanelOrStayAtTheCap)
{
    AssetStore const store(dir.path(), {});
    LoadingScreen const screen(store, *renderer, 1, false, {}, std::nullopt);
    // Cell height 28: cap 14 / 28 = 0.5 (floating point). A short line is centred at that scale.
    std::vector<std::string> const short_line{"AB"};
    gpu::Frame const small = screen.frame(0, 2, short_line);
    // No stage is complete, so there is no bar: the artwork, the panel and two glyphs make four
    // quads. With four vertices per quad, the first glyph starts at vertex 8.
    ASSERT_EQ(small.draws.size(), 1u + 1u + 2u);
    // m = 2 * (8 + 2) = 20, s = 0.5, x = (592 - 10) / 2 + 24 = 315.
    EXPECT_FLOAT_EQ(small.vertices[8].x, 315.0f - 0.5f);
    // Vertex 10 is on the lower edge of the same glyph, so the difference is its height: 28 * 0.5
    // = 14.
    EXPECT_FLOAT_EQ(small.vertices[10].y - small.vertices[8].y, 14.0f);
    // A long line is scaled to 592 - 24 = 568 pixels.
    std::vector<std::string> const long_line{std::string(200, 'A')};
    gpu::Frame const wide = screen.frame(0, 2, long_line);
    float const left = wide.vertices[8].x + 0.5f;
    // The third vertex from the end is the second one of the last quad, on its right edge.
    float const right = wide.vertices[wide.vertices.size() - 3].x + 0.5f;
    EXPECT_NEAR(left, 24.0f + 12.0f, 0.01f);
    // The measured width includes the spacing after the last letter, so the visible edge stops 2 *
    // 0.284 = 0.568 pixels short of the full 568.
    EXPECT_NEAR(right, 24.0f + 12.0f + 568.0f - 2.0f * 568.0f / 2000.0f, 0.05f);
    auto const pixels = draw(wide);
    // Both points are in the padding beside the text, which runs from about column 36 to 604, so
    // equal colours mean the panel reaches its last column.
    EXPECT_EQ(at(pixels, 24 + 591, 320), at(pixels, 30, 320)); // 592 wide without statistics
    EXPECT_EQ(at(pixels, 24 + 593, 320), artwork_colour);
}

TEST_F(LoadingDraw, RefusesWrongArtworkAndTrack)
{
    AssetStore const store(dir.path(), {});
    // Track numbers end at 9, so 10 is refused. Track 0 is a valid number and fails because its
    // picture in the archive is 320x240.
    EXPECT_EQ(test::error_text<std::runtime_error>(
                  [&] { LoadingScreen(store, *renderer, 10, false, {}, std::nullopt); }),
              "Track scene content is not implemented");
    EXPECT_EQ(test::error_text<std::runtime_error>(
                  [&] { LoadingScreen(store, *renderer, 0, false, {}, std::nullopt); }),
              "Loading artwork must retain its640x480 canvas at fourfold resolution");
    // The rest of this structure is valid, so the language alone causes the error.
    LoadingStatistics bad = statistics();
    bad.language = 5;
    EXPECT_EQ(
        test::error_text<std::runtime_error>([&] { LoadingScreen(store, *renderer, 1, false, {}, bad); }),
        "Loading statistics require original language0..4");
}

TEST_F(LoadingDraw, FourfoldArtworkAndFonts)
{
    AssetStore const store(dir.path(), {});
    test::TempDir ui;
    // An upgraded picture of the wrong size found in the tree is an error, not a fallback.
    test::write_bytes(ui.path() / "original/loading/silverstone.webp",
                      test::encode_webp(640, 480, {1, 2, 3, 255}));
    EXPECT_EQ(test::error_text<std::runtime_error>(
                  [&] { LoadingScreen(store, *renderer, 1, false, ui.path(), std::nullopt); }),
              "Loading artwork must retain its640x480 canvas at fourfold resolution");

    // With the flag true the "mega" tree is read instead, so the wrong picture left under
    // "original" no longer matters.
    test::write_bytes(ui.path() / "mega/loading/silverstone.webp",
                      test::encode_webp(2560, 1920, {200, 40, 20, 255}));
    // The network font's atlas is 39 * 9 = 351 x 28: the upgraded one must be 1404 x 112.
    test::write_bytes(ui.path() / "mega/hud/caption-small.webp",
                      test::encode_webp(1404, 112, {255, 255, 255, 255}));
    LoadingScreen const screen(store, *renderer, 1, true, ui.path(), std::nullopt);
    EXPECT_TRUE(screen.artwork_fourfold());
    std::vector<std::string> const line{"AB"};
    gpu::Frame const frame = screen.frame(0, 2, line);
    // Artwork, panel and two glyphs again, which makes draw 2 and vertices 8 and 9 belong to the
    // first letter.
    ASSERT_EQ(frame.draws.size(), 4u);
    EXPECT_EQ(frame.draws[0].binding.linear_filter, 1);
    EXPECT_EQ(frame.draws[2].binding.blend, 1); // smooth glyphs are blended
    EXPECT_EQ(frame.draws[2].binding.alpha_test, 0);
    EXPECT_FLOAT_EQ(frame.vertices[8].u, 0.0f);
    // Texture coordinates are fractions, so the cell layout of the 351 pixel atlas still fits a
    // texture four times as large.
    EXPECT_FLOAT_EQ(frame.vertices[9].u, 8.0f / 351.0f); // the game atlas's cells
    auto const pixels = draw(frame);
    EXPECT_EQ(at(pixels, 10, 10), 0xFFC82814u);

    // One row too many is enough to be refused.
    test::write_bytes(ui.path() / "mega/hud/caption-small.webp",
                      test::encode_webp(1404, 113, {255, 255, 255, 255}));
    EXPECT_EQ(test::error_text<std::runtime_error>(
                  [&] { LoadingScreen(store, *renderer, 1, true, ui.path(), std::nullopt); }),
              "Loading network font must retain its original cells at fourfold resolution");
    // Restores a valid network font, so that the next error can only come from the statistics
    // font.
    test::write_bytes(ui.path() / "mega/hud/caption-small.webp",
                      test::encode_webp(1404, 112, {255, 255, 255, 255}));
    test::write_bytes(ui.path() / "mega/loading/font.webp", test::encode_webp(8, 8, {255, 255, 255, 255}));
    // Passes statistics, as the font under test serves only their lines.
    EXPECT_EQ(test::error_text<std::runtime_error>(
                  [&] { LoadingScreen(store, *renderer, 1, true, ui.path(), statistics()); }),
              "Loading statistics font must retain its original cells at fourfold resolution");
    // The sides have to match the 2560x1920 picture in use, not the 640x480 canvas. The undersized
    // font.webp is still in the tree, but this case passes no statistics.
    test::write_bytes(ui.path() / "mega/loading/sides.webp", test::encode_webp(640, 480, {1, 1, 1, 255}));
    EXPECT_EQ(test::error_text<std::runtime_error>(
                  [&] { LoadingScreen(store, *renderer, 1, true, ui.path(), std::nullopt); }),
              "Loading sides must match their artwork dimensions");
}

} // namespace
} // namespace varn::race
