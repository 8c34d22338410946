// Player two's track scene in a split-screen race: his car and his own cockpit beside player one's.
#include "app/race/race_entry.hpp"
#include "gpu/renderer.hpp"
#include "session/split_screen_player.hpp"
#include "tests/session/scene_session_fixture.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

namespace varn {
namespace {

// For three pairs of cars, builds player one's scene and then player two's from it, and checks
// that cockpit and gear-shift state follow each player's own car.
TEST(SplitScreenScene, PlayerTwoSeesHisOwnCockpit)
{
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_Window* const window = SDL_CreateWindow("VARN split screen", 192, 108, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    struct Case {
        std::uint32_t player_one;
        std::uint32_t player_two;
    };
    // Cars 8 and 10 have no cockpit.
    for (Case const c : {Case{8, 1}, Case{0, 8}, Case{0, 1}}) {
        // Made anew for each case and destroyed at the end of the loop body, so no renderer
        // outlives the window it draws to.
        gpu::Renderer renderer(window, 0);
        test::SessionData data;
        test::Borrowed borrowed;
        SessionRequest request = test::single_race(c.player_one);
        request.setup.players = 2;
        request.cars = {c.player_one, c.player_two};
        auto session = borrowed.build(data, request);
        SplitScreenPlayer& second = *session->second_player();
        RaceSceneSources const sources = session->scene_sources();
        std::vector<scene::TrackScene::ActorCar> const roles = session->scene_roles();
        std::unique_ptr<scene::TrackScene>& first = session->install_slots().track_scene;
        first = std::make_unique<scene::TrackScene>(renderer, sources.content, sources.weather_images,
                                                    sources.surface_images, sources.engine_images, roles,
                                                    nullptr, nullptr, false, nullptr, nullptr);
        // Takes player one's scene as an argument, so that scene must be built first.
        second.scene = second_player_scene(renderer, sources, second, *first);

        // Depends on player two's car alone: for {8, 1} it is true although player one has no
        // cockpit. Comparing with 8 is enough only while car 10 appears in no case.
        bool const own_cockpit = c.player_two != 8;
        EXPECT_EQ(first->has_cockpit(), c.player_one != 8) << c.player_one << ' ' << c.player_two;
        EXPECT_EQ(second.scene->has_cockpit(), own_cockpit) << c.player_one << ' ' << c.player_two;
        // The gear-shift hand moves in his own cockpit only.
        second.scene->start_cockpit_shift();
        // In case {0, 8} the shift was started on a scene without a cockpit, and its phase must
        // stay 0.
        EXPECT_EQ(second.scene->cockpit_shift_phase() != 0, own_cockpit)
            << c.player_one << ' ' << c.player_two;
        // Case {0, 1} matters most here: both scenes have a cockpit, so shift state shared between
        // them would show up as a nonzero phase.
        EXPECT_EQ(first->cockpit_shift_phase(), 0);
        // Ends the session while the renderer, data and borrowed objects it was built with still
        // exist. The references first and second were reached through it and must not be used
        // afterwards.
        session.reset();
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

} // namespace
} // namespace varn
