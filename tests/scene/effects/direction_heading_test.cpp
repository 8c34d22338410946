/*
 * Pins down how a direction's x and z become a heading in units of 4096 to the full turn, with +x
 * at 0 and +z at 1024. The first test checks the arctangent table for slopes from 0 to 1; the
 * second checks the headings built from it, by exact cases and then by a sweep round the circle.
 */
#include "scene/effects/direction_heading.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace varn::scene {
namespace {

TEST(DirectionHeading, TableHasItsTellingRowsAndStaysNearTheArctangent)
{
    auto const table = arctangent_table();
    // Index 3 stands for 3.82 units and index 4 for 5.09; both round down, so the value 4 is
    // skipped.
    std::array<std::uint16_t, 8> const first{0, 1, 2, 3, 5, 6, 7, 8};
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(table[i], first[i]) << i;
    }
    EXPECT_EQ(table[256], 302);
    EXPECT_EQ(table[509], 510);
    EXPECT_EQ(table[510], 510);
    EXPECT_EQ(table[511], 511);
    EXPECT_EQ(table[512], 512);
    for (std::size_t i = 0; i < table.size(); ++i) {
        double const exact =
            std::floor(std::atan(static_cast<double>(i) / 512.0) * 2048.0 / std::numbers::pi);
        EXPECT_LE(std::abs(table[i] - exact), 1.0) << i;
    }
}

TEST(DirectionHeading, HeadingsOfTheAxesDiagonalsAndQuadrants)
{
    struct Case {
        Q16Vector direction;
        std::int32_t heading;
    };
    // A slope of one half reads table entry 256, which is 302, and the quadrant then adds to it or
    // subtracts from it. INT32_MIN has no positive counterpart in 32 bits, and the 77 shows that y
    // is ignored.
    Case const cases[] = {
        {{1, 0, 0}, 0},
        {{0, 0, 1}, 1024},
        {{-1, 0, 0}, 2048},
        {{0, 0, -1}, -1024},
        {{0, 0, 0}, 0},
        {{65536, 0, 65536}, 512},
        {{-65536, 0, 65536}, 1536},
        {{65536, 0, 32768}, 302},
        {{32768, 0, 65536}, 1024 - 302},
        {{65536, 0, -32768}, -302},
        {{-65536, 0, 32768}, 2048 - 302},
        // x < 0, z < 0: the low 16 bits of c - 2048.
        {{-65536, 0, -32768}, 65536 + 302 - 2048},
        {{-65536, 0, -65536}, 65536 + 512 - 2048},
        {{INT32_MIN, 0, INT32_MIN}, 65536 + 512 - 2048},
        {{INT32_MAX, 77, 1}, 0},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(direction_heading(c.direction), c.heading) << c.direction[0] << ", " << c.direction[2];
    }
    // Every form agrees modulo 4096 with the true angle.
    for (int degrees = -179; degrees < 180; degrees += 7) {
        double const radians = degrees * std::numbers::pi / 180.0;
        Q16Vector const v{static_cast<std::int32_t>(std::cos(radians) * 65536.0), 0,
                          static_cast<std::int32_t>(std::sin(radians) * 65536.0)};
        int const expected = static_cast<int>(std::lround(degrees * 4096.0 / 360.0)) & 4095;
        int const got = direction_heading(v) & 4095;
        // Wraps the difference into -2048..2047, so 4095 against 0 counts as -1 and not as 4095.
        int const diff = ((got - expected + 2048) & 4095) - 2048;
        EXPECT_LE(std::abs(diff), 2) << degrees;
    }
}

} // namespace
} // namespace varn::scene
