/*
 * Builds a car's starting state in two steps: the slot gives the placement, from which the pose on
 * the surface is then set.
 */
#include "session/grid_slot_start.hpp"

namespace varn {

GridSlotStart grid_slot_start(std::array<scene::SgridRecord, 32> const& sgrid, HpcSurface const& surface,
                              std::uint32_t slot, std::uint32_t car)
{
    GridSlotStart start;
    start.placement = simulation::grid_slot_placement(sgrid, slot);
    simulation::place_initial_body(start.pose, surface, start.placement, car, nullptr, true);
    return start;
}

} // namespace varn
