// Race frames of the sample track with sixteen cars built and drawn on the device, read back and
// compared with the reference images kept beside this test (VARN_WRITE_REFERENCES=1 writes them
// anew). The small frame looks over the player's car on pole, for one and two players at details 0
// and 4: it shows the track with its grid lines, the player's car and rival 1 beside it with both
// shadows (the fourteen rivals further back stand out of its view), and above the horizon the sky's
// colour at detail 0 and the horizon's backdrop at detail 4. The lit frame further down sees every
// rival, the rain and the HUD.
#include "data/utf8_path.hpp"
#include "gpu/renderer.hpp"
#include "scene/draw/car_name_texture.hpp"
#include "session/scene_observation.hpp"
#include "tests/gpu/window_fixture.hpp"
#include "tests/session/race_frame_fixture.hpp"
#include "tests/support/build_tree.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/reference_image.hpp"
#include "tests/support/sample_root.hpp"

#include <SDL3/SDL.h>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace varn {
namespace {

constexpr int frame_width = 192;
constexpr int frame_height = 108;

std::filesystem::path reference_file(std::uint32_t detail, bool split)
{
    return test::tests_source_dir() / "session" / "references" /
           ("race_detail" + std::to_string(detail) + (split ? "_two_players.bmp" : "_one_player.bmp"));
}

void write_reference(std::filesystem::path const& file, std::vector<std::uint32_t> pixels)
{
    SDL_Surface* surface = SDL_CreateSurfaceFrom(frame_width, frame_height, SDL_PIXELFORMAT_ARGB8888,
                                                 pixels.data(), frame_width * 4);
    ASSERT_NE(surface, nullptr) << SDL_GetError();
    EXPECT_TRUE(SDL_SaveBMP(surface, display_path(file).c_str())) << SDL_GetError();
    SDL_DestroySurface(surface);
}

std::vector<std::uint32_t> read_reference(std::filesystem::path const& file)
{
    SDL_Surface* loaded = SDL_LoadBMP(display_path(file).c_str());
    if (loaded == nullptr) {
        return {};
    }
    SDL_Surface* argb = SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_ARGB8888);
    SDL_DestroySurface(loaded);
    std::vector<std::uint32_t> out;
    if (argb != nullptr && argb->w == frame_width && argb->h == frame_height) {
        for (int y = 0; y < argb->h; ++y) {
            auto const* row =
                reinterpret_cast<std::uint32_t const*>(static_cast<std::uint8_t const*>(argb->pixels) +
                                                       static_cast<std::ptrdiff_t>(y) * argb->pitch);
            out.insert(out.end(), row, row + argb->w);
        }
    }
    SDL_DestroySurface(argb);
    return out;
}

// The software driver draws the same frame to the same pixels; a few edge pixels may round off by
// a step or two. A rival's shadow alone is about 20 pixels, so no more than four may differ.
bool matches_reference(std::vector<std::uint32_t> const& pixels, std::vector<std::uint32_t> const& expected)
{
    return !expected.empty() && pixels.size() == expected.size() &&
           test::differing_pixels(pixels, expected, 2) <= 4;
}

// A window of the frame's size and a renderer on it, for a suite of either kind.
template <class Suite> class OnAWindow : public Suite {
  protected:
    OnAWindow(int width, int height) : width_(width), height_(height) {}

    void SetUp() override { ASSERT_NO_FATAL_FAILURE(renderer_.open(width_, height_)); }
    void TearDown() override { renderer_.close(); }

    gpu::test::WindowedRenderer renderer_;

  private:
    int width_;
    int height_;
};

class RaceFrameTest : public OnAWindow<::testing::TestWithParam<std::tuple<std::uint32_t, bool>>> {
  protected:
    RaceFrameTest() : OnAWindow(frame_width, frame_height) {}

    void TearDown() override
    {
        race_.reset();
        OnAWindow::TearDown();
    }

    test::TempDir root_;
    std::unique_ptr<test::RaceFrame> race_;
};

TEST_P(RaceFrameTest, TheFrameOverThePoleMatchesItsReference)
{
    auto const [detail, split] = GetParam();
    race_ = std::make_unique<test::RaceFrame>(root_.path(), test::sample_data_root(), detail);
    race_->build_scenes(*renderer_, split);
    gpu::Frame const* frame = nullptr;
    // Twice, as the program does: the second pass reuses the frames' storage and the scene's caches.
    for (int pass = 0; pass < 2; ++pass) {
        frame = &race_->frame(static_cast<std::uint32_t>(frame_width),
                              static_cast<std::uint32_t>(frame_height), split);
    }
    EXPECT_FALSE(frame->draws.empty());
    EXPECT_FALSE(frame->instances.empty()) << "cars and scenery are model instances";
    EXPECT_FALSE(frame->line_ends.empty()) << "the start-grid lines";
    EXPECT_EQ(race_->first->visibility_result().entries.empty(), false);
    ASSERT_TRUE(renderer_->draw(*frame, false));
    std::vector<std::uint32_t> const pixels = renderer_->read_back_window();
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(frame_width * frame_height));
    std::filesystem::path const reference = reference_file(detail, split);
    if (test::writing_references()) {
        write_reference(reference, pixels);
    }
    std::vector<std::uint32_t> const expected = read_reference(reference);
    ASSERT_FALSE(expected.empty()) << "missing reference " << reference;
    EXPECT_TRUE(matches_reference(pixels, expected));
}

// The comparison is strict enough to see the smallest thing the frame over the pole draws: rival 1
// beside the player (194 pixels), its shadow (21) or the player's own shadow (8) taken out of the
// frame each fail it, the frame as it is passes.
TEST_F(RaceFrameTest, AFrameMissingACarOrAShadowDoesNotMatchItsReference)
{
    std::vector<std::uint32_t> const expected = read_reference(reference_file(4, false));
    ASSERT_FALSE(expected.empty());
    struct Case {
        char const* what;
        void (*change)(test::RaceFrame&);
        bool matches;
    };
    Case const cases[] = {
        {"nothing", [](test::RaceFrame&) {}, true},
        {"rival 1", [](test::RaceFrame& r) { r.rivals.erase(r.rivals.begin()); }, false},
        {"rival 1's shadow", [](test::RaceFrame& r) { r.rivals.front().car.has_shadow = false; }, false},
        {"the player's shadow", [](test::RaceFrame& r) { r.player.has_shadow = false; }, false},
    };
    for (Case const& c : cases) {
        race_ = std::make_unique<test::RaceFrame>(root_.path(), test::sample_data_root(), 4);
        c.change(*race_);
        race_->build_scenes(*renderer_, false);
        gpu::Frame const* frame = nullptr;
        for (int pass = 0; pass < 2; ++pass) {
            frame = &race_->frame(frame_width, frame_height, false);
        }
        ASSERT_TRUE(renderer_->draw(*frame, false));
        std::vector<std::uint32_t> const pixels = renderer_->read_back_window();
        EXPECT_EQ(matches_reference(pixels, expected), c.matches)
            << c.what << ": " << test::differing_pixels(pixels, expected, 2) << " pixels differ";
        race_.reset();
    }
}

TEST_F(RaceFrameTest, CockpitViewDrawsItsRolesInsteadOfTheOwnCar)
{
    race_ = std::make_unique<test::RaceFrame>(root_.path(), test::sample_data_root(), 2);
    race_->build_scenes(*renderer_, false);
    ASSERT_TRUE(race_->first->has_cockpit());
    auto const dashboards = [](gpu::Frame const& frame) {
        int count = 0;
        for (gpu::DrawBatch const& draw : frame.draws) {
            count += draw.mesh && draw.binding.depth_test == 0 && draw.binding.depth_write == 0 ? 1 : 0;
        }
        return count;
    };
    gpu::Frame const& outside = race_->frame(frame_width, frame_height, false, RaceCameraView::follow);
    std::size_t const outside_instances = outside.instances.size();
    EXPECT_EQ(dashboards(outside), 0);
    gpu::Frame const& cockpit = race_->frame(frame_width, frame_height, false, RaceCameraView::cockpit);
    // The dashboard is drawn over the scene; five roles less the own car's body and wheels.
    EXPECT_EQ(dashboards(cockpit), 1);
    EXPECT_EQ(cockpit.instances.size(), outside_instances + 5 - 5);
    race_->first->start_cockpit_shift();
    EXPECT_EQ(race_->first->cockpit_shift_phase(), 1);
    ASSERT_TRUE(renderer_->draw(cockpit, false));
}

TEST_F(RaceFrameTest, UpsideDownViewMirrorsEveryProjection)
{
    race_ = std::make_unique<test::RaceFrame>(root_.path(), test::sample_data_root(), 0);
    race_->build_scenes(*renderer_, false);
    gpu::Frame const& frame = race_->frame(frame_width, frame_height, false, RaceCameraView::follow, true);
    ASSERT_FALSE(frame.projections.empty());
    for (gpu::WorldProjection const& projection : frame.projections) {
        EXPECT_EQ(projection.mirror_y, 1.0f);
    }
    ASSERT_TRUE(renderer_->draw(frame, false));
}

INSTANTIATE_TEST_SUITE_P(DetailsAndPlayers, RaceFrameTest,
                         ::testing::Combine(::testing::Values(0u, 4u), ::testing::Values(false, true)));

} // namespace
} // namespace varn

namespace varn {
namespace {

TEST_F(RaceFrameTest, EachScreenSeesTheOtherPlayersCar)
{
    race_ = std::make_unique<test::RaceFrame>(root_.path(), test::sample_data_root(), 2);
    race_->build_scenes(*renderer_, true);
    SceneObservation observation;
    SceneObservers none;
    observe_scenes(observation, none, {}, {}, nullptr, {});
    EXPECT_FALSE(observation.second_player.has_value()) << "no scene: nothing observed";

    scene::CarPresentation const& second_car = race_->rivals[0].car;
    scene::PlayerView const first_view = test::chase_view(race_->player.pose[12], race_->player.pose[13],
                                                          race_->player.pose[14], 2, 96, 108, true);
    scene::PlayerView const second_view =
        test::chase_view(second_car.pose[12], second_car.pose[13], second_car.pose[14], 2, 96, 108, true);
    scene::CarPresentation const light = light_car_record(race_->player.pose, 0);
    std::array<scene::RivalPresentation, 1> const fleet{{{1, second_car}}};
    SceneObservers const both{race_->first.get(),  &first_view,  &light,     &race_->player, 0,
                              race_->second.get(), &second_view, &second_car};
    observe_scenes(observation, both, scene::horizon_poses(race_->horizon->actor_poses()), {}, nullptr,
                   fleet);
    ASSERT_TRUE(observation.second_player.has_value());
    // Player two sees player one (actor 0) ahead of him; player one sees player two.
    EXPECT_NE(observation.second_player->actors[0].viewport_mask, 0);
    EXPECT_NE(observation.player_one.actors[1].role_flags[0], 0);
    EXPECT_EQ(observation.player_one.actors[0], race_->first->fleet().local());
}

} // namespace
} // namespace varn

namespace varn {
namespace {

SDL_Surface* name_image(int width, int height, SDL_PixelFormat format)
{
    SDL_Surface* image = SDL_CreateSurface(width, height, format);
    if (image != nullptr) {
        SDL_FillSurfaceRect(image, nullptr, 0xffffffffu);
    }
    return image;
}

// A race frame in the rain at 640x480 that shows what the grid frame lacks: the rain falling past
// the camera, every car's tail and brake lamps lit and glowing (brighter than in the dry), a rival
// turned round with its headlamps on, all fifteen rivals in view, and the HUD over it all. Compared
// with the PNGs beside the other references (VARN_WRITE_REFERENCES=1 writes them anew).
constexpr int lit_width = 640;
constexpr int lit_height = 480;

std::filesystem::path lit_reference_file(std::uint32_t detail)
{
    return test::tests_source_dir() / "session" / "references" /
           ("race_lit_detail" + std::to_string(detail) + ".png");
}

// The car moved to (x, z) on the ground (16.16), its shadow with it.
void move_car(test::RaceFrame const& race, scene::CarPresentation& car, std::int32_t x, std::int32_t z)
{
    std::optional<HpcSample> const ground =
        HpcSurface(race.content->hpc_bytes).query_prop_height_or_cached(x, z, std::nullopt);
    ASSERT_TRUE(ground.has_value());
    std::array<std::int32_t, 3> const from{static_cast<std::int32_t>(std::lround(car.pose[12] * 65536.0f)),
                                           static_cast<std::int32_t>(std::lround(car.pose[13] * 65536.0f)),
                                           static_cast<std::int32_t>(std::lround(car.pose[14] * 65536.0f))};
    std::array<std::int32_t, 3> const to{x, ground->height, z};
    for (auto& point : car.shadow.points) {
        for (std::size_t k = 0; k < 3; ++k) {
            point[k] += to[k] - from[k];
        }
    }
    for (std::size_t k = 0; k < 3; ++k) {
        car.pose[12 + k] = static_cast<float>(to[k]) / 65536.0f;
    }
}

// The player behind the grid and the rivals close ahead of him in three rows, four, five and six
// abreast, 4.5 units apart, each row's cars in the gaps of the row before. Seen from above, every
// car's tail shows with its lamps and its shadow; on the grid itself the far cars would be a few
// pixels each.
void pack_behind_the_grid(test::RaceFrame& race)
{
    std::int32_t const x = 246 << 16;
    std::int32_t const z = -96 << 16;
    move_car(race, race.player, x, z);
    constexpr std::array<int, 3> abreast{4, 5, 6};
    std::size_t rival = 0;
    for (std::size_t row = 0; row < abreast.size(); ++row) {
        for (int k = 0; k < abreast[row]; ++k, ++rival) {
            std::int32_t const across = (2 * k + 1 - abreast[row]) * 147456; // 2.25 units a step
            std::int32_t const ahead = static_cast<std::int32_t>(3 + 7 * row) << 16;
            move_car(race, race.rivals.at(rival).car, x + across, z + ahead);
        }
    }
    race.camera = {.back = 12.0f, .height_above = 8.0f, .pitch = 0.5f};
}

// Every car braking with its headlamps on, its tail lamps lit for the rain; `turned` faces the
// camera, so its headlamps show.
void light_every_car(test::RaceFrame& race, std::uint32_t turned)
{
    race.player.lamps.headlights = 1;
    race.player.lamps.brake_lights = 1;
    race.player.lamps.wet = 1;
    for (scene::RivalPresentation& rival : race.rivals) {
        rival.car.lamps.headlights = 1;
        rival.car.lamps.brake_lights = 1;
        rival.car.lamps.wet = 1;
        if (rival.actor == turned) {
            // Half a turn about the vertical axis: forward and across reversed.
            for (std::size_t i : {0u, 2u, 8u, 10u}) {
                rival.car.pose[i] = -rival.car.pose[i];
            }
        }
    }
}

// The HUD of a player fifth in the second of three laps, at speed in fourth gear.
std::unique_ptr<race::Hud> lit_hud(test::RaceFrame const& race, gpu::Renderer& renderer,
                                   std::uint32_t lap_time_ms)
{
    auto hud = std::make_unique<race::Hud>(*race.store, renderer, 0, false);
    for (int i = 0; i < 12; ++i) { // the tachometer climbs at most 500 a call
        hud->update_gauges(60 << 16, 7200, 4, race::StartLights::dark);
    }
    race::HudLapInfo lap;
    lap.lap = 2;
    lap.lap_limit = 3;
    lap.lap_time_ms = lap_time_ms;
    lap.best_time_ms = 83'470;
    lap.position = 5;
    hud->set_lap_info(lap);
    return hud;
}

struct LitChange {
    std::string what;
    std::function<void(test::RaceFrame&)> change;
    std::uint32_t lap_time_ms = 41'270;
};

class LitRaceFrameTest : public OnAWindow<::testing::Test> {
  protected:
    LitRaceFrameTest() : OnAWindow(lit_width, lit_height) {}

    // The lit frame at `detail` with `change` made to it, drawn twice as the program does and read back.
    test::Picture draw(std::uint32_t detail, LitChange const& change)
    {
        test::RaceFrame race(root_.path(), test::sample_data_root(), detail, 3);
        pack_behind_the_grid(race);
        light_every_car(race, turned_rival);
        race.weather_steps = 25; // a second of rain, each streak trailing its last step
        change.change(race);
        std::unique_ptr<race::Hud> const hud = lit_hud(race, *renderer_, change.lap_time_ms);
        race.huds[0] = hud.get();
        race.build_scenes(*renderer_, false);
        gpu::Frame const* frame = nullptr;
        for (int pass = 0; pass < 2; ++pass) {
            frame = &race.frame(lit_width, lit_height, false);
        }
        test::Picture picture;
        if (!renderer_->draw(*frame, false)) {
            ADD_FAILURE() << "the lit frame was not drawn";
            return picture;
        }
        picture.width = lit_width;
        picture.height = lit_height;
        picture.pixels = renderer_->read_back_window();
        for (std::uint32_t& p : picture.pixels) {
            p &= 0xFFFFFFu;
        }
        return picture;
    }

    static constexpr std::uint32_t turned_rival = 13;
    test::TempDir root_;
};

void no_change(test::RaceFrame&) {}

TEST_F(LitRaceFrameTest, DrawnFrameMatchesItsReference)
{
    for (std::uint32_t detail : {0u, 4u}) {
        SCOPED_TRACE(detail);
        test::Picture const shot = draw(detail, {"nothing", no_change});
        ASSERT_EQ(shot.pixels.size(), static_cast<std::size_t>(lit_width * lit_height));
        if (test::writing_references()) {
            test::write_png_picture(lit_reference_file(detail), shot);
        }
        test::Picture const reference = test::read_png_picture(lit_reference_file(detail));
        EXPECT_LE(test::differing_pixels(shot.pixels, reference.pixels, 2), 4u);
    }
}

// The comparison sees the rain, each car's lamps with their glow, rival 1 in the nearest row and its
// shadow (3,816 and 153 pixels), the farthest rival and shadow and a digit of the HUD: each of these
// changed fails it. The smallest are a digit of the lap clock (14 pixels), a far rival's shadow
// (27) and a car's lamps (77 or more).
TEST_F(LitRaceFrameTest, AFrameWithoutTheRainALampOrWithAnotherDigitDoesNotMatchItsReference)
{
    std::vector<LitChange> changes = {
        {"no rain", [](test::RaceFrame& r) { r.weather_steps = 0; }},
        {"snow instead of rain", [](test::RaceFrame& r) { r.falling_weather = 4; }},
        {"every car's lamps off",
         [](test::RaceFrame& r) {
             r.player.lamps = {};
             for (scene::RivalPresentation& rival : r.rivals) {
                 rival.car.lamps = {};
             }
         }},
        {"the player's lamps off", [](test::RaceFrame& r) { r.player.lamps = {}; }},
        {"the turned car's headlamps off",
         [](test::RaceFrame& r) { r.rivals[turned_rival - 1].car.lamps.headlights = 0; }},
        {"rival 12's brake lamps off", [](test::RaceFrame& r) { r.rivals[11].car.lamps.brake_lights = 0; }},
        {"rival 12's shadow", [](test::RaceFrame& r) { r.rivals[11].car.has_shadow = false; }},
        {"rival 1", [](test::RaceFrame& r) { r.rivals.erase(r.rivals.begin()); }},
        {"rival 1's shadow", [](test::RaceFrame& r) { r.rivals[0].car.has_shadow = false; }},
        {"the far rival 15", [](test::RaceFrame& r) { r.rivals.erase(r.rivals.begin() + 14); }},
        {"a hundredth more on the lap clock", no_change, 41'280},
        {"a tenth less on the lap clock", no_change, 41'170},
        {"a second more on the lap clock", no_change, 42'270},
    };
    for (std::size_t rival = 0; rival < 15; ++rival) {
        changes.push_back({"rival " + std::to_string(rival + 1) + "'s lamps off",
                           [rival](test::RaceFrame& r) { r.rivals[rival].car.lamps = {}; }});
    }
    for (std::uint32_t detail : {0u, 4u}) {
        test::Picture const reference = test::read_png_picture(lit_reference_file(detail));
        for (LitChange const& change : changes) {
            std::size_t const differing =
                test::differing_pixels(draw(detail, change).pixels, reference.pixels, 2);
            EXPECT_GT(differing, 4u) << change.what << " at detail " << detail << ": " << differing
                                     << " pixels differ";
        }
    }
}

// The light the cars' tail and brake lamps add to the rainy frame (their lit lamps, their glow and its
// reflection on the road; the turned car's headlamps off in both frames) is red: summed over every
// pixel it changes, its red is several times its green and its blue. A tail lamp glowing with the
// headlamps' white, or any colour but red, adds as much green or blue as red.
TEST_F(LitRaceFrameTest, TheTailLampsGlowRed)
{
    auto const rear_lamps_only = [](test::RaceFrame& r) {
        r.rivals[turned_rival - 1].car.lamps.headlights = 0;
    };
    auto const no_lamps = [](test::RaceFrame& r) {
        r.player.lamps = {};
        for (scene::RivalPresentation& rival : r.rivals) {
            rival.car.lamps = {};
        }
    };
    for (std::uint32_t detail : {0u, 4u}) {
        SCOPED_TRACE(detail);
        test::Picture const lit = draw(detail, {"rear lamps", rear_lamps_only});
        test::Picture const dark = draw(detail, {"no lamps", no_lamps});
        ASSERT_EQ(lit.pixels.size(), dark.pixels.size());
        std::array<std::int64_t, 3> added{};
        std::size_t changed = 0;
        for (std::size_t i = 0; i < lit.pixels.size(); ++i) {
            if (test::pixels_near(lit.pixels[i], dark.pixels[i], 2)) {
                continue;
            }
            ++changed;
            for (std::size_t c = 0; c < 3; ++c) {
                auto const channel = [c](std::uint32_t p) {
                    return static_cast<std::int64_t>((p >> (16 - 8 * c)) & 0xff);
                };
                added[c] += std::max<std::int64_t>(channel(lit.pixels[i]) - channel(dark.pixels[i]), 0);
            }
        }
        EXPECT_GT(changed, 300u) << "the lamps and their glow";
        EXPECT_GT(added[0], 3 * added[1]) << "red " << added[0] << " against green " << added[1];
        EXPECT_GT(added[0], 3 * added[2]) << "red " << added[0] << " against blue " << added[2];
    }
}

TEST_F(RaceFrameTest, CarNamesAndGhostModelsAreSetOnlyThroughTheScenesRenderer)
{
    race_ = std::make_unique<test::RaceFrame>(root_.path(), test::sample_data_root(), 2);
    race_->build_scenes(*renderer_, false);
    scene::TrackScene& scene = *race_->first;
    SDL_Surface* const name = name_image(128, 16, SDL_PIXELFORMAT_ABGR8888);
    SDL_Surface* const doubled = name_image(256, 32, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(name, nullptr);
    ASSERT_NE(doubled, nullptr);

    EXPECT_NE(scene::make_car_name_texture(*renderer_, name, 2), nullptr);
    EXPECT_EQ(scene::make_car_name_texture(*renderer_, nullptr, 2), nullptr);
    EXPECT_EQ(
        test::error_text<std::runtime_error>([&] { scene::make_car_name_texture(*renderer_, doubled, 2); }),
        "Car name requires128x16 RGBA, doubled for Mega");
    EXPECT_NE(scene::make_car_name_texture(*renderer_, doubled, 4), nullptr);

    EXPECT_NO_THROW(scene.set_player_car_name_texture(*renderer_, name));
    EXPECT_NO_THROW(scene.set_rival_car_name_texture(*renderer_, 15, name));
    EXPECT_NO_THROW(scene.set_rival_car_name_texture(*renderer_, 15, nullptr));
    EXPECT_THROW(scene.set_rival_car_name_texture(*renderer_, 16, name), std::out_of_range);
    EXPECT_EQ(
        test::error_text<std::runtime_error>([&] { scene.set_ghost_car_name_texture(*renderer_, doubled); }),
        "Car name requires128x16 RGBA, doubled for Mega");

    {
        gpu::test::WindowedRenderer other;
        ASSERT_NO_FATAL_FAILURE(other.open(32, 32));
        for (SDL_Surface const* image :
             {static_cast<SDL_Surface const*>(name), static_cast<SDL_Surface const*>(nullptr)}) {
            EXPECT_EQ(test::error_text<std::runtime_error>(
                          [&] { scene.set_player_car_name_texture(*other, image); }),
                      "Shared model textures require the same renderer");
        }
        EXPECT_EQ(test::error_text<std::runtime_error>(
                      [&] { scene.set_ghost_car_models(*other, race_->content->car_models); }),
                  "Shared model textures require the same renderer");
    }
    SDL_DestroySurface(name);
    SDL_DestroySurface(doubled);

    // A ghost ahead of the player: it needs its own models unless it drives the player's.
    scene::CarPresentation ghost;
    ghost.pose = race_->player.pose;
    ghost.pose[14] += 4.0f;
    ghost.mesh_variants_enabled = 0;
    scene::PlayerView const view =
        test::chase_view(race_->player.pose[12], race_->player.pose[13], race_->player.pose[14], 2,
                         frame_width, frame_height, false);
    scene.update_view(view, race_->player, scene::horizon_poses(race_->horizon->actor_poses()), {}, &ghost,
                      {});
    scene::SceneDrawInputs in = race_->inputs(view, race_->player, {});
    in.ghost = &ghost;
    gpu::Frame frame;
    EXPECT_EQ(test::error_text<std::runtime_error>([&] { scene.draw(frame, in); }),
              "Visible ghost requires its recorded car model");
    scene.set_ghost_car_models(*renderer_, race_->content->car_models);
    std::size_t const without_ghost = [&] {
        gpu::Frame plain;
        scene::SceneDrawInputs no_ghost = race_->inputs(view, race_->player, {});
        scene.draw(plain, no_ghost);
        return plain.instances.size();
    }();
    scene.draw(frame, in);
    EXPECT_GT(frame.instances.size(), without_ghost) << "the ghost is drawn with its own models";
    ASSERT_TRUE(renderer_->draw(frame, false));
}

TEST_F(RaceFrameTest, NothingOfAnEarlierPictureShowsThroughAWideRaceFrame)
{
    // Scene frames are drawn over the frame before last: any pixel the sky, the horizon and the
    // scenery leave uncovered keeps an old picture (a loading screen, a pause page, a caption).
    constexpr std::uint32_t earlier = 0xFFFF00FFu;
    for (std::uint32_t detail : {2u, 3u, 4u}) {
        SCOPED_TRACE(detail);
        race_ = std::make_unique<test::RaceFrame>(root_.path(), test::sample_data_root(), detail);
        race_->build_scenes(*renderer_, false);
        gpu::Frame old_picture;
        old_picture.clear_colour = {1.0f, 0.0f, 1.0f, 1.0f};
        old_picture.add_quad(gpu::vertex_colour(earlier), 0xFF000000u, 0.0f, 0.0f,
                             static_cast<float>(frame_width), static_cast<float>(frame_height), 0.5f,
                             gpu::TextureBinding{});
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_TRUE(renderer_->draw(old_picture, false)); // both colour targets hold it
        }
        gpu::Frame const& frame = race_->frame(static_cast<std::uint32_t>(frame_width),
                                               static_cast<std::uint32_t>(frame_height), false);
        ASSERT_EQ(frame.kind, gpu::FrameKind::scene) << "drawn over the colour history";
        ASSERT_TRUE(renderer_->draw(frame, false));
        std::vector<std::uint32_t> const pixels = renderer_->read_back_window();
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(frame_width * frame_height));
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), earlier), 0);
        race_.reset();
    }
}

} // namespace
} // namespace varn
