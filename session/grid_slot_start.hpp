#pragma once

#include "simulation/body_pose.hpp"
#include "simulation/start_placement.hpp"

#include <array>
#include <cstdint>

namespace varn {

// A car standing still on a start-grid slot: the slot's placement and the body's first pose there.
struct GridSlotStart {
    simulation::StartPlacement placement;
    simulation::BodyPose pose;
};

// Throws as grid_slot_placement and place_initial_body do.
GridSlotStart grid_slot_start(std::array<scene::SgridRecord, 32> const& sgrid, HpcSurface const& surface,
                              std::uint32_t slot, std::uint32_t car);

// The race camera's first heading at a placement: its heading's low twelve bits.
constexpr std::uint16_t camera_heading(simulation::StartPlacement const& placement) noexcept
{
    return static_cast<std::uint16_t>(placement.heading & 0xfff);
}

} // namespace varn
