/*
 * Exercises make_weather_camera and Weather with seeded tables, a fixed random state and
 * hand-placed cameras. Each Weather test constructs the object, advances it with step and in most
 * cases step_wind, and reads the outcome through the reference returned by presentation().
 * Positions and directions are 16.16 fixed point, so 65536 stands for 1.0 and whole units are
 * written as n << 16. The table object is shared with the Weather built on it, so each test seeds
 * its own before construction.
 */
#include "scene/effects/weather.hpp"
#include "tests/scene/effects/effect_fixtures.hpp"
#include "tests/support/error_text.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace varn::scene {
namespace {

using test::content_for;
using test::error_text;
using test::seeded_tables;

CameraView view_from(std::array<float, 16> const& matrix)
{
    CameraView view;
    view.matrix = matrix;
    return view;
}

// Coordinates arrive already in 16.16, so one unit is passed as 1 << 16. The basis is fixed to the
// world axes: forward is +z, first is +x and second is +y.
WeatherCamera camera_at(std::int32_t x, std::int32_t y, std::int32_t z)
{
    WeatherCamera camera;
    camera.position = {x, y, z};
    camera.axis = {0, 0, 65536};
    camera.first = {65536, 0, 0};
    camera.second = {0, 65536, 0};
    return camera;
}

TEST(WeatherCamera, IsTheInverseOfTheViewMatrix)
{
    // A camera at (3, 4, 5) turned a quarter round the vertical: its forward axis is world +x.
    std::array<float, 16> const m{0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 5, -4, -3, 1};
    WeatherCamera const camera = make_weather_camera(view_from(m));
    // Read by columns, the matrix has translation (5, -4, -3), and (3, 4, 5) maps to (-5 + 5, 4 -
    // 4, 3 - 3), the view origin. The three directions below are the rows of its rotation part.
    EXPECT_EQ(camera.position, (Q16Vector{3 << 16, 4 << 16, 5 << 16}));
    EXPECT_EQ(camera.axis, (Q16Vector{65536, 0, 0}));
    EXPECT_EQ(camera.first, (Q16Vector{0, 0, -65536}));
    EXPECT_EQ(camera.second, (Q16Vector{0, 65536, 0}));

    // The rotation part is all zero, so its determinant is zero and no inverse exists.
    std::array<float, 16> flat{};
    flat[15] = 1;
    EXPECT_EQ(error_text([&] { make_weather_camera(view_from(flat)); }),
              "Weather requires an invertible camera basis");
    // The inverse puts the camera at x = -1000000, far beyond the roughly 32768 units that a
    // signed 32-bit 16.16 value can hold.
    std::array<float, 16> far{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1e6f, 0, 0, 1};
    EXPECT_EQ(error_text([&] { make_weather_camera(view_from(far)); }),
              "Weather camera is outside original fixed coordinates");
}

TEST(Weather, DryWeatherHasOnlyWindAndCarriesItsStateWhole)
{
    auto tables = seeded_tables(2);
    SourceRandom random{5};
    Weather weather(tables, content_for(1), random, camera_at(0, 0, 0), false, std::nullopt);
    // Constructing dry weather draws nothing from the random source.
    EXPECT_EQ(random.state, 5u);
    // Wind steps and camera steps have separate counters, so each must reach 400 by itself.
    for (int i = 0; i < 400; ++i) {
        weather.step_wind();
        weather.step(camera_at(i << 16, 0, 0));
    }
    WeatherPresentation const& p = weather.presentation();
    EXPECT_TRUE(p.particles.empty() && p.streaks.empty() && p.sprites.empty());
    EXPECT_EQ(p.lightning, 0);
    EXPECT_EQ(p.wind_updates, 400u);
    EXPECT_EQ(p.updates, 400u);
    WeatherPersistentState const state = weather.persistent_state();
    EXPECT_NE(state.target_heading, 0); // a gust came after the first calm

    // Fresh tables and other content are used, so the matching state and wind can only come from
    // the state handed over.
    auto more_tables = seeded_tables(2);
    Weather next(more_tables, content_for(2), random, camera_at(0, 0, 0), false, state);
    EXPECT_EQ(next.persistent_state(), state);
    EXPECT_EQ(next.presentation().wind, p.wind);
}

TEST(Weather, RainFillsACubeAroundTheCameraAndKeepsOnlyThunderFromTheLastRace)
{
    auto tables = seeded_tables(2);
    SourceRandom random{5};
    WeatherPersistentState state;
    // The wind fields start away from their reset values, which makes the reset to a fresh calm
    // visible below. The thunder fields must come through unchanged.
    state.strength = 9000;
    state.gust_steps = 33;
    state.thunder_countdown = 12;
    state.thunder_strength = 4000;
    Weather weather(tables, content_for(3), random, camera_at(0, 0, 0), false, state);
    // This is a reference, so it follows later steps. Values needed for a before-and-after
    // comparison must be copied out.
    WeatherPresentation const& p = weather.presentation();
    ASSERT_EQ(p.particles.size(), 90u);
    EXPECT_EQ(p.streaks.size(), 90u);
    EXPECT_TRUE(p.sprites.empty());
    // The cube is centred 10 units ahead of the camera and reaches 6 units each way, so z runs
    // from 4 to 16 while x and y run from -6 to 6.
    for (Q16Vector const& particle : p.particles) {
        EXPECT_LE(std::abs(particle[0]), 6 << 16);
        EXPECT_LE(std::abs(particle[1]), 6 << 16);
        EXPECT_LE(std::abs(particle[2] - (10 << 16)), 6 << 16);
    }
    WeatherPersistentState const now = weather.persistent_state();
    EXPECT_EQ(now.strength, 0);
    EXPECT_EQ(now.gust_steps, 0);
    EXPECT_EQ(now.calm, 1);
    EXPECT_EQ(now.calm_countdown, 80);
    EXPECT_EQ(now.thunder_countdown, 12);
    EXPECT_EQ(now.thunder_strength, 4000);

    // Rain falls 0.6 per step and draws streaks from where it will be to where it is.
    Q16Vector const before = p.particles[0];
    weather.step_wind();
    weather.step(camera_at(0, 0, 0));
    std::int32_t const fall = p.particles[0][1] - before[1];
    // 0.6 * 65536 is 39321.6, which truncates to 39321.
    EXPECT_TRUE(fall == -39321 || fall > 0) << fall; // or wrapped to the top of the cube
    EXPECT_EQ(p.streaks[0].position, p.particles[0]);
    EXPECT_EQ(p.streaks[0].trail[1], p.particles[0][1] + p.drift[1]);
    EXPECT_EQ(p.streaks[0].colour & 0xffffffu, 0x969696u);
    // The top byte varies within a range while the lower three hold a constant grey, so the two
    // parts are checked apart.
    std::uint32_t const shade = p.streaks[0].colour >> 24;
    EXPECT_GE(shade, 108u);
    EXPECT_LE(shade, 208u);
}

TEST(Weather, ParticlesWrapInsideTheCubeAndJumpsAreNotBlended)
{
    auto tables = seeded_tables(2);
    SourceRandom random{5};
    Weather weather(tables, content_for(4), random, camera_at(0, 0, 0), false, std::nullopt);
    WeatherPresentation const& p = weather.presentation();
    ASSERT_EQ(p.sprites.size(), 25u);
    EXPECT_EQ(p.sprites[0].image, 0);
    // 0.05 * 65536 is 3276.8, truncated to 3276. The offset is equal in x and y because this
    // camera's second and first directions are those axes.
    EXPECT_EQ(p.sprites[0].upper, (Q16Vector{3276, 3276, 0}));
    EXPECT_EQ(p.sprites[0].alpha, 254);

    // A small move is blended; every particle stays within 6.0 of the new anchor.
    weather.step(camera_at(1 << 16, 0, 0));
    // The anchor moved to x = 1, so x may now run from -5 to 7.
    for (Q16Vector const& particle : p.particles) {
        EXPECT_LE(std::abs(particle[0] - (1 << 16)), 6 << 16);
    }
    // A jump of more than 5 units is shown at once at any fraction.
    weather.step(camera_at(30 << 16, 0, 0));
    // The camera went from x = 1 to x = 30, so even a quarter fraction must give the newest
    // particles.
    EXPECT_EQ(weather.present(0.25f).particles, p.particles);
    EXPECT_EQ(weather.present(1.0f), p);
    EXPECT_EQ(error_text([&] { weather.present(std::numeric_limits<float>::quiet_NaN()); }),
              "Weather presentation requires a finite fraction");
}

TEST(Weather, StormFlashesAtOnceAndThundersLater)
{
    auto tables = seeded_tables(11);
    SourceRandom random{5};
    Weather weather(tables, content_for(5), random, camera_at(0, 0, 0), false, std::nullopt);
    EXPECT_EQ(weather.presentation().streaks.size(), 10u);
    std::vector<int> flash;
    std::int32_t v = 0;
    int due_step = 0;
    std::int32_t due_strength = 0;
    for (int k = 1; k <= 200 && due_step == 0; ++k) {
        ThunderRequest const thunder = weather.step_wind();
        if (thunder.due) {
            due_step = k;
            due_strength = thunder.strength;
        }
        // The table value is read after the seventh step_wind and before the step that follows, so
        // that later draws cannot replace it. Delay and strength are both derived from it.
        if (k == 7) {
            v = tables.current();
        }
        weather.step(camera_at(0, 0, 0));
        if (k <= 7) {
            flash.push_back(weather.presentation().lightning);
        }
    }
    // The two accepted sequences differ only in the first step. Both then go dark, flash at 180
    // and fade by 40 a step to 60 before ending.
    bool const kind0 = flash == std::vector<int>{180, 0, 180, 140, 100, 60, 0};
    bool const kind1 = flash == std::vector<int>{0, 0, 180, 140, 100, 60, 0};
    EXPECT_TRUE(kind0 || kind1);
    // With v = 32768 the delay is 61 + 15 = 76, so thunder is due at step 83 with strength 32768.
    int const t = 61 + static_cast<int>(30 * static_cast<std::int64_t>(v) / 65536);
    EXPECT_EQ(due_step, 7 + t);
    EXPECT_EQ(due_strength, 65536 - v);
}

TEST(Weather, AnimalsFallInTheRainAndLightParticlesFallSlowly)
{
    auto tables = seeded_tables(2);
    SourceRandom random{5};
    auto content = content_for(3);
    // The same content gave 90 falling streaks in the rain test. Here it must give 25 sprites and
    // no streaks, moving upwards.
    content.selection.cats_and_dogs = true;
    content.selection.rain_falls_up = true;
    Weather weather(tables, content, random, camera_at(0, 0, 0), true, std::nullopt);
    WeatherPresentation const& p = weather.presentation();
    ASSERT_EQ(p.sprites.size(), 25u);
    EXPECT_TRUE(p.streaks.empty());
    for (WeatherSprite const& s : p.sprites) {
        EXPECT_TRUE(s.image == 1 || s.image == 2);
        EXPECT_EQ(s.upper[0], 16384);
    }
    Q16Vector const before = p.particles[3];
    weather.step(camera_at(0, 0, 0));
    std::int32_t const rise = p.particles[3][1] - before[1];
    // 0.04 * 65536 is 2621.44, truncated to 2621, against 39321 for ordinary rain.
    EXPECT_TRUE(rise == 2621 || rise < 0) << rise; // or wrapped to the bottom of the cube

    auto bad = seeded_tables(2);
    // Content 3 is accepted elsewhere, so this refusal comes from the cursor alone. The next check
    // keeps good tables and changes only the weather.
    bad.cursor = 37;
    EXPECT_EQ(
        error_text([&] { Weather(bad, content_for(3), random, camera_at(0, 0, 0), false, std::nullopt); }),
        "Weather requires resolved original weather and a valid shared random-table cursor");
    EXPECT_EQ(
        error_text([&] { Weather(tables, content_for(6), random, camera_at(0, 0, 0), false, std::nullopt); }),
        "Weather requires resolved original weather and a valid shared random-table cursor");
}

} // namespace
} // namespace varn::scene
