/*
 * Pins horizontal_distance to exact results: the middle coordinate has no effect, swapping the two
 * points changes nothing, and differences wrap at 32 bits.
 */
#include "simulation/horizontal_distance.hpp"
#include "tests/support/q16_values.hpp"

#include <cstdint>
#include <gtest/gtest.h>

namespace varn::simulation {
namespace {

using test::one;

TEST(HorizontalDistance, HeightIsIgnoredAndDifferencesWrap)
{
    struct Case {
        Q16Vector a, b;
        std::int32_t distance;
    };
    for (Case const& c : {
             // The 3-4-5 triangle gives 0x50030, 0x30 raw units above 5.0, so the expected value
             // includes the method's own rounding.
             Case{{3 * one, 0, 4 * one}, {}, 0x50030},
             Case{{3 * one, 500 * one, 4 * one}, {0, -500 * one, 0}, 0x50030},
             Case{{}, {3 * one, 0, 4 * one}, 0x50030},
             Case{{255, 0, -255}, {}, 0},
             // Across the edge of the range the difference wraps: 3.0 apart, not 65533.0.
             Case{{INT32_MAX - one + 1, 0, 0},
                  {INT32_MIN + 2 * one, 0, 0},
                  horizontal_distance({3 * one, 0, 0}, {})},
         }) {
        EXPECT_EQ(horizontal_distance(c.a, c.b), c.distance);
    }
}

} // namespace
} // namespace varn::simulation
