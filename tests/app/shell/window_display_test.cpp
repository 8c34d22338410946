// The application window under a display: creation, modes, pointer mapping, and a frame of
// textured quads drawn into it, presented and read back.
#include "app/shell/display_modes.hpp"
#include "app/shell/window.hpp"
#include "gpu/renderer.hpp"
#include "tests/gpu/rgba_texture.hpp"

#include <SDL3/SDL.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace varn {
namespace {

// SDL's video part is started and stopped around every test. Windows and renderers are locals of
// the test bodies, so they are destroyed before TearDown calls SDL_Quit. A failed start is fatal
// and keeps the test body from running.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }
};

// Vertical sync is off and the limit is 30 frames a second, the value from which the pacing check
// below takes its shortest wait.
VideoSettings windowed(std::uint32_t width, std::uint32_t height)
{
    VideoSettings s;
    s.width = width;
    s.height = height;
    s.fullscreen = false;
    s.vsync = false;
    s.fps_limit = 30;
    return s;
}

TEST_F(WindowTest, InvalidSettingsCreateNoWindow)
{
    // The first two entries break the lower and the upper bound of the dimensions. The third has
    // valid dimensions and gets its bad frame limit inside the loop, on a copy.
    for (VideoSettings s : {windowed(0, 480), windowed(640, 16385), windowed(640, 480)}) {
        if (s.width == 640 && s.height == 480) {
            s.fps_limit = 1001;
        }
        try {
            ApplicationWindow window("VARN", s);
            ADD_FAILURE() << "accepted";
        } catch (std::runtime_error const& error) {
            EXPECT_STREQ(error.what(), "Video settings require dimensions 1..16384 and an FPS limit 0..1000");
        }
        int count = 0;
        SDL_Window** windows = SDL_GetWindows(&count);
        // SDL hands over an allocated array that the caller must free; only the count is of
        // interest here.
        SDL_free(windows);
        EXPECT_EQ(count, 0);
    }
}

TEST_F(WindowTest, WindowedSettingsAndPointerMapping)
{
    ApplicationWindow window("VARN", windowed(320, 240));
    EXPECT_STREQ(SDL_GetWindowTitle(window.get()), "VARN");
    VideoSettings current = window.current_settings();
    EXPECT_EQ(current, windowed(320, 240));

    window.apply(windowed(400, 240));
    current = window.current_settings();
    EXPECT_EQ(current.width, 400u);
    EXPECT_EQ(current.height, 240u);
    EXPECT_FALSE(current.fullscreen);

    // A drawable twice the window size: window x 200 is drawable x 400, the centre of 800x480.
    LogicalPoint const p = window.map_pointer(800, 480, 200.0f, 120.0f);
    // The 640x480 logical frame fits 800x480 at scale 1 with a bar of (800 - 640) / 2 = 80 at each
    // side. So drawable x 400 becomes 320, and y 120 doubles to 240.
    EXPECT_FLOAT_EQ(p.x, 320.0f);
    EXPECT_FLOAT_EQ(p.y, 240.0f);
    EXPECT_TRUE(p.inside);
    // Window x 30 is drawable x 60, which is less than the bar's 80.
    EXPECT_FALSE(window.map_pointer(800, 480, 30.0f, 120.0f).inside); // in the left bar

    std::vector<std::pair<int, int>> const sizes = window.fullscreen_sizes();
    // Sorting a copy puts equal sizes next to each other, so adjacent_find detects a repeat
    // wherever it stood in the list.
    std::vector<std::pair<int, int>> sorted = sizes;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    std::vector<std::pair<int, int>> const list = display_mode_list(window);
    // The window's present size must be offered even if the display has no such fullscreen mode.
    EXPECT_NE(std::find(list.begin(), list.end(), std::pair{400, 240}), list.end());

    std::uint64_t const start = SDL_GetTicksNS();
    window.pace_frame(start);
    // Only the lower bound, 33,333,333 ns, is checked; a busy machine may wait longer.
    EXPECT_GE(SDL_GetTicksNS() - start, 1'000'000'000ull / 30);
}

TEST_F(WindowTest, DrawsPresentsAndReadsBackALogicalFrame)
{
    ApplicationWindow window("VARN", windowed(128, 96));
    int width = 0;
    int height = 0;
    // On a high-density display the drawable has more pixels than the 128x96 asked for, so the
    // later checks use the measured size.
    ASSERT_TRUE(SDL_GetWindowSizeInPixels(window.get(), &width, &height));
    gpu::Renderer renderer(window.get(), 0);
    renderer.set_vsync(true);

    // Two texels side by side over the left half of the logical frame, a tinted quad at its
    // bottom right, on a cleared background.
    gpu::TexturePtr texture = gpu::test::upload_rgba(renderer, 2, 1, {0xff0000ffu, 0xff00ff00u});
    gpu::Frame frame;
    frame.clear_colour = {0.0f, 0.0f, 0.0f, 1.0f};
    gpu::TextureBinding binding;
    binding.texture = texture.get();
    // The numbers are x, y, width and height, and white leaves the texels unchanged. The next quad
    // starts at 480, 360 and ends exactly at the corner 640, 480.
    frame.add_quad(0xffffffffu, 0xff000000u, 0, 0, 320, 480, 0.5f, binding);
    frame.add_quad(0xffff0000u, 0xff000000u, 480, 360, 160, 120, 0.5f, {});
    ASSERT_TRUE(renderer.draw(frame, true));
    ASSERT_EQ(renderer.target_width(), static_cast<std::uint32_t>(width));
    ASSERT_EQ(renderer.target_height(), static_cast<std::uint32_t>(height));

    std::vector<std::uint32_t> const pixels = renderer.read_back_window();
    // Takes a point of the logical frame to its pixel. At 128x96 the scale is 0.2, so (170, 470)
    // is pixel (34, 94).
    auto at = [&](float lx, float ly) {
        LogicalViewport const v = fit_logical_frame(width, height);
        int const x = static_cast<int>(v.x + lx * v.scale);
        int const y = static_cast<int>(v.y + ly * v.scale);
        return pixels[static_cast<std::size_t>(y) * width + x];
    };
    // The uploaded word 0xff0000ff has red in its low byte, whereas the read-back has red in bits
    // 16 to 23, so the first texel returns as 0xffff0000. The tinted quad swaps the same way.
    EXPECT_EQ(at(10, 10), 0xffff0000u);
    // The texels meet at logical x 160. Pure green this close to the border means that the
    // neighbours are not blended.
    EXPECT_EQ(at(170, 470), 0xff00ff00u);
    EXPECT_EQ(at(330, 10), 0xff000000u);
    EXPECT_EQ(at(630, 470), 0xff0000ffu);
    // Just left of the tinted quad's edge at 480, so the clear colour must show.
    EXPECT_EQ(at(470, 470), 0xff000000u);
}

} // namespace
} // namespace varn
