#pragma once

#include "data/fixed_point.hpp"
#include "track/barrier_data.hpp"

// A push from another car moves a body without the barrier stage's test of its travel, and that
// stage keeps a body on the side of a wall its centre was on before the step. So a push that
// carried a centre over a wall's line would leave the car held outside the track.
namespace varn::simulation {

// The displacement of a body whose centre is at `position`, less its part across the line of any
// solid wall of the position's sector that it would carry the centre over within the wall's ends.
Q16Vector wall_held_push(scene::BarrierData const& barriers, Q16Vector const& position,
                         Q16Vector displacement) noexcept;

} // namespace varn::simulation
