#pragma once

#include "data/fixed_point.hpp"
#include "data/wrapping.hpp"

#include <cstdint>

namespace varn::simulation {

// The distance of two 16.16 points on the ground (x and z only) by the game's square-root method:
// the differences wrap on 32 bits and each square (>> 16) is added as an unsigned 32-bit value, so a
// square that is a multiple of 2^48 drops out of the sum.
inline std::int32_t horizontal_distance(Q16Vector const& a, Q16Vector const& b) noexcept
{
    std::int32_t const dx = wrap_sub(a[0], b[0]);
    std::int32_t const dz = wrap_sub(a[2], b[2]);
    return q16_sqrt(static_cast<std::uint32_t>(mul(dz, dz)) + static_cast<std::uint32_t>(mul(dx, dx)));
}

} // namespace varn::simulation
