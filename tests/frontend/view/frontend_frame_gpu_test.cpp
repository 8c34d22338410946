/*
 * Checks what the front end composes for a given screen by looking at the frame it returns: which
 * textures its draws bind, whether a backdrop or wide picture is set, and whether a roll between
 * screens is running. A test builds a controller on a screen, composes a frame, then changes the
 * screen or advances the clock and composes again. The fixture's resources carry the state between
 * those frames, such as the kept menu frame, the snapshots and the roll, so the order of the
 * compose calls is part of what is tested.
 */
#include "frontend/model/controller.hpp"
#include "frontend/model/menu_builder.hpp"
#include "frontend/view/frontend_frame.hpp"
#include "tests/frontend/view/painter_fixture.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>

namespace varn::frontend {
namespace {

using test::PainterFixture;

// Each test puts a controller on a screen with controller_on, draws with compose and moves time
// with advance. Resources, renderer and the canvas probes at and box_of come from the base
// fixture, so several controllers in one test share the same roll and canvas state.
class FrontendFrame : public PainterFixture {
  protected:
    // The screen is entered through the probe, with no menu input played to reach it. Time stands
    // still until advance is called, so the first compose sees the very start of a roll.
    Controller controller_on(Screen screen, std::uint64_t selection = 0)
    {
        Controller controller;
        controller.loop().set_default_player_names(
            {"PLAYER 1", "JOUEUR 1", "SPIELER 1", "GIOCAT. 1", "JUGADOR 1"});
        Preferences preferences;
        preferences.graphics_detail = 3; // the game's own look
        controller.saves().set_preferences(preferences, {});
        controller.probe().enter_screen(screen, selection);
        return controller;
    }

    // Composes and draws one frame; the renderer validates it.
    gpu::Frame compose(Controller const& controller)
    {
        // The frame is returned for inspection after drawing. A refused draw is a non-fatal
        // failure, so the caller's own checks still run and may fail as well.
        gpu::Frame frame;
        compose_frontend_frame(frame, resources(), controller);
        EXPECT_TRUE(renderer().draw(frame, true));
        return frame;
    }

    // Compares texture pointers, not pictures. A null texture would match a batch without one, so
    // the texture asked for has to exist.
    static bool uses(gpu::Frame const& frame, SDL_GPUTexture* texture)
    {
        return std::any_of(frame.draws.begin(), frame.draws.end(),
                           [texture](gpu::DrawBatch const& b) { return b.binding.texture == texture; });
    }

    // Passes time with no input. A roll moves at 30 keyframes a second, so 100'000'000 ns is three
    // keyframes. The roll's new state shows up at the next compose, not here.
    static void advance(Controller& controller, std::uint64_t ns)
    {
        controller.loop().update(InputSnapshot{}, FrameTime{ns});
    }
};

TEST_F(FrontendFrame, TitleAndCopyrightAreFixedPictures)
{
    gpu::Frame const title = compose(controller_on(Screen::title));
    ASSERT_EQ(title.draws.size(), 1u);
    EXPECT_EQ(title.draws[0].binding.texture, resources().title.texture.get());
    EXPECT_TRUE(title.alternative_ui_image.present);
    EXPECT_EQ(title.alternative_ui_image.texture, resources().title.wide_texture.get());

    gpu::Frame const copyright = compose(controller_on(Screen::copyright));
    ASSERT_EQ(copyright.draws.size(), 1u);
    EXPECT_EQ(copyright.draws[0].binding.texture, resources().title.copyright_texture.get());
    EXPECT_EQ(copyright.clear_colour, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));

    // Clearing the flag is enough for the refusal, even though the textures are still there. It
    // comes last because the resources cannot compose a frame afterwards.
    resources().loaded = false;
    gpu::Frame frame;
    EXPECT_THROW(compose_frontend_frame(frame, resources(), controller_on(Screen::main_menu)),
                 std::logic_error);
}

TEST_F(FrontendFrame, AWideWindowDefersTheFourByThreeTitleUntilA4By3WindowShowsIt)
{
    // The 4:3 picture decoded but not uploaded, as start-up leaves it for a wide window.
    resources().title.texture.reset();
    // With no texture and a decoded surface waiting, the test can tell from these two pointers
    // whether composing has uploaded the picture.
    resources().title.pending = test::filled_surface(640, 480, 7);
    SDL_Window* const window = renderer().window();
    // 96 by 48 is 2:1, wider than 4:3; the 64 by 48 used further down is exactly 4:3.
    ASSERT_TRUE(SDL_SetWindowSize(window, 96, 48));
    // SDL may apply a size change later, so the test waits for it. Otherwise the frame could be
    // composed for the old window shape.
    SDL_SyncWindow(window);

    gpu::Frame const wide = compose(controller_on(Screen::title));
    ASSERT_EQ(wide.draws.size(), 1u);
    EXPECT_EQ(wide.draws[0].binding.texture, resources().title.wide_texture.get());
    EXPECT_EQ(wide.alternative_ui_image.texture, resources().title.wide_texture.get());
    // The wide frame must leave the surface waiting, or the 4:3 window below would have nothing to
    // upload.
    EXPECT_NE(resources().title.pending, nullptr);

    ASSERT_TRUE(SDL_SetWindowSize(window, 64, 48));
    SDL_SyncWindow(window);
    gpu::Frame const four_by_three = compose(controller_on(Screen::title));
    ASSERT_EQ(four_by_three.draws.size(), 1u);
    EXPECT_NE(resources().title.texture, nullptr);
    EXPECT_EQ(four_by_three.draws[0].binding.texture, resources().title.texture.get());
    // The surface is released once its texture exists, so the picture is not held twice.
    EXPECT_EQ(resources().title.pending, nullptr);

    // Left for the copyright screen, a picture never uploaded is dropped.
    resources().title.pending = test::filled_surface(640, 480, 7);
    compose(controller_on(Screen::copyright));
    EXPECT_EQ(resources().title.pending, nullptr);
}

TEST_F(FrontendFrame, AMenuScreenDrawsTheCanvasOverTheBackdropAndRepaintsOnlyOnChange)
{
    Controller controller = controller_on(Screen::main_menu);
    gpu::Frame const frame = compose(controller);
    EXPECT_FALSE(resources().roll.active); // the first menu screen but the language screen: no roll
    EXPECT_EQ(frame.backdrop, resources().frame.backdrop_texture.get());
    ASSERT_TRUE(uses(frame, resources().frame.canvas_texture.get()));
    EXPECT_FALSE(frame.alternative_ui_image.present);

    // A painted canvas stays while nothing it shows changes.
    surface_index(resources().drawing.indexed_canvas.get(), 0, 0) = 200;
    // The index 200 written by hand survives only if this frame does not repaint the canvas.
    compose(controller);
    EXPECT_EQ(at(0, 0), 200);
    // Another selection repaints it.
    controller.probe().enter_screen(Screen::main_menu, 1);
    compose(controller);
    EXPECT_NE(at(0, 0), 200);
    // The kept menu frame draws the masked snapshot instead of the live canvas.
    EXPECT_TRUE(uses(resources().roll.last_menu_frame, resources().frame.snapshot_texture.get()));
    // The live canvas is repainted for the next screen. A kept frame bound to it would show the
    // new screen while the old one should be rolling away.
    EXPECT_FALSE(uses(resources().roll.last_menu_frame, resources().frame.canvas_texture.get()));
    // The roll brings its own backdrop pictures, so the kept frame has to hold the menu alone.
    EXPECT_EQ(resources().roll.last_menu_frame.backdrop, nullptr);
}

TEST_F(FrontendFrame, TheLanguageScreenOpensWithTheIntroRoll)
{
    Controller controller = controller_on(Screen::language);
    gpu::Frame const first = compose(controller);
    EXPECT_TRUE(resources().roll.active);
    EXPECT_TRUE(resources().roll.intro);
    // Keyframe 5 of the intro shows only the roll backdrop.
    ASSERT_EQ(first.draws.size(), 1u);
    EXPECT_EQ(first.draws[0].binding.texture, resources().roll.textures[5].get());
    EXPECT_FALSE(first.alternative_ui_image.present);

    // The intro starts at keyframe 5, and 0.1 s at 30 a second adds 3.
    advance(controller, 100'000'000); // keyframe 8: the new screen rolls in
    gpu::Frame const rolling = compose(controller);
    EXPECT_EQ(rolling.draws[0].binding.texture, resources().roll.textures[8].get());
    EXPECT_TRUE(uses(rolling, resources().frame.snapshot_texture.get()));

    // 0.35 s in all makes 5 + 10 = 15, past the last keyframe, 13, so the roll is over and the
    // live canvas is drawn again.
    advance(controller, 250'000'000);
    gpu::Frame const after = compose(controller);
    EXPECT_FALSE(resources().roll.active);
    EXPECT_TRUE(uses(after, resources().frame.canvas_texture.get()));
}

TEST_F(FrontendFrame, ScreenChangesRollBetweenMenusButNotPastHonors)
{
    Controller controller = controller_on(Screen::main_menu);
    // This frame has to be composed before the screen changes: it leaves the menu picture that the
    // roll then carries away.
    compose(controller);
    controller.probe().enter_screen(Screen::settings, 0);
    gpu::Frame const start = compose(controller);
    ASSERT_TRUE(resources().roll.active);
    EXPECT_EQ(resources().roll.direction, controller.view().roll_direction());
    // Keyframe 0 shows the screen being rolled away: its snapshot, kept as the previous one.
    EXPECT_EQ(start.draws[0].binding.texture, resources().roll.textures[0].get());
    EXPECT_TRUE(uses(start, resources().frame.previous_snapshot_texture.get()));

    advance(controller, 200'000'000); // keyframe 6: edge-on, only the backdrop
    gpu::Frame const edge = compose(controller);
    ASSERT_EQ(edge.draws.size(), 1u);
    EXPECT_EQ(edge.draws[0].binding.texture, resources().roll.textures[6].get());

    // On to the honors screen and back: no roll either way.
    HonorsLabels labels;
    for (auto& language : labels.languages) {
        language.fill("CAPTION %d");
        // One caption in each language is left empty, so the honors screen also has to cope with a
        // missing label.
        language[5].clear();
    }
    resources().texts.honors_labels = labels;
    // The honors texture is put in place by hand and recorded as picture 0, which is what the
    // default honors below ask for.
    resources().pictures.honors_texture =
        renderer().create_texture(640, 480, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                  SDL_GPU_TEXTUREUSAGE_SAMPLER, SDL_GPU_SAMPLECOUNT_1, 1);
    resources().pictures.honors_picture = 0;
    // Honors are reached through the championship flow, which also hands over the values to show.
    controller.championship_flow().show_championship_honors(ChampionshipHonors{});
    ASSERT_EQ(controller.view().screen(), Screen::championship_honors);
    gpu::Frame const honors = compose(controller);
    // The roll to the settings was still at keyframe 6, so this also shows that entering the
    // honors screen ends a roll under way.
    EXPECT_FALSE(resources().roll.active);
    EXPECT_EQ(honors.backdrop, resources().pictures.honors_texture.get());
    EXPECT_EQ(honors.draws[0].binding.texture, resources().pictures.honors_texture.get());
    controller.probe().enter_screen(Screen::main_menu, 0);
    compose(controller);
    EXPECT_FALSE(resources().roll.active);
}

TEST_F(FrontendFrame, LeavingFromABackRowRollsBackwards)
{
    Controller controller = controller_on(Screen::settings);
    compose(controller);
    // The settings page's last row is the back row, icon 16.
    MenuPage page;
    build_menu(page, resources().texts.menu_labels, controller);
    // The subtraction would wrap round on a page without rows; the settings page has to have at
    // least one.
    std::uint64_t back = page.rows.size() - 1;
    ASSERT_EQ(page.rows[back].id, 16);
    // The same screen is entered again with the back row selected, and composed, so that the last
    // frame shown before leaving is one with that row chosen.
    controller.probe().enter_screen(Screen::settings, back);
    compose(controller);
    controller.probe().enter_screen(Screen::main_menu, 0);
    // The view still reports a forward roll. The -1 below therefore comes from composing the
    // frame, which turns the direction round after a back row.
    ASSERT_EQ(controller.view().roll_direction(), 1);
    compose(controller);
    EXPECT_TRUE(resources().roll.active);
    EXPECT_EQ(resources().roll.direction, -1);
}

TEST_F(FrontendFrame, DialogsPaintTheirTitleAndRows)
{
    Controller controller = controller_on(Screen::championship_save_prompt);
    compose(controller);
    // A box of four zeros means that the colour index, here 97, does not occur in the given part
    // of the canvas.
    EXPECT_NE(box_of(97, 41, 144, 600, 150), (std::array<int, 4>{})); // the title in the small caption font
    EXPECT_NE(box_of(40, 41, 263, 600, 269), (std::array<int, 4>{})); // row 1 in 40
}

TEST_F(FrontendFrame, TheSaveConfirmationShowsItsTextAsTheTitle)
{
    // After a written slot and after a declined save alike, the panel carries the outcome.
    Controller saved = controller_on(Screen::championship_save_slots);
    // Finishing the save moves the controller to the feedback screen and marks the feedback
    // active, which entering that screen through the probe does not.
    saved.saves().complete_championship_save({});
    ASSERT_EQ(saved.view().screen(), Screen::championship_save_feedback);
    ASSERT_TRUE(saved.view().save_feedback_active());
    Controller declined = controller_on(Screen::championship_save_feedback);
    ASSERT_FALSE(declined.view().save_feedback_active());
    // Both controllers draw on the same canvas, so the second pass also needs the first one's
    // picture to be replaced without leftovers.
    for (Controller const* controller : {&saved, &declined}) {
        MenuPage page;
        build_menu(page, resources().texts.menu_labels, *controller);
        EXPECT_FALSE(page.title.empty());
        compose(*controller);
        EXPECT_NE(box_of(97, 41, 144, 600, 150), (std::array<int, 4>{})); // the text in the title's place
        EXPECT_EQ(box_of(40, 0, 200, 640, 480), (std::array<int, 4>{}));  // and no row beneath it
    }
}

} // namespace
} // namespace varn::frontend
