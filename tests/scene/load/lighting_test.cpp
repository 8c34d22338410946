/*
 * Checks make_lighting against stored track vectors and weather levels, then checks each entry of
 * model_lighting_table against an arcsine formula. The lighting cases build a selection with only
 * track and weather set, and refusals are compared as message text. Expected levels and directions
 * are integers divided by 65536, which a float holds exactly, so they are compared without a
 * tolerance.
 */
#include "scene/load/lighting.hpp"

#include <cmath>
#include <gtest/gtest.h>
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

// Only std::runtime_error is turned into text. Another exception type escapes and fails the test,
// and an accepted selection gives the fixed text at the end.
std::string runtime_message(ResolvedSceneSelection const& selection)
{
    try {
        make_lighting(selection);
    } catch (std::runtime_error const& error) {
        return error.what();
    }
    return "no exception";
}

TEST(Lighting, TakesTheTrackVectorAndTheWeatherLevels)
{
    struct Case {
        std::uint32_t weather;
        float intensity;
        std::uint8_t ambient;
    };
    // Intensity falls with each weather number, but ambient is shared by weathers 2 to 4, so
    // neither level can be derived from the other.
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
        // The direction depends on the track and stays the same for all five weathers. This one
        // has a length of about 0.998.
        EXPECT_EQ(lighting.direction,
                  (std::array<float, 3>{24300.0f / 65536, 48600.0f / 65536, 36450.0f / 65536}));
    }
    // Knockhill's vector is used as stored, longer than 1.0.
    Lighting const knockhill = make_lighting(resolved(7, 3));
    EXPECT_EQ(knockhill.direction,
              (std::array<float, 3>{-87325.0f / 65536, 99800.0f / 65536, 54890.0f / 65536}));
    // The components are about -1.33, 1.52 and 0.84. Normalising them would bring the length to
    // 1.0 and fail here.
    EXPECT_NEAR(std::hypot(knockhill.direction[0], knockhill.direction[1], knockhill.direction[2]), 2.19,
                0.01);
    EXPECT_EQ(make_lighting(resolved(7, 3)), knockhill);
    // Weathers 3 and 4 have equal ambient levels in the table above, so intensity is what
    // separates them.
    EXPECT_NE(make_lighting(resolved(7, 4)), knockhill);
}

TEST(Lighting, RefusesUnresolvedWeatherAndUnknownTracks)
{
    EXPECT_EQ(runtime_message(resolved(0, 0)), "Scene lighting requires resolved weather");
    EXPECT_EQ(runtime_message(resolved(0, 6)), "Scene lighting requires resolved weather");
    EXPECT_EQ(runtime_message(resolved(10, 1)), "Track scene content is not implemented");
    // Track and weather are both unacceptable here, and the track message must win.
    EXPECT_EQ(runtime_message(resolved(10, 0)), "Track scene content is not implemented");
}

TEST(Lighting, ArcsineTableInTurnFractions)
{
    auto const table = model_lighting_table();
    for (int i = 0; i < 4096; ++i) {
        long double const radians = std::asin(static_cast<long double>(i) / 4095.0L);
        // Truncation happens twice, first to 16.16 radians and then in the shift, and both affect
        // the entries. For i = 4095 the angle is 102943, and 102943 * 651 >> 16 gives 1022.
        auto const fixed = static_cast<std::int64_t>(std::truncl(radians * 65536.0L));
        ASSERT_EQ(table[i], static_cast<std::int16_t>((fixed * 651) >> 16)) << i;
        if (i > 0) {
            ASSERT_GE(table[i], table[i - 1]) << i;
        }
    }
    struct Case {
        int index;
        std::int16_t entry;
    };
    // These literal entries pin the table without relying on the arcsine calculation above.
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

} // namespace
} // namespace varn::scene
