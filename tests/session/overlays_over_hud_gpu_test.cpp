// The race frame's overlays over the HUD, laid out from the sample data: wherever the pause page,
// its notice, a caption or a result table lies, no HUD plate or digit shows under it, for one
// player and for two on a split screen, at 640x480, 800x600 and 1280x720.
#include "overlay/hud.hpp"
#include "overlay/pause_menu.hpp"
#include "overlay/pause_view.hpp"
#include "overlay/qualifying_view.hpp"
#include "tests/gpu/window_fixture.hpp"
#include "tests/session/race_frame_fixture.hpp"
#include "tests/support/sample_root.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace varn {
namespace {

// A quad of the frame in window pixels.
struct Drawn {
    // x and y are the smallest corner of the quad's bounds, and w and h its extent from there.
    float x, y, w, h;
};

// True when the two rectangles share area, not merely an edge: they must run more than `e` into
// one another on both axes. A plate ending at x = 10 and a panel starting at 10 give 10.01 < 10,
// which is false, so neighbours laid edge to edge do not count as covered.
bool overlap(Drawn const& a, Drawn const& b)
{
    constexpr float e = 0.01f;
    return a.x + e < b.x + b.w && b.x + e < a.x + a.w && a.y + e < b.y + b.h && b.y + e < a.y + a.h;
}

// The overlay quads of `frame` whose batch texture `picks`, each moved by its viewport's origin.
template <class Pick> std::vector<Drawn> overlay_quads(gpu::Frame const& frame, Pick const& picks)
{
    // Overlays are found by elimination: batches drawn before the resolve and world batches are
    // skipped, and `picks` then sorts the rest by texture, which tells a HUD plate from a panel or
    // a letter.
    std::vector<Drawn> quads;
    for (gpu::DrawBatch const& draw : frame.draws) {
        if (draw.after_resolve == 0 || gpu::is_world(draw) || !picks(draw.binding.texture)) {
            continue;
        }
        // Vertices are relative to the viewport, so the clip's corner is added to bring both
        // players' quads into one window space. Without it the second player's plates would be
        // compared with the first player's panels.
        float const ox = draw.clip ? static_cast<float>(draw.clip->x) : 0.0f;
        float const oy = draw.clip ? static_cast<float>(draw.clip->y) : 0.0f;
        // Six indices make one quad, two triangles; the bound on i + 6 drops an incomplete group
        // at the end of a batch.
        for (std::uint32_t i = draw.first; i + 6 <= draw.first + draw.count; i += 6) {
            // The bounds start inside out, so the first vertex replaces all four; the corners the
            // two triangles share are visited twice without effect.
            float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
            for (std::uint32_t k = i; k < i + 6; ++k) {
                gpu::Vertex const& v =
                    frame.vertices[static_cast<std::size_t>(draw.base_vertex) + frame.indices[k]];
                x0 = std::min(x0, v.x);
                y0 = std::min(y0, v.y);
                x1 = std::max(x1, v.x);
                y1 = std::max(y1, v.y);
            }
            quads.push_back({x0 + ox, y0 + oy, x1 - x0, y1 - y0});
        }
    }
    return quads;
}

class OverlaysOverHud : public ::testing::Test {
  protected:
    // A renderer that fails to open is a fatal failure here, which keeps the test body from
    // running without a window.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(renderer.open(640, 480)); }
    // The race frame holds scenes built on the renderer, so it is released while the renderer is
    // still open.
    void TearDown() override
    {
        race.reset();
        renderer.close();
    }

    gpu::test::WindowedRenderer renderer;
    test::TempDir root;
    std::unique_ptr<test::RaceFrame> race;
};

TEST_F(OverlaysOverHud, NoPlateShowsUnderThePausePageItsNoticeCaptionsOrTables)
{
    race = std::make_unique<test::RaceFrame>(root.path(), test::sample_data_root(), 2);
    // Built for split screen even though some cases show one player: frame() uses the second scene
    // when asked for a split, and ignores it otherwise.
    race->build_scenes(*renderer, true);
    race::PauseView const pause(*race->store, *renderer, 0, false, {});
    race::QualifyingView const captions(*race->store, *renderer, 0, false, {});
    std::array<std::unique_ptr<race::Hud>, 2> huds;
    // Both HUDs get the same filled-in readings, a running lap, a best lap and a split time, so
    // that there are digits as well as plates to find under an overlay.
    for (auto& hud : huds) {
        hud = std::make_unique<race::Hud>(*race->store, *renderer, 0, false);
        hud->update_gauges(0x10000 * 40, 6000, 3, race::StartLights::dark);
        race::HudLapInfo lap;
        lap.lap_time_ms = 61'230;
        lap.best_time_ms = 60'450;
        lap.position = 2;
        lap.split_shown = 1;
        lap.split_timer = 60;
        lap.split_text = "-0.52";
        hud->set_lap_info(lap);
    }
    race::ResultTable table;
    // Sixteen filled rows with times half a second apart, from 60'000 ms in row 0 to 67'500 ms in
    // row 15.
    for (std::uint32_t r = 0; r < 16; ++r) {
        table.rows[r] = {r, r % 10, 60'000 + 500 * r, "DRIVER " + std::to_string(r)};
    }

    struct Case {
        char const* name;
        bool split;
        bool side_by_side;
        race::RaceMode context;
        std::vector<std::uint32_t> keys; // pressed on the open pause menu; none open without `pause_open`
        bool pause_open;
        char const* notice;
        race::SessionState state;
    };
    using S = race::SessionState;
    std::vector<Case> const cases = {
        {"two players, main page", true, false, race::RaceMode::single_race, {}, true, "", S::clock_running},
        {"two players, sound page",
         true,
         false,
         race::RaceMode::single_race,
         {0x08, 0x10},
         true,
         "",
         S::clock_running},
        {"two players side by side, sound page",
         true,
         true,
         race::RaceMode::single_race,
         {0x08, 0x10},
         true,
         "",
         S::clock_running},
        {"a damaged ghost's notice",
         false,
         false,
         race::RaceMode::time_trial,
         {},
         true,
         "Ghost could not be loaded. Check the save file.",
         S::clock_running},
        {"qualifying over", false, false, race::RaceMode::single_race, {}, false, "", S::qualifying_finished},
        {"qualifying results",
         false,
         false,
         race::RaceMode::single_race,
         {},
         false,
         "",
         S::qualifying_finish_view},
    };
    // Textures of both HUDs are looked up whatever the case; with one player the second HUD is not
    // handed to the frame.
    auto const is_hud = [&](SDL_GPUTexture* texture) {
        for (auto const& hud : huds) {
            for (std::size_t slot = 0; slot < 5; ++slot) {
                if (texture == hud->texture(slot)) {
                    return true;
                }
            }
        }
        return false;
    };
    // A batch without a texture is taken for a panel; the others must use one of the two fonts of
    // the pause view or of the captions view.
    auto const is_text_or_panel = [&](SDL_GPUTexture* texture) {
        return texture == nullptr || texture == pause.fonts().caption_texture.get() ||
               texture == pause.fonts().small_texture.get() ||
               texture == captions.fonts().caption_texture.get() ||
               texture == captions.fonts().small_texture.get();
    };
    for (Case const& c : cases) {
        for (auto const& [width, height] :
             {std::pair{640u, 480u}, std::pair{800u, 600u}, std::pair{1280u, 720u}}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << width << "x" << height);
            // A new menu for each size, so the page reached by the last run's keys does not carry
            // over. When the case leaves it closed, it is still handed to the frame.
            race::PauseMenu menu;
            if (c.pause_open) {
                menu.open(false, {}, c.context);
                // One snapshot per key, so the menu handles them as separate presses in the listed
                // order.
                for (std::uint32_t const key : c.keys) {
                    InputSnapshot input;
                    input.pressed = key;
                    menu.handle_input(input);
                }
            }
            // The race frame keeps these settings between calls and holds bare pointers, so all
            // that a case varies is set again before frame(); `menu` in particular lives for one
            // pass of the loop.
            race->pause = &pause;
            race->menu = &menu;
            race->notice = c.notice;
            race->captions = &captions;
            race->qualifying_results = &table;
            race->split_vertical = c.side_by_side;
            race->huds = {huds[0].get(), c.split ? huds[1].get() : nullptr};
            for (PlayerOverlayState& player : race->players) {
                player.session_state = c.state;
                player.race_mode = c.context;
                player.lap_limit = 3;
            }
            gpu::Frame const& frame = race->frame(width, height, c.split);
            std::vector<Drawn> const hud = overlay_quads(frame, is_hud);
            std::vector<Drawn> const above = overlay_quads(frame, is_text_or_panel);
            // With no overlay quads the overlap count below would be zero whatever the HUD did.
            ASSERT_FALSE(above.empty()) << "the overlay over the HUD";
            // Guards the other side of the comparison: more than 20 HUD quads must remain for one
            // player, more than 40 for two. The results view is exempt, so a frame that draws no
            // HUD at all passes there.
            if (c.state != S::qualifying_finish_view) {
                ASSERT_GT(hud.size(), c.split ? 40u : 20u) << "the HUD drawn where nothing covers it";
            }
            // Counts HUD quads rather than pairs: a plate under both a panel and its text adds
            // one.
            int met = 0;
            for (Drawn const& plate : hud) {
                met += std::ranges::any_of(above, [&](Drawn const& a) { return overlap(plate, a); }) ? 1 : 0;
            }
            EXPECT_EQ(met, 0) << "HUD quads under the overlays";
        }
    }
}

} // namespace
} // namespace varn
