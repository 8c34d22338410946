/*
 * Judges a position by its first and third coordinates alone; the height at index 1 plays no part.
 */
#include "simulation/network_ground_check.hpp"

namespace varn::simulation {

char const* network_ground_fault(std::array<std::int32_t, 3> const& position,
                                 DrivableGround const& ground) noexcept
{
    return ground.holds(position[0], position[2]) ? nullptr : "Network body lies off the drivable ground";
}

} // namespace varn::simulation
