#pragma once

#include "data/fixed_point.hpp"
#include "data/hpc_surface.hpp"
#include "simulation/gate_span.hpp"
#include "track/barrier_data.hpp"

#include <cstdint>
#include <span>
#include <vector>

// Where a car of a race can be: the ground a car reaches from the road without passing through a
// solid wall, over the height surface. A car's body is held on the road side of every wall by its
// steps (barrier_contact.hpp); so every position of an honest car (spun off, rolled, pushed by
// another, in a recovery ring) lies within it, and what lies outside (the infield of a circuit
// walled on both sides) no car can drive to.
namespace varn::simulation {

class DrivableGround {
  public:
    // Cells of 2 units (coarser on a surface of more than 4096 of them a side); a car whose centre
    // lies within two cells of the ground is taken for on it (about 4 to 6 units past a wall's line).
    static constexpr std::int32_t finest_cell = 2 * q16_one;
    static constexpr std::int32_t most_cells = 4096;
    // How many cells beside the ground a car's centre may lie.
    static constexpr std::int32_t held_cells = 2;
    // How far a gate is carried on past its ends at most (a track without walls near it), and how
    // much further than the last ground found, for the chord of a step that cuts a wall's corner.
    static constexpr std::int32_t gate_reach = 64 * q16_one;
    static constexpr std::int32_t gate_margin = 4 * q16_one;

    // From the route records of POINTS (their gates are the road the fill starts from), the solid
    // walls of the barrier data and the surface's grid. Throws std::runtime_error "Drivable ground
    // requires18..256 original POINTS records" for a short route.
    DrivableGround(std::span<std::uint8_t const> points, scene::BarrierData const& barriers,
                   HpcSurface const& surface);

    // Whether a car's centre may lie at the point (y is not read). Any thread; a lookup.
    bool holds(std::int32_t x, std::int32_t z) const noexcept;
    // The gates of the route records, in record order.
    std::span<GateSpan const> gates() const noexcept { return gates_; }

  private:
    bool cell_within(std::int64_t column, std::int64_t row) const noexcept;

    std::int64_t origin_x_ = 0;
    std::int64_t origin_z_ = 0;
    std::int32_t cell_ = finest_cell;
    std::int32_t columns_ = 0;
    std::int32_t rows_ = 0;
    std::vector<std::uint8_t> held_; // a cell of the ground or beside it
    std::vector<GateSpan> gates_;
};

} // namespace varn::simulation
