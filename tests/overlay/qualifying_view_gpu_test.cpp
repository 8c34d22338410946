// The result view drawn on a real device into a 640x480 window and read back.
#include "overlay/qualifying_view.hpp"
#include "tests/overlay/overlay_fixture.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/webp_writer.hpp"

#include <stdexcept>

namespace varn::race {
namespace {

using test::at;
using test::drawn_glyphs;
using test::drawn_text;
using test::error_text;

// Fixture for the tests below. Each test first edits the inherited `tables`, then builds a view,
// draws into a Frame and checks the laid-out glyphs; some also render the frame and check single
// pixels.
class ResultDraw : public test::OverlayDraw {
  protected:
    // Writes the tables to disk as they stand and loads the view from there, so a test must change
    // `tables` before this call; later edits do not reach the view. It uses the game's own font
    // look, with no folder of upgraded fonts.
    QualifyingView view(unsigned language = 0)
    {
        write_tables();
        return QualifyingView(AssetStore(dir.path(), {}), *renderer, language, false, {});
    }
    // Finds glyphs by the font and texture of `v`, so pass the same view that drew the frame.
    static std::vector<test::DrawnGlyph> caption_glyphs(gpu::Frame const& frame, QualifyingView const& v)
    {
        return drawn_glyphs(frame, v.fonts().caption, v.fonts().caption_texture.get());
    }
    static std::vector<test::DrawnGlyph> small_glyphs(gpu::Frame const& frame, QualifyingView const& v)
    {
        return drawn_glyphs(frame, v.fonts().small, v.fonts().small_texture.get());
    }
};

// The rows are in finishing order, not in order of time: the second row's 64000 ms is below the
// winner's 65430 ms. That makes it the edge case for the gap column, while the third row gives a
// plain gap of 70000 - 65430 = 4570 ms.
RaceResults finished_race()
{
    RaceResults results;
    results.rows[0] = {3, 1, 65430, 5, "Anna", 1, 0};
    results.rows[1] = {0, 9, 64000, 5, "Bo", 1, 0};
    results.rows[2] = {7, 0, 70000, 5, "Cy", 1, 0};
    results.actor_count = 3;
    return results;
}

TEST_F(ResultDraw, RaceTableOfAFinishedRace)
{
    QualifyingView const v = view();
    gpu::Frame frame;
    v.draw_race_results(frame, finished_race(), 640, 480);

    // Title entry 56, centred: 8 glyphs of 12 and two spaces of 6 = 108 wide.
    auto const title = caption_glyphs(frame, v);
    EXPECT_EQ(drawn_text(title), "L0TEXT56");
    // (640 - 108) / 2 = 266.
    EXPECT_FLOAT_EQ(title[0].x, 266.0f);
    EXPECT_FLOAT_EQ(title[0].y, 28.0f);

    // Rows at 70, 93 and 116 (16.16 fractions of the 480-line screen); the gaps to the winner.
    auto const small = small_glyphs(frame, v);
    // The winner shows a full time, 65430 ms as 1:05.43, and the others their gap to it. Bo's gap
    // would be negative and is shown as +0:00.00; Cy's 4570 ms become +0:04.57. The bar marks a
    // new line and is not a glyph, so the indices below skip it: row 1 has glyphs 0..11, row 2
    // starts at 12 and row 3 at 23.
    EXPECT_EQ(drawn_text(small), "1ANNA1:05.43|2BO+0:00.00|3CY+0:04.57");
    EXPECT_FLOAT_EQ(small[0].x, 89.0f);
    EXPECT_FLOAT_EQ(small[0].y, 70.0f);
    EXPECT_FLOAT_EQ(small[1].x, 204.0f);
    EXPECT_FLOAT_EQ(small[5].x, 447.0f); // the winner's time
    EXPECT_FLOAT_EQ(small[12].y, 93.0f);
    // Glyph 15 is the plus sign of Bo's gap. The gap has eight characters to the seven of the
    // winner's time and starts 12 further left.
    EXPECT_FLOAT_EQ(small[15].x, 435.0f);
    EXPECT_FLOAT_EQ(small[23].y, 116.0f);

    auto const pixels = draw(frame);
    EXPECT_EQ(at(pixels, 205, 75), 0xFFC8C8C8u); // 'A' of ANNA
    EXPECT_EQ(at(pixels, 150, 80), 0xFF0000FFu); // car 1's icon: 39 x 15 from (147, 77)
    // Blue is the low byte of a pixel, so the mask compares just the channel in which the icon is
    // bright.
    EXPECT_EQ(at(pixels, 146, 80) & 0xFFu, at(pixels, 70, 100) & 0xFFu); // beside it, the panel
    std::uint32_t const panel = at(pixels, 70, 100);
    // The panel is almost black but not quite, which lets the edge checks below tell it from the
    // cleared background. A small range is accepted instead of one exact value.
    EXPECT_GE(panel & 0xFFu, 4u);
    EXPECT_LE(panel & 0xFFu, 7u);
    // The panel spans 63..573 across and 60..138 down for three rows.
    EXPECT_EQ(at(pixels, 63, 60), panel);
    EXPECT_EQ(at(pixels, 573, 138), panel);
    // One pixel beyond each edge is still the clear colour, so both ends of the two spans belong
    // to the panel.
    EXPECT_EQ(at(pixels, 62, 100), 0xFF000000u);
    EXPECT_EQ(at(pixels, 574, 100), 0xFF000000u);
    EXPECT_EQ(at(pixels, 70, 59), 0xFF000000u);
    EXPECT_EQ(at(pixels, 70, 139), 0xFF000000u);
}

TEST_F(ResultDraw, QualifyingTableBoundsAndRowChecks)
{
    QualifyingView const v = view();
    ResultTable table;
    for (std::uint32_t i = 0; i < 16; ++i) {
        // i % 10 keeps the car within 0..9, the range the table accepts; car 10 is refused further
        // down.
        table.rows[i] = {i, i % 10, 60000 + i * 1000, "DRIVER"};
    }
    // The longest time allowed, exactly 60 minutes. It must still print, as 60:00.00, while one
    // millisecond more is refused below.
    table.rows[15].time_ms = 3'600'000;
    gpu::Frame frame;
    v.draw_qualifying_results(frame, table, 640, 480);
    std::string const text = drawn_text(small_glyphs(frame, v));
    // Qualifying shows each driver's own time and no gap. The 15 characters are the 14 of the
    // first row and the line mark.
    EXPECT_EQ(text.substr(0, 15), "1DRIVER1:00.00|");
    EXPECT_EQ(text.substr(text.size() - 16), "16DRIVER60:00.00");
    EXPECT_EQ(drawn_text(caption_glyphs(frame, v)), "L0TEXT53");
    auto const pixels = draw(frame);
    EXPECT_EQ(at(pixels, 90, 75), 0xFFC8C8C8u);

    std::string const bounds = "Qualifying result row exceeds its original record bounds";
    // Row 4 is one millisecond over the limit. Rows are checked as they are drawn, so the
    // exception leaves rows 0 to 3 in the frame, and a caller that catches it holds a partly
    // filled frame.
    ResultTable late = table;
    late.rows[4].time_ms = 3'600'001;
    gpu::Frame partial;
    EXPECT_EQ(error_text<std::runtime_error>([&] { v.draw_qualifying_results(partial, late, 640, 480); }),
              bounds);
    EXPECT_EQ(drawn_text(small_glyphs(partial, v)).substr(0, 4), "1DRI"); // rows before stay drawn
    ResultTable named = table;
    // Sixteen characters are too many for a driver name. Name, car and time share one message, so
    // the text alone does not tell which field was wrong.
    named.rows[0].driver_name = std::string(16, 'A');
    EXPECT_EQ(error_text<std::runtime_error>([&] { v.draw_qualifying_results(partial, named, 640, 480); }),
              bounds);
    ResultTable car = table;
    car.rows[0].car = 10;
    EXPECT_EQ(error_text<std::runtime_error>([&] { v.draw_qualifying_results(partial, car, 640, 480); }),
              bounds);
    // The values just outside 1..16. The calls also pass a 0 by 0 window, for which nothing would
    // be drawn, so the row count has to be checked before the size.
    for (unsigned const rows : {0u, 17u}) {
        EXPECT_EQ(
            error_text<std::runtime_error>([&] { v.draw_result_table(partial, table, true, 0, 0, rows); }),
            "Result table requires 1..16 drivers");
    }
    // A window without width is no error: the call returns and adds no draws.
    gpu::Frame empty;
    v.draw_result_table(empty, table, true, 0, 480, 16);
    EXPECT_TRUE(empty.draws.empty());
}

TEST_F(ResultDraw, CaptionsBlinkWrapAndShrink)
{
    // Twelve words of five letters for the wrapping check. The small letters in the first word
    // come out as the same glyphs as capitals.
    tables[0][3] = "Aaaaa AAAAA AAAAA AAAAA AAAAA AAAAA AAAAA AAAAA AAAAA AAAAA AAAAA AAAAA";
    tables[0][17] = "PLACE %d";
    tables[0][52] = std::string(55, 'A');
    QualifyingView const v = view();

    gpu::Frame shown;
    // The blink times fit a cycle of 1000 ms that is lit for the first 660: 1659 leaves 659 and is
    // shown, 660 is the first dark millisecond.
    v.draw_status_caption(shown, false, 1659, 640, 480);
    auto const wrapped = caption_glyphs(shown, v);
    // Nine words of 60 and eight spaces of 6 fit below 640; the tenth would not.
    EXPECT_EQ(drawn_text(wrapped), std::string(45, 'A') + "|" + std::string(15, 'A'));
    EXPECT_FLOAT_EQ(wrapped[0].y, 103.0f);
    EXPECT_FLOAT_EQ(wrapped[45].y, 126.0f);
    EXPECT_FLOAT_EQ(wrapped[0].x, 320.0f - 294.0f); // 588 / 2
    gpu::Frame hidden;
    v.draw_status_caption(hidden, false, 660, 640, 480);
    EXPECT_TRUE(hidden.draws.empty());
    gpu::Frame final_caption;
    // The same dark moment with the final flag set: the caption is drawn all the same, and from
    // entry 51 instead of 3.
    v.draw_status_caption(final_caption, true, 660, 640, 480);
    EXPECT_EQ(drawn_text(caption_glyphs(final_caption, v)), "L0TEXT51");

    // 55 glyphs of 12 are 660 wide: one pixel less per glyph brings them to 605.
    gpu::Frame title;
    v.draw_title(title, 640, 480);
    auto const squeezed = caption_glyphs(title, v);
    ASSERT_EQ(squeezed.size(), 55u);
    // (640 - 605) / 2 is 17.5, and the title starts on the whole pixel 18.
    EXPECT_FLOAT_EQ(squeezed[0].x, 18.0f);
    EXPECT_FLOAT_EQ(squeezed[1].x - squeezed[0].x, 11.0f);

    gpu::Frame places;
    // Place 4 fills the number into entry 17, while place 2 has a text of its own, entry 15.
    v.draw_race_finish_caption(places, 4, 640, 480);
    EXPECT_EQ(drawn_text(caption_glyphs(places, v)), "PLACE4");
    gpu::Frame second;
    v.draw_race_finish_caption(second, 2, 640, 480);
    EXPECT_EQ(drawn_text(caption_glyphs(second, v)), "L0TEXT15");
    for (unsigned const place : {0u, 17u}) {
        EXPECT_EQ(
            error_text<std::runtime_error>([&] { v.draw_race_finish_caption(second, place, 640, 480); }),
            "Race finish caption requires actual position1..16");
    }

    // Position 10 lies in the stretch where the caption shows at any blink time, so these two
    // calls differ just in the text chosen for the race mode.
    gpu::Frame target;
    v.draw_target_caption(target, RaceMode::time_trial, 10, 30, 0, 640, 480);
    EXPECT_EQ(drawn_text(caption_glyphs(target, v)), "L0TEXT51");
    gpu::Frame other;
    v.draw_target_caption(other, RaceMode::single_race, 10, 30, 0, 640, 480);
    EXPECT_EQ(drawn_text(caption_glyphs(other, v)), "L0TEXT50");

    auto const pixels = draw(shown);
    EXPECT_EQ(at(pixels, 30, 110), 0xFFC8C8C8u);
    EXPECT_EQ(at(pixels, 230, 135), 0xFFC8C8C8u); // the second line, 192 wide from 224
    // The first line starts at x = 26 and the second at 224, so x = 30 is lit on the first line
    // and clear on the second.
    EXPECT_EQ(at(pixels, 30, 135), 0xFF000000u);
    EXPECT_EQ(at(pixels, 30, 150), 0xFF000000u);

    // Placed in a wider drawable: scale 1.5 from x = 160.
    gpu::Frame wide;
    // The 640x480 layout is scaled by 720 / 480 = 1.5 to 960 wide, which leaves (1280 - 960) / 2 =
    // 160 on each side.
    v.draw_race_finish_caption(wide, 2, 1280, 720);
    auto const scaled = caption_glyphs(wide, v);
    EXPECT_FLOAT_EQ(scaled[0].x, 160.0f + 266.0f * 1.5f);
    EXPECT_FLOAT_EQ(scaled[0].w, 15.0f);
}

TEST_F(ResultDraw, CaptionAndConstructionErrors)
{
    // The long word is 54 * 12 = 648 wide, more than the 640 available, and wrapping does not
    // split a word. The title in the test above was squeezed instead.
    tables[0][3] = std::string(54, 'A') + " B";
    // A percent sign alone is not enough; the text must hold the %d that takes the place.
    tables[0][17] = "PLACE 100%";
    QualifyingView const v = view();
    gpu::Frame frame;
    EXPECT_EQ(error_text<std::runtime_error>([&] { v.draw_status_caption(frame, false, 0, 640, 480); }),
              "Original qualifying caption word exceeds its authored canvas");
    EXPECT_EQ(error_text<std::runtime_error>([&] { v.draw_race_finish_caption(frame, 5, 640, 480); }),
              "Original race finish caption lacks its rank placeholder");
    // A target of 17 is refused even at position 3, where the caption would be hidden.
    EXPECT_EQ(error_text<std::runtime_error>(
                  [&] { v.draw_target_caption(frame, RaceMode::single_race, 3, 17, 0, 640, 480); }),
              "Qualifying caption requires an original POINTS target");

    // One store serves all the cases below while the files under it change, so each constructor
    // has to read them as last written.
    AssetStore const store(dir.path(), {});
    EXPECT_EQ(error_text<std::runtime_error>([&] { QualifyingView(store, *renderer, 5, false, {}); }),
              "Qualifying view requires original language0..4");
    // Cutting the table to entries 0..55 removes entry 56, the race title. Language 0 keeps all
    // its texts, so the last case gets as far as the icon check.
    tables[1].resize(56);
    write_tables();
    EXPECT_EQ(error_text<std::runtime_error>([&] { QualifyingView(store, *renderer, 1, false, {}); }),
              "Qualifying title is missing from original GSTRINGS");
    write_image640(28, 252);
    EXPECT_EQ(error_text<std::runtime_error>([&] { QualifyingView(store, *renderer, 0, false, {}); }),
              "Qualifying car icon exceeds its original atlas");
}

TEST_F(ResultDraw, UpgradedCaptionFontsAreBlendedOverTheGameCells)
{
    write_tables();
    test::TempDir fonts;
    test::write_bytes(fonts.path() / "caption-big.webp", test::encode_webp(1024, 1024, {255, 255, 255, 255}));
    test::write_bytes(fonts.path() / "caption-small.webp",
                      test::encode_webp(1024, 1024, {255, 255, 255, 255}));
    AssetStore const store(dir.path(), {});
    QualifyingView const v(store, *renderer, 0, true, fonts.path());
    gpu::Frame frame;
    v.draw_title(frame, 640, 480);
    ASSERT_FALSE(frame.draws.empty());
    // The upgraded glyphs are blended and filtered; an alpha test would cut their soft edges hard.
    EXPECT_EQ(frame.draws[0].binding.blend, 1);
    EXPECT_EQ(frame.draws[0].binding.alpha_test, 0);
    EXPECT_EQ(frame.draws[0].binding.linear_filter, 1);
    EXPECT_EQ(drawn_text(caption_glyphs(frame, v)), "L0TEXT52");
    // The caption atlas is tinted to 0xff1919ff: red 255, green and blue 25, times 0xc8.
    auto const pixels = draw(frame);
    // 25 * 200 / 255 is 19.6, rounded to 20, which is 0x14.
    EXPECT_EQ(at(pixels, 267, 110), 0xFFC81414u);

    // 1028 is still a multiple of four, so this checks that the size matches the atlas and not
    // merely that it divides evenly.
    test::write_bytes(fonts.path() / "caption-small.webp",
                      test::encode_webp(1024, 1028, {255, 255, 255, 255}));
    EXPECT_EQ(
        error_text<std::runtime_error>([&] { QualifyingView(store, *renderer, 0, true, fonts.path()); }),
        "Mega font artwork must retain its original atlas cells at fourfold resolution");
}

TEST(TargetCaption, VisibleStretchesAndBlink)
{
    for (unsigned position = 0; position < 30; ++position) {
        // Time 700 is in the dark part of the blink and 100 in the lit part. Visible at both means
        // steady, visible at 100 alone means blinking.
        bool const steady = target_caption_visible(position, 30, 700);
        bool const lit = target_caption_visible(position, 30, 100);
        // With a target of 30 the caption is hidden at 0..4, steady at 5..26 and blinks at 27..29.
        if (position <= 4) {
            EXPECT_FALSE(steady || lit) << position;
        } else if (position <= 26) {
            EXPECT_TRUE(steady && lit) << position;
        } else {
            EXPECT_TRUE(!steady && lit) << position;
        }
    }
    EXPECT_TRUE(target_caption_visible(28, 30, 1659));
    EXPECT_FALSE(target_caption_visible(28, 30, 1660));
    // 17 is not a valid target, and a position must stay below its target, so 30 of 30 throws too.
    // The last line shows that 18 is accepted.
    EXPECT_THROW(target_caption_visible(3, 17, 0), std::runtime_error);
    EXPECT_THROW(target_caption_visible(30, 30, 0), std::runtime_error);
    EXPECT_TRUE(target_caption_visible(5, 18, 0));
}

} // namespace
} // namespace varn::race
