#pragma once

#include "data/fixed_point.hpp"
#include "data/terrain.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varn::scene {

// What a barrier line does to a car. The data's numbers are the enumerators'.
enum class BarrierKind : std::uint8_t {
    wall = 0,          // a solid wall
    scraping_wall = 1, // a solid wall that strikes harder and that a car scrapes along
    recovery_edge = 2, // an edge of a recovery ring: crossing it starts the barrier recovery
    recovery_wall = 3, // a wall of a recovery ring that holds a recovering car inside it
};

// The solid walls, which push a car out.
inline constexpr bool is_solid_wall(BarrierKind kind) noexcept
{
    return kind == BarrierKind::wall || kind == BarrierKind::scraping_wall;
}

// The lines linked into recovery rings.
inline constexpr bool in_recovery_ring(BarrierKind kind) noexcept
{
    return kind == BarrierKind::recovery_edge || kind == BarrierKind::recovery_wall;
}

// One barrier line of the route points, prepared for cheap tests by the car physics.
struct BarrierSegment {
    Q16Vector start{};       // first end point
    Q16Vector end{};         // second end point
    Q16Vector normal{};      // unit normal in the ground plane (y is 0)
    std::uint32_t index = 0; // own position in the segment list
    BarrierKind kind = BarrierKind::wall;
    std::int32_t line = 0; // axis 3: its z; axis 2: its x; axis 1: its slope dz/dx
    // Axis 1 only (0 otherwise): the line's z at x = 0, the perpendicular's slope, and the factors of
    // the foot of the perpendicular from (px, pz):
    //   x = foot_x_pz·pz − foot_x_px·px − foot_x_c, z = foot_z_pz·pz − foot_z_px·px + foot_z_c.
    std::int32_t intercept = 0;
    std::int32_t normal_slope = 0;
    std::int32_t foot_x_pz = 0;
    std::int32_t foot_x_px = 0;
    std::int32_t foot_x_c = 0;
    std::int32_t foot_z_pz = 0;
    std::int32_t foot_z_px = 0;
    std::int32_t foot_z_c = 0;
    std::uint8_t axis = 0;           // 1 general line, 2 constant x, 3 constant z
    std::uint8_t side = 0;           // which side of the line is the inner side
    std::uint32_t link = 0xFFFFFFFF; // in a recovery ring: its next segment
};
static_assert(sizeof(BarrierSegment) == 88);

// The barrier lines of a track with, for every sector of the terrain grid, the segments near it.
// Never changes after construction; any thread may read it.
class BarrierData {
  public:
    // Builds from the POINTS bytes and the terrain's sector centres (x, z in 16.16, in node order:
    // row by row from the highest z, each row from the lowest x). Throws std::runtime_error
    // "Barriers: ..." on bad data.
    BarrierData(std::span<std::uint8_t const> points,
                std::span<std::array<std::int32_t, 2> const> sector_centres);
    // The same from the sector centres of a terrain.
    BarrierData(std::span<std::uint8_t const> points, std::span<Terrain::Sector const> sector_centres);

    // The segments in POINTS order.
    std::span<BarrierSegment const> segments() const noexcept { return segments_; }
    // One list of segment indices per sector centre, in centre order.
    std::span<std::vector<std::uint32_t> const> sector_lists() const noexcept { return sector_lists_; }

    // The sector of a 16.16 position (y is ignored), or nothing outside the grid.
    std::optional<std::uint32_t> sector_index(Q16Vector const& position) const noexcept;
    // The segment list of the position's sector; empty outside the grid.
    std::span<std::uint32_t const> sector_segments(Q16Vector const& position) const noexcept;

    std::int32_t half_sector() const noexcept { return half_sector_; }
    std::int32_t origin_x() const noexcept { return origin_x_; }
    std::int32_t origin_z() const noexcept { return origin_z_; }
    std::uint32_t columns() const noexcept { return columns_; }
    std::uint32_t rows() const noexcept { return rows_; }

  private:
    std::vector<BarrierSegment> segments_;
    std::vector<std::vector<std::uint32_t>> sector_lists_;
    std::int32_t half_sector_ = 0x200000;
    std::int32_t origin_x_ = 0;
    std::int32_t origin_z_ = 0;
    std::uint32_t columns_ = 0;
    std::uint32_t rows_ = 0;
};

} // namespace varn::scene
