#include "simulation/wall_held_push.hpp"

#include "simulation/body_vector.hpp"

namespace varn::simulation {
namespace {

// The signed distance of a point from a wall's line, positive on its normal's side.
std::int32_t side_of(scene::BarrierSegment const& s, Q16Vector const& p) noexcept
{
    return vec_dot(s.normal, wrap_sub(s.start, p));
}

// Whether a point lies between the perpendiculars through a wall's two ends.
bool within_ends(scene::BarrierSegment const& s, Q16Vector const& p) noexcept
{
    auto const span = [&](Q16Vector const& end) {
        return std::int64_t{mul(s.normal[0], wrap_sub(end[2], p[2]))} -
               mul(s.normal[2], wrap_sub(end[0], p[0]));
    };
    std::int64_t const a = span(s.start);
    std::int64_t const b = span(s.end);
    return (a <= 0 && b >= 0) || (a >= 0 && b <= 0);
}

} // namespace

Q16Vector wall_held_push(scene::BarrierData const& barriers, Q16Vector const& position,
                         Q16Vector displacement) noexcept
{
    auto const segments = barriers.segments();
    for (std::uint32_t const index : barriers.sector_segments(position)) {
        scene::BarrierSegment const& s = segments[index];
        if (!is_solid_wall(s.kind)) {
            continue;
        }
        Q16Vector const to = wrap_add(position, displacement);
        std::int32_t const before = side_of(s, position);
        std::int32_t const after = side_of(s, to);
        if ((before >= 0) == (after >= 0) || (!within_ends(s, position) && !within_ends(s, to))) {
            continue;
        }
        // The wall takes the push's part along its normal; what runs along the wall stays.
        displacement = wrap_add(displacement, vec_scale(s.normal, wrap_sub(after, before)));
        if ((side_of(s, wrap_add(position, displacement)) >= 0) != (before >= 0)) {
            displacement[0] = 0;
            displacement[2] = 0;
        }
    }
    return displacement;
}

} // namespace varn::simulation
