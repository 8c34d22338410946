#pragma once

#include "simulation/drivable_ground.hpp"

#include <array>
#include <cstdint>

// Where a car state received from another Linkup process may put its car: on the track's drivable
// ground (drivable_ground.hpp), where the host's own steps would hold a car. A state off it, or a
// run of states leaving it, is one no car could send.
namespace varn::simulation {

// The sentence a received state at `position` is refused with when it lies off the ground; null
// when a car may be there. Any thread; one lookup.
char const* network_ground_fault(std::array<std::int32_t, 3> const& position,
                                 DrivableGround const& ground) noexcept;

} // namespace varn::simulation
