/*
 * Paints front-end screens onto the fixture's 640 x 480 canvas of palette indices and checks which
 * index lands on which pixels. The usual path is controller_on for the screen and selection, then
 * the state that screen shows, then a painter called with resources(), and last box_of, at or
 * thumbnail on the canvas. The block fonts have known glyph sizes, so the right edge of a box
 * tells how many letters were drawn, while the colour tells the state of a row. State has to be in
 * the controller before the painter runs, since the canvas is read straight after it.
 */
#include "frontend/model/controller.hpp"
#include "frontend/model/menu_rows.hpp"
#include "frontend/view/menu_painters.hpp"
#include "frontend/view/records_painters.hpp"
#include "frontend/view/selection_painters.hpp"
#include "input/control_bits.hpp"
#include "tests/frontend/view/painter_fixture.hpp"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn::frontend {
namespace {

using test::PainterFixture;

Controller controller_on(Screen screen, std::uint64_t selection)
{
    // The probe puts the controller straight on a screen, with no menu path walked to get there.
    // The selection is not checked against a page here: some tests pass one beyond the last row to
    // make a painter throw.
    Controller controller;
    controller.loop().set_default_player_names(
        {"PLAYER 1", "JOUEUR 1", "SPIELER 1", "GIOCAT. 1", "JUGADOR 1"});
    Preferences preferences;
    preferences.graphics_detail = 3; // the game's own look
    controller.saves().set_preferences(preferences, {});
    controller.probe().enter_screen(screen, selection);
    return controller;
}

// Rows whose labels are m + 1 letters long, so the width of a drawn label tells its row.
MenuPage icon_page(std::size_t rows)
{
    // The rows share one help text, so the box of the help line stays the same whichever row is
    // selected.
    MenuPage page;
    page.title = "MENU";
    for (std::size_t m = 0; m < rows; ++m) {
        page.add_row(std::string(m + 1, 'A'), "HELP", 1);
    }
    return page;
}

// Font 0 of the fixture: 6-pixel glyphs, one pixel apart, 10 rows.
int label_right(std::size_t letters)
{
    // The result is an exclusive edge, as in box_of. The last glyph has no gap after it, so one
    // letter ends at 194 + 7 - 1 = 200 and two letters end at 207.
    return 194 + 7 * static_cast<int>(letters) - 1;
}

using Box = std::array<int, 4>;

TEST_F(PainterFixture, IconPagesShowFiveRowsAPageWithItsIndicator)
{
    // Pages are blocks of five, not a scrolling window: selection 5 of six rows opens a second
    // page that holds row 5 alone, and selection 7 of twelve shows rows 5 to 9. Five rows still
    // fit one page, so the indicator first appears at six.
    struct Case {
        std::size_t rows;
        std::uint64_t selection;
        std::vector<std::size_t> shown;
        bool indicator;
    } const cases[] = {
        {4, 1, {0, 1, 2, 3}, false},
        {5, 4, {0, 1, 2, 3, 4}, false},
        {6, 5, {5}, true},
        {12, 7, {5, 6, 7, 8, 9}, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.rows);
        Controller const controller = controller_on(Screen::main_menu, c.selection);
        // The cases share one canvas. The five-row case leaves plain labels in slots 1 to 3, which
        // the six-row case then expects to be blank, so a paint has to start from the base image
        // again.
        paint_menu_page(resources(), controller, icon_page(c.rows));
        // Slot heights follow the total row count capped at five, not the number of rows on the
        // current page: the single row on the second page of six stands where the first of five
        // would.
        int const on_page = static_cast<int>(std::min<std::size_t>(c.rows, 5));
        for (std::size_t r = 0; r < 5; ++r) {
            int const y = icon_menu_row_y(on_page, static_cast<int>(r)) + 19;
            bool const shown = r < c.shown.size();
            std::uint8_t const colour =
                shown && c.shown[r] == c.selection ? controller.view().selection_colour() : std::uint8_t{40};
            Box const box = box_of(colour, 194, y, 600, y + 10);
            if (shown) {
                EXPECT_EQ(box, (Box{194, y, label_right(c.shown[r] + 1), y + 10})) << "row " << r;
            } else if (r < static_cast<std::size_t>(on_page)) {
                EXPECT_EQ(box, Box{}) << "row " << r;
            }
        }
        // "2 / 3" or "2 / 2" in font 2 (4-pixel glyphs, 4-pixel spaces) from x 520 at y 75.
        Box const indicator = box_of(40, 520, 75, 600, 81);
        // The first digit and the slash take 5 pixels with their gaps, each space 4 and the last
        // digit 4, which makes 22 pixels, from 520 to 542. Both indicators differ only in their
        // last digit, so one box serves both.
        EXPECT_EQ(indicator, c.indicator ? (Box{520, 75, 520 + 5 + 4 + 5 + 4 + 4, 81}) : Box{});
        // The help line of the selected row at y 440, centred.
        EXPECT_EQ(box_of(40, 0, 440, 640, 446), (Box{320 - 19 / 2 - 1, 440, 320 - 19 / 2 - 1 + 19, 446}));
    }
}

TEST_F(PainterFixture, IconRowsShowTheirValueAndAvailability)
{
    MenuPage page = icon_page(4);
    // Row 3 is the selected one below, so the value added to row 0 is looked for in the plain
    // colour 40 and the new two-letter label in the selection colour.
    page.rows[0].value = "ON";
    page.rows[3].label = "AB";
    page.status = "STATUS";
    {
        Controller const controller = controller_on(Screen::main_menu, 3);
        paint_menu_page(resources(), controller, page);
        int const y0 = icon_menu_row_y(4, 0) + 19;
        // The value follows its label after one space, which advances 6 pixels with no gap of its
        // own: 194 + 7 + 6 + 7 + 7 - 1 = 220.
        EXPECT_EQ(box_of(40, 194, y0, 600, y0 + 10)[2], 194 + 7 + 6 + 7 + 7 - 1); // "A ON"
        int const y3 = icon_menu_row_y(4, 3) + 19;
        EXPECT_EQ(box_of(controller.view().selection_colour(), 194, y3, 600, y3 + 10)[2], label_right(2));
        // The page text in 97 at y 401.
        EXPECT_NE(box_of(97, 0, 401, 640, 407), Box{});
    }
    // On controller_players row 3 is not available: selected, it keeps colour 40.
    page = icon_page(4);
    Controller const players = controller_on(Screen::controller_players, 3);
    paint_menu_page(resources(), players, page);
    int const y3 = icon_menu_row_y(4, 3) + 19;
    EXPECT_EQ(box_of(40, 194, y3, 600, y3 + 10)[2], label_right(4));
    // On main_menu an unavailable selected row is still lit.
    page = icon_page(6);
    Controller const main = controller_on(Screen::main_menu, 5);
    // Guards the case itself: if row 5 were available, a lit label would say nothing about
    // unavailable rows. Row 5 of six is the first on the second page, hence slot 0 of a five-slot
    // layout below.
    ASSERT_FALSE(main.view().item_available(5));
    paint_menu_page(resources(), main, page);
    int const y = icon_menu_row_y(5, 0) + 19;
    EXPECT_EQ(box_of(main.view().selection_colour(), 194, y, 600, y + 10)[2], label_right(6));
}

TEST_F(PainterFixture, OptionRowsSitHigherOnTheLinkupScreen)
{
    MenuPage page;
    page.title = "OPTIONS";
    page.text_rows = true;
    for (int i = 0; i < 3; ++i) {
        page.add_row("OPTION", "HELP", 0);
    }
    struct Case {
        Screen screen;
        // Rows stand 38 pixels apart from y 88 on settings, and 32 apart from y 76 on the link-up
        // screen.
        std::array<int, 3> rows;
    } const cases[] = {{Screen::settings, {88, 126, 164}}, {Screen::network_linkup, {76, 108, 140}}};
    for (Case const& c : cases) {
        Controller const controller = controller_on(c.screen, 0);
        paint_menu_page(resources(), controller, page);
        for (int i = 0; i < 3; ++i) {
            // "OPTION" in font 1: six 5-pixel glyphs, 36 pixels with their gaps, centred on 320.
            Box const box = box_of(40, 91, c.rows[i], 549, c.rows[i] + 8);
            // Row 0 is selected in both cases but is expected in the selection colour on settings
            // alone. On the link-up screen it stays in 40 like its neighbours, so this condition
            // needs both the row and the screen.
            if (i == 0 && c.screen == Screen::settings) {
                // Row 0 is selected and available on settings: drawn lit.
                EXPECT_EQ(box_of(controller.view().selection_colour(), 91, c.rows[i], 549, c.rows[i] + 8),
                          (Box{302, c.rows[i], 337, c.rows[i] + 8}));
            } else {
                EXPECT_EQ(box, (Box{302, c.rows[i], 337, c.rows[i] + 8})) << i;
            }
        }
    }
}

TEST_F(PainterFixture, LobbyListsPlayersLinesAndTheFirstRowsHelp)
{
    MenuPage page;
    page.title = "WAITING ROOM";
    page.item_rows = true;
    MenuItem ready;
    ready.name = "ANNA";
    ready.car = "CAR";
    ready.ok = "OK";
    ready.ready = true;
    MenuItem waiting;
    waiting.name = "BERT";
    page.items = {ready, waiting};
    for (int i = 0; i < 7; ++i) {
        page.lines.push_back("LINE");
    }
    page.add_row("START RACE", "BACK", 3);
    page.add_row("OTHER", "NOT SHOWN", 3);
    // The selection is on the second row, yet the help has to come from the first. The two help
    // texts differ in length, so the width measured at the end tells which one was drawn.
    Controller const controller = controller_on(Screen::network_linkup, 1);
    paint_menu_page(resources(), controller, page);

    // The ready player is found in 97 and the waiting one in 40, one row of 28 pixels lower. Four
    // letters of font 1 take 4 x 6 - 1 = 23 pixels.
    EXPECT_EQ(box_of(97, 63, 82, 237, 90), (Box{63, 82, 63 + 24 - 1, 90}));     // "ANNA", ready
    EXPECT_EQ(box_of(40, 63, 110, 237, 118), (Box{63, 110, 63 + 24 - 1, 118})); // "BERT"
    // The lines stand in two blocks, two from y 302 and four from y 375, 16 pixels apart within a
    // block. Seven are supplied and the last has to be dropped, as it would run into the help line
    // at y 440.
    for (int y : {302, 318, 375, 391, 407, 423}) {
        EXPECT_NE(box_of(97, 41, y, 600, y + 6), Box{}) << y;
    }
    EXPECT_EQ(box_of(97, 41, 439, 600, 446), Box{}); // a seventh line would stand at 439
    // "ESC : BACK" in font 2: 4 + 4 + 4 + 4 + 4 + 4 + 4 * 5 = 40 pixels less the last gap.
    Box const help = box_of(40, 0, 440, 640, 446);
    EXPECT_EQ(help[2] - help[0], 3 * 5 - 1 + 4 + 5 - 1 + 4 + 4 * 5 - 1 + 2);
}

TEST_F(PainterFixture, BindingPagesNameTheSelectedAction)
{
    MenuPage page = icon_page(9);
    page.status = "CHOOSE KEY FOR";
    page.footer = "FOOTER";
    // Selection 8 is the last valid index of nine rows. This layout names one action instead of
    // listing the rows, so text is looked for at y 120, 150 and 360 and the place of an icon label
    // has to stay blank.
    Controller const controller = controller_on(Screen::controller_keyboard_bindings, 8);
    paint_menu_page(resources(), controller, page);
    EXPECT_NE(box_of(40, 41, 120, 600, 126), Box{});
    EXPECT_NE(box_of(40, 41, 150, 600, 156), Box{});
    EXPECT_NE(box_of(97, 41, 360, 600, 366), Box{});
    // No icon rows in this layout.
    EXPECT_EQ(box_of(40, 194, 100, 600, 110), Box{});

    // A selection equal to the row count names no action, and the painter has to throw rather than
    // read past the rows.
    Controller const past = controller_on(Screen::controller_keyboard_bindings, 9);
    EXPECT_THROW(paint_menu_page(resources(), past, page), std::out_of_range);
}

TEST_F(PainterFixture, PagesWithoutRowsOrPastTheSelectionAreRefused)
{
    // Selection 0 is already out of range on a page without rows. The lobby layout needs a row as
    // well, for its help line, even though its list comes from the items.
    Controller const controller = controller_on(Screen::main_menu, 0);
    MenuPage empty;
    EXPECT_THROW(paint_menu_page(resources(), controller, empty), std::out_of_range);
    empty.item_rows = true;
    EXPECT_THROW(paint_menu_page(resources(), controller, empty), std::out_of_range);
    MenuPage options;
    options.text_rows = true;
    options.add_row("ONE", "", 0);
    Controller const past = controller_on(Screen::settings, 1);
    EXPECT_THROW(paint_menu_page(resources(), past, options), std::out_of_range);
}

TEST_F(PainterFixture, NameEntryPlacesTheCursorAfterTheName)
{
    Controller controller = controller_on(Screen::main_menu, 0);
    controller.probe().begin_name_entry();
    // The cursor may be hidden at first, so the loop steps 16 ms at a time until it shows. The
    // limit of 200 steps, 3.2 seconds, keeps a cursor that stays hidden from hanging the test, and
    // the assertion below then reports it.
    for (int i = 0; i < 200 && !controller.view().name_cursor_visible(); ++i) {
        controller.loop().update(InputSnapshot{}, FrameTime{16'000'000});
    }
    ASSERT_TRUE(controller.view().name_cursor_visible());
    paint_name_entry(resources(), controller);
    // "PLAYER 1": 7 glyphs and a space in font 0, centred between 0 and 600.
    int const width = 7 * 7 + 6;
    // With a width of 55 the name spans 273 to 327, and the 11 x 25 cursor starts at 273 + 55 + 1
    // = 329. The cursor is searched for on the whole canvas, so a second one elsewhere would widen
    // its box.
    EXPECT_EQ(box_of(97, 0, 219, 640, 229), (Box{300 - width / 2, 219, 300 - width / 2 + width - 1, 229}));
    EXPECT_EQ(box_of(test::cursor_index), (Box{301 + width - width / 2, 215, 312 + width - width / 2, 240}));
    EXPECT_NE(box_of(40, 41, 161, 600, 171), Box{}); // the prompt
    EXPECT_NE(box_of(40, 41, 440, 600, 446), Box{}); // the help
}

TEST_F(PainterFixture, TimeTrialTimesStandInFixedCells)
{
    Controller controller = controller_on(Screen::time_trial_records, 0);
    // Starting from the default records keeps row 0 at its default time, so the page shows an
    // untouched record beside the improved one on track 2.
    TrackRecords records = resources().texts.default_records;
    records[2].time_ms = 61230; // 1:01.23
    records[2].code = "NEW";
    controller.saves().set_time_trial_records(records, 2);
    paint_time_trial_records(resources(), controller);

    // Row 0 holds 9:59.99 in 144: digits in 7-pixel cells, ':' and '.' in 3-pixel cells.
    std::vector<std::pair<int, int>> spans;
    // Walks one scanline and collects the runs of 144 as half-open spans; the glyphs are solid, so
    // a character is one run. The loop goes one step past the last column: at x 333 `lit` is false
    // without a pixel being read, which closes a run that reaches the edge.
    for (int x = 188, start = -1; x <= 333; ++x) {
        bool const lit = x < 333 && at(x, 124) == 144;
        if (lit && start < 0) {
            start = x;
        } else if (!lit && start >= 0) {
            spans.emplace_back(start, x);
            start = -1;
        }
    }
    // A digit is 6 lit pixels in its cell and a separator 2: from 188 the first digit leads to 195
    // for ':', and 195 + 3 = 198 starts the next digit.
    std::vector<std::pair<int, int>> const cells = {{188, 194}, {195, 197}, {198, 204}, {205, 211},
                                                    {212, 214}, {215, 221}, {222, 228}};
    EXPECT_EQ(spans, cells);
    // The improved record (track 2, row 2) in 97 with its code in font 2 below the time.
    int const row_2 = 2 * (2 * 10 + 21);
    // A record row takes two heights of font 0 plus 21 pixels, 41 in all, so row 2 starts 82
    // pixels below row 0, at y 206. Its code stands 18 pixels below the top of the time.
    EXPECT_NE(box_of(97, 63, row_2 + 124, 188, row_2 + 134), Box{});
    EXPECT_NE(box_of(97, 188, row_2 + 142, 333, row_2 + 148), Box{});
    EXPECT_EQ(box_of(97, 188, 142, 333, 148), Box{}); // no code on row 0
    EXPECT_NE(box_of(test::car_badge_index, 551, 124, 599, 480), Box{});
}

TEST_F(PainterFixture, TheSecondTimeTrialPageHidesALockedBonusTrack)
{
    Controller const controller = controller_on(Screen::time_trial_records, 1);
    // The blank fifth row means something only while track 9 is locked, so that is asserted before
    // painting.
    ASSERT_FALSE(
        extras_for_race_mode(controller.view().extras(), race::RaceMode::single_race).track_available(9));
    paint_time_trial_records(resources(), controller);
    // Tracks 5..8 in four rows, the fifth row empty; the headings at y 78, the car badges at 551.
    std::vector<std::string> const expected = {
        "........................................", ".................ssssss.................",
        ".................ssssss.................", "........................................",
        "...nnnn....nnn......nnnn................", "...nnnn....nnn......nnnn................",
        "........................................", "...hhhs....hhhh.....hhh............bb...",
        "...hhhs....hhhh.....hhh............bb...", "........................................",
        "...hhhh....hhhh.....hhh............bb...", "....sss....ssss.....sss............bb...",
        "...hhhh....hhhh.....hhh............bb...", "...hhhh....hhhh.....hhhs...........bb...",
        "...................................bb...", "...hhhh....hhhh.....hhh............bb...",
        "...hhhh....hhhh.....hhh............bb...", "........................................",
        "........................................", "........................................",
        "........................................", "........................................",
        "........................................", "........................................",
        "........................................", "........................................",
        "........................................", "........................................",
        "........................................", "........................................",
    };
    // A cell shows its most frequent colour, so the reference fixes the layout to about 16 pixels
    // and not to single ones. On a mismatch the message prints the actual picture as quoted lines
    // in the form of the array above.
    EXPECT_EQ(thumbnail(), expected) << test::thumbnail_text(thumbnail());
}

TEST_F(PainterFixture, ChampionshipRecordsShowTheirBadges)
{
    Controller controller = controller_on(Screen::championship_records, 0);
    race::ChampionshipRecords rows = race::default_championship_records();
    // Four different awards in one row tie each value to its own picture: the fixture fills badge
    // v with index 20 + v, so two swapped badges would leave their boxes empty. They stand 17
    // pixels apart, which leaves a one-pixel gap.
    rows[1].awards = {0, 1, 2, 3};
    controller.saves().set_championship_records(rows, "");
    paint_championship_records(resources(), controller);
    int const y1 = 122 + 10 + 17;
    for (int a = 0; a < 4; ++a) {
        int const x = 513 + 17 * a;
        EXPECT_EQ(box_of(static_cast<std::uint8_t>(test::award_index + a), x, y1, x + 16, y1 + 16),
                  (Box{x, y1, x + 16, y1 + 16}));
    }
    EXPECT_NE(box_of(controller.view().records_highlight_colour(), 63, 122, 283, 132), Box{});
    EXPECT_NE(box_of(144, 63, y1, 283, y1 + 10), Box{});
    EXPECT_EQ(box_of(40, 41, 440, 600, 446), Box{}); // no file error
}

TEST_F(PainterFixture, OverviewOrdersByPointsAndMarksThePlayer)
{
    race::ChampionshipState state(false, 0, "ME", false);
    // The length of a name identifies its actor, i + 1 letters for actor i. The block fonts hold
    // no small letters, so a box of full glyphs also shows that the name was raised to capitals.
    for (std::uint32_t i = 0; i < 16; ++i) {
        state.drivers[i].name = std::string(i + 1, 'b');
        state.points[i] = 10;
    }
    // Actor 5 leads with 30 points and the player follows with 20, while the others tie on 10. The
    // tie goes to the lowest actor number: actor 0, or actor 1 when the player is actor 0.
    state.points[5] = 30;
    state.points[state.player_actor] = 20;
    Controller controller = controller_on(Screen::championship_overview, 0);
    controller.saves().set_championship(state, "");
    paint_championship_overview(resources(), controller);
    // Row 0: actor 5, raised to capitals; row 1: the player in 97; row 2: the lowest other actor.
    auto const name_right = [](std::size_t letters) { return 105 + 6 * static_cast<int>(letters) - 1; };
    EXPECT_EQ(box_of(144, 105, 147, 450, 155)[2], name_right(6));
    EXPECT_EQ(box_of(97, 105, 175, 450, 183)[2], name_right(2));
    std::uint32_t const next = state.player_actor == 0 ? 1 : 0;
    EXPECT_EQ(box_of(144, 105, 203, 450, 211)[2], name_right(next + 1));
    EXPECT_NE(box_of(40, 510, 389, 600, 395), Box{}); // "1 / 2"

    // On this screen the selection is the page. Eight rows of 28 pixels fill one, so standing 16
    // is row 7 of the second page, at y 147 + 196 = 343, and its two digits end at 63 + 12 - 1 =
    // 74.
    Controller second = controller_on(Screen::championship_overview, 1);
    second.saves().set_championship(state, "");
    paint_championship_overview(resources(), second);
    // "16" as the last standing.
    EXPECT_EQ(box_of(144, 63, 147 + 28 * 7, 101, 155 + 28 * 7)[2], 63 + 6 * 2 - 1);

    state.phase = race::ChampionshipPhase::complete;
    Controller complete = controller_on(Screen::championship_overview, 0);
    complete.saves().set_championship(state, "");
    paint_championship_overview(resources(), complete);
    // The phase 4 heading in the small caption font (6 rows) at y 74.
    Box const heading = box_of(97, 41, 70, 600, 90);
    // The height tells the fonts apart: the small caption font has 6 rows, the big one 12.
    EXPECT_EQ(heading[1], 74);
    EXPECT_EQ(heading[3], 80);

    // This controller is given no championship, and the painter has to fail on the empty optional
    // rather than draw an empty table.
    Controller none = controller_on(Screen::championship_overview, 0);
    EXPECT_THROW(paint_championship_overview(resources(), none), std::bad_optional_access);
}

} // namespace
} // namespace varn::frontend

namespace varn::frontend {
namespace {

TEST_F(PainterFixture, TrackSelectionNamesTheWeatherAndPlacesTheRecordColumn)
{
    // Track 0 takes its weather from text 10 and track 2 from text 11 + 2 = 13, so the cases cover
    // two ways of choosing the text.
    struct Case {
        std::uint32_t track;
        std::size_t weather_text; // index into the language's track texts
    } const cases[] = {{0, 10}, {2, 11 + 2}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.track);
        Controller controller = controller_on(Screen::main_menu, 0);
        controller.probe().enter_screen(Screen::track_selection, 0);
        // The probe sets only the screen and the selection, so the track is reached by one press
        // of right per step. The assertion after the loop makes sure that the presses moved the
        // controller to the track the case expects.
        for (std::uint32_t i = 0; i < c.track; ++i) {
            InputSnapshot input;
            input.pressed = control_right;
            input.any_press = true;
            controller.loop().update(input, FrameTime{16'000'000});
        }
        ASSERT_EQ(controller.view().track(), c.track);
        // The preview is filled by hand and marked with the track the controller shows, so both
        // agree when the painter runs.
        resources().pictures.track_preview = TrackPreview{};
        resources().pictures.preview_track = c.track;
        paint_track_selection(resources(), controller);

        auto const& texts = resources().texts.track_selection_labels.texts[0];
        Font const& font = resources().drawing.fonts[2];
        std::string const weather = texts[9] + " : " + texts[c.weather_text];
        // text_width counts the gap after the last glyph, which leaves no pixels, hence the - 1
        // for the exclusive right edge.
        EXPECT_EQ(box_of(97, 73, 384, 300, 390)[2], 73 + font.text_width(weather, 0, 0) - 1);
        std::string const length =
            texts[2] + ": " + track_length_text(resources().texts.track_selection_labels.tracks[c.track], 0) +
            " " + texts[3];
        EXPECT_EQ(box_of(97, 73, 365, 300, 371)[2], 73 + font.text_width(length, 0, 0) - 1);
        // The column starts where the wider of two template lines, a nine-letter name and a full
        // time, would end at x 579. The record actually shown plays no part in it, so the column
        // does not move with the name or the time.
        int const x = 579 - std::max(font.text_width(texts[7] + " WWWWWWWWW", 0, 0),
                                     font.text_width(texts[6] + ": 0:00.00", 0, 0));
        EXPECT_EQ(box_of(97, 300, 345, 640, 351)[0], x);
        // The open-track help at y 440 in 40.
        EXPECT_NE(box_of(40, 33, 440, 591, 446), (std::array<int, 4>{}));
    }
}

} // namespace
} // namespace varn::frontend

namespace varn::frontend {
namespace {

TEST_F(PainterFixture, CarSelectionShowsTheGarageAndTheCarsDetails)
{
    Controller controller = controller_on(Screen::car_selection, 0);
    ASSERT_TRUE(controller.view().car_available());
    paint_car_selection(resources(), controller);
    // The garage picture is a texture quad over the canvas; what is drawn after it is mirrored
    // into overlay pictures above it.
    ASSERT_GT(resources().drawing.overlays.size(), 1u);
    // The size asserted above keeps this loop from passing with nothing to check and makes index 0
    // valid. The garage quad has to come first in the list, with the later drawing following it.
    for (std::size_t i = 1; i < resources().drawing.overlays.size(); ++i) {
        EXPECT_NE(std::get_if<OverlayTexture>(&resources().drawing.overlays[i]), nullptr) << i;
    }
    TextureQuad const* garage = std::get_if<TextureQuad>(&resources().drawing.overlays[0]);
    ASSERT_NE(garage, nullptr);
    EXPECT_EQ((std::array<int, 4>{garage->x, garage->y, garage->width, garage->height}),
              (std::array<int, 4>{34, 63, 573, 357}));
    // Car 0: the name, drive, valves and power lines from y 155 in steps of 15; no fifth line.
    auto const& texts = resources().texts.car_selection_labels.texts[0];
    CarInfo const& car = resources().texts.car_selection_labels.cars[0];
    Font const& font = resources().drawing.fonts[2];
    EXPECT_EQ(box_of(97, 48, 155, 400, 161)[2], 48 + font.text_width(car.name, 0, 0) - 1);
    // The valves are the third line, at 155 + 2 x 15 = 185; a fifth would start at 215, where
    // nothing may be drawn.
    EXPECT_EQ(box_of(97, 48, 185, 400, 191)[2],
              48 + font.text_width(texts[7] + ": " + std::to_string(car.valves), 0, 0) - 1);
    EXPECT_EQ(box_of(97, 48, 215, 400, 221), (std::array<int, 4>{}));
    // The gearbox word in font 0 at y 384 and the arrows and icon from icon sheet 2.
    EXPECT_NE(box_of(97, 48, 384, 300, 394), (std::array<int, 4>{}));
    // The fixture fills each icon sheet with an index of its own, so 31 tells pixels of the second
    // sheet from those of the other three.
    EXPECT_EQ(box_of(test::sheet_index + 1, 499, 325, 529, 349), (std::array<int, 4>{499, 325, 529, 349}));
    EXPECT_EQ(box_of(test::sheet_index + 1, 442, 366, 466, 396),
              (std::array<int, 4>{})); // car 0: no left arrow
    EXPECT_NE(box_of(test::sheet_index + 1, 559, 366, 583, 396), (std::array<int, 4>{}));
}

} // namespace
} // namespace varn::frontend
