/*
 * Turns a track's light vector and a weather's levels into a Lighting value, then bakes it into
 * one grey colour per terrain vertex. The dot product of normal and light is looked up in an
 * arcsine table, so brightness grows with the angle rather than with the cosine. The table is
 * built on first use and shared through model_lighting_table. Results gather in a local list,
 * which replaces the caller's colours once all vertices are done.
 */
#include "track/lighting.hpp"

#include "data/fixed_point_float.hpp"
#include "track/track_table.hpp"

#include <algorithm>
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
        auto const radians =
            static_cast<std::int64_t>(std::trunc(std::asin(static_cast<double>(i) / 4095.0) * 65536.0));
        // 651 is close to 4096 / (2 * pi), turning 16.16 radians into 1/4096 turns. The last entry
        // is (102943 * 651) >> 16 = 1022, just short of the quarter turn 1024.
        table[i] = static_cast<std::int16_t>((radians * 651) >> 16);
    }
    return table;
}

} // namespace

Lighting make_lighting(ResolvedSceneSelection const& selection)
{
    TrackTableEntry const& track = track_table_entry(selection.track);
    if (selection.resolved_weather < 1 || selection.resolved_weather > 5) {
        throw std::runtime_error("Scene lighting requires resolved weather");
    }
    WeatherLevels const levels = weather_levels[selection.resolved_weather - 1];
    Lighting lighting;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        lighting.direction[axis] = q16_to_float(track.light_direction[axis]);
    }
    lighting.intensity = q16_to_float(levels.intensity);
    // The level is scaled to 0..255 and cut down: 0x9999 gives 152, 0x8000 gives 127 and 26214
    // gives 101.
    auto const ambient = static_cast<std::uint8_t>((static_cast<std::int64_t>(levels.ambient) * 255) >> 16);
    lighting.ambient = {ambient, ambient, ambient};
    return lighting;
}

void light_terrain_chunk(TerrainChunk const& chunk, Lighting const& lighting,
                         std::vector<std::uint32_t>& colours,
                         std::span<std::optional<std::array<float, 3>> const> normals)
{
    auto const& d = lighting.direction;
    if (!std::isfinite(lighting.intensity) || lighting.intensity < 0.0f || !std::isfinite(d[0]) ||
        !std::isfinite(d[1]) || !std::isfinite(d[2])) {
        throw std::runtime_error("Terrain lighting requires finite original light parameters");
    }
    if (chunk.face_flags.size() != chunk.faces.size()) {
        throw std::runtime_error("Terrain face flags do not match the original face records");
    }
    if (!normals.empty() && normals.size() != chunk.vertices.size()) {
        throw std::runtime_error("Terrain lighting normals must match source vertices");
    }
    auto const table = model_lighting_table();
    // The factor is 1000 / 4096. In weather 5 a fully lit vertex gets about 0.0977 * 1022 + 101 =
    // 200.8, stored as 200; in weather 1 the sum passes 255 and is clamped.
    float const scale = lighting.intensity * 0.244140625f;
    float const ambient = lighting.ambient[0];
    std::vector<std::uint32_t> lit;
    lit.reserve(chunk.vertices.size());
    for (std::size_t v = 0; v < chunk.vertices.size(); ++v) {
        ModelContainer::Vertex const& vertex = chunk.vertices[v];
        std::array<float, 3> n{vertex.nx, vertex.ny, vertex.nz};
        // A missing entry falls back to the vertex's own normal, so a caller can override just
        // some vertices.
        if (!normals.empty() && normals[v]) {
            n = *normals[v];
        }
        float const c = (n[1] * d[1] + n[0] * d[0]) + n[2] * d[2];
        // This must come before the conversion to an integer, which has no defined result for a
        // NaN.
        if (!std::isfinite(c)) {
            throw std::runtime_error("Terrain lighting requires finite normal/direction inputs");
        }
        auto const g = static_cast<std::int32_t>(std::clamp(c, -1.0f, 1.0f) * 65536.0f);
        std::int32_t const m = g < 0 ? -g : g;
        // The largest index is 0xffff >> 4 = 4095. A magnitude of 65536 would index 4096, past the
        // end, so it takes the table's final value directly.
        std::int32_t angle = m > 0xffff ? 1022 : table[static_cast<std::size_t>(m >> 4)];
        // Vertices with a negative dot product get no directional light and keep the ambient level
        // alone.
        if (g < 0) {
            angle = 0;
        }
        float const level = std::clamp(scale * static_cast<float>(angle) + ambient, 0.0f, 255.0f);
        auto const grey = static_cast<std::uint32_t>(level);
        lit.push_back(0xff000000u | grey << 16 | grey << 8 | grey);
    }
    colours = std::move(lit);
    for (std::size_t f = 0; f < chunk.faces.size(); ++f) {
        // This runs after lighting so the fixed grey wins, also at vertices shared with unflagged
        // faces.
        if ((chunk.face_flags[f] & face_flag_fixed_grey) == 0) {
            continue;
        }
        for (std::uint16_t vertex : chunk.faces[f].vertex) {
            colours.at(vertex) = 0xff828282u;
        }
    }
}

std::span<std::int16_t const, 4096> model_lighting_table() noexcept
{
    // The static local is built once, and the returned span stays valid because the table lives
    // until the program ends.
    static std::array<std::int16_t, 4096> const table = build_arcsine_table();
    return table;
}

} // namespace varn::scene
