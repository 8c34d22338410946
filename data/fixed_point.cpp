/*
 * Works out 16.16 roots, lengths, quotients and angles in integers; floating point comes in just
 * where the sine table is filled and where radians are converted. A length is the wrapped sum of
 * three squares put through the fixed-point root, which rests on the integer root, and a unit
 * vector is the vector times the reciprocal of its length. The one shared state is the sine table,
 * filled on first use and constant from then on.
 */
#include "data/fixed_point.hpp"

#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace varn {
namespace {

std::array<std::int32_t, 4096> build_sine_table() noexcept
{
    std::array<std::int32_t, 4096> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        double const turn = 2.0 * std::numbers::pi * static_cast<double>(i) / 4096.0;
        table[i] = static_cast<std::int32_t>(std::trunc(65536.0 * std::sin(turn)));
    }
    return table;
}

} // namespace

std::int32_t q16_sqrt(std::uint32_t value) noexcept
{
    if (value == 0) {
        return 0;
    }
    int const zeros = std::countl_zero(value);
    // The exponent is even in both cases, so it halves exactly after the root. For 1.0 zeros is 15
    // and the exponent 2: the mantissa is 1024, the root 32775, and one shift left gives 0x1000E.
    int const exponent = (zeros % 2 == 0) ? 16 - zeros : 17 - zeros;
    int const shift = exponent + 4;
    std::uint32_t const mantissa = shift >= 0 ? value >> shift : value << -shift;
    std::uint64_t const root = integer_sqrt((static_cast<std::uint64_t>(mantissa) << 20) + (1u << 19));
    std::uint64_t const result = exponent >= 0 ? root << (exponent / 2) : root >> (-exponent / 2);
    return static_cast<std::int32_t>(result);
}

std::int32_t q16_length(Q16Vector const& v) noexcept
{
    // From a length of 256.0 the squares add up to 2^32 or more and the sum wraps.
    std::uint32_t const sum = static_cast<std::uint32_t>(mul(v[0], v[0])) +
                              static_cast<std::uint32_t>(mul(v[1], v[1])) +
                              static_cast<std::uint32_t>(mul(v[2], v[2]));
    return q16_sqrt(sum);
}

Q16Vector unit_vector_q16(Q16Vector const& v) noexcept
{
    std::int32_t const length = q16_length(v);
    // Components under 256 in magnitude square to 0, so a very short nonzero vector also ends
    // here.
    if (length == 0) {
        return {0, 0, 0};
    }
    auto const k = static_cast<std::int32_t>((std::int64_t{1} << 32) / length);
    return {mul(v[0], k), mul(v[1], k), mul(v[2], k)};
}

std::int32_t q16_reciprocal(std::int32_t x)
{
    if (x == 0) {
        throw std::invalid_argument("Fixed-point reciprocal requires a nonzero value");
    }
    return static_cast<std::int32_t>((std::int64_t{1} << 32) / x);
}

std::int32_t q16_div(std::int32_t a, std::int32_t b)
{
    if (b == 0) {
        throw std::invalid_argument("Fixed-point quotient requires a nonzero divisor");
    }
    return static_cast<std::int32_t>(static_cast<std::int64_t>(a) * 65536 / b);
}

std::span<std::int32_t const, 4096> sine_table() noexcept
{
    static std::array<std::int32_t, 4096> const table = build_sine_table();
    return table;
}

std::int32_t radians_to_angle(double radians) noexcept
{
    double const scaled = std::trunc(radians * 65536.0);
    std::int64_t truncated = INT32_MIN;
    // Tested before the cast, since converting an out-of-range double to an integer is undefined.
    // One radian becomes 65536 and then 651.
    if (std::isfinite(scaled) && scaled >= INT32_MIN && scaled <= INT32_MAX) {
        truncated = static_cast<std::int64_t>(scaled);
    }
    return static_cast<std::int32_t>((truncated * 651) >> 16);
}

std::uint64_t integer_sqrt(std::uint64_t value) noexcept
{
    std::uint64_t root = 0;
    // The largest power of four in 64 bits. For 10 the bit drops to 4, the root becomes 4, then (4
    // >> 1) + 1 = 3; for 0 the bit drops to 0 and the root stays 0.
    std::uint64_t bit = std::uint64_t{1} << 62;
    while (bit > value) {
        bit >>= 2;
    }
    while (bit != 0) {
        if (value >= root + bit) {
            value -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root;
}

} // namespace varn
