#pragma once

#include "data/fixed_point.hpp"
#include "simulation/prop_math.hpp"

#include <array>
#include <cstdint>

// The small 16.16 vector steps the car body stages share. Sums wrap on 32 bits as the game's did,
// so no step can overflow a signed value.
namespace varn::simulation {

// The body's orientation rows: forward, up and lateral, each a unit vector in the world.
using BodyRows = std::array<Q16Vector, 3>;

constexpr std::int32_t wrap_add(std::int32_t a, std::int32_t b) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrap_sub(std::int32_t a, std::int32_t b) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrap_neg(std::int32_t a) noexcept
{
    return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
}
// |a| kept to 32 bits (the magnitude of -2^31 stays -2^31 as the game's did).
constexpr std::int32_t wrap_abs(std::int32_t a) noexcept
{
    return a < 0 ? wrap_neg(a) : a;
}
// |a| in 64 bits, where -2^31 has a magnitude.
constexpr std::int64_t wide_abs(std::int32_t a) noexcept
{
    return a < 0 ? -static_cast<std::int64_t>(a) : a;
}

constexpr Q16Vector vec_add(Q16Vector const& a, Q16Vector const& b) noexcept
{
    return {wrap_add(a[0], b[0]), wrap_add(a[1], b[1]), wrap_add(a[2], b[2])};
}
constexpr Q16Vector vec_sub(Q16Vector const& a, Q16Vector const& b) noexcept
{
    return {wrap_sub(a[0], b[0]), wrap_sub(a[1], b[1]), wrap_sub(a[2], b[2])};
}
constexpr Q16Vector vec_neg(Q16Vector const& a) noexcept
{
    return {wrap_neg(a[0]), wrap_neg(a[1]), wrap_neg(a[2])};
}
// Each component times the 16.16 scalar s (products).
constexpr Q16Vector vec_scale(Q16Vector const& a, std::int32_t s) noexcept
{
    return {mul(a[0], s), mul(a[1], s), mul(a[2], s)};
}
constexpr bool vec_is_zero(Q16Vector const& a) noexcept
{
    return a[0] == 0 && a[1] == 0 && a[2] == 0;
}

// Term-product dot and cross products.
inline std::int32_t vec_dot(Q16Vector const& a, Q16Vector const& b) noexcept
{
    return prop_dot(a, b);
}
inline Q16Vector vec_cross(Q16Vector const& a, Q16Vector const& b) noexcept
{
    return prop_cross(a, b);
}

// A world vector in body components (w·row0, w·row1, w·row2), each a rounded product sum.
inline Q16Vector to_body_rounded(Q16Vector const& w, BodyRows const& rows) noexcept
{
    return {rounded_dot(w, rows[0]), rounded_dot(w, rows[1]), rounded_dot(w, rows[2])};
}
// A body vector b in the world, b.x·row0 + b.y·row1 + b.z·row2, each component a rounded product sum.
inline Q16Vector from_body_rounded(Q16Vector const& b, BodyRows const& rows) noexcept
{
    Q16Vector out{};
    for (int j = 0; j < 3; ++j) {
        out[j] = rounded_dot(b, {rows[0][j], rows[1][j], rows[2][j]});
    }
    return out;
}
// The same with term products.
inline Q16Vector to_body(Q16Vector const& w, BodyRows const& rows) noexcept
{
    return {vec_dot(w, rows[0]), vec_dot(w, rows[1]), vec_dot(w, rows[2])};
}

} // namespace varn::simulation
