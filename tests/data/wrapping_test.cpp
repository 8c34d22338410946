/*
 * Pins down the 32-bit wrapping helpers at the edges of their range, first for scalars and then
 * for three-component vectors, along with wide_abs, which returns the true magnitude.
 */
#include "data/wrapping.hpp"

#include <cstdint>
#include <gtest/gtest.h>

namespace varn {
namespace {

// The edges of the 32-bit range wrap as the game's registers did, and never as signed overflow.
TEST(Wrapping, ScalarsWrapAtTheEdgesOfTheRange)
{
    struct Case {
        std::int32_t got, expected;
    };
    // INT32_MIN has no positive counterpart in 32 bits, so negating it or taking its absolute
    // value gives INT32_MIN again.
    for (Case const& c : {
             Case{wrap_add(INT32_MAX, 1), INT32_MIN},
             Case{wrap_add(INT32_MIN, -1), INT32_MAX},
             Case{wrap_add(-3, 5), 2},
             Case{wrap_sub(INT32_MIN, 1), INT32_MAX},
             Case{wrap_sub(INT32_MAX, -1), INT32_MIN},
             Case{wrap_sub(2, 7), -5},
             Case{wrap_neg(INT32_MIN), INT32_MIN},
             Case{wrap_neg(-7), 7},
             Case{wrap_abs(INT32_MIN), INT32_MIN},
             Case{wrap_abs(-0x10000), 0x10000},
             Case{wrap_abs(5), 5},
         }) {
        EXPECT_EQ(c.got, c.expected);
    }
    // The magnitude 2147483648 is one more than INT32_MAX, so it needs the 64-bit result.
    EXPECT_EQ(wide_abs(INT32_MIN), std::int64_t{1} << 31);
    EXPECT_EQ(wide_abs(-5), 5);
    EXPECT_EQ(wide_abs(INT32_MAX), INT32_MAX);
}

TEST(Wrapping, VectorsWrapComponentByComponent)
{
    Q16Vector const a{INT32_MAX, -1, 0x10000};
    Q16Vector const b{1, INT32_MIN, 0x20000};
    EXPECT_EQ(wrap_add(a, b), (Q16Vector{INT32_MIN, INT32_MAX, 0x30000}));
    // Nothing wraps here: 1 - INT32_MAX is -2147483646, which is INT32_MIN + 2.
    EXPECT_EQ(wrap_sub(b, a), (Q16Vector{INT32_MIN + 2, INT32_MIN + 1, 0x10000}));
    EXPECT_EQ(wrap_neg(Q16Vector{INT32_MIN, 3, -4}), (Q16Vector{INT32_MIN, -3, 4}));
    // Also requires the vector addition and comparison to stay usable in constant expressions.
    static_assert(wrap_add(Q16Vector{1, 2, 3}, Q16Vector{4, 5, 6}) == Q16Vector{5, 7, 9});
}

} // namespace
} // namespace varn
