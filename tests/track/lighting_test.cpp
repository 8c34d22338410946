/*
 * Checks the scene light made from track and weather, the arcsine table behind it, and the vertex
 * colours that terrain gets from both. The expected colours are worked out again here with a long
 * double arcsine instead of the table, then compared bit for bit. Selections flow through
 * make_lighting into light_terrain_chunk, which fills a caller-owned colour vector. Refusals are
 * compared by their exact message, and the colours must be unchanged after them.
 */
#include "tests/support/error_text.hpp"
#include "track/lighting.hpp"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn::scene {
namespace {

ResolvedSceneSelection resolved(std::uint32_t track, std::uint32_t weather)
{
    ResolvedSceneSelection selection;
    selection.track = track;
    selection.resolved_weather = weather;
    return selection;
}

// Returns the message of the error that make_lighting raises for this selection, so a test can
// compare the full text.
std::string runtime_message(ResolvedSceneSelection const& selection)
{
    return test::error_text([&] { make_lighting(selection); });
}

TEST(Lighting, TakesTheTrackVectorAndTheWeatherLevels)
{
    struct Case {
        std::uint32_t weather;
        float intensity;
        std::uint8_t ambient;
    };
    // Intensities are written as 16.16 fractions, which a float holds exactly, so plain equality
    // is enough: 52428 / 65536 is just under 0.8.
    for (auto const& [weather, intensity, ambient] : std::vector<Case>{
             {1, 52428.0f / 65536.0f, 152},
             {2, 47184.0f / 65536.0f, 127},
             {3, 41942.0f / 65536.0f, 127},
             {4, 36699.0f / 65536.0f, 127},
             {5, 26214.0f / 65536.0f, 101},
         }) {
        Lighting const lighting = make_lighting(resolved(0, weather));
        EXPECT_EQ(lighting.intensity, intensity) << weather;
        EXPECT_EQ(lighting.ambient, (std::array<std::uint8_t, 3>{ambient, ambient, ambient})) << weather;
        EXPECT_EQ(lighting.direction,
                  (std::array<float, 3>{24300.0f / 65536, 48600.0f / 65536, 36450.0f / 65536}));
    }
    // The eighth circuit's vector is used as stored, longer than 1.0.
    Lighting const eighth_track = make_lighting(resolved(7, 3));
    EXPECT_EQ(eighth_track.direction,
              (std::array<float, 3>{-87325.0f / 65536, 99800.0f / 65536, 54890.0f / 65536}));
    // The length is the root of 1.33² + 1.52² + 0.84², about 2.19. Normalising the vector would
    // darken or brighten terrain, so the test pins the unscaled length.
    EXPECT_NEAR(std::hypot(eighth_track.direction[0], eighth_track.direction[1], eighth_track.direction[2]),
                2.19, 0.01);
    // Equal selections must give equal lights, while a change of weather alone must make them
    // differ.
    EXPECT_EQ(make_lighting(resolved(7, 3)), eighth_track);
    EXPECT_NE(make_lighting(resolved(7, 4)), eighth_track);
}

TEST(Lighting, RefusesUnresolvedWeatherAndUnknownTracks)
{
    EXPECT_EQ(runtime_message(resolved(0, 0)), "Scene lighting requires resolved weather");
    EXPECT_EQ(runtime_message(resolved(0, 6)), "Scene lighting requires resolved weather");
    EXPECT_EQ(runtime_message(resolved(10, 1)), "Track scene content is not implemented");
    // Both values are bad here; the track message wins, so the track has to be checked before the
    // weather.
    EXPECT_EQ(runtime_message(resolved(10, 0)), "Track scene content is not implemented");
}

// Recomputes each entry with two truncations: radians to 16.16, then the product with 651 shifted
// down by 16. For index 4095 this is 102943 * 651 >> 16 = 1022; rounding at either step would
// shift some entries by one.
TEST(Lighting, ArcsineTableInTurnFractions)
{
    auto const table = model_lighting_table();
    for (int i = 0; i < 4096; ++i) {
        long double const radians = std::asin(static_cast<long double>(i) / 4095.0L);
        auto const fixed = static_cast<std::int64_t>(std::truncl(radians * 65536.0L));
        ASSERT_EQ(table[i], static_cast<std::int16_t>((fixed * 651) >> 16)) << i;
        if (i > 0) {
            // A larger cosine may never give a smaller angle, or terrain would get darker as it
            // turns towards the light.
            ASSERT_GE(table[i], table[i - 1]) << i;
        }
    }
    struct Case {
        int index;
        std::int16_t entry;
    };
    // Literal samples guard against the formula above and the table being wrong in the same way.
    for (auto const& [index, entry] : std::vector<Case>{{0, 0},
                                                        {452, 71},
                                                        {512, 81},
                                                        {1024, 164},
                                                        {2048, 340},
                                                        {3072, 552},
                                                        {3584, 693},
                                                        {4032, 908},
                                                        {4095, 1022}}) {
        EXPECT_EQ(table[index], entry) << index;
    }
}

// A chunk of one vertex per normal, no faces.
TerrainChunk chunk_of(std::vector<std::array<float, 3>> const& normals)
{
    TerrainChunk chunk;
    for (auto const& n : normals) {
        ModelContainer::Vertex vertex;
        vertex.nx = n[0];
        vertex.ny = n[1];
        vertex.nz = n[2];
        chunk.vertices.push_back(vertex);
    }
    return chunk;
}

// Packs one level into an opaque grey with alpha in the top byte. The level must be at most 255,
// or its high bits spill into the next channel.
std::uint32_t grey(std::uint32_t v)
{
    return 0xff000000u | v << 16 | v << 8 | v;
}

// The expected colour by the documented steps, with the arcsine computed here.
std::uint32_t expected_colour(std::array<float, 3> const& n, Lighting const& lighting)
{
    auto const& d = lighting.direction;
    // The y product is added to the x product before z. Float addition depends on order, and the
    // colours are compared exactly, so keep this grouping.
    float const c = std::clamp((n[1] * d[1] + n[0] * d[0]) + n[2] * d[2], -1.0f, 1.0f);
    // The cast drops the fraction, giving a 16.16 cosine between -65536 and 65536.
    auto const g = static_cast<std::int32_t>(c * 65536.0f);
    std::int32_t angle = 0;
    // A cosine of exactly 1.0 gives 65536, and 65536 >> 4 is 4096, one past the last table index.
    // It therefore takes the value of entry 4095 directly; 65535 still maps to 4095 by the shift.
    if (g > 0xffff) {
        angle = 1022;
    } else if (g > 0) {
        long double const radians = std::asin(static_cast<long double>(g >> 4) / 4095.0L);
        angle = static_cast<std::int32_t>(
            (static_cast<std::int64_t>(std::truncl(radians * 65536.0L)) * 651) >> 16);
    }
    // Full sun gives 0.8 * 0.244140625 * 1022 + 152, about 351, which the next line clamps to 255.
    // Full storm light gives about 200 and stays below the limit. Reading only the first ambient
    // channel works because make_lighting sets the three alike.
    float const level = lighting.intensity * 0.244140625f * static_cast<float>(angle) + lighting.ambient[0];
    return grey(static_cast<std::uint32_t>(std::clamp(level, 0.0f, 255.0f)));
}

TEST(TerrainLighting, LightsEachVertexFromItsNormal)
{
    Lighting const sunny = make_lighting(resolved(9, 1));
    Lighting const storm = make_lighting(resolved(0, 5));
    auto const& d = sunny.direction;
    std::vector<std::array<float, 3>> const normals{
        {d[0], d[1], d[2]},    // facing the light of track 9: 351 clamped to 255
        {-d[0], -d[1], -d[2]}, // facing away: the ambient level
        {0.0f, 1.0f, 0.0f},    // straight up
        {0.6f, 0.0f, 0.8f},    // sideways
        {0.0f, 0.0f, 0.0f},    // no normal
        {0.3f, 0.2f, -0.1f},
    };
    // The vector starts with the wrong length and old values, so the call has to resize it to six
    // and overwrite what was there.
    std::vector<std::uint32_t> colours{1, 2, 3};
    light_terrain_chunk(chunk_of(normals), sunny, colours, {});
    ASSERT_EQ(colours.size(), normals.size());
    EXPECT_EQ(colours[0], grey(255));
    EXPECT_EQ(colours[1], grey(152));
    for (std::size_t v = 0; v < normals.size(); ++v) {
        EXPECT_EQ(colours[v], expected_colour(normals[v], sunny)) << v;
    }
    // The same vector is used again: colours from the sunny pass must not leak into the storm
    // pass.
    light_terrain_chunk(chunk_of(normals), storm, colours, {});
    EXPECT_EQ(colours[1], grey(101));
    for (std::size_t v = 0; v < normals.size(); ++v) {
        EXPECT_EQ(colours[v], expected_colour(normals[v], storm)) << v;
    }
}

TEST(TerrainLighting, ReplacementNormalsAndFlaggedFaces)
{
    Lighting const lighting = make_lighting(resolved(2, 5));
    TerrainChunk chunk = chunk_of({{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}});
    // An empty optional keeps the vertex's own normal; a filled one takes its place for this call.
    // Vertex 1 is turned downwards, so it falls to the ambient level of 101.
    std::vector<std::optional<std::array<float, 3>>> const replacement{
        std::nullopt, std::array<float, 3>{0, -1, 0}, std::nullopt, std::array<float, 3>{0.6f, 0.8f, 0}};
    std::vector<std::uint32_t> colours;
    light_terrain_chunk(chunk, lighting, colours, replacement);
    EXPECT_EQ(colours[0], expected_colour({0, 1, 0}, lighting));
    EXPECT_EQ(colours[1], grey(101));
    EXPECT_EQ(colours[3], expected_colour({0.6f, 0.8f, 0}, lighting));

    ModelContainer::Face face;
    face.vertex = {0, 2, 3};
    chunk.faces = {face, face};
    chunk.faces[1].vertex = {1, 1, 1};
    // Bit 0x80 marks a face whose corners get a fixed grey in place of the lit colour. The second
    // face has the other seven bits set and must leave vertex 1 alone.
    chunk.face_flags = {0x80, 0x7f};
    // With no replacement list, vertex 1 goes back to its own upward normal.
    light_terrain_chunk(chunk, lighting, colours, {});
    EXPECT_EQ(colours[0], 0xff828282u);
    EXPECT_EQ(colours[1], expected_colour({0, 1, 0}, lighting));
    EXPECT_EQ(colours[2], 0xff828282u);
    EXPECT_EQ(colours[3], 0xff828282u);
}

TEST(TerrainLighting, RefusesBadInputBeforeTouchingTheColours)
{
    Lighting const good = make_lighting(resolved(0, 1));
    TerrainChunk const chunk = chunk_of({{0, 1, 0}, {1, 0, 0}});
    // Copies the valid light and spoils one field, so each case fails for a single reason.
    auto broken_light = [&good](auto change) {
        Lighting lighting = good;
        change(lighting);
        return lighting;
    };
    float const inf = std::numeric_limits<float>::infinity();
    std::string const light_message = "Terrain lighting requires finite original light parameters";
    struct Case {
        char const* name;
        TerrainChunk chunk;
        Lighting lighting;
        std::vector<std::optional<std::array<float, 3>>> normals;
        std::string message;
    };
    TerrainChunk flagless = chunk;
    // One face with an empty flag list: the two counts must agree.
    flagless.faces.resize(1);
    TerrainChunk nan_normal = chunk;
    // The bad normal sits on the second vertex. If checks and writes were mixed, the first colour
    // would already have changed when the error came.
    nan_normal.vertices[1].ny = std::numeric_limits<float>::quiet_NaN();
    std::vector<Case> const cases{
        {"infinite intensity",
         chunk,
         broken_light([&](Lighting& l) { l.intensity = inf; }),
         {},
         light_message},
        {"negative intensity",
         chunk,
         broken_light([](Lighting& l) { l.intensity = -0.5f; }),
         {},
         light_message},
        {"direction",
         chunk,
         broken_light([](Lighting& l) { l.direction[2] = std::nanf(""); }),
         {},
         light_message},
        {"face flags", flagless, good, {}, "Terrain face flags do not match the original face records"},
        {"one normal too many", chunk, good, std::vector<std::optional<std::array<float, 3>>>(3),
         "Terrain lighting normals must match source vertices"},
        {"non-finite normal",
         nan_normal,
         good,
         {},
         "Terrain lighting requires finite normal/direction inputs"},
    };
    for (auto const& c : cases) {
        // Three colours for a two-vertex chunk: a resize before the checks would be noticed as
        // well as a write.
        std::vector<std::uint32_t> colours{7, 8, 9};
        EXPECT_EQ(test::error_text([&] { light_terrain_chunk(c.chunk, c.lighting, colours, c.normals); }),
                  c.message)
            << c.name;
        EXPECT_EQ(colours, (std::vector<std::uint32_t>{7, 8, 9})) << c.name;
    }
    TerrainChunk outside = chunk;
    ModelContainer::Face face;
    // The chunk has vertices 0 and 1, so corner 2 is out of range. The face is flagged because
    // flagged faces write to the colours of their corners.
    face.vertex = {0, 1, 2};
    outside.faces = {face};
    outside.face_flags = {0x80};
    std::vector<std::uint32_t> colours;
    EXPECT_THROW(light_terrain_chunk(outside, good, colours, {}), std::out_of_range);
}

} // namespace
} // namespace varn::scene
