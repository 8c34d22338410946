// The HUD drawn on a real device into a 640x480 window and read back.
#include "gpu/renderer.hpp"
#include "overlay/hud.hpp"
#include "tests/gpu/window_fixture.hpp"
#include "tests/overlay/overlay_fixture.hpp"
#include "tests/support/bfp_writer.hpp"
#include "tests/support/bmp_writer.hpp"
#include "tests/support/byte_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_dir.hpp"

#include <SDL3/SDL.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace varn::race {
namespace {

test::Bytes image(int width, int height, std::uint8_t index)
{
    std::vector<std::uint8_t> palette(256 * 4, 0);
    for (std::size_t i = 1; i < 256; ++i) {
        palette[i * 4 + 0] = 0;   // blue
        palette[i * 4 + 1] = 255; // green
        palette[i * 4 + 2] = 255; // red
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), index);
    return test::make_bmp8(width, height, palette, 256, pixels);
}

class HudDraw : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(renderer.open(640, 480));
        std::vector<test::Bytes> members(37, test::Bytes{0});
        members[25] = image(128, 128, 1);
        members[26] = image(12, 10, 1);
        members[27] = image(12, 10, 1);
        members[32] = image(256, 256, 1);
        members[33] = image(256, 256, 1);
        members[36] = image(256, 256, 0); // transparent everywhere
        test::write_bytes(dir.path() / "data/IMAGE640.BFP", test::write_bfp(members));
    }
    void TearDown() override { renderer.close(); }
    std::vector<std::uint32_t> draw(Hud const& hud)
    {
        gpu::Frame frame;
        frame.clear_colour = {0.0f, 0.0f, 0.0f, 1.0f};
        frame.add_quad(0xff000000u, 0xff000000u, 0, 0, 640, 480, 0.5f, {}); // a frame is never empty
        hud.draw(frame, 640, 480);
        EXPECT_TRUE(renderer->draw(frame, false));
        return renderer->read_back_window();
    }

    gpu::test::WindowedRenderer renderer;
    test::TempDir dir;
};

using test::at;

TEST_F(HudDraw, PlatesAreDrawnTintedAndTransparentIndexCutsOut)
{
    AssetStore const store(dir.path(), {});
    Hud hud(store, *renderer, 1, false);
    HudLapInfo info;
    info.position = 4;
    hud.set_lap_info(info);
    auto const pixels = draw(hud);
    ASSERT_EQ(pixels.size(), 640u * 480u);
    std::uint32_t const tinted = 0xFFC8C800u;     // yellow modulated by 0xc8
    EXPECT_EQ(at(pixels, 540, 458), tinted);      // speed plate
    EXPECT_EQ(at(pixels, 100, 20), tinted);       // lap plate
    EXPECT_EQ(at(pixels, 240, 20), tinted);       // time plate
    EXPECT_EQ(at(pixels, 500, 12), tinted);       // position plate
    EXPECT_EQ(at(pixels, 320, 300), 0xFF000000u); // nothing there
    EXPECT_EQ(at(pixels, 600, 440), 0xFF000000u); // the gear glyph's secondary image is all index 0

    hud.set_visible(false);
    auto const hidden = draw(hud);
    EXPECT_EQ(at(hidden, 540, 458), 0xFF000000u);
}

TEST_F(HudDraw, StartLightsInTheirPhases)
{
    AssetStore const store(dir.path(), {});
    Hud hud(store, *renderer, 0, false);
    hud.update_gauges(0, 2000, 1, StartLights::housing);
    EXPECT_EQ(at(draw(hud), 300, 100), 0xFFC8C800u); // housing
    hud.update_gauges(0, 2000, 1, StartLights::dark);
    EXPECT_EQ(at(draw(hud), 300, 100), 0xFF000000u);
}

// The primary image with its time-glyph rows (106..129) in palette index 2 (blue), the rest
// index 1 (yellow), so the lap limit and the clock stand out from the plates under them.
test::Bytes primary_image()
{
    std::vector<std::uint8_t> palette(256 * 4, 0);
    for (std::size_t i = 1; i < 256; ++i) {
        palette[i * 4 + 1] = 255;
        palette[i * 4 + 2] = 255;
    }
    palette[8] = 255; // index 2: blue
    palette[9] = 0;
    palette[10] = 0;
    std::vector<std::uint8_t> pixels(256 * 256, 1);
    for (std::size_t y = 106; y < 130; ++y) {
        std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(y * 256), 256, std::uint8_t{2});
    }
    return test::make_bmp8(256, 256, palette, 256, pixels);
}

TEST_F(HudDraw, RaceQualifyingAndTimeTrialForOneAndTwoPlayers)
{
    std::vector<test::Bytes> members(37, test::Bytes{0});
    members[25] = image(128, 128, 1);
    members[26] = image(12, 10, 1);
    members[27] = image(12, 10, 1);
    members[32] = primary_image();
    members[33] = primary_image();
    members[36] = image(256, 256, 0);
    test::write_bytes(dir.path() / "data/IMAGE640.BFP", test::write_bfp(members));
    AssetStore const store(dir.path(), {});

    HudLapInfo race;
    race.lap = 2;
    race.lap_limit = 5;
    race.position = 3;
    HudLapInfo qualifying = race;
    qualifying.qualifying = true;
    HudLapInfo trial = race;
    trial.race_mode = RaceMode::time_trial;
    trial.lap_limit = 0;
    std::uint32_t const yellow = 0xFFC8C800u;
    std::uint32_t const blue = 0xFF0000C8u;
    struct Case {
        HudLapInfo info;
        bool position, lap_limit;
    };
    for (Case const& c : {Case{race, true, true}, Case{qualifying, false, true}, Case{trial, false, false}}) {
        SCOPED_TRACE(race_mode_number(c.info.race_mode) * 10 + (c.info.qualifying ? 1 : 0));
        // One player: the whole window.
        Hud one(store, *renderer, 0, false);
        one.set_lap_info(c.info);
        auto const full = draw(one);
        EXPECT_EQ(at(full, 500, 12), c.position ? yellow : 0xFF000000u); // position plate
        EXPECT_EQ(at(full, 150, 32), c.lap_limit ? blue : yellow);       // lap limit over the lap plate
        EXPECT_EQ(at(full, 290, 15), blue);                              // the lap clock
        EXPECT_EQ(at(full, 540, 458), yellow);                           // speed plate

        // Two players, one above the other: each HUD fitted to its 640x240 half (scale 0.5,
        // centred with a margin of 160) and placed there by the batches' viewport.
        Hud two(store, *renderer, 0, false);
        two.set_lap_info(race);
        gpu::Frame frame;
        frame.clear_colour = {0.0f, 0.0f, 0.0f, 1.0f};
        frame.add_quad(0xff000000u, 0xff000000u, 0, 0, 640, 480, 0.5f, {});
        std::size_t const first = frame.draws.size();
        one.draw(frame, 640, 240);
        std::size_t const second = frame.draws.size();
        two.draw(frame, 640, 240);
        for (std::size_t i = first; i < frame.draws.size(); ++i) {
            frame.draws[i].clip = gpu::ClipRect{0, i < second ? 0u : 240u, 640, 240};
        }
        ASSERT_TRUE(renderer->draw(frame, false));
        auto const split = renderer->read_back_window();
        EXPECT_EQ(at(split, 560, 7), c.position ? yellow : 0xFF000000u);
        EXPECT_EQ(at(split, 560, 247), yellow); // the second player races
        EXPECT_EQ(at(split, 76, 16), c.lap_limit ? blue : yellow);
        EXPECT_EQ(at(split, 76, 256), blue);
        EXPECT_EQ(at(split, 560, 230), yellow); // player one's speed plate, bottom right of its half
        EXPECT_EQ(at(split, 560, 470), yellow);
        EXPECT_EQ(at(split, 100, 120), 0xFF000000u);
        EXPECT_EQ(at(split, 100, 360), 0xFF000000u);
    }
}

TEST_F(HudDraw, RefusesAnotherLanguageAndMissingMegaArtwork)
{
    AssetStore const store(dir.path(), {});
    EXPECT_EQ(test::error_text<std::runtime_error>([&] { Hud(store, *renderer, 5, false); }),
              "HUD language must be original ID0..4");
    EXPECT_NE(test::error_text<std::runtime_error>([&] {
                  Hud(store, *renderer, 0, true, dir.path());
              }).find("primary-miles.webp"),
              std::string::npos);
}

} // namespace
} // namespace varn::race
