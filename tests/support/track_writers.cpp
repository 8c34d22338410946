/*
 * Turns in-memory specs of track records into byte images for tests, field by field in file order
 * through a ByteWriter. Points and pits share one 64-byte record writer and end with the spec's
 * trailing bytes, while the start grid is written with no header or count. The finish cameras
 * build a container spec first and leave its encoding to write_kr3d.
 */
#include "tests/support/track_writers.hpp"

namespace varn::test {
namespace {

void write_point(ByteWriter& out, Point3 const& point)
{
    out.i32(point[0]).i32(point[1]).i32(point[2]);
}

} // namespace

void write_route_point(ByteWriter& out, RoutePointSpec const& record)
{
    write_point(out, record.a);
    write_point(out, record.b);
    write_point(out, record.c);
    write_point(out, record.d);
    for (std::uint32_t value : record.driver)
        out.u32(value);
}

Bytes write_points(PointsSpec const& spec)
{
    ByteWriter out;
    // The optional count replaces the real size while the records stay as given, so a spec can
    // claim 5 records and write 2.
    out.u32(spec.route_count.value_or(static_cast<std::uint32_t>(spec.route.size())));
    for (RoutePointSpec const& record : spec.route)
        write_route_point(out, record);
    out.u32(spec.barrier_count.value_or(static_cast<std::uint32_t>(spec.barriers.size())));
    for (BarrierSpec const& barrier : spec.barriers) {
        std::size_t const start = out.size();
        write_point(out, barrier.start);
        write_point(out, barrier.end);
        // Bytes the barrier data does not read, filled so that a reader taking them would show.
        while (out.size() < start + 85)
            out.u8(0xA5);
        // The kind lands at offset 85: the two points take 24 bytes and 61 filler bytes follow.
        // Two more bytes complete the 88-byte record.
        out.u8(barrier.kind).u8(0x5A).u8(0x5A);
    }
    out.raw(spec.trailing);
    // out.bytes is a member, which a plain return would copy, hence the move.
    return std::move(out.bytes);
}

Bytes write_pits(PitsSpec const& spec)
{
    ByteWriter out;
    out.i16(spec.count.value_or(static_cast<std::int16_t>(spec.segments.size()))).i16(spec.reserved_word);
    for (RoutePointSpec const& record : spec.segments)
        write_route_point(out, record);
    out.raw(spec.trailing);
    return std::move(out.bytes);
}

Bytes write_sgrid(std::vector<SgridSlotSpec> const& slots)
{
    ByteWriter out;
    for (SgridSlotSpec const& slot : slots)
        out.i32(slot.x1).i32(slot.z1).i32(slot.x2).i32(slot.z2).u16(slot.heading).u16(slot.reserved);
    return std::move(out.bytes);
}

std::vector<SgridSlotSpec> sample_sgrid_slots(std::uint16_t heading)
{
    std::vector<SgridSlotSpec> slots;
    for (std::int32_t rank = 0; rank < 32; ++rank) {
        std::int32_t const x = (rank % 2 == 0 ? -4 : 4) * 0x10000;
        std::int32_t const z = -rank * 6 * 0x10000;
        // One unit is 0x10000. Rank 1 has x = 4 units, so its slot spans 2.5 to 5.5 at z = -6, and
        // the rank in the reserved field tells the slots apart.
        slots.push_back({x - 0x18000, z, x + 0x18000, z, heading, static_cast<std::uint16_t>(rank)});
    }
    return slots;
}

Kr3dSpec finish_camera_spec(std::vector<std::array<std::int32_t, 16>> const& matrices)
{
    Kr3dSpec spec;
    for (auto const& matrix : matrices) {
        Kr3dNodeSpec node;
        node.matrix = matrix;
        spec.nodes.push_back(node);
    }
    return spec;
}

Bytes write_finish_cameras(std::vector<std::array<std::int32_t, 16>> const& matrices)
{
    return write_kr3d(finish_camera_spec(matrices));
}

} // namespace varn::test
