// Glow sprites of lit lamps by where the camera stands, their intensities and road reflections.
#include "scene/draw/car_light_glow.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/q16_values.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace varn::scene {
namespace {

using test::one;
// Used for both transforms, so car axes and world axes coincide: a camera at positive x is ahead
// of the car, at negative x behind it.
constexpr std::array<float, 16> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

CarLightGlow glow(unsigned weather, CarLampState const& lamps, std::array<std::int32_t, 3> camera,
                  WheelPresentation const* wheels = nullptr, unsigned car = 0)
{
    CarLightGlow out;
    car_light_glow(out, car, weather, lamps, identity, identity, camera, wheels);
    return out;
}

CarLampState lit(std::uint8_t headlights, std::uint8_t wet, std::uint8_t brake)
{
    CarLampState lamps;
    lamps.headlights = headlights;
    lamps.wet = wet;
    lamps.brake_lights = brake;
    return lamps;
}

TEST(CarLightGlow, HeadlampsSeenFromTheFront)
{
    std::array<std::int32_t, 3> const ahead{10 * one, 0, 0};
    struct Case {
        unsigned weather;
        int intensity;
    };
    // Intensity of the headlamp glow depends on the weather: 99 in 1 and 2, 199 in 3 and 4, 149 in
    // 5. The positions stay the same.
    for (Case const c : {Case{1, 99}, Case{2, 99}, Case{3, 199}, Case{4, 199}, Case{5, 149}}) {
        CarLightGlow const out = glow(c.weather, lit(1, 0, 0), ahead);
        EXPECT_EQ(out.front, 1);
        ASSERT_EQ(out.glow_count, 2u) << c.weather;
        EXPECT_EQ(out.glows[0].intensity, c.intensity) << c.weather;
        EXPECT_EQ(out.glows[0].position, (std::array<std::int32_t, 3>{150798, -4259, 32505}));
        EXPECT_EQ(out.glows[1].position, (std::array<std::int32_t, 3>{150798, -4259, -32505}));
        // Sprite corners are Q16 offsets, so -32768 is half a unit.
        EXPECT_EQ(out.glows[0].lower, (std::array<std::int32_t, 3>{-32768, -32768, 0}));
        EXPECT_EQ(out.glows[0].image, 0);
        EXPECT_EQ(out.reflection_count, 0u) << "no wheel data";
    }
    // Only tail lamps lit: nothing glows at the front.
    EXPECT_EQ(glow(1, lit(0, 1, 0), ahead).glow_count, 0u);
}

TEST(CarLightGlow, RearLampsSeenFromBehindOrBeside)
{
    std::array<std::int32_t, 3> const behind{-10 * one, 0, 0};
    CarLightGlow const braking = glow(1, lit(0, 0, 1), behind);
    EXPECT_EQ(braking.front, 0);
    ASSERT_EQ(braking.glow_count, 2u);
    EXPECT_EQ(braking.glows[0].intensity, 59);
    EXPECT_EQ(braking.glows[0].position, (std::array<std::int32_t, 3>{-154795, 6422, 43253}));
    EXPECT_EQ(braking.glows[0].upper, (std::array<std::int32_t, 3>{26214, 26214, 0}));
    // The wet-weather light glows at 29 against 59 for the brake light. Headlamps alone give
    // nothing from behind.
    EXPECT_EQ(glow(1, lit(0, 1, 0), behind).glows[0].intensity, 29);
    EXPECT_EQ(glow(1, lit(1, 0, 0), behind).glow_count, 0u);

    // Exactly sideways, the rear lamps are chosen. The fade is then 64800, close to one (65536),
    // and the intensity is down to 0.
    CarLightGlow const beside = glow(1, lit(0, 0, 1), {0, 0, 10 * one});
    EXPECT_EQ(beside.front, 0);
    EXPECT_EQ(beside.fade, 64800);
    EXPECT_EQ(beside.glows[0].intensity, 0);

    // With the camera at the car's origin no glow counts, yet the first entry holds 255. Callers
    // must go by glow_count, not by an entry's intensity.
    CarLightGlow const inside = glow(1, lit(1, 1, 1), {0, 0, 0});
    EXPECT_EQ(inside.glow_count, 0u);
    EXPECT_EQ(inside.glows[0].intensity, 255);
    // As with the lamp tables, car 8 has no glows and car 10 uses the positions of car 2.
    EXPECT_EQ(glow(1, lit(1, 1, 1), behind, nullptr, 8).glow_count, 0u);
    EXPECT_EQ(glow(1, lit(1, 1, 1), behind, nullptr, 10).glows[0].position,
              glow(1, lit(1, 1, 1), behind, nullptr, 2).glows[0].position);
}

TEST(CarLightGlow, WetRoadReflectionsAndBrokenLamps)
{
    WheelPresentation wheels;
    // Ground and wheel corners are at the same height, so all four wheels stand on the road.
    wheels.ground_heights = {-30000, -30000, -30000, -30000};
    for (auto& corner : wheels.corners) {
        corner = {0, -30000, 0};
    }
    std::array<std::int32_t, 3> const ahead{10 * one, 0, 0};
    CarLightGlow const wet = glow(3, lit(1, 0, 0), ahead, &wheels);
    ASSERT_EQ(wet.reflection_count, 2u);
    // The lamp is mirrored in the ground at -30000: -4259 - 2 * (-4259 + 30000) = -55741. x and z
    // are unchanged.
    EXPECT_EQ(wet.reflections[0].position, (std::array<std::int32_t, 3>{150798, -55741, 32505}));
    EXPECT_EQ(wet.reflections[0].intensity, 149);
    EXPECT_EQ(wet.reflections[0].upper, (std::array<std::int32_t, 3>{45864, 16380, 0}));
    // Weather 2 gives no reflection even with wheel data.
    EXPECT_EQ(glow(2, lit(1, 0, 0), ahead, &wheels).reflection_count, 0u);

    WheelPresentation dry_left = wheels;
    // Surface 2 under wheel 0 removes the reflection on that side and leaves the other.
    dry_left.surfaces[0] = 2;
    EXPECT_EQ(glow(3, lit(1, 0, 0), ahead, &dry_left).reflection_count, 1u);

    // A wheel lifted 0.5 above its ground dims its reflection.
    WheelPresentation lifted = wheels;
    lifted.corners[0][1] = -30000 + one / 2;
    CarLightGlow const dim = glow(3, lit(1, 0, 0), ahead, &lifted);
    // The intensity drops from 149 to 64 after integer division.
    EXPECT_EQ(dim.reflections[0].intensity, (149 * 65536 - 149 * (one / 2 + 4259)) / 65536);

    WheelPresentation distant = wheels;
    distant.distant = 1;
    distant.height_offset = 1000;
    // A distant car ignores the ground heights for the individual wheels and mirrors in a plane at
    // -height_offset: -4259 + 6518 = 2259.
    EXPECT_EQ(glow(5, lit(1, 0, 0), ahead, &distant).reflections[0].position[1], -4259 - 2 * (-4259 + 1000));

    CarLampState broken = lit(1, 0, 0);
    // Entry 0 is the front lamp at positive z. The remaining lamp moves up to index 0, so an index
    // does not identify a side.
    broken.broken[0] = 1;
    CarLightGlow const single = glow(3, broken, ahead, &wheels);
    ASSERT_EQ(single.glow_count, 1u);
    EXPECT_EQ(single.glows[0].position[2], -32505);
    EXPECT_EQ(single.reflection_count, 1u);
    CarLampState rear_broken = lit(0, 0, 1);
    // Entry 3 is the rear lamp at negative z, which leaves the one at 43253.
    rear_broken.broken[3] = 1;
    EXPECT_EQ(glow(1, rear_broken, {-10 * one, 0, 0}).glows[0].position[2], 43253);
    EXPECT_EQ(glow(1, rear_broken, {-10 * one, 0, 0}).glow_count, 1u);
}

TEST(CarLightGlow, RefusedInputs)
{
    CarLightGlow out;
    // Car 11 and weather 0 are refused with the same message; weather must already be resolved to
    // 1 or higher.
    EXPECT_EQ(
        test::error_text([&] { car_light_glow(out, 11, 1, lit(1, 0, 0), identity, identity, {}, nullptr); }),
        "Car light glow requires an original vehicle and resolved weather");
    EXPECT_EQ(
        test::error_text([&] { car_light_glow(out, 0, 0, lit(1, 0, 0), identity, identity, {}, nullptr); }),
        "Car light glow requires an original vehicle and resolved weather");
    std::array<float, 16> bad = identity;
    // One NaN anywhere in the rotation part would spread into the computed positions, so the call
    // throws instead of converting it to integers.
    bad[9] = std::nanf("");
    EXPECT_EQ(test::error_text([&] {
                  car_light_glow(out, 0, 1, lit(1, 0, 0), bad, identity, {one, 0, 0}, nullptr);
              }),
              "Car light transform requires finite source coordinates");
}

} // namespace
} // namespace varn::scene
