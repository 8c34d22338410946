/*
 * Turns a track and its resolved weather into the scene's light direction, intensity and grey
 * ambient level, and supplies an arcsine lookup table for model lighting. The two public functions
 * are independent: the first converts 16.16 table values on each call, the second builds its table
 * once.
 */
#include "scene/load/lighting.hpp"

#include "scene/load/track_table.hpp"

#include <cmath>
#include <stdexcept>

namespace varn::scene {
namespace {

// Per resolved weather 1..5: the 16.16 intensity (about 0.8 of the weather's base level) and the
// 16.16 ambient level. The intensities are the game's own values; weather 3 is one unit above
// 0xcccc·52428 >> 16.
struct WeatherLevels {
    std::int32_t intensity;
    std::int32_t ambient;
};

constexpr std::array<WeatherLevels, 5> weather_levels{{
    {52428, 0x9999},
    {47184, 0x8000},
    {41942, 0x8000},
    {36699, 0x8000},
    {26214, 26214},
}};

std::array<std::int16_t, 4096> build_arcsine_table() noexcept
{
    std::array<std::int16_t, 4096> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Dividing by 4095 makes the last index exactly 1.0, the end of the arcsine's domain. The
        // entries run from 0 to 1022.
        auto const radians =
            static_cast<std::int64_t>(std::trunc(std::asin(static_cast<double>(i) / 4095.0) * 65536.0));
        table[i] = static_cast<std::int16_t>((radians * 651) >> 16);
    }
    return table;
}

} // namespace

Lighting make_lighting(ResolvedSceneSelection const& selection)
{
    TrackTableEntry const& track = track_table_entry(selection.track);
    // Weather 0 would wrap the index below, so the range is checked first.
    if (selection.resolved_weather < 1 || selection.resolved_weather > 5) {
        throw std::runtime_error("Scene lighting requires resolved weather");
    }
    WeatherLevels const levels = weather_levels[selection.resolved_weather - 1];
    Lighting lighting;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        lighting.direction[axis] = static_cast<float>(track.light_direction[axis]) / 65536.0f;
    }
    lighting.intensity = static_cast<float>(levels.intensity) / 65536.0f;
    // Scales 16.16 to a byte, rounding down: 0x8000 gives 127 and 0x9999 gives 152.
    auto const ambient = static_cast<std::uint8_t>((static_cast<std::int64_t>(levels.ambient) * 255) >> 16);
    lighting.ambient = {ambient, ambient, ambient};
    return lighting;
}

std::span<std::int16_t const, 4096> model_lighting_table() noexcept
{
    // Built on the first call; being static, it outlives the returned span.
    static std::array<std::int16_t, 4096> const table = build_arcsine_table();
    return table;
}

} // namespace varn::scene
