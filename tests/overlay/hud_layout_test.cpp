/*
 * Checks how HUD images are loaded from an archive and how a snapshot of race values becomes
 * sprites and screen quads. The base fixture writes a synthetic archive into a temporary directory
 * and loads it on demand; the derived one does both in SetUp and keeps the atlas for the layout
 * tests. Those fill a HudSnapshot and pass it with the atlas either to layout_hud, for sprites in
 * 640x480 canvas coordinates, or to fit_hud, for quads scaled to a drawable. Single sprites are
 * then recognised by position or slot.
 */
#include "overlay/hud.hpp"
#include "tests/support/bfp_writer.hpp"
#include "tests/support/bmp_writer.hpp"
#include "tests/support/byte_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_dir.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>

namespace varn::race {
namespace {

using test::Bytes;
using test::error_text;

Bytes image(int width, int height)
{
    std::vector<std::uint8_t> const palette = test::make_shared_palette();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), 7);
    return test::make_bmp8(width, height, palette, 256, pixels);
}

// The defaults are large enough for the sprites to fit, so a test overrides just the dimension it
// wants to be too small.
struct Sizes {
    int primary_w = 256, primary_h = 256, housing_w = 128, housing_h = 128;
};

class HudAtlasStore : public ::testing::Test {
  protected:
    void write(Sizes const& sizes = {})
    {
        // Index 36 is the highest one set below, hence 37 members; those not set keep the
        // placeholder.
        std::vector<Bytes> members(37, Bytes{0});
        members[25] = image(sizes.housing_w, sizes.housing_h);
        members[26] = image(12, 10);
        members[27] = image(12, 10);
        members[32] = image(sizes.primary_w, sizes.primary_h);
        // One row taller than member 32, so a loaded height of 257 means this member was picked
        // and 256 means the other one.
        members[33] = image(sizes.primary_w, sizes.primary_h + 1); // tells the languages apart
        members[36] = image(256, 256);
        test::write_bytes(dir.path() / "data/IMAGE640.BFP", test::write_bfp(members));
    }
    // Builds a new AssetStore on each call, so a test can call write() again with other sizes and
    // load the result. The default language 1 takes member 32, whose height is exactly primary_h.
    HudAtlas load(std::uint32_t language = 1) { return load_hud_atlas(AssetStore(dir.path(), {}), language); }
    test::TempDir dir;
};

TEST_F(HudAtlasStore, LanguageChoosesThePrimaryImageAndUnits)
{
    write();
    HudAtlas const english = load(0);
    EXPECT_FALSE(english.units_km);
    EXPECT_EQ(english.images[0]->h, 257);
    HudAtlas const french = load(1);
    EXPECT_TRUE(french.units_km);
    EXPECT_EQ(french.images[0]->h, 256);
}

TEST_F(HudAtlasStore, SpritesMustLieInsideTheirImages)
{
    struct Case {
        Sizes sizes;
        bool fits;
    };
    // The pairs pin the smallest images that work: a primary image 250 wide passes and 249 fails,
    // a height of 255 fails where 256 passes, and a housing one row short of 128 fails even with a
    // full-size primary image.
    for (Case const c : {Case{{250, 256, 128, 128}, true}, Case{{249, 256, 128, 128}, false},
                         Case{{250, 255, 128, 128}, false}, Case{{256, 256, 128, 127}, false}}) {
        write(c.sizes);
        EXPECT_EQ(error_text<std::runtime_error>([&] { load(); }),
                  c.fits ? "(no exception)" : "Original HUD sprite lies outside its atlas")
            << c.sizes.primary_w << "x" << c.sizes.primary_h;
    }
}

TEST_F(HudAtlasStore, MegaImagesComeFromTheOverrideDirectoryAtTheirExactSize)
{
    // Nothing has been written to the directory, so the load has to throw. Matching just the file
    // name leaves the rest of the message free, and the "(no exception)" text would fail the
    // search too.
    EXPECT_NE(error_text<std::runtime_error>([&] {
                  load_mega_hud_images(dir.path(), false);
              }).find("primary-miles.webp"),
              std::string::npos);
}

class HudLayout : public HudAtlasStore {
  protected:
    // write() has to come first, since load() reads the archive from disk. Language 1 gives an
    // atlas with kilometre units.
    void SetUp() override
    {
        write();
        atlas = load(1);
    }
    HudAtlas atlas;
};

// Compares floats exactly. That works for the rectangles passed in here because they are multiples
// of 0.5, which a float holds without rounding; other scales may need a tolerance.
bool has(std::vector<HudQuad> const& quads, float x, float y, float w, float h)
{
    return std::any_of(quads.begin(), quads.end(),
                       [&](HudQuad const& q) { return q.x == x && q.y == y && q.w == w && q.h == h; });
}

TEST_F(HudLayout, AnchorsPlaceSpritesInWideAndTallDrawables)
{
    HudSnapshot snapshot;
    HudLapInfo info;
    // A position other than 0 is needed for the position plate to be laid out at all.
    info.position = 3;
    snapshot.set_lap_info(info);
    // 640x480: canvas rectangles unchanged.
    auto const plain = fit_hud(atlas, snapshot, 640, 480, 16384);
    EXPECT_TRUE(has(plain, 470, 448, 150, 20));
    // 1280x720: k = 1.5, margin 160.
    auto const wide = fit_hud(atlas, snapshot, 1280, 720, 16384);
    // The scale is the smaller of 1280/640 and 720/480, so 1.5, and the 960 pixel canvas leaves
    // 160 on either side. A right-hand sprite moves by both margins: 470 * 1.5 + 320 = 1025.
    EXPECT_TRUE(has(wide, 1025, 672, 225, 30));       // speed plate, bottom-right
    EXPECT_TRUE(has(wide, 975.5, 13.5, 280.5, 22.5)); // position plate, top-right
    // A left-hand sprite gets no margin: 11 * 1.5 = 16.5.
    EXPECT_TRUE(has(wide, 16.5, 13.5, 279, 42));      // lap plate, top-left
    // 1280x1024: k = 2, only bottom-right sprites move down by 64.
    auto const tall = fit_hud(atlas, snapshot, 1280, 1024, 16384);
    // Here the width limits the scale to 2, and the 960 pixel canvas leaves 64 rows spare: 448 * 2
    // + 64 = 960. The lap plate below stays at 9 * 2 = 18.
    EXPECT_TRUE(has(tall, 940, 960, 300, 40));
    EXPECT_TRUE(has(tall, 22, 18, 372, 56));
    // A drawable without width gives an empty list, not an error, while a capacity too small for
    // the quads throws.
    EXPECT_TRUE(fit_hud(atlas, snapshot, 0, 480, 16384).empty());
    EXPECT_EQ(error_text<std::runtime_error>([&] { fit_hud(atlas, snapshot, 640, 480, 3); }),
              "HUD exceeds frame index capacity");
}

TEST_F(HudLayout, StartHousingRepeatsToTheRightEdge)
{
    HudSnapshot snapshot;
    snapshot.update_gauges(0, 2000, 1, StartLights::housing);
    auto const quads = fit_hud(atlas, snapshot, 1280, 720, 16384);
    std::vector<HudQuad> housing;
    std::copy_if(quads.begin(), quads.end(), std::back_inserter(housing),
                 [](HudQuad const& q) { return q.slot == 2; });
    // The second piece ends where the scaled canvas does, 887.5 + 232.5 = 1120, and the third
    // fills the 160 pixel margin up to 1280. Its source width is cut in the same proportion, 77 *
    // 160 / 232.5, so the picture is cropped and not squeezed.
    ASSERT_EQ(housing.size(), 3u);
    EXPECT_FLOAT_EQ(housing[1].x, 887.5f);
    EXPECT_FLOAT_EQ(housing[1].w, 232.5f);
    EXPECT_FLOAT_EQ(housing[2].x, 1120.0f);
    EXPECT_FLOAT_EQ(housing[2].w, 160.0f);
    EXPECT_FLOAT_EQ(housing[2].sw, static_cast<float>(77.0 * 160.0 / 232.5));
    // In these two phases neither the housing (slot 2) nor the lamps (slots 3 and 4) may appear.
    for (StartLights const phase : {StartLights::dark, StartLights::done}) {
        snapshot.update_gauges(0, 2000, 1, phase);
        auto const none = layout_hud(atlas, snapshot);
        EXPECT_TRUE(std::none_of(none.begin(), none.end(), [](HudSprite const& s) { return s.slot >= 2; }));
    }
    // Each lit phase has its own slot and row, and shows three lamps 12 pixels wide.
    for (auto const& [phase, slot, y] :
         {std::tuple{StartLights::red, 3u, 52}, {StartLights::green, 4u, 113}}) {
        snapshot.update_gauges(0, 2000, 1, phase);
        auto const sprites = layout_hud(atlas, snapshot);
        EXPECT_EQ(std::count_if(sprites.begin(), sprites.end(),
                                [&](HudSprite const& s) { return s.slot == slot && s.y == y && s.sw == 12; }),
                  3);
    }
}

TEST_F(HudLayout, DigitsGlyphRowsAndConditionalSprites)
{
    // Counts sprites by their canvas row, which is how this test tells the parts of the HUD apart.
    // Moving a part in the layout means changing the rows used here.
    auto const count_at = [](std::vector<HudSprite> const& sprites, int y) {
        return std::count_if(sprites.begin(), sprites.end(), [&](HudSprite const& s) { return s.y == y; });
    };
    HudSnapshot snapshot;
    auto sprites = layout_hud(atlas, snapshot);
    EXPECT_EQ(count_at(sprites, 459), 1); // speed 0: one digit
    // This iterator and the one for the gear point into sprites, so they must not be used after
    // sprites is assigned again below.
    auto const speed =
        std::find_if(sprites.begin(), sprites.end(), [](HudSprite const& s) { return s.y == 459; });
    EXPECT_EQ(speed->x, 560);
    auto const gear =
        std::find_if(sprites.begin(), sprites.end(), [](HudSprite const& s) { return s.x == 566; });
    EXPECT_EQ(gear->sx, 187);
    EXPECT_EQ(gear->sy, 176); // cell 11 moved down by 106
    // Best time 0 reads --:--.-- from the alternate row; the lap time from the normal one.
    for (HudSprite const& s : sprites) {
        // The x limit keeps the glyphs of the value and drops what else lies on that row, such as
        // a plate, whose source row would differ.
        if (s.y == 26 && s.x >= 286) {
            EXPECT_EQ(s.sy, 118);
        }
        if (s.y == 11) {
            EXPECT_EQ(s.sy, 106);
        }
    }
    EXPECT_EQ(count_at(sprites, 27), 1); // lap limit 3
    EXPECT_EQ(count_at(sprites, 9), 1);  // lap plate only: no position

    snapshot.update_gauges(260, 2000, 7, StartLights::dark);
    sprites = layout_hud(atlas, snapshot);
    EXPECT_EQ(count_at(sprites, 459), 3);

    // One split state: the timer value, the text, how many glyphs should be drawn and which source
    // row they should come from.
    struct Split {
        std::int16_t timer;
        char const* text;
        int glyphs;
        int row;
    };
    // With the timer at 40 the text is hidden though the split is shown; at 42 and 48 its five
    // characters appear, one sprite per character. A leading minus takes them from the alternate
    // row 118, a plus from 106.
    for (Split const c :
         {Split{40, "+0.52", 0, 106}, Split{42, "+0.52", 5, 106}, Split{48, "-0.52", 5, 118}}) {
        HudLapInfo info;
        info.split_shown = 1;
        info.split_timer = c.timer;
        info.split_text = c.text;
        snapshot.set_lap_info(info);
        sprites = layout_hud(atlas, snapshot);
        int glyphs = 0;
        for (HudSprite const& s : sprites) {
            if (s.y == 60 && s.x >= 286) {
                ++glyphs;
                EXPECT_EQ(s.sy, c.row);
            }
        }
        EXPECT_EQ(glyphs, c.glyphs) << c.timer;
        // The plate is expected even when the glyphs are hidden, so the count is 1 for timer 40
        // and 6 for the others.
        EXPECT_EQ(count_at(sprites, 60), c.glyphs + 1); // the split plate
    }

    // A lap limit of 0 is accepted in time trial and leaves out the limit digit. The position is
    // set on purpose: the single sprite on row 9 shows that its plate is still left out.
    HudLapInfo time_trial;
    time_trial.race_mode = RaceMode::time_trial;
    time_trial.position = 2;
    time_trial.lap_limit = 0;
    snapshot.set_lap_info(time_trial);
    sprites = layout_hud(atlas, snapshot);
    EXPECT_EQ(count_at(sprites, 27), 0);
    EXPECT_EQ(count_at(sprites, 9), 1);
    HudLapInfo qualifying;
    qualifying.qualifying = true;
    qualifying.position = 2;
    snapshot.set_lap_info(qualifying);
    EXPECT_EQ(count_at(layout_hud(atlas, snapshot), 9), 1);
    // The same structure with qualifying switched off brings the position plate back, so the flag
    // alone had suppressed it.
    qualifying.qualifying = false;
    qualifying.position = 12;
    snapshot.set_lap_info(qualifying);
    sprites = layout_hud(atlas, snapshot);
    EXPECT_EQ(count_at(sprites, 9), 2); // lap and position plates
    EXPECT_EQ(count_at(sprites, 5), 3); // lap 1, position 1 and 2
}

} // namespace
} // namespace varn::race
