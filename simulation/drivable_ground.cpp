/*
 * Works out where a car may be by flooding a grid from the road. The constructor marks solid
 * walls, seeds the fill with the cells under the route's gates, spreads it through open cells and
 * widens the result into held_. holds looks up that mask, and the constructor itself calls it to
 * lengthen the gates, so held_ must be complete before gates_ is built.
 */
#include "simulation/drivable_ground.hpp"

#include "data/little_endian.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace varn::simulation {
namespace {

// An open cell can still be filled, a wall stops the fill, and a reached cell is already in the
// queue.
enum Cell : std::uint8_t { open = 0, wall = 1, reached = 2 };

std::int32_t point_field(std::span<std::uint8_t const> points, std::size_t offset) noexcept
{
    return static_cast<std::int32_t>(load_u32(points.data() + offset));
}

// A coordinate worked out in doubles, back in 16.16 units, held to what they can hold.
std::int32_t held_coordinate(double value) noexcept
{
    // The clamp comes before the cast because converting a double outside the int32 range is
    // undefined.
    return static_cast<std::int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

Q16Vector route_point(std::span<std::uint8_t const> points, std::uint32_t record, std::size_t at) noexcept
{
    // A 4-byte count precedes records of 64 bytes, and `at` is the point's byte offset in its
    // record. Nothing is bounds-checked here; the constructor checks the size first.
    std::size_t const base = 4 + std::size_t{record} * 64 + at;
    return {point_field(points, base), point_field(points, base + 4), point_field(points, base + 8)};
}

} // namespace

DrivableGround::DrivableGround(std::span<std::uint8_t const> points, scene::BarrierData const& barriers,
                               HpcSurface const& surface)
{
    std::uint32_t const n = points.size() >= 4 ? load_u32(points.data()) : 0;
    // Input under 4 bytes gives n = 0 and fails the first test, so points.size() - 4 is not
    // evaluated and cannot wrap around.
    if (n < 18 || n > 256 || (points.size() - 4) / 64 < n) {
        throw std::runtime_error("Drivable ground requires18..256 original POINTS records");
    }
    origin_x_ = surface.origin_x();
    origin_z_ = surface.origin_z();
    // One root unit is 2^24, or 256.0 in 16.16, which needs 64 bits.
    std::int64_t const width = std::int64_t{surface.root_width()} << 24;
    std::int64_t const height = std::int64_t{surface.root_height()} << 24;
    // Doubles the cell size until the grid fits. The division rounds down while the counts below
    // round up, so a width just over most_cells cells still passes and gets one extra column.
    while (width / cell_ > most_cells || height / cell_ > most_cells) {
        cell_ *= 2;
    }
    columns_ = static_cast<std::int32_t>((width + cell_ - 1) / cell_);
    rows_ = static_cast<std::int32_t>((height + cell_ - 1) / cell_);
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_),
                                    open);
    auto const index = [this](std::int64_t column, std::int64_t row) {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
               static_cast<std::size_t>(column);
    };
    // Every cell a line passes through, sampled at a quarter cell so that the cells form an
    // unbroken chain: no fill from cell to side neighbour passes a wall's chain.
    auto const each_cell_along = [&](Q16Vector const& a, Q16Vector const& b, auto&& visit) {
        double const dx = static_cast<double>(b[0]) - a[0];
        double const dz = static_cast<double>(b[2]) - a[2];
        double const length = std::hypot(dx, dz);
        // The added 1 keeps the divisor above zero for a line of no length. A line of 10 cells
        // gives 41 intervals and 42 sampled points, both ends included.
        auto const samples = static_cast<std::int64_t>(std::ceil(length / (cell_ / 4.0))) + 1;
        for (std::int64_t k = 0; k <= samples; ++k) {
            double const t = static_cast<double>(k) / static_cast<double>(samples);
            // floor, not truncation: a point just before the origin gets column -1 and is rejected
            // instead of landing in column 0.
            auto const column = static_cast<std::int64_t>(std::floor((a[0] + dx * t - origin_x_) / cell_));
            auto const row = static_cast<std::int64_t>(std::floor((a[2] + dz * t - origin_z_) / cell_));
            if (cell_within(column, row)) {
                visit(index(column, row));
            }
        }
    };
    // Walls go in before the road, so a gate that crosses a wall does not seed the wall's cells.
    for (scene::BarrierSegment const& segment : barriers.segments()) {
        if (scene::is_solid_wall(segment.kind)) {
            each_cell_along(segment.start, segment.end, [&](std::size_t cell) { cells[cell] = wall; });
        }
    }
    // The road: every gate from point 0 to point 3.
    std::vector<std::size_t> queue;
    for (std::uint32_t r = 0; r < n; ++r) {
        each_cell_along(route_point(points, r, 0), route_point(points, r, 36), [&](std::size_t cell) {
            if (cells[cell] == open) {
                cells[cell] = reached;
                queue.push_back(cell);
            }
        });
    }
    // The queue grows while it is read, so the loop goes by index and copies the cell, as
    // push_back may move the storage. A cell is marked before it is queued and so enters once,
    // which ends the loop.
    for (std::size_t next = 0; next < queue.size(); ++next) {
        std::size_t const cell = queue[next];
        std::int64_t const column = static_cast<std::int64_t>(cell % static_cast<std::size_t>(columns_));
        std::int64_t const row = static_cast<std::int64_t>(cell / static_cast<std::size_t>(columns_));
        // Side neighbours only: a diagonal step could slip between two wall cells that touch at a
        // corner.
        for (auto const& [dc, dr] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
            if (cell_within(column + dc, row + dr) && cells[index(column + dc, row + dr)] == open) {
                cells[index(column + dc, row + dr)] = reached;
                queue.push_back(index(column + dc, row + dr));
            }
        }
    }
    // A car's centre may stand within two cells of the ground: in a wall's own cells (a wall of
    // chords round a bend, or two meeting, may take two), or just past them.
    held_.assign(cells.size(), 0);
    for (std::size_t const cell : queue) {
        std::int64_t const column = static_cast<std::int64_t>(cell % static_cast<std::size_t>(columns_));
        std::int64_t const row = static_cast<std::int64_t>(cell / static_cast<std::size_t>(columns_));
        for (std::int64_t dr = -held_cells; dr <= held_cells; ++dr) {
            for (std::int64_t dc = -held_cells; dc <= held_cells; ++dc) {
                if (cell_within(column + dc, row + dr)) {
                    held_[index(column + dc, row + dr)] = 1;
                }
            }
        }
    }
    gates_.resize(n);
    for (std::uint32_t r = 0; r < n; ++r) {
        Q16Vector const a = route_point(points, r, 0);
        Q16Vector const b = route_point(points, r, 36);
        double const dx = static_cast<double>(b[0]) - a[0];
        double const dz = static_cast<double>(b[2]) - a[2];
        double const length = std::hypot(dx, dz);
        // Each end carried on, a unit at a time, while the ground holds a car there.
        auto const carried = [&](Q16Vector const& from, double sign) {
            // Reach is the last distance before the first one not held, plus the margin: held at
            // 1.0, 2.0 and 3.0 but not at 4.0 gives 3.0 + gate_margin. A gate of no length has no
            // direction, so its ends stay put and nothing is divided by zero.
            double reach = 0;
            if (length > 0) {
                for (double d = q16_one; d <= gate_reach; d += q16_one) {
                    double const x = from[0] + sign * dx / length * d;
                    double const z = from[2] + sign * dz / length * d;
                    if (!holds(held_coordinate(x), held_coordinate(z))) {
                        break;
                    }
                    reach = d;
                }
                reach += gate_margin;
            }
            double const x = from[0] + sign * (length > 0 ? dx / length * reach : 0);
            double const z = from[2] + sign * (length > 0 ? dz / length * reach : 0);
            return Q16Vector{held_coordinate(x), from[1], held_coordinate(z)};
        };
        // The signs point outwards: the first end moves away from b, the second away from a.
        gates_[r] = {carried(a, -1.0), carried(b, 1.0)};
    }
}

bool DrivableGround::cell_within(std::int64_t column, std::int64_t row) const noexcept
{
    return column >= 0 && row >= 0 && column < columns_ && row < rows_;
}

bool DrivableGround::holds(std::int32_t x, std::int32_t z) const noexcept
{
    std::int64_t const dx = std::int64_t{x} - origin_x_;
    std::int64_t const dz = std::int64_t{z} - origin_z_;
    // Rejected before dividing, since integer division would round a small negative offset to cell
    // 0.
    if (dx < 0 || dz < 0) {
        return false;
    }
    std::int64_t const column = dx / cell_;
    std::int64_t const row = dz / cell_;
    // The bounds test has to come first, as it guards the index into held_.
    return cell_within(column, row) &&
           held_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
                 static_cast<std::size_t>(column)] != 0;
}

} // namespace varn::simulation
