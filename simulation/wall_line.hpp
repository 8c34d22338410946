#pragma once

#include "simulation/body_vector.hpp"
#include "track/barrier_data.hpp"

#include <cstdint>

// Where a point stands against a barrier's line, as the barrier stage and the push that must not
// cross it both read it.
namespace varn::simulation {

// The signed distance of a point from the barrier's line, positive on its normal's side.
inline std::int32_t wall_side(scene::BarrierSegment const& s, Q16Vector const& p) noexcept
{
    return vec_dot(s.normal, wrap_sub(s.start, p));
}

// Whether a point lies between the perpendiculars through the barrier's two ends. The products
// wrap in 32 bits, as the barrier stage's always have.
inline bool within_wall_ends(scene::BarrierSegment const& s, Q16Vector const& p) noexcept
{
    auto const span = [&](Q16Vector const& end) {
        return wrap_sub(mul(s.normal[0], wrap_sub(end[2], p[2])), mul(s.normal[2], wrap_sub(end[0], p[0])));
    };
    std::int32_t const a = span(s.start);
    std::int32_t const b = span(s.end);
    return (a <= 0 && b >= 0) || (a >= 0 && b <= 0);
}

} // namespace varn::simulation
