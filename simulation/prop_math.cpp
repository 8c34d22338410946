/*
 * Builds 16.16 rotations and moves vectors in and out of rotated frames. The two frame functions
 * add three full 64-bit products, round once and throw when a component leaves 32 bits; the dot
 * product, cross product and axis formula scale product by product and let sums wrap. Axes must
 * arrive as unit vectors, since nothing here normalises them.
 */
#include "simulation/prop_math.hpp"

#include "simulation/body_vector.hpp"

#include <stdexcept>

namespace varn::simulation {
namespace {

// The exact sum of three raw products, divided by 65536 and rounded half to even.
std::int32_t rounded_sum3(std::int32_t a0, std::int32_t b0, std::int32_t a1, std::int32_t b1, std::int32_t a2,
                          std::int32_t b2)
{
    // Each product fits in 64 bits; a sum that does not is far outside the 32-bit result range.
    std::int64_t sum = 0;
    if (__builtin_add_overflow(raw_product(a0, b0), raw_product(a1, b1), &sum) ||
        __builtin_add_overflow(sum, raw_product(a2, b2), &sum)) {
        throw std::runtime_error("Props: original matrix exceeds fixed range");
    }
    // Division truncates toward zero, so the remainder has the sign of the sum. 0x18000 (1.5)
    // gives quotient 1 and a tie, and being odd it becomes 2; 0x28000 (2.5) ties too, but its even
    // 2 stays.
    std::int64_t quotient = sum / 65536;
    std::int64_t const remainder = sum % 65536;
    std::int64_t const magnitude = remainder < 0 ? -remainder : remainder;
    if (magnitude > 0x8000 || (magnitude == 0x8000 && (quotient & 1) != 0)) {
        // The direction comes from the sum because the quotient may already be 0: a sum of -40000
        // must become -1.
        quotient += sum < 0 ? -1 : 1;
    }
    if (quotient < INT32_MIN || quotient > INT32_MAX) {
        throw std::runtime_error("Props: original matrix exceeds fixed range");
    }
    return static_cast<std::int32_t>(quotient);
}

} // namespace

Q16Rows prop_identity_rows() noexcept
{
    return {{{q16_one, 0, 0}, {0, q16_one, 0}, {0, 0, q16_one}}};
}

Q16Rows axis_rotation_rows(Q16Vector const& axis, std::int32_t s, std::int32_t c) noexcept
{
    // k is 1 - cosine in the axis-angle formula. For the axis (0, 0, 1) the rows come out as (c,
    // s, 0), (-s, c, 0) and (0, 0, 1).
    std::int32_t const k = wrap_sub(q16_one, c);
    auto const [x, y, z] = axis;
    auto const diagonal = [c](std::int32_t u) {
        std::int32_t const uu = mul(u, u);
        return wrap_add(uu, mul(wrap_sub(q16_one, uu), c));
    };
    std::int32_t const kxy = mul(mul(x, y), k), kxz = mul(mul(x, z), k), kyz = mul(mul(y, z), k);
    std::int32_t const xs = mul(x, s), ys = mul(y, s), zs = mul(z, s);
    return {{{diagonal(x), wrap_add(kxy, zs), wrap_sub(kxz, ys)},
             {wrap_sub(kxy, zs), diagonal(y), wrap_add(kyz, xs)},
             {wrap_add(kxz, ys), wrap_sub(kyz, xs), diagonal(z)}}};
}

Q16Rows axis_rotation(Q16Vector const& axis, std::int32_t angle) noexcept
{
    return axis_rotation_rows(axis, q16_sin(-angle), q16_cos(angle));
}

Q16Rows prop_rotation_matrix(Q16Vector const& axis, std::int32_t angle) noexcept
{
    auto const table = sine_table();
    // Negating in 64 bits keeps INT32_MIN defined, and the mask wraps the angle into one turn of
    // 4096 entries. Angle 0 reads entry 0 for the sine and 1024, a quarter turn on, for the
    // cosine.
    std::int32_t const s = table[static_cast<std::uint32_t>(-static_cast<std::int64_t>(angle)) & 0xFFFu];
    std::int32_t const c =
        table[static_cast<std::uint32_t>(1024 - static_cast<std::int64_t>(angle)) & 0xFFFu];
    Q16Rows const r = axis_rotation_rows(axis, s, c);
    // from_frame sums down columns, so with this transpose from_frame(v, result) turns v by
    // +angle.
    return {{{r[0][0], r[1][0], r[2][0]}, {r[0][1], r[1][1], r[2][1]}, {r[0][2], r[1][2], r[2][2]}}};
}

Q16Vector to_frame(Q16Vector const& v, Q16Rows const& m)
{
    Q16Vector result{};
    for (int r = 0; r < 3; ++r) {
        result[r] = rounded_sum3(m[r][0], v[0], m[r][1], v[1], m[r][2], v[2]);
    }
    return result;
}

Q16Vector from_frame(Q16Vector const& v, Q16Rows const& m)
{
    Q16Vector result{};
    for (int c = 0; c < 3; ++c) {
        result[c] = rounded_sum3(m[0][c], v[0], m[1][c], v[1], m[2][c], v[2]);
    }
    return result;
}

std::int32_t prop_dot(Q16Vector const& a, Q16Vector const& b) noexcept
{
    return wrap_add(wrap_add(mul(a[0], b[0]), mul(a[1], b[1])), mul(a[2], b[2]));
}

Q16Vector prop_cross(Q16Vector const& a, Q16Vector const& b) noexcept
{
    return {wrap_sub(mul(a[1], b[2]), mul(a[2], b[1])), wrap_sub(mul(a[2], b[0]), mul(a[0], b[2])),
            wrap_sub(mul(a[0], b[1]), mul(a[1], b[0]))};
}

} // namespace varn::simulation
