#pragma once

#include "data/fixed_point.hpp"
#include "data/wrapping.hpp"

#include <array>
#include <cstdint>

// The 16.16 helpers shared by the effects; their sums wrap as data/wrapping.hpp's do.
namespace varn::scene {

// v·k with each product >> 16.
inline Q16Vector scale(Q16Vector const& v, std::int32_t k) noexcept
{
    return {mul(v[0], k), mul(v[1], k), mul(v[2], k)};
}

// The dot product as a sum of 16.16 products (each >> 16), kept to 32 bits.
inline std::int32_t dot(Q16Vector const& a, Q16Vector const& b) noexcept
{
    return wrap_add(wrap_add(mul(a[0], b[0]), mul(a[1], b[1])), mul(a[2], b[2]));
}

// a × b with each product >> 16.
inline Q16Vector cross(Q16Vector const& a, Q16Vector const& b) noexcept
{
    return {wrap_sub(mul(a[1], b[2]), mul(a[2], b[1])), wrap_sub(mul(a[2], b[0]), mul(a[0], b[2])),
            wrap_sub(mul(a[0], b[1]), mul(a[1], b[0]))};
}

// The sum of the three squares (each >> 16) as an unsigned 32-bit value.
inline std::uint32_t squared_length(Q16Vector const& v) noexcept
{
    return static_cast<std::uint32_t>(mul(v[0], v[0])) + static_cast<std::uint32_t>(mul(v[1], v[1])) +
           static_cast<std::uint32_t>(mul(v[2], v[2]));
}

// A body-frame offset (along the forward, up and lateral rows) in world axes, each component one
// rounded product sum (half to even) limited to the 32-bit range.
Q16Vector body_to_world(Q16Vector const& offset, std::array<Q16Vector, 3> const& rows) noexcept;

// asin(min(|c|, 0xffff) >> 4 / 4095) in 1/4096 turn, with the sign of c.
std::int32_t cosine_angle(std::int32_t c) noexcept;

// The presentation blend of one 16.16 value, `t` in 0..1, rounded half away from zero; never passes
// `current`.
std::int32_t blend_q16(std::int32_t previous, std::int32_t current, double t) noexcept;

inline Q16Vector blend_q16(Q16Vector const& previous, Q16Vector const& current, double t) noexcept
{
    return {blend_q16(previous[0], current[0], t), blend_q16(previous[1], current[1], t),
            blend_q16(previous[2], current[2], t)};
}

// The fraction of a presented frame: throws std::runtime_error `message` when not finite, else clamps
// it to 0..1.
float checked_fraction(float fraction, char const* message);

} // namespace varn::scene
