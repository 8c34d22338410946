/*
 * Builds pairs of fixed-point poses and checks what interpolate_pose makes of them. A helper turns
 * an angle, a row scale and a translation into sixteen values, and the tests compare the result
 * either exactly, where the target or an end pose must come back untouched, or within a few raw
 * units where a rotation is blended.
 */
#include "tests/support/error_text.hpp"
#include "track/pose_interpolation.hpp"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace varn::scene {
namespace {

// Rows (c, 0, −s), (0, 1, 0), (s, 0, c) scaled by `scale`, the fourth values 7, 8, 9, 10, translated.
Pose turned_about_y(double degrees, double scale = 1.0, std::array<std::int32_t, 3> at = {0, 0, 0})
{
    double const a = degrees * std::numbers::pi / 180.0;
    // Converts to 16.16 fixed point with rounding: v = 0.5 at scale 2 becomes 65536. The
    // translation in `at` skips this step and the scale, so callers pass it as raw values.
    auto q = [&](double v) { return static_cast<std::int32_t>(std::lround(v * scale * 65536.0)); };
    return {q(std::cos(a)), 0, q(-std::sin(a)), 7, 0,     q(1),  0,     8,
            q(std::sin(a)), 0, q(std::cos(a)),  9, at[0], at[1], at[2], 10};
}

// The tolerance counts raw units, so 4 means 4/65536 of a unit.
void expect_near_pose(Pose const& actual, Pose const& expected, std::int32_t tolerance)
{
    for (int i = 0; i < 16; ++i) {
        EXPECT_LE(std::abs(actual[i] - expected[i]), tolerance)
            << "value " << i << ": " << actual[i] << " against " << expected[i];
    }
}

TEST(PoseInterpolation, FractionIsClampedAndMustBeFinite)
{
    // The ends differ in rotation and translation, so equality with one of them shows that the
    // whole pose came from that end.
    Pose const from = turned_about_y(0, 1, {65536, 0, 0});
    Pose const to = turned_about_y(60, 1, {0, 65536, 0});
    EXPECT_EQ(interpolate_pose(from, to, -0.25f), from);
    EXPECT_EQ(interpolate_pose(from, to, 0.0f), from);
    EXPECT_EQ(interpolate_pose(from, to, 1.0f), to);
    EXPECT_EQ(interpolate_pose(from, to, 1.5f), to);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(test::error_text<std::runtime_error>([&] { interpolate_pose(from, to, bad); }),
                  "Pose presentation requires a finite fraction");
    }
}

TEST(PoseInterpolation, TranslationBlendsAndRoundsHalvesAwayFromZero)
{
    struct Case {
        std::int32_t from, to;
        float t;
        std::int32_t expected;
    };
    // The last case needs more than float precision: near 2000000000 neighbouring floats lie 128
    // apart, while the blend must reach 2000000009.99 and round it to 2000000010.
    Case const cases[] = {
        {-3 * 65536, 5 * 65536, 0.5f, 65536}, // crossing zero
        {0, 3, 0.5f, 2},                      // 1.5
        {1, 4, 0.5f, 3},                      // 2.5
        {-1, -4, 0.5f, -3},                   // -2.5
        {10, 20, 0.25f, 13},                  // 12.5
        {2000000000, 2000000010, 0.999f, 2000000010},
    };
    for (Case const& c : cases) {
        Pose from = turned_about_y(30, 2.0);
        Pose to = from;
        from[12] = c.from;
        to[12] = c.to;
        // Index 14 runs the opposite way to index 12, so the two components move in different
        // directions within one call.
        from[14] = c.to;
        to[14] = c.from;
        from[3] = 99; // a fourth value comes from the target
        Pose const result = interpolate_pose(from, to, c.t);
        EXPECT_EQ(result[12], c.expected) << c.from << " to " << c.to;
        // Both blended components are taken from the result, which leaves this comparison to cover
        // the remaining fourteen values.
        Pose expected = to;
        expected[12] = result[12];
        expected[14] = result[14];
        EXPECT_EQ(result, expected); // the target's axis rows, kept exactly
    }
}

TEST(PoseInterpolation, RotationBlendsAlongTheShortestTurnWithRowLengths)
{
    struct Case {
        double from_degrees, to_degrees, from_scale, to_scale;
        float t;
        double degrees, scale;
    };
    // From 350 to 10 the short way is 20 degrees through 0, not 340 back through 180. Row lengths
    // blend linearly: 1 to 0.5 at 0.75 gives 0.625. At 1e-3 degrees the sine entry is about one
    // raw unit, which exercises nearly equal rotations.
    Case const cases[] = {
        {0, 90, 1, 1, 0.25f, 22.5, 1},  {0, 90, 1, 1, 0.5f, 45, 1},        {-40, 130, 1, 1, 0.5f, 45, 1},
        {0, 170, 1, 1, 0.5f, 85, 1},    {350, 10, 1, 1, 0.5f, 0, 1},       {10, 50, 2, 4, 0.5f, 30, 3},
        {0, 1e-3, 1, 1, 0.5f, 5e-4, 1}, {0, 60, 1, 0.5, 0.75f, 45, 0.625},
    };
    for (Case const& c : cases) {
        Pose const from = turned_about_y(c.from_degrees, c.from_scale, {0, 0, 0});
        Pose const to = turned_about_y(c.to_degrees, c.to_scale, {100, 200, -300});
        Pose expected = turned_about_y(c.degrees, c.scale, {0, 0, 0});
        expected[12] = static_cast<std::int32_t>(std::lround(100 * c.t));
        expected[13] = static_cast<std::int32_t>(std::lround(200 * c.t));
        expected[14] = static_cast<std::int32_t>(std::lround(-300 * c.t));
        SCOPED_TRACE(testing::Message() << c.from_degrees << " to " << c.to_degrees << " at " << c.t);
        expect_near_pose(interpolate_pose(from, to, c.t), expected, 4);
    }
}

TEST(PoseInterpolation, MirroredAndDegeneratePosesFallBackToTheTarget)
{
    // Negating one row reverses the handedness, so no rotation leads from a proper pose to a
    // mirrored one. The fourth value at index 3 keeps its sign.
    auto mirrored = [](Pose pose) {
        for (int i = 0; i < 3; ++i) {
            pose[i] = -pose[i];
        }
        return pose;
    };
    Pose const proper = turned_about_y(0, 1, {0, 0, 0});
    Pose const mirror = mirrored(turned_about_y(90, 1, {65536, 0, 0}));
    // The translations differ too: blending them would leave 32768 at index 12, so equality shows
    // that the fallback takes the target whole.
    EXPECT_EQ(interpolate_pose(proper, mirror, 0.5f), mirror);
    EXPECT_EQ(interpolate_pose(mirror, proper, 0.5f), proper);

    Pose flat = turned_about_y(40, 1, {65536, 0, 0});
    // A row of zero length has no direction to turn from or towards.
    flat[4] = flat[5] = flat[6] = 0;
    EXPECT_EQ(interpolate_pose(flat, proper, 0.5f), proper);
    EXPECT_EQ(interpolate_pose(proper, flat, 0.5f), flat);

    // Two mirrored poses blend, and the mirror stays.
    Pose const mirror_from = mirrored(turned_about_y(0));
    expect_near_pose(interpolate_pose(mirror_from, mirrored(turned_about_y(90, 1, {0, 0, 0})), 0.5f),
                     mirrored(turned_about_y(45)), 4);
}

} // namespace
} // namespace varn::scene
