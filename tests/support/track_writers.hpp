#pragma once

#include "tests/support/byte_writer.hpp"
#include "tests/support/kr3d_writer.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Writers of a track's record files: route points (POINTS), pit route (PITS), start grid (SGRID)
// and the transform-only finish-camera container.
namespace varn::test {

using Point3 = std::array<std::int32_t, 3>;

// One 64-byte route-point record: points A, B, C, D and the four driver values.
struct RoutePointSpec {
    Point3 a{}, b{}, c{}, d{};
    std::array<std::uint32_t, 4> driver{};
};

// One 88-byte barrier record: its two end points and its kind (byte 85); the rest is filler.
struct BarrierSpec {
    Point3 start{}, end{};
    std::uint8_t kind = 0;
};

struct PointsSpec {
    std::vector<RoutePointSpec> route;
    std::vector<BarrierSpec> barriers;
    std::optional<std::uint32_t> route_count;   // written instead of route.size()
    std::optional<std::uint32_t> barrier_count; // written instead of barriers.size()
    Bytes trailing;
};

void write_route_point(ByteWriter& out, RoutePointSpec const& record);
Bytes write_points(PointsSpec const& spec);

struct PitsSpec {
    std::vector<RoutePointSpec> segments;
    std::int16_t reserved_word = 0;
    std::optional<std::int16_t> count; // written instead of segments.size()
    Bytes trailing;
};
Bytes write_pits(PitsSpec const& spec);

struct SgridSlotSpec {
    std::int32_t x1 = 0, z1 = 0, x2 = 0, z2 = 0;
    std::uint16_t heading = 0;
    std::uint16_t reserved = 0;
};
// Writes the slots given (a valid member has exactly 32).
Bytes write_sgrid(std::vector<SgridSlotSpec> const& slots);
// 32 slots in two columns, 8 units apart, heading `heading`.
std::vector<SgridSlotSpec> sample_sgrid_slots(std::uint16_t heading = 0);

// The container spec of a transform-only camera resource with one node per matrix.
Kr3dSpec finish_camera_spec(std::vector<std::array<std::int32_t, 16>> const& matrices);
Bytes write_finish_cameras(std::vector<std::array<std::int32_t, 16>> const& matrices);

} // namespace varn::test
