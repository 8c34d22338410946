#include "data/fixed_point.hpp"

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <vector>

namespace varn {
namespace {

// Reference square root: the same normalisation, but the integer root from long double with an
// exact correction step instead of the bitwise method.
std::int32_t reference_sqrt(std::uint32_t value)
{
    if (value == 0) {
        return 0;
    }
    int zeros = 0;
    while ((value & (0x80000000u >> zeros)) == 0) {
        ++zeros;
    }
    int const e = 16 - zeros + (zeros & 1);
    std::uint64_t const m = (e + 4 >= 0) ? (value >> (e + 4)) : static_cast<std::uint32_t>(value << -(e + 4));
    std::uint64_t const x = m * 1048576u + 524288u;
    auto r = static_cast<std::uint64_t>(std::sqrt(static_cast<long double>(x)));
    while (r * r > x) {
        --r;
    }
    while ((r + 1) * (r + 1) <= x) {
        ++r;
    }
    return static_cast<std::int32_t>(e >= 0 ? r * (std::uint64_t{1} << (e / 2))
                                            : r / (std::uint64_t{1} << (-e / 2)));
}

// Reference rounding: exact in long double, rounded to nearest with ties to even.
std::int32_t reference_round(std::int64_t raw)
{
    long double const exact = static_cast<long double>(raw) / 65536.0L;
    int const mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    long double const rounded = std::nearbyintl(exact);
    std::fesetround(mode);
    if (rounded < INT32_MIN || rounded > INT32_MAX) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(rounded);
}

TEST(FixedPoint, ProductShiftsArithmetically)
{
    struct Case {
        std::int32_t a, b, product;
    };
    for (auto const& [a, b, product] : std::vector<Case>{
             {0x18000, 0x18000, 0x24000},
             {-0x8000, 0x8000, -0x4000},
             {-1, 1, -1}, // rounds toward minus infinity
             {1, 1, 0},
             {0x7fffffff, 0x10000, 0x7fffffff},
             {0x7fffffff, 0x20000, -2}, // kept to 32 bits
         }) {
        EXPECT_EQ(mul(a, b), product) << a << " * " << b;
    }
}

TEST(FixedPoint, RoundedProductSumRoundsHalfToEven)
{
    struct Case {
        std::int64_t raw;
        std::int32_t rounded;
    };
    for (auto const& [raw, rounded] : std::vector<Case>{
             {0x8000, 0},
             {0x18000, 2},
             {0x8001, 1},
             {-0x8000, 0},
             {-0x18000, -2},
             {-0x8001, -1},
             {0x28000, 2},
             {0x7fff, 0},
             {std::int64_t{0x7fffffff} << 16, 0x7fffffff},
             {std::int64_t{0x80000000} << 16, INT32_MIN}, // out of range
             {-(std::int64_t{0x80000001} << 16), INT32_MIN},
         }) {
        EXPECT_EQ(rounded_product_sum(raw), rounded) << raw;
    }
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        auto const raw = static_cast<std::int64_t>(random()) >> (random() % 40);
        ASSERT_EQ(rounded_product_sum(raw), reference_round(raw)) << raw;
    }
}

TEST(FixedPoint, RoundedDotSumsRawProductsBeforeRounding)
{
    // Each term alone is 0.5 unit, which truncation per term would lose.
    Q16Vector const a{0x8000, 0x8000, 0x8000};
    Q16Vector const b{1, 1, 1};
    EXPECT_EQ(rounded_dot(a, b), 2); // 1.5 units rounds to 2
    EXPECT_EQ(mul(a[0], b[0]) + mul(a[1], b[1]) + mul(a[2], b[2]), 0);
    EXPECT_EQ(rounded_dot({0x10000, 0x20000, -0x10000}, {0x30000, 0x10000, 0x10000}), 0x40000);
}

TEST(FixedPoint, SquareRootMatchesReference)
{
    struct Case {
        std::uint32_t value;
        std::int32_t root;
    };
    for (auto const& [value, root] :
         std::vector<Case>{{0, 0}, {1, 0x100}, {0x10000, 0x1000E}, {0x40000, 0x2001C}}) {
        EXPECT_EQ(q16_sqrt(value), root) << value;
    }
    std::vector<std::uint32_t> values{2, 3, 0xffff, 0x10001, 0x7fffffff, 0x80000000u, 0xffffffffu};
    for (int bit = 0; bit < 32; ++bit) {
        values.push_back(1u << bit);
        values.push_back((1u << bit) - 1);
        values.push_back((1u << bit) + 1);
    }
    std::mt19937 random(11);
    for (int i = 0; i < 100000; ++i) {
        values.push_back(random() >> (random() % 32));
    }
    for (std::uint32_t value : values) {
        ASSERT_EQ(q16_sqrt(value), reference_sqrt(value)) << value;
    }
}

TEST(FixedPoint, LengthAndNormalising)
{
    EXPECT_EQ(q16_length({0x30000, 0x40000, 0}), reference_sqrt(0x90000 + 0x100000));
    // Each square is kept to 32 bits: 256.0 squared wraps to 0.
    EXPECT_EQ(q16_length({0x1000000, 0, 0}), 0);
    EXPECT_EQ(q16_length({0x1000000, 0x10000, 0}), 0x1000E);
    // The sum is unsigned: two squares just below 2^31 do not turn negative.
    EXPECT_EQ(q16_length({0xB504F3, 0xB504F3, 0}),
              reference_sqrt(2u * static_cast<std::uint32_t>(mul(0xB504F3, 0xB504F3))));
    EXPECT_GT(q16_length({0xB504F3, 0xB504F3, 0}), 0xFF0000);
    EXPECT_EQ(unit_vector_q16({0, 0, 0}), (Q16Vector{0, 0, 0}));
    Q16Vector const v{0x30000, 0, -0x40000};
    std::int32_t const length = reference_sqrt(0x90000 + 0x100000);
    auto const k = static_cast<std::int32_t>((std::int64_t{1} << 32) / length);
    EXPECT_EQ(unit_vector_q16(v), (Q16Vector{mul(v[0], k), 0, mul(v[2], k)}));
    // A vector of 1 raw unit has a squared length of 0 and stays zero.
    EXPECT_EQ(unit_vector_q16({1, 0, 0}), (Q16Vector{0, 0, 0}));
}

TEST(FixedPoint, UnitVectorsFallSlightlyShortOfOne)
{
    constexpr std::int32_t one = q16_one;
    EXPECT_EQ(unit_vector_q16({3 * one, 4 * one, 0}), (Q16Vector{39315, 52420, 0}));
    EXPECT_EQ(unit_vector_q16({one, 0, 0}), (Q16Vector{65522, 0, 0}));
    // A short vector (its square shifted left before the root) and one whose square wraps at 32 bits.
    EXPECT_EQ(unit_vector_q16({0x800, 0x300, -0x100}), (Q16Vector{60952, 22857, -7620}));
    EXPECT_EQ(unit_vector_q16({0x7F000000, 0x12345678, -0x40000000}),
              (Q16Vector{13102336, 1878116, -6602752}));
}

TEST(FixedPoint, ReciprocalAndQuotientTruncateTowardZero)
{
    EXPECT_EQ(q16_reciprocal(0x10000), 0x10000);
    EXPECT_EQ(q16_reciprocal(0x20000), 0x8000);
    EXPECT_EQ(q16_reciprocal(-0x30000), -21845);
    EXPECT_EQ(q16_reciprocal(3), 1431655765);
    EXPECT_THROW(q16_reciprocal(0), std::invalid_argument);
    EXPECT_EQ(q16_div(0x10000, 0x30000), 21845);
    EXPECT_EQ(q16_div(-0x10000, 0x30000), -21845);
    EXPECT_EQ(q16_div(7, 2), 0x38000);
    EXPECT_THROW(q16_div(1, 0), std::invalid_argument);
}

TEST(FixedPoint, SineTableMatchesIndependentSine)
{
    auto const table = sine_table();
    long double const pi = 3.141592653589793238462643383279502884L;
    for (int i = 0; i < 4096; ++i) {
        long double const exact = 65536.0L * std::sin(2.0L * pi * i / 4096.0L);
        // Multiples of a quarter turn are exact; elsewhere no value lies near an integer.
        std::int32_t expected = static_cast<std::int32_t>(std::truncl(exact));
        if (i % 1024 == 0) {
            expected = static_cast<std::int32_t>(std::lroundl(exact));
        }
        ASSERT_EQ(table[i], expected) << i;
        ASSERT_EQ(table[(4096 - i) % 4096], -table[i]) << i;
        // Both ways of reading the cosine agree, so callers may use either.
        ASSERT_EQ(q16_cos(i), table[(1024 - i) & 4095]) << i;
    }
    EXPECT_EQ(table[1], 100);
    EXPECT_EQ(table[512], 46340);
    EXPECT_EQ(q16_sin(1024), 65536);
    EXPECT_EQ(q16_cos(0), 65536);
    EXPECT_EQ(q16_sin(2048), 0);
    EXPECT_EQ(q16_sin(3072), -65536);
    EXPECT_EQ(q16_cos(2048), -65536);
    EXPECT_EQ(q16_sin(4096 + 1), 100); // only the low 12 bits count
    EXPECT_EQ(q16_sin(-1), -100);
    EXPECT_EQ(q16_cos(-1024), 0);
}

TEST(FixedPoint, RadiansToAngle)
{
    long double const pi = 3.141592653589793238462643383279502884L;
    auto const expected = [](std::int64_t raw) { return static_cast<std::int32_t>((raw * 651) >> 16); };
    struct Case {
        double radians;
        std::int32_t angle;
    };
    for (auto const& [radians, angle] : std::vector<Case>{
             {0.0, 0},
             {1.0, 651},
             {-1.0, -651},
             {static_cast<double>(pi), expected(205887)},
             {-0.00001, 0},               // trunc(-0.655) is 0 raw units
             {-0.0001, expected(-6)},     // the shift rounds toward minus infinity: -1
             {1e30, expected(INT32_MIN)}, // outside the 32-bit range
             {std::nan(""), expected(INT32_MIN)},
         }) {
        EXPECT_EQ(radians_to_angle(radians), angle) << radians;
    }
}

} // namespace
} // namespace varn
