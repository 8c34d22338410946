// The race overlays made from the sample data, with the game's artwork and the upgraded
// artwork, and drawn on a real device.
#include "gpu/renderer.hpp"
#include "overlay/hud.hpp"
#include "overlay/loading_screen.hpp"
#include "overlay/pause_view.hpp"
#include "overlay/qualifying_view.hpp"
#include "tests/support/build_tree.hpp"
#include "tests/support/bundled_store.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <memory>

namespace varn::race {
namespace {

class SampleRaceOverlays : public test::BundledStore {
  protected:
    void SetUp() override
    {
        BundledStore::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        window = SDL_CreateWindow("VARN sample overlays test", 640, 480, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        renderer = std::make_unique<gpu::Renderer>(window, 0);
    }
    void TearDown() override
    {
        renderer.reset();
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
    }

    std::vector<std::uint32_t> draw(gpu::Frame frame)
    {
        frame.clear_colour = {0.0f, 0.0f, 0.0f, 1.0f};
        frame.add_quad(0xff000000u, 0xff000000u, 0, 0, 1, 1, 0.5f, {}); // a frame is never empty
        EXPECT_TRUE(renderer->draw(frame, false));
        return renderer->read_back_window();
    }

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
    SDL_Window* window = nullptr;
    std::unique_ptr<gpu::Renderer> renderer;
};

TEST_F(SampleRaceOverlays, HudShowsItsGaugesPlatesAndLightsInEveryLanguage)
{
    for (bool const mega : {false, true}) {
        for (std::uint32_t language = 0; language < 5; ++language) {
            SCOPED_TRACE(testing::Message() << "mega " << mega << " language " << language);
            Hud hud(*store, *renderer, language, mega, mega ? ui / "original/hud" : std::filesystem::path());
            hud.update_gauges(0x10000 * 2, 5000, 3, 1);
            gpu::Frame frame;
            hud.draw(frame, 640, 480);
            auto const pixels = draw(frame);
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
        EXPECT_GT(lit(pixels, 0, 0, 640, 240), 640 * 200) << "the track's loading picture";
        EXPECT_EQ(pixels[296 * 640 + 100], 0xFFFFFF00u) << "a yellow progress bar";
        std::filesystem::path const fonts = mega ? ui / "original/hud" : std::filesystem::path();
        EXPECT_NO_THROW(QualifyingView(*store, *renderer, 0, mega, fonts));
        EXPECT_NO_THROW(PauseView(*store, *renderer, 0, mega, fonts));
    }
}

} // namespace
} // namespace varn::race
