// Every camera view a player can choose (cockpit, follow, far chase, near) and the look-behind, drawn
// on the device from the race cameras of cars on the sample grid, for one player and for two (halves
// stacked and side by side): each viewport shows the sky above the horizon, the ground below it and
// the rivals, and no one colour covers it.
#include "gpu/renderer.hpp"
#include "session/player_view_source.hpp"
#include "session/viewports.hpp"
#include "tests/gpu/window_fixture.hpp"
#include "tests/scene/effects/camera_fixture.hpp"
#include "tests/session/race_frame_fixture.hpp"
#include "tests/support/reference_image.hpp"
#include "tests/support/sample_root.hpp"

#include <SDL3/SDL.h>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <string>

namespace varn::camera_views {
namespace {

constexpr std::uint32_t frame_width = 320;
constexpr std::uint32_t frame_height = 240;

enum class Screen { full, stacked, side_by_side };

struct ViewCase {
    Screen screen;
    std::uint16_t view; // 1..4 chosen with the view key, 5 the look-behind
    std::uint32_t detail;
};

void PrintTo(ViewCase const& c, std::ostream* out)
{
    *out << "view " << c.view << (c.screen == Screen::full ? " full screen" : " split screen") << " detail "
         << c.detail;
}

// One local player: his car's body on the grid and his race camera, cycled to the view.
struct Player {
    simulation::BodyPose body;
    scene::RaceCamera camera;

    // The car at (x, y, z) facing along the grid (+z), or back along it when `turned`.
    Player(std::array<float, 3> const& at, bool turned, std::uint32_t detail, Screen screen)
        : body(test::level_body(at[0], at[1], at[2], turned ? -90.0 : 90.0)),
          camera(0, false, 0, false, detail, false, false)
    {
        body.update_presentation();
        if (screen != Screen::full) {
            camera.set_split_screen(split_screen_word(screen == Screen::side_by_side));
        }
        for (int i = 0; i < 100; ++i) {
            camera.follow_heading(body, false);
        }
    }

    void choose(RaceCameraView view)
    {
        if (view == RaceCameraView::rear) {
            camera.set_rear_view(true);
            return;
        }
        while (camera.view() != view) {
            camera.next_view();
        }
        Q16Vector const still{};
        camera.step(body, still, still, 0); // the cockpit's head settles on the body
    }

    scene::PlayerView view(ViewportRect const& rect, std::uint32_t detail, Screen screen) const
    {
        PlayerViewSource source;
        source.camera = &camera;
        source.body = &body;
        source.detail = detail;
        source.width = rect.width;
        source.height = rect.height;
        source.split_screen = screen != Screen::full;
        source.split_vertical = screen == Screen::side_by_side;
        return make_player_view(source);
    }
};

std::array<float, 3> position_of(scene::CarPresentation const& car)
{
    return {car.pose[12], car.pose[13], car.pose[14]};
}

// What one viewport shows, by the sample data's colours: the sky (warm greys with the horizon, a
// flat blue at the lowest detail), the green ground, the red cars.
struct Seen {
    double sky_above = 0.0;    // share of the top quarter
    double ground_below = 0.0; // share of the bottom quarter
    double car_red = 0.0;      // share of the whole
    double commonest = 0.0;    // share of the whole taken by its commonest colour
};

struct Channels {
    int r, g, b;
};

Channels channels(std::uint32_t p)
{
    return {static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p & 0xFF)};
}

bool is_ground(std::uint32_t p)
{
    auto const [r, g, b] = channels(p);
    return g > r + 30 && g > b + 30;
}

bool is_car_red(std::uint32_t p)
{
    auto const [r, g, b] = channels(p);
    return r > 80 && r > 2 * g && r > 2 * b;
}

// Light and of no strong hue: the sky, its horizon and the pale track beside the ground.
bool is_sky(std::uint32_t p)
{
    auto const [r, g, b] = channels(p);
    return std::min({r, g, b}) > 90 && !is_ground(p) && !is_car_red(p);
}

Seen seen_in(test::Picture const& picture)
{
    auto const share = [&](std::uint32_t top, std::uint32_t bottom, bool (*is)(std::uint32_t)) {
        std::size_t count = 0;
        for (std::uint32_t y = top; y < bottom; ++y) {
            for (std::uint32_t x = 0; x < picture.width; ++x) {
                count += is(picture.pixels[static_cast<std::size_t>(y) * picture.width + x]) ? 1 : 0;
            }
        }
        return static_cast<double>(count) / static_cast<double>((bottom - top) * picture.width);
    };
    Seen seen;
    seen.sky_above = share(0, picture.height / 4, is_sky);
    seen.ground_below = share(picture.height - picture.height / 4, picture.height, is_ground);
    seen.car_red = share(0, picture.height, is_car_red);
    std::map<std::uint32_t, std::size_t> counts;
    for (std::uint32_t p : picture.pixels) {
        ++counts[p & 0xFFFFFFu];
    }
    std::size_t most = 0;
    for (auto const& [colour, count] : counts) {
        most = std::max(most, count);
    }
    seen.commonest = static_cast<double>(most) / static_cast<double>(picture.pixels.size());
    return seen;
}

std::string case_name(ViewCase const& c)
{
    std::array<char const*, 3> const screens{"FullScreen", "Stacked", "SideBySide"};
    return std::string(screens.at(static_cast<std::size_t>(c.screen))) + "View" + std::to_string(c.view) +
           "Detail" + std::to_string(c.detail);
}

class CameraViewsTest : public ::testing::TestWithParam<ViewCase> {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(renderer_.open(frame_width, frame_height)); }
    void TearDown() override
    {
        race_.reset();
        renderer_.close();
    }

    // The frame of both players' views (one in full screen) at `detail`, read back.
    test::Picture draw(ViewCase const& c)
    {
        bool const split = c.screen != Screen::full;
        race_ = std::make_unique<test::RaceFrame>(root_.path(), test::sample_data_root(), c.detail);
        // Player one stands at the front of the grid, player two in the same lane two places behind,
        // the rivals in between and behind: player one looks back along the grid, turned round for
        // every view but the look-behind, and player two, with player one alone in his scene, looks
        // towards him.
        // The cases are numbered as the reference pictures are.
        auto const view = static_cast<RaceCameraView>(c.view);
        bool const look_behind = view == RaceCameraView::rear;
        scene::CarPresentation& second_car = race_->rivals[1].car;
        Player one(position_of(race_->player), !look_behind, c.detail, c.screen);
        Player two(position_of(second_car), look_behind, c.detail, c.screen);
        one.choose(view);
        two.choose(view);
        race_->player.pose = one.body.presentation;
        second_car.pose = two.body.presentation;
        race_->build_scenes(*renderer_, split);

        std::array<ViewportRect, 2> const rects =
            race_viewports(frame_width, frame_height, split, c.screen == Screen::side_by_side);
        std::array<scene::PlayerView, 2> views{one.view(rects[0], c.detail, c.screen)};
        if (split) {
            views[1] = two.view(rects[1], c.detail, c.screen);
        }
        auto const horizon = [&] { return scene::horizon_poses(race_->horizon->actor_poses()); };
        std::array<scene::RivalPresentation, 1> const other{{{0, race_->player}}};
        gpu::Frame const* frame = nullptr;
        // Twice, as the program does: the second pass reuses the frames' storage and the scene's caches.
        for (int pass = 0; pass < 2; ++pass) {
            race_->first->update_view(views[0], race_->player, horizon(), {}, nullptr, race_->rivals);
            RaceFrameInputs in;
            in.scenes[0] = race_->first.get();
            in.draws[0] = race_->inputs(views[0], race_->player, race_->rivals);
            in.split_screen = split;
            in.split_vertical = c.screen == Screen::side_by_side;
            if (split) {
                race_->second->update_view(views[1], second_car, horizon(), {}, nullptr, other);
                in.scenes[1] = race_->second.get();
                in.draws[1] = race_->inputs(views[1], second_car, other);
            }
            frame = race_->composer.compose(in, frame_width, frame_height).frame;
        }
        test::Picture picture;
        if (!renderer_->draw(*frame, false)) {
            ADD_FAILURE() << "the frame was not drawn";
            return picture;
        }
        picture.width = frame_width;
        picture.height = frame_height;
        picture.pixels = renderer_->read_back_window();
        return picture;
    }

    gpu::test::WindowedRenderer renderer_;
    test::TempDir root_;
    std::unique_ptr<test::RaceFrame> race_;
};

TEST_P(CameraViewsTest, EveryViewportShowsTheSkyTheGroundAndTheRivals)
{
    ViewCase const& c = GetParam();
    test::Picture const picture = draw(c);
    ASSERT_EQ(picture.pixels.size(), static_cast<std::size_t>(frame_width * frame_height));
    // VARN_VIEW_PICTURES=<directory> keeps each picture there, to be looked at.
    if (char const* dir = std::getenv("VARN_VIEW_PICTURES")) {
        test::write_png_picture(std::filesystem::path(dir) / (case_name(c) + ".png"), picture);
    }
    bool const split = c.screen != Screen::full;
    std::array<ViewportRect, 2> const rects =
        race_viewports(frame_width, frame_height, split, c.screen == Screen::side_by_side);
    for (std::size_t player = 0; player < (split ? 2u : 1u); ++player) {
        ViewportRect const& r = rects[player];
        Seen const seen = seen_in(test::crop(picture, r.x, r.y, r.width, r.height));
        SCOPED_TRACE("player " + std::to_string(player + 1) + ": sky " + std::to_string(seen.sky_above) +
                     " above, ground " + std::to_string(seen.ground_below) + " below, red " +
                     std::to_string(seen.car_red) + ", commonest colour " + std::to_string(seen.commonest));
        EXPECT_GT(seen.sky_above, 0.5);
        EXPECT_GT(seen.ground_below, 0.5);
        EXPECT_GT(seen.car_red, 0.002) << "a rival";
        EXPECT_LT(seen.car_red, 0.5);
        EXPECT_LT(seen.commonest, 0.75);
    }
}

std::vector<ViewCase> every_view()
{
    std::vector<ViewCase> cases;
    for (Screen screen : {Screen::full, Screen::stacked, Screen::side_by_side}) {
        for (std::uint16_t view = 1; view <= 5; ++view) {
            cases.push_back({screen, view, 2});
        }
    }
    // The lowest and the highest detail, whose near views and pipelines differ.
    for (std::uint32_t detail : {0u, 4u}) {
        for (std::uint16_t view = 1; view <= 5; ++view) {
            cases.push_back({Screen::full, view, detail});
        }
    }
    return cases;
}

std::string test_name(::testing::TestParamInfo<ViewCase> const& info)
{
    return case_name(info.param);
}

INSTANTIATE_TEST_SUITE_P(OneAndTwoPlayers, CameraViewsTest, ::testing::ValuesIn(every_view()), test_name);

} // namespace
} // namespace varn::camera_views
