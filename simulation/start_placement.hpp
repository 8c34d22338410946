#pragma once

#include "track/track_records.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace varn::simulation {

// A start position on the ground plane: 16.16 x and z, the heading in 1/4096 turn (upper half
// zero), and where it came from (the race rank, or the POINTS record of a qualifying approach).
struct StartPlacement {
    std::int32_t x = 0;
    std::int32_t z = 0;
    std::uint32_t heading = 0;
    std::uint32_t source_index = 0;
};

// The slot of race rank 0..15: the SGRID line's midpoint moved 2.5 units along its perpendicular.
// Throws std::runtime_error "Placement: race rank must select an original geometric SGRID record",
// and "Placement: SGRID start line is too long for its 16.16 length" for a line of 256 units or
// more (its squared length would not fit the 32-bit sum).
StartPlacement grid_slot_placement(std::array<scene::SgridRecord, 32> const& sgrid, std::uint32_t rank);

// The rolling qualifying approach of the car `actor_slot` when `first_slot` leads, on the route
// shortly before the start line. Throws std::runtime_error "Placement: ..." for a short member,
// a slot above 15 or a route too short for the approach.
StartPlacement qualifying_start_placement(std::span<std::uint8_t const> points, std::uint32_t first_slot,
                                          std::uint32_t actor_slot);
// The local car's approach (both slots 0).
StartPlacement qualifying_start_placement(std::span<std::uint8_t const> points);

} // namespace varn::simulation
