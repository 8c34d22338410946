// The front end composed from the synthetic kit, screen by screen, drawn on a real device.
#include "frontend/model/controller.hpp"
#include "frontend/view/frontend_frame.hpp"
#include "frontend/view/frontend_resources.hpp"
#include "frontend/view/frontend_resources_impl.hpp"
#include "gpu/renderer.hpp"
#include "tests/gpu/window_fixture.hpp"
#include "tests/support/build_tree.hpp"
#include "tests/support/effect_image_writer.hpp"
#include "tests/support/frontend_kit_writer.hpp"
#include "tests/support/gstrings_writer.hpp"
#include "tests/support/reference_image.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/webp_writer.hpp"

#include <SDL3/SDL.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace varn::frontend {
namespace {

class FrontendScreens : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(renderer_.open(640, 480));
        std::array<test::Bytes, 5> tables;
        for (std::uint32_t language = 0; language < 5; ++language) {
            std::vector<std::string> entries = test::numbered_gstrings(130, language);
            entries[68] = "%s %s %s %s";
            for (std::size_t e : {69, 70, 71, 72, 109, 110, 111, 112}) {
                entries[e] = "CAPTION %d";
            }
            tables[language] = test::write_gstrings(entries);
        }
        test::write_bytes(dir_ / "data/config.bfp", test::write_config_bfp(tables));
        test::write_bytes(dir_ / "data/image640.bfp", test::write_image640());
        test::write_bytes(dir_ / "data/frontend.bfp", test::write_frontend_bfp());
        test::write_bytes(dir_ / "data/cscreens.bfp", test::write_cscreens_bfp());
        test::write_bytes(dir_ / "data/liltrax.bfp", test::write_liltrax_bfp());
        test::write_bytes(dir_ / "ui/original/title.webp", test::encode_webp(640, 480, {40, 0, 0, 255}));
        test::write_bytes(dir_ / "ui/original/cpyright.webp", test::encode_webp(640, 480, {0, 40, 0, 255}));
        test::write_frontend_artwork(dir_ / "ui");
        store_ = std::make_unique<AssetStore>(dir_.path(), std::filesystem::path{});
        resources_ = std::make_unique<FrontendResources>(*store_, *renderer_, 2, dir_ / "ui");
        resources_->load();
        controller_.loop().set_default_player_names(resources_->default_names());
        Preferences preferences;
        preferences.graphics_detail = 3;
        controller_.saves().set_preferences(preferences, {});
    }

    void TearDown() override
    {
        resources_.reset();
        store_.reset();
        renderer_.close();
    }

    // Composes, draws and reads back one frame.
    std::vector<std::uint32_t> show()
    {
        gpu::Frame frame;
        compose_frontend_frame(frame, *resources_, controller_);
        EXPECT_TRUE(renderer_->draw(frame, true));
        return renderer_->read_back_window();
    }

    // Lets the roll of a screen change finish.
    void settle() { controller_.loop().update(InputSnapshot{}, FrameTime{500'000'000}); }

    gpu::test::WindowedRenderer renderer_;
    test::TempDir dir_;
    std::unique_ptr<AssetStore> store_;
    std::unique_ptr<FrontendResources> resources_;
    Controller controller_;
};

std::size_t colours(std::vector<std::uint32_t> const& pixels)
{
    return std::set<std::uint32_t>(pixels.begin(), pixels.end()).size();
}

TEST_F(FrontendScreens, EveryMainScreenComposesAndDraws)
{
    std::vector<std::uint32_t> const title = show();
    ASSERT_EQ(title.size(), 640u * 480u);
    EXPECT_EQ(title[240 * 640 + 320] & 0xffffffu, 0x280000u);

    Screen const screens[] = {
        Screen::language,         Screen::main_menu,          Screen::settings,
        Screen::graphics_options, Screen::sound_options,      Screen::race_menu,
        Screen::single_options,   Screen::time_trial_records, Screen::championship_records,
        Screen::difficulty,       Screen::car_selection,      Screen::track_selection,
        Screen::extras,           Screen::championship_menu};
    std::vector<std::vector<std::uint32_t>> shots;
    for (Screen const screen : screens) {
        SCOPED_TRACE(screen_name(screen));
        controller_.probe().enter_screen(screen, 0);
        show(); // the roll starts
        settle();
        std::vector<std::uint32_t> const shot = show();
        EXPECT_FALSE(resources_->impl().roll.active);
        // The kit's backdrop, panel and text: many colours, and another picture than the last screen.
        EXPECT_GT(colours(shot), 8u);
        if (!shots.empty()) {
            EXPECT_NE(shot, shots.back());
        }
        shots.push_back(shot);
    }
    // The track preview turns: the next frames of the track screen differ.
    controller_.loop().update(InputSnapshot{}, FrameTime{250'000'000});
    EXPECT_NE(show(), shots.back());
}

// The game's look (details 0..3) shows the menu backdrop over the whole window: in every eighth of
// its height, beside the panel, the sample's backdrop is lit, not black, for every background.
TEST_F(FrontendScreens, TheBackdropFillsTheWindowInTheGamesLook)
{
    for (std::uint32_t background = 0; background < 8; ++background) {
        SCOPED_TRACE(background);
        resources_ = std::make_unique<FrontendResources>(*store_, *renderer_, background, dir_ / "ui");
        resources_->load();
        controller_.probe().enter_screen(Screen::main_menu, 0);
        show();
        settle();
        std::vector<std::uint32_t> const shot = show();
        ASSERT_EQ(shot.size(), 640u * 480u);
        for (int band = 0; band < 8; ++band) {
            int lit = 0;
            for (int y = band * 60; y < band * 60 + 60; ++y) {
                for (int x = 0; x < 16; ++x) { // left of the panel
                    lit += (shot[static_cast<std::size_t>(y * 640 + x)] & 0xffffffu) != 0 ? 1 : 0;
                }
            }
            EXPECT_GT(lit, 16 * 60 / 2) << "rows " << band * 60 << " to " << band * 60 + 59;
        }
    }
}

// The menus make no pipeline of their own: which screens and roll frames a run draws depends on
// how fast its frames come, and a pipeline made on first use would make the count depend on it.
TEST_F(FrontendScreens, EveryScreenRollAndLookDrawsWithThePipelinesMadeAtLoad)
{
    auto const pipelines = [&] { return renderer_->live_objects()[gpu::ObjectKind::pipeline]; };
    std::int64_t const loaded = pipelines();
    EXPECT_GT(loaded, 0);
    auto const draw_frames = [&](int frames) {
        for (int k = 0; k < frames; ++k) {
            gpu::Frame frame;
            compose_frontend_frame(frame, *resources_, controller_);
            EXPECT_TRUE(renderer_->draw(frame, true));
            controller_.loop().update(InputSnapshot{}, FrameTime{133'333'334});
        }
    };
    for (std::uint32_t const detail : {3u, 4u}) {
        Preferences preferences;
        preferences.graphics_detail = detail;
        controller_.saves().set_preferences(preferences, {});
        for (Screen const screen :
             {Screen::main_menu, Screen::name_entry, Screen::car_selection, Screen::track_selection}) {
            SCOPED_TRACE(screen_name(screen));
            controller_.probe().enter_screen(screen, 0);
            draw_frames(5); // through the roll and one frame after it
        }
    }
    ChampionshipHonors honors;
    honors.quarter = 1;
    honors.medal = 1;
    honors.values = {1, 2, 3};
    controller_.championship_flow().show_championship_honors(honors);
    draw_frames(2);
    EXPECT_EQ(pipelines(), loaded);
}

TEST_F(FrontendScreens, TheRollCarriesTheOldScreenAwayAndBringsTheNewOneIn)
{
    controller_.probe().enter_screen(Screen::main_menu, 0);
    show();
    settle();
    std::vector<std::uint32_t> const main = show();
    controller_.probe().enter_screen(Screen::settings, 0);
    std::vector<std::vector<std::uint32_t>> frames;
    for (int k = 0; k < 15; ++k) {
        frames.push_back(show());
        controller_.loop().update(InputSnapshot{}, FrameTime{33'333'334});
    }
    std::vector<std::uint32_t> const settings = show();
    EXPECT_FALSE(resources_->impl().roll.active);
    EXPECT_NE(main, settings);
    // Mid-roll frames are neither screen.
    for (int k : {3, 6, 9}) {
        EXPECT_NE(frames[k], main) << k;
        EXPECT_NE(frames[k], settings) << k;
    }
}

// The track screen with the kit's preview of the first track, compared with its reference picture
// (VARN_WRITE_REFERENCES=1 writes it anew): the software driver draws the same frame to the same
// pixels, a few edge pixels may round off by a step or two; the preview, a ring in the middle of
// the panel, covers 1,963 pixels that differ from the panel behind it. A quarter of a second later
// the preview has turned, and its part of the screen no longer matches.
TEST_F(FrontendScreens, TheTrackScreenShowsItsTurningPreview)
{
    auto const shown = [&] {
        test::Picture shot{640, 480, show()};
        for (std::uint32_t& p : shot.pixels) {
            p &= 0xFFFFFFu;
        }
        return shot;
    };
    auto const preview = [](test::Picture const& screen) {
        return test::crop(screen, 230, 140, 180, 100).pixels;
    };
    controller_.probe().enter_screen(Screen::track_selection, 0);
    show(); // the roll starts
    settle();
    test::Picture const shot = shown();
    std::filesystem::path const reference_file =
        test::tests_source_dir() / "frontend" / "view" / "references" / "track_selection.png";
    if (test::writing_references()) {
        std::filesystem::create_directories(reference_file.parent_path());
        test::write_png_picture(reference_file, shot);
    }
    test::Picture const reference = test::read_png_picture(reference_file);
    ASSERT_EQ(reference.pixels.size(), shot.pixels.size());
    EXPECT_LE(test::differing_pixels(shot.pixels, reference.pixels, 2), 4u);
    controller_.loop().update(InputSnapshot{}, FrameTime{250'000'000});
    std::size_t const turned = test::differing_pixels(preview(shown()), preview(reference), 2);
    EXPECT_GT(turned, 40u) << turned << " pixels of the preview differ";
}

TEST_F(FrontendScreens, HonorsShowTheirPictureWithWhiteCaptions)
{
    ChampionshipHonors honors;
    honors.quarter = 1;
    honors.medal = 1;
    honors.values = {1, 2, 3};
    controller_.championship_flow().show_championship_honors(honors);
    ASSERT_EQ(controller_.view().screen(), Screen::championship_honors);
    std::vector<std::uint32_t> const shot = show();
    EXPECT_EQ(resources_->impl().pictures.honors_picture, 1u);
    EXPECT_GT(colours(shot), 2u);
    // Captions are white with black shadows: both appear in the caption rows.
    bool white = false;
    for (int y = 20; y < 40; ++y) {
        for (int x = 0; x < 640; ++x) {
            white = white || (shot[static_cast<std::size_t>(y) * 640 + x] & 0xffffffu) == 0xffffffu;
        }
    }
    EXPECT_TRUE(white);
}

} // namespace
} // namespace varn::frontend

namespace varn::frontend {
namespace {

TEST_F(FrontendScreens, TheMegaLookDrawsTheUpgradedFrameAndRollsIt)
{
    Preferences preferences;
    preferences.graphics_detail = 4;
    controller_.saves().set_preferences(preferences, {});
    controller_.probe().enter_screen(Screen::main_menu, 0);
    show();
    settle();
    std::vector<std::uint32_t> const main = show();
    FrontendResources::Impl const& r = resources_->impl();
    ASSERT_TRUE(r.drawing.mega);
    ASSERT_NE(r.frame.mega_frame_texture, nullptr);
    // Text is glyph quads of the upgraded atlases.
    EXPECT_TRUE(std::any_of(r.drawing.overlays.begin(), r.drawing.overlays.end(),
                            [](OverlayEntry const& e) { return std::holds_alternative<GlyphQuad>(e); }));
    auto const uses_frame = [&r](gpu::Frame const& f) {
        return std::any_of(f.draws.begin(), f.draws.end(), [&r](gpu::DrawBatch const& b) {
            return b.binding.texture == r.frame.mega_frame_texture.get();
        });
    };
    // The kept frame leaves the upgraded frame out; the roll warps it on its own.
    EXPECT_FALSE(uses_frame(r.roll.last_menu_frame));
    controller_.probe().enter_screen(Screen::settings, 0);
    controller_.loop().update(InputSnapshot{}, FrameTime{100'000'000});
    gpu::Frame rolling;
    compose_frontend_frame(rolling, *resources_, controller_);
    EXPECT_TRUE(renderer_->draw(rolling, true));
    ASSERT_TRUE(r.roll.active);
    EXPECT_TRUE(rolling.ui_background_image.present);
    EXPECT_FALSE(rolling.alternative_ui_image.present);
    EXPECT_TRUE(uses_frame(rolling));
    settle();
    EXPECT_NE(show(), main);
    EXPECT_FALSE(r.roll.active);
}

} // namespace
} // namespace varn::frontend
