// The race overlays made from the sample data, with the game's artwork and the upgraded
// artwork, drawn on a real device or laid out.
#include "gpu/renderer.hpp"
#include "overlay/hud.hpp"
#include "overlay/loading_screen.hpp"
#include "overlay/pause_view.hpp"
#include "overlay/qualifying_view.hpp"
#include "tests/gpu/window_fixture.hpp"
#include "tests/overlay/overlay_fixture.hpp"
#include "tests/support/build_tree.hpp"
#include "tests/support/bundled_store.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace varn::race {
namespace {

// Fixture with the sample data from BundledStore and a real 640x480 window. Tests build overlays
// from `*store` and `*renderer`, then count lit pixels in the window or inspect the glyph
// rectangles of a frame that is not rendered.
class SampleRaceOverlays : public test::BundledStore {
  protected:
    void SetUp() override
    {
        // The base must run first. A fatal failure there just returns from the base's SetUp, so it
        // has to be asked for here before a window is opened.
        BundledStore::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(renderer.open(640, 480));
    }
    void TearDown() override { renderer.close(); }

    // Takes the frame by value because it changes the clear colour and adds a quad. Both are
    // opaque black, which lit() does not count, so they cannot help a test pass.
    std::vector<std::uint32_t> draw(gpu::Frame frame)
    {
        frame.clear_colour = {0.0f, 0.0f, 0.0f, 1.0f};
        frame.add_quad(0xff000000u, 0xff000000u, 0, 0, 1, 1, 0.5f, {}); // a frame is never empty
        EXPECT_TRUE(renderer->draw(frame, false));
        return renderer->read_back_window();
    }

    // Counts pixels that are not black in x0..x1-1 and y0..y1-1. The mask drops the alpha byte,
    // which is 0xff even on cleared pixels. The row length is fixed at 640 and nothing is
    // range-checked, so the rectangle must lie inside the fixture's window.
    static int lit(std::vector<std::uint32_t> const& pixels, int x0, int y0, int x1, int y1)
    {
        int count = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                count += (pixels[static_cast<std::size_t>(y * 640 + x)] & 0xffffffu) != 0 ? 1 : 0;
            }
        }
        return count;
    }

    std::filesystem::path const ui = test::runtime_dir() / "assets/ui";
    gpu::test::WindowedRenderer renderer;
};

TEST_F(SampleRaceOverlays, HudShowsItsGaugesPlatesAndLightsInEveryLanguage)
{
    for (bool const mega : {false, true}) {
        for (std::uint32_t language = 0; language < 5; ++language) {
            SCOPED_TRACE(testing::Message() << "mega " << mega << " language " << language);
            Hud hud(*store, *renderer, language, mega, mega ? ui / "original/hud" : std::filesystem::path());
            // Sets what the next draw shows. The lights are given a visible state here, which the
            // third check below relies on.
            hud.update_gauges(0x10000 * 2, 5000, 3, race::StartLights::housing);
            gpu::Frame frame;
            hud.draw(frame, 640, 480);
            auto const pixels = draw(frame);
            // The limits are loose floors and not exact counts: here 2000 of the 320 * 80 = 25600
            // pixels must be lit.
            EXPECT_GT(lit(pixels, 320, 400, 640, 480), 2000) << "speed, tachometer and gear";
            EXPECT_GT(lit(pixels, 0, 0, 200, 40), 1000) << "the lap plate";
            EXPECT_GT(lit(pixels, 200, 60, 440, 300), 1000) << "the start lights";
        }
    }
}

TEST_F(SampleRaceOverlays, LoadingScreenResultAndPauseViewsLoad)
{
    for (bool const mega : {false, true}) {
        SCOPED_TRACE(mega);
        LoadingStatistics statistics;
        statistics.laps = 3;
        LoadingScreen const loading(*store, *renderer, 0, mega, ui, statistics);
        auto const pixels = draw(loading.frame(1, 2));
        // More than 128000 of the upper half's 153600 pixels must be lit, so a picture that fills
        // just part of it fails.
        EXPECT_GT(lit(pixels, 0, 0, 640, 240), 640 * 200) << "the track's loading picture";
        // The pixel at x = 100, y = 296. With step 1 of 2 done the bar must already reach it.
        EXPECT_EQ(pixels[296 * 640 + 100], 0xFFFFFF00u) << "a yellow progress bar";
        std::filesystem::path const fonts = mega ? ui / "original/hud" : std::filesystem::path();
        // Constructing the views is the whole check, as that is where missing or badly sized
        // artwork and texts make them throw.
        EXPECT_NO_THROW(QualifyingView(*store, *renderer, 0, mega, fonts));
        EXPECT_NO_THROW(PauseView(*store, *renderer, 0, mega, fonts));
    }
}

// A pause page's glyph rectangles in window pixels: the title's (caption font) and the items'.
struct PauseLayout {
    std::vector<test::DrawnGlyph> title;
    std::vector<test::DrawnGlyph> items;
    std::array<float, 4> panel; // x, y, width, height of the first quad
};

// Reads the layout back from the frame's geometry. It relies on the panel being the first thing
// drawn; `at` throws if the frame has no draws.
PauseLayout pause_layout(gpu::Frame const& frame, PauseView const& view)
{
    gpu::DrawBatch const& first = frame.draws.at(0);
    // Indices count from the batch's base vertex, so both are added. Indices 0 and 2 of the quad
    // are opposite corners, which is enough for its position and size.
    gpu::Vertex const& a =
        frame.vertices[static_cast<std::size_t>(first.base_vertex) + frame.indices[first.first]];
    gpu::Vertex const& c =
        frame.vertices[static_cast<std::size_t>(first.base_vertex) + frame.indices[first.first + 2]];
    // The half pixel is added to the corner so that the panel can be compared with the glyph
    // rectangles. Width and height are differences and need no correction.
    return {test::drawn_glyphs(frame, view.fonts().caption, view.fonts().caption_texture.get()),
            test::drawn_glyphs(frame, view.fonts().small, view.fonts().small_texture.get()),
            {a.x + 0.5f, a.y + 0.5f, c.x - a.x, c.y - a.y}};
}

// Rectangles that merely touch do not overlap. A glyph at x = 10 and 12 wide ends at 22; for a
// neighbour starting at 22, 22.01 < 22 is false. The small margin also absorbs rounding in scaled
// layouts.
bool overlap(test::DrawnGlyph const& a, test::DrawnGlyph const& b)
{
    constexpr float e = 0.01f;
    return a.x + e < b.x + b.w && b.x + e < a.x + a.w && a.y + e < b.y + b.h && b.y + e < a.y + a.h;
}

// The pause pages of the sample texts in every language, in both looks, at 640x480 and
// 1280x720: no glyph over another, the title above the panel, the items inside it.
TEST_F(SampleRaceOverlays, PausePagesKeepTheirTextApart)
{
    struct Page {
        char const* name;
        RaceMode context;
        bool end_qualifying;
        std::vector<std::uint32_t> keys; // pressed one after the other once the menu is open
        PauseMenuPage shown;
    };
    using P = PauseMenuPage;
    // The same two key presses open a different question in each race mode, so the three question
    // pages differ in context and not in keys. The main page needs no key and is the one tested
    // with end_qualifying set.
    std::vector<Page> const pages = {
        {"main page", RaceMode::championship, true, {}, P::main},
        {"sound page", RaceMode::single_race, false, {0x08, 0x10}, P::sound},
        {"restart question", RaceMode::single_race, false, {0x04, 0x10}, P::restart_question},
        {"Time Trial question", RaceMode::time_trial, false, {0x04, 0x10}, P::leave_time_trial},
        {"championship question", RaceMode::championship, false, {0x04, 0x10}, P::leave_championship},
    };
    // Two looks, five languages, two window sizes and five pages give 100 layouts.
    for (bool const mega : {false, true}) {
        std::filesystem::path const fonts = mega ? ui / "original/hud" : std::filesystem::path();
        for (std::uint32_t language = 0; language < 5; ++language) {
            PauseView const view(*store, *renderer, language, mega, fonts);
            for (auto const& [width, height] : {std::pair{640u, 480u}, std::pair{1280u, 720u}}) {
                for (Page const& page : pages) {
                    SCOPED_TRACE(testing::Message() << page.name << ", mega " << mega << ", language "
                                                    << language << ", " << width << "x" << height);
                    PauseMenu menu;
                    menu.open(page.end_qualifying, {}, page.context);
                    // Each press is a fresh snapshot, so one key is not still pressed when the
                    // next is handled.
                    for (std::uint32_t const key : page.keys) {
                        InputSnapshot input;
                        input.pressed = key;
                        menu.handle_input(input);
                    }
                    // Stops if the keys led elsewhere, since the checks below would then judge the
                    // wrong page.
                    ASSERT_EQ(menu.page(), page.shown);
                    gpu::Frame frame;
                    view.draw(frame, menu, width, height, {}, {});
                    PauseLayout const layout = pause_layout(frame, view);
                    // Both lists must hold glyphs: the counts below would be zero, and pass, for a
                    // page without text.
                    ASSERT_FALSE(layout.title.empty());
                    ASSERT_FALSE(layout.items.empty());
                    auto const [x, y, w, h] = layout.panel;
                    // Title and items go into one list so that a title glyph over an item is found
                    // as well.
                    std::vector<test::DrawnGlyph> all = layout.title;
                    all.insert(all.end(), layout.items.begin(), layout.items.end());
                    int met = 0;
                    for (std::size_t i = 0; i < all.size(); ++i) {
                        for (std::size_t j = i + 1; j < all.size(); ++j) {
                            met += overlap(all[i], all[j]) ? 1 : 0;
                        }
                    }
                    EXPECT_EQ(met, 0) << "pairs of glyphs drawn over each other";
                    int into_panel = 0;
                    for (test::DrawnGlyph const& g : layout.title) {
                        // y grows downwards, so a title glyph is clear of the panel when its
                        // bottom is at or above the panel's top.
                        into_panel += g.y + g.h > y ? 1 : 0;
                    }
                    EXPECT_EQ(into_panel, 0) << "title glyphs reaching into the panel";
                    int outside = 0;
                    for (test::DrawnGlyph const& g : layout.items) {
                        // Glyphs may touch the panel's border; there is no margin for crossing it.
                        outside += g.x < x || g.y < y || g.x + g.w > x + w || g.y + g.h > y + h ? 1 : 0;
                    }
                    EXPECT_EQ(outside, 0) << "item glyphs outside the panel";
                }
            }
        }
    }
}

} // namespace
} // namespace varn::race
