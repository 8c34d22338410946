#pragma once

#include "data/fixed_point.hpp"
#include "data/wrapping.hpp"
#include "simulation/prop_math.hpp"

#include <array>
#include <cstdint>

// The small 16.16 vector steps the car body stages share; their sums wrap as data/wrapping.hpp's do.
namespace varn::simulation {

// The body's orientation rows: forward, up and lateral, each a unit vector in the world.
using BodyRows = std::array<Q16Vector, 3>;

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
