/*
 * Checks the shadow polygon drawn under a car. The work has two steps: car_shadow fills a
 * ShadowInput from the body and the scene selection, and car_shadow_profile turns that into points
 * and a draw type. Points 0 to 3 are the car's footprint and points 4 to 10 the outline cast away
 * from the sun. The tests expect type 0 for the footprint alone in wet weather, 2 with a cast
 * outline, and 1 for a car lying on its side.
 */
#include "scene/effects/car_shadow.hpp"
#include "tests/scene/effects/camera_fixture.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>

namespace varn::scene {
namespace {

using test::error_text;
using test::q16;

// A level car at the origin heading +x, its box ±2.2 along and ±0.9 across, on the ground at -0.5.
simulation::BodyState boxed_car()
{
    simulation::BodyState body;
    body.pose = test::level_body(0, 0, 0);
    for (std::size_t i = 0; i < 8; ++i) {
        // The bits of the index pick the corner: bit 0 the end, bit 1 the side and bit 2 the
        // height. Corner 5 is thus (-2.2, 0.5, 0.9).
        double const x = (i & 1) == 0 ? 2.2 : -2.2;
        double const z = (i & 2) == 0 ? 0.9 : -0.9;
        double const y = i < 4 ? -0.5 : 0.5;
        body.pose.corners[i] = {q16(x), q16(y), q16(z)};
    }
    body.pose.ground_normal = {0, 65536, 0};
    body.pose.corner_samples[5].height = q16(-0.5);
    return body;
}

ResolvedSceneSelection selection(std::uint32_t track, std::uint32_t car, std::uint32_t weather)
{
    ResolvedSceneSelection s;
    s.track = track;
    s.car = car;
    s.resolved_weather = weather;
    return s;
}

CarShadow shadow_of(simulation::BodyState const& body, ResolvedSceneSelection const& s)
{
    // The order matters, since the profile step reads what car_shadow put into `in`. The result is
    // returned by value, so it outlives both locals.
    ShadowInput in;
    CarShadow out;
    return car_shadow_profile(out, car_shadow(in, body, s));
}

void expect_xz(std::array<std::int32_t, 3> const& p, double x, double z, std::size_t index)
{
    EXPECT_NEAR(p[0] / 65536.0, x, 0.01) << "point " << index;
    EXPECT_NEAR(p[2] / 65536.0, z, 0.01) << "point " << index;
}

TEST(CarShadow, WetWeatherDrawsTheFootprintOnly)
{
    CarShadow const shadow = shadow_of(boxed_car(), selection(0, 0, 3));
    EXPECT_EQ(shadow.draw_type, 0);
    // The footprint runs round the edge of the box, which is corner order 0, 2, 3, 1; plain index
    // order would make the polygon cross itself.
    double const expected[4][2] = {{2.2, 0.9}, {2.2, -0.9}, {-2.2, -0.9}, {-2.2, 0.9}};
    for (std::size_t i = 0; i < 4; ++i) {
        expect_xz(shadow.points[i], expected[i][0], expected[i][1], i);
        EXPECT_NEAR(shadow.points[i][1], q16(-0.5), 2);
    }
    for (std::size_t i = 4; i < 11; ++i) {
        EXPECT_EQ(shadow.points[i], (std::array<std::int32_t, 3>{}));
    }
    // Profile 9 is wider.
    CarShadow const wide = shadow_of(boxed_car(), selection(0, 9, 4));
    // The width factor is 72089 / 65536, about 1.1, so the half width grows from 0.9 to 0.99.
    EXPECT_NEAR(wide.points[0][2] / 65536.0, 0.9 * 72089 / 65536.0, 0.01);
}

TEST(CarShadow, DrySunCastsTheProfileOutline)
{
    CarShadow const shadow = shadow_of(boxed_car(), selection(0, 0, 1));
    EXPECT_EQ(shadow.draw_type, 2);
    // Footprint corners reappear here moved by the sun's shift of about (-0.415, -0.624), which is
    // 0.75 long. The last point, for example, is (-2.2, 0.9) moved to (-2.615, 0.276).
    double const expected[7][2] = {{1.783, -1.524},  {0.315, -1.524},  {-0.854, -1.746}, {-2.038, -1.680},
                                   {-2.354, -1.524}, {-2.615, -1.524}, {-2.615, 0.276}};
    for (std::size_t i = 0; i < 7; ++i) {
        expect_xz(shadow.points[4 + i], expected[i][0], expected[i][1], 4 + i);
    }
}

TEST(CarShadow, EveryTrackCastsAShadowOfTheSameReach)
{
    // Track 9's sun stands at (1, 1): the shift is as long as any other track's.
    for (std::uint32_t track = 0; track < 10; ++track) {
        CarShadow const shadow = shadow_of(boxed_car(), selection(track, 2, 2));
        EXPECT_EQ(shadow.draw_type, 2) << track;
        // Point 4 is a footprint corner moved 0.75 away from the sun.
        double best = 1e9;
        // Which corner point 4 comes from depends on the sun's direction, so all four are tried
        // and the distance closest to 0.75 is kept.
        for (std::size_t c = 0; c < 4; ++c) {
            double const dx = (shadow.points[4][0] - shadow.points[c][0]) / 65536.0;
            double const dz = (shadow.points[4][2] - shadow.points[c][2]) / 65536.0;
            best = std::min(best, std::abs(std::sqrt(dx * dx + dz * dz) - 0.75));
        }
        EXPECT_LT(best, 0.01) << track;
    }
}

TEST(CarShadow, ACarOnItsSideCastsNoOutline)
{
    simulation::BodyState body = boxed_car();
    body.pose.rows[1] = {0, 0, 65536}; // up lies along +z
    // The third row turns along with the up row, so the basis stays orthogonal and right-handed.
    body.pose.rows[2] = {0, -65536, 0};
    EXPECT_EQ(shadow_of(body, selection(0, 0, 1)).draw_type, 1);
}

TEST(CarShadow, RefusesUnknownTracksWeathersAndProfiles)
{
    ShadowInput in;
    for (auto [track, weather] : {std::pair{10u, 1u}, {0u, 0u}, {0u, 6u}}) {
        EXPECT_EQ(error_text([&] { car_shadow(in, boxed_car(), selection(track, 0, weather)); }),
                  "Car shadow requires a supported track and resolved weather");
    }
    // The profile limit belongs to the second step, so that step is called directly with the first
    // index past 9.
    in.profile = 10;
    CarShadow out;
    EXPECT_EQ(error_text([&] { car_shadow_profile(out, in); }),
              "Original car shadow profile index is outside0..9");
}

} // namespace
} // namespace varn::scene
