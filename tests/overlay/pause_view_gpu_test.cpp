// The pause view drawn on a real device into a 640x480 window and read back.
#include "overlay/pause_view.hpp"
#include "tests/overlay/overlay_fixture.hpp"
#include "tests/support/error_text.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn::race {
namespace {

using test::at;
using test::drawn_glyphs;
using test::drawn_text;
using test::error_text;
using test::glyphs_of;

// Opaque greys as read back from the window: 200 for the title and the selected item, 50 for the
// other items. The vertices carry the same values, so glyph colours and pixels can be compared
// with one pair.
constexpr std::uint32_t lit = 0xFFC8C8C8u;
constexpr std::uint32_t dim = 0xFF323232u;

class PauseDraw : public test::OverlayDraw {
  protected:
    void SetUp() override
    {
        // The base has to fill the tables first. The two volume entries are then replaced, because
        // a text without %d makes the sound page throw.
        OverlayDraw::SetUp();
        for (std::uint32_t language = 0; language < 5; ++language) {
            std::string const l = "L" + std::to_string(language) + " ";
            tables[language][31] = l + "EFFECTS %d";
            tables[language][33] = l + "MUSIC %d";
        }
    }
    // Writes the tables to disk on each call, so a test must edit them before calling this for the
    // edit to reach the view.
    PauseView view(unsigned language = 0)
    {
        write_tables();
        return PauseView(AssetStore(dir.path(), {}), *renderer, language, false, {});
    }
    static std::string caption_text(gpu::Frame const& frame, PauseView const& v)
    {
        return drawn_text(drawn_glyphs(frame, v.fonts().caption, v.fonts().caption_texture.get()));
    }
    static std::vector<test::DrawnGlyph> small_glyphs(gpu::Frame const& frame, PauseView const& v)
    {
        // Menu items, the notice and the closed-state caption share this texture, so the result
        // holds them together in drawing order.
        return drawn_glyphs(frame, v.fonts().small, v.fonts().small_texture.get());
    }
    // The panel quad, drawn first: x, y, width, height.
    static std::array<float, 4> panel(gpu::Frame const& frame, std::size_t draw = 0)
    {
        // Indices 0 and 2 of a draw are opposite corners of its quad. The vertices lie half a
        // pixel up and left of the canvas position, hence the 0.5 below; it cancels out in the
        // width and height.
        gpu::Vertex const& a = frame.vertices[static_cast<std::size_t>(frame.draws[draw].base_vertex) +
                                              frame.indices[frame.draws[draw].first]];
        gpu::Vertex const& c = frame.vertices[static_cast<std::size_t>(frame.draws[draw].base_vertex) +
                                              frame.indices[frame.draws[draw].first + 2]];
        return {a.x + 0.5f, a.y + 0.5f, c.x - a.x, c.y - a.y};
    }
};

InputSnapshot press(std::uint32_t mask)
{
    InputSnapshot input;
    input.pressed = mask;
    return input;
}

TEST_F(PauseDraw, MainPageLaidOutAndHighlighted)
{
    PauseView const v = view();
    PauseMenu menu;
    menu.open(false, {}, RaceMode::single_race);
    gpu::Frame frame;
    v.draw(frame, menu, 640, 480, {}, {});
    EXPECT_EQ(caption_text(frame, v), "L0TEXT24");
    auto const items = small_glyphs(frame, v);
    EXPECT_EQ(drawn_text(items), "L0TEXT25|L0TEXT26|L0TEXT30");
    // Title 108 wide at 143; items 64 wide at 175, 204 and 233.
    EXPECT_FLOAT_EQ(drawn_glyphs(frame, v.fonts().caption, v.fonts().caption_texture.get())[0].x, 266.0f);
    // Lines are centred on x 320. The title's 8 glyphs and 2 spaces take 8 * 12 + 2 * 6 = 108, so
    // it starts at 266; an item takes 8 * 7 + 2 * 4 = 64 and starts at 288. Spaces draw no glyph,
    // so glyphs 0, 8 and 16 begin the three rows.
    EXPECT_FLOAT_EQ(items[0].x, 288.0f);
    EXPECT_FLOAT_EQ(items[0].y, 175.0f);
    EXPECT_FLOAT_EQ(items[8].y, 204.0f);
    EXPECT_FLOAT_EQ(items[16].y, 233.0f);
    EXPECT_EQ(panel(frame), (std::array<float, 4>{245.0f, 170.0f, 144.0f, 100.0f}));

    auto pixels = draw(frame);
    EXPECT_EQ(at(pixels, 289, 180), lit);
    EXPECT_EQ(at(pixels, 289, 210), dim);
    EXPECT_EQ(at(pixels, 289, 240), dim);
    EXPECT_EQ(at(pixels, 267, 150), lit);
    // The panel leaves a faint shade on the black clear colour, so its low byte is tested against
    // a range. The two pixels after that lie outside: one column left of x 245, and the first row
    // below 170 + 100.
    std::uint32_t const shade = at(pixels, 250, 172);
    EXPECT_GE(shade & 0xFFu, 4u);
    EXPECT_LE(shade & 0xFFu, 7u);
    EXPECT_EQ(at(pixels, 244, 200), 0xFF000000u);
    EXPECT_EQ(at(pixels, 250, 270), 0xFF000000u);

    // Down moves the highlight to the sound item.
    EXPECT_EQ(menu.handle_input(press(0x08)).cues, std::vector<std::uint32_t>{78});
    gpu::Frame next;
    v.draw(next, menu, 640, 480, {}, {});
    pixels = draw(next);
    EXPECT_EQ(at(pixels, 289, 180), dim);
    EXPECT_EQ(at(pixels, 289, 210), lit);
}

TEST_F(PauseDraw, PagesAndNavigationInEveryLanguage)
{
    for (unsigned language = 0; language < 5; ++language) {
        SCOPED_TRACE(language);
        PauseView const v = view(language);
        auto const& text = tables[language];
        auto page_of = [&](PauseMenu const& menu) {
            gpu::Frame frame;
            v.draw(frame, menu, 640, 480, {}, {});
            return std::pair{caption_text(frame, v), drawn_text(small_glyphs(frame, v))};
        };
        PauseMenu menu;
        audio::Settings settings;
        settings.effects_volume = 50;
        settings.music_volume = 0;
        menu.open(true, settings, RaceMode::championship);
        EXPECT_EQ(page_of(menu),
                  (std::pair{glyphs_of(text[24]), glyphs_of(text[25]) + "|" + glyphs_of(text[26]) + "|" +
                                                      glyphs_of(text[27]) + "|" + glyphs_of(text[29])}));

        // Sound page: the volumes in their texts, then lower the effects volume.
        menu.handle_input(press(0x08));
        // The sound page opens with effects selected. One lower takes 50 to 40, and two moves then
        // reach the switch, whose text changes from entry 82 to 34.
        menu.handle_input(press(0x10));
        std::string const l = "L" + std::to_string(language);
        EXPECT_EQ(page_of(menu),
                  (std::pair{glyphs_of(text[26]), l + "EFFECTS50|" + l + "MUSIC0|" + glyphs_of(text[82]) +
                                                      "|" + glyphs_of(text[35])}));
        EXPECT_TRUE(menu.handle_input(press(0x01)).settings_changed);
        menu.handle_input(press(0x08));
        menu.handle_input(press(0x08));
        menu.handle_input(press(0x02)); // game music off
        EXPECT_EQ(page_of(menu).second,
                  l + "EFFECTS40|" + l + "MUSIC0|" + glyphs_of(text[34]) + "|" + glyphs_of(text[35]));
        gpu::Frame frame;
        v.draw(frame, menu, 640, 480, {}, {});
        auto pixels = draw(frame);
        auto const items = small_glyphs(frame, v);
        // The third item (game music) is highlighted.
        std::vector<float> rows;
        // Glyphs come in drawing order, so a change of y marks the next row, and rows[2] becomes
        // the top of the third item.
        for (auto const& glyph : items) {
            if (rows.empty() || rows.back() != glyph.y) {
                rows.push_back(glyph.y);
            }
        }
        ASSERT_EQ(rows.size(), 4u);
        for (auto const& glyph : items) {
            EXPECT_EQ(glyph.colour, glyph.y == rows[2] ? 0xffc8c8c8u : 0xff323232u);
            EXPECT_EQ(at(pixels, static_cast<int>(glyph.x) + 1, static_cast<int>(glyph.y) + 3),
                      glyph.y == rows[2] ? lit : dim);
        }

        // Back item returns to the main page; quit opens the championship question on "back".
        menu.handle_input(press(0x08));
        menu.handle_input(press(0x10));
        EXPECT_EQ(menu.page(), PauseMenuPage::main);
        // Up from the first item wraps to quit, at index 3 because end qualifying is offered. The
        // question then opens on its second choice, so the last glyph is lit and the first is dim.
        menu.handle_input(press(0x04));
        EXPECT_EQ(menu.selection(), 3u);
        menu.handle_input(press(0x10));
        EXPECT_EQ(menu.page(), PauseMenuPage::leave_championship);
        EXPECT_EQ(page_of(menu),
                  (std::pair{glyphs_of(text[125]), glyphs_of(text[36]) + "|" + glyphs_of(text[37])}));
        // Reset so that front() and back() belong to the question and not to the sound page drawn
        // into this frame before.
        frame = {};
        v.draw(frame, menu, 640, 480, {}, {});
        EXPECT_EQ(small_glyphs(frame, v).back().colour, 0xffc8c8c8u);
        EXPECT_EQ(small_glyphs(frame, v).front().colour, 0xff323232u);

        PauseMenu trial;
        trial.open(true, {}, RaceMode::time_trial);
        trial.handle_input(press(0x04));
        trial.handle_input(press(0x10));
        EXPECT_EQ(page_of(trial).first, glyphs_of(text[123]));
        PauseMenu single;
        single.open_confirmation({});
        EXPECT_EQ(page_of(single).first, glyphs_of(text[38]));
        EXPECT_EQ(single.handle_input(press(0x10)).action, race::PauseAction::restart);
    }
}

// An item text of `glyphs` glyphs in `spaces` + 1 words: 7 * glyphs + 4 * spaces pixels wide.
std::string item_of(int glyphs, int spaces)
{
    std::string text;
    for (int word = 0; word <= spaces; ++word) {
        // Shares the glyphs out evenly and gives the remainder to the first words: 88 glyphs with
        // 6 spaces make four words of 13 and three of 12.
        int const length = glyphs / (spaces + 1) + (word < glyphs % (spaces + 1) ? 1 : 0);
        text += (word > 0 ? " " : "") + std::string(static_cast<std::size_t>(length), 'A');
    }
    return text;
}

TEST_F(PauseDraw, PanelFollowsTheWidestLine)
{
    struct Case {
        int glyphs, spaces;
        float x, width;
    };
    // Widths 300, 500, 536, 537, 600 and 639.
    for (Case const c : {Case{40, 5, 150, 340}, Case{68, 6, 50, 540}, Case{76, 1, 31, 572},
                         Case{75, 3, 31, 572}, Case{84, 3, 32, 572}, Case{89, 4, 32, 572}}) {
        // The panel is 40 wider than the text while that fits, 300 giving 340 and 500 giving 540;
        // for the widths from 536 up it stays at 572.
        tables[0][25] = item_of(c.glyphs, c.spaces);
        PauseView const v = view();
        PauseMenu menu;
        menu.open(true, {}, RaceMode::single_race); // four items
        gpu::Frame frame;
        v.draw(frame, menu, 640, 480, {}, {});
        auto const p = panel(frame);
        EXPECT_EQ(p[0], c.x) << c.glyphs;
        EXPECT_EQ(p[2], c.width) << c.glyphs;
        EXPECT_EQ(p[3], 128.0f) << c.glyphs;
    }
    // 640 pixels wrap at the last space: two lines of one item.
    tables[0][25] = item_of(88, 6);
    PauseView const v = view();
    PauseMenu menu;
    menu.open(false, {}, RaceMode::single_race);
    gpu::Frame frame;
    v.draw(frame, menu, 640, 480, {}, {});
    auto const items = small_glyphs(frame, v);
    EXPECT_FLOAT_EQ(items[75].y, items[0].y);
    EXPECT_FLOAT_EQ(items[76].y - items[0].y, 31.0f);
    auto const pixels = draw(frame);
    EXPECT_EQ(at(pixels, static_cast<int>(items[76].x) + 1, static_cast<int>(items[76].y) + 3), lit);
}

TEST_F(PauseDraw, NoticeBelowTheMenuAndCaptionWhileClosed)
{
    PauseView const v = view();
    PauseMenu menu;
    menu.open(false, {}, RaceMode::single_race);
    gpu::Frame frame;
    v.draw(frame, menu, 640, 480, "Save failed", {});
    // Each glyph is a draw of its own, so the ten of SAVEFAILED and the panel before them put that
    // panel 11 from the end.
    auto const notice = panel(frame, frame.draws.size() - 11); // then ten glyphs
    EXPECT_EQ(notice, (std::array<float, 4>{16.0f, 435.0f, 608.0f, 43.0f}));
    auto const glyphs = small_glyphs(frame, v);
    EXPECT_EQ(drawn_text(glyphs).substr(drawn_text(glyphs).size() - 11), "|SAVEFAILED");
    EXPECT_FLOAT_EQ(glyphs.back().y, 441.0f);
    auto pixels = draw(frame);
    EXPECT_EQ(at(pixels, static_cast<int>(glyphs.back().x) + 1, 445), lit);

    // Five lines' worth: only three are shown.
    gpu::Frame long_notice;
    std::string words;
    for (int i = 0; i < 50; ++i) {
        words += "WORDS ";
    }
    v.draw(long_notice, menu, 640, 480, words, {});
    std::string const text = drawn_text(small_glyphs(long_notice, v));
    // The three menu items give two row breaks, and each of the three notice lines adds one.
    EXPECT_EQ(std::count(text.begin(), text.end(), '|'), 3 + 2);

    // Closed: the caption box at the half size of the 28-row small font, upper-cased.
    menu.close();
    gpu::Frame closed;
    // A notice needs an open menu. The frame stays empty here, so it can serve for the caption
    // next.
    v.draw(closed, menu, 640, 480, "ignored", {});
    EXPECT_TRUE(closed.draws.empty());
    v.draw(closed, menu, 640, 480, {}, "anna paused");
    EXPECT_EQ(panel(closed), (std::array<float, 4>{16.0f, 58.0f, 608.0f, 29.0f}));
    auto const caption = small_glyphs(closed, v);
    EXPECT_EQ(drawn_text(caption), "ANNAPAUSED");
    // Ten glyphs and a space measure 74 at full size and 37 at half size, so the text starts 18.5
    // left of the centre. The advance halves too, from 7 to 3.5.
    EXPECT_FLOAT_EQ(caption[0].x, 320.0f - 74.0f / 4.0f);
    EXPECT_FLOAT_EQ(caption[0].y, 64.0f);
    EXPECT_FLOAT_EQ(caption[0].w, 3.0f);
    EXPECT_FLOAT_EQ(caption[0].h, 14.0f);
    EXPECT_FLOAT_EQ(caption[1].x - caption[0].x, 3.5f);
    pixels = draw(closed);
    EXPECT_EQ(at(pixels, 302, 70), lit);
    // Two points near opposite corners of the box have the same shade; row 88 lies below its end
    // at 58 + 29 = 87.
    EXPECT_EQ(at(pixels, 30, 80) & 0xFFu, at(pixels, 600, 60) & 0xFFu);
    EXPECT_EQ(at(pixels, 30, 88), 0xFF000000u);
}

TEST_F(PauseDraw, Failures)
{
    // 54 * 12 = 648 is wider than the canvas, and the word has no space to break at. The title is
    // measured while drawing, so the view is made without error and draw throws.
    tables[0][24] = std::string(54, 'A');
    PauseView const v = view();
    PauseMenu menu;
    menu.open(false, {}, RaceMode::single_race);
    gpu::Frame frame;
    EXPECT_EQ(error_text<std::runtime_error>([&] { v.draw(frame, menu, 640, 480, {}, {}); }),
              "Original pause word exceeds the authored canvas");
    gpu::Frame none;
    // A canvas of zero width draws nothing and lays out no text: the title that threw above
    // doesn't throw here.
    v.draw(none, menu, 0, 480, {}, {});
    EXPECT_TRUE(none.draws.empty());

    // The missing %d comes to light only when the sound page is drawn, which is why the menu is
    // moved there first.
    tables[1][31] = "EFFECTS";
    PauseView const french = view(1);
    menu.handle_input(press(0x08));
    menu.handle_input(press(0x10));
    EXPECT_EQ(error_text<std::runtime_error>([&] { french.draw(frame, menu, 640, 480, {}, {}); }),
              "Invalid original pause volume format");

    AssetStore const store(dir.path(), {});
    EXPECT_EQ(error_text<std::runtime_error>([&] { PauseView(store, *renderer, 5, false, {}); }),
              "Pause view requires original language0..4");
}

TEST(PauseWrap, LinesAtMost639Wide)
{
    frontend::Font const small{test::small_font()};
    // Empty text gives one empty line, not an empty list.
    EXPECT_EQ(wrap_pause_text(small, ""), std::vector<std::string_view>{""});
    // The first part is exactly 639 wide and still fits; the rest goes to a second line and the
    // space between is dropped. The text is held in a variable because the lines are string_views.
    std::string const text = item_of(89, 4) + " " + item_of(10, 1);
    auto const lines = wrap_pause_text(small, text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], item_of(89, 4));
    EXPECT_EQ(lines[1], item_of(10, 1));
    // 92 * 7 = 644 can't be broken and throws, although a short word follows; 91 glyphs would
    // measure 637.
    EXPECT_THROW(wrap_pause_text(small, std::string(92, 'A') + " B"), std::runtime_error);
}

} // namespace
} // namespace varn::race
