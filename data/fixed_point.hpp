#pragma once

#include <array>
#include <cstdint>
#include <span>

// Signed 32-bit 16.16 arithmetic (0x10000 is 1.0) with the rounding of the 1997 game, so that a race
// steps the same way every time. Angles are in 1/4096 turn. Everything here is integer-only,
// allocation-free and may be called from any thread.
namespace varn {

// Three signed 16.16 values x, y, z.
using Q16Vector = std::array<std::int32_t, 3>;

// A 3x3 16.16 orientation as its three rows (bodies: 0 forward, 1 up, 2 lateral); the one form every
// car, prop and ghost pose keeps its orientation in.
using Q16Rows = std::array<Q16Vector, 3>;

inline constexpr std::int32_t q16_one = 0x10000;

// The product a·b >> 16 on 64 bits (arithmetic shift, so toward minus infinity), kept to 32 bits.
constexpr std::int32_t mul(std::int32_t a, std::int32_t b) noexcept
{
    return static_cast<std::int32_t>((static_cast<std::int64_t>(a) * b) >> 16);
}

// The raw 64-bit product of two 16.16 values, the term of a rounded product sum.
constexpr std::int64_t raw_product(std::int32_t a, std::int32_t b) noexcept
{
    return static_cast<std::int64_t>(a) * b;
}

// A 64-bit sum of raw products to 16.16: divided by 65536 toward zero, then rounded half to even;
// a result outside the 32-bit range becomes -2^31.
constexpr std::int32_t rounded_product_sum(std::int64_t raw_sum) noexcept
{
    std::int64_t quotient = raw_sum / 65536;
    std::int64_t const remainder = raw_sum % 65536;
    std::int64_t const magnitude = remainder < 0 ? -remainder : remainder;
    if (magnitude > 0x8000 || (magnitude == 0x8000 && (quotient & 1) != 0)) {
        quotient += raw_sum < 0 ? -1 : 1;
    }
    if (quotient < INT32_MIN || quotient > INT32_MAX) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(quotient);
}

// a·b as one rounded product sum of the three raw products (the 64-bit sum wraps).
constexpr std::int32_t rounded_dot(Q16Vector const& a, Q16Vector const& b) noexcept
{
    std::uint64_t const sum = static_cast<std::uint64_t>(raw_product(a[0], b[0])) +
                              static_cast<std::uint64_t>(raw_product(a[1], b[1])) +
                              static_cast<std::uint64_t>(raw_product(a[2], b[2]));
    return rounded_product_sum(static_cast<std::int64_t>(sum));
}

// The 16.16 square root of an unsigned 16.16 value, biased upward by half a unit before the integer
// root (1.0 gives 0x1000E); only about twelve significant bits of the value take part.
std::int32_t q16_sqrt(std::uint32_t value) noexcept;

// The largest r with r² <= value, by the digit-by-digit method.
std::uint64_t integer_sqrt(std::uint64_t value) noexcept;

// The square root of x² + y² + z² (each square a product, the sum taken as unsigned 32 bits).
std::int32_t q16_length(Q16Vector const& v) noexcept;

// v scaled to unit length by 2^32 / length; the zero vector stays zero without a division.
Q16Vector unit_vector_q16(Q16Vector const& v) noexcept;

// 2^32 / x truncated toward zero, kept to 32 bits; throws std::invalid_argument for x = 0.
std::int32_t q16_reciprocal(std::int32_t x);

// (a·65536) / b on 64 bits truncated toward zero, kept to 32 bits; throws std::invalid_argument for b = 0.
std::int32_t q16_div(std::int32_t a, std::int32_t b);

// The shared table of 4096 entries, entry i = trunc(65536·sin(2π·i/4096)), built once for the process.
std::span<std::int32_t const, 4096> sine_table() noexcept;

// sin and cos of an angle in 1/4096 turn (only its low 12 bits count), 16.16.
inline std::int32_t q16_sin(std::int32_t angle) noexcept
{
    return sine_table()[static_cast<std::uint32_t>(angle) & 4095u];
}
inline std::int32_t q16_cos(std::int32_t angle) noexcept
{
    return sine_table()[(static_cast<std::uint32_t>(angle) + 1024u) & 4095u];
}

// (trunc(radians·65536)·651) >> 16, the angle in 1/4096 turn; a truncated value outside the 32-bit
// range (or not finite) counts as -2^31.
std::int32_t radians_to_angle(double radians) noexcept;

} // namespace varn
