/*
 * Trims a push wall by wall; each wall tests the displacement the earlier ones left, so their
 * order can matter.
 */
#include "simulation/wall_held_push.hpp"

#include "simulation/body_vector.hpp"
#include "simulation/wall_line.hpp"

namespace varn::simulation {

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
        std::int32_t const before = wall_side(s, position);
        std::int32_t const after = wall_side(s, to);
        // A side of exactly zero counts as positive, and a crossing matters only if the travel
        // starts or finishes within the wall's ends.
        if ((before >= 0) == (after >= 0) || (!within_wall_ends(s, position) && !within_wall_ends(s, to))) {
            continue;
        }
        // The wall takes the push's part along its normal; what runs along the wall stays.
        displacement = wrap_add(displacement, vec_scale(s.normal, wrap_sub(after, before)));
        // Rounding can still leave the centre across; the horizontal push is then dropped whole,
        // the vertical part kept.
        if ((wall_side(s, wrap_add(position, displacement)) >= 0) != (before >= 0)) {
            displacement[0] = 0;
            displacement[2] = 0;
        }
    }
    return displacement;
}

} // namespace varn::simulation
