/*
 * Works out where a car starts, either beside its grid line or on the route before the start line.
 * Both ways use 16.16 vectors and throw on input they cannot place. The qualifying path reads two
 * successive route points: the first gives the position, and the direction to the second gives the
 * heading.
 */
#include "simulation/start_placement.hpp"

#include "data/fixed_point.hpp"
#include "simulation/body_vector.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace varn::simulation {
namespace {

std::int32_t read_i32(std::span<std::uint8_t const> bytes, std::size_t at)
{
    // Little-endian; widening to unsigned first keeps the shift of the top byte well defined. The
    // caller must have checked the size.
    std::uint32_t const v = std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
                            std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
    return static_cast<std::int32_t>(v);
}

Q16Vector route_point_1(std::span<std::uint8_t const> points, std::size_t record)
{
    // A four-byte count precedes the 64-byte records, so record 2 has its point at 4 + 128 + 12 =
    // 144.
    std::size_t const at = 4 + 64 * record + 12;
    return {read_i32(points, at), read_i32(points, at + 4), read_i32(points, at + 8)};
}

} // namespace

StartPlacement grid_slot_placement(std::array<scene::SgridRecord, 32> const& sgrid, std::uint32_t rank)
{
    if (rank > 15) {
        throw std::runtime_error("Placement: race rank must select an original geometric SGRID record");
    }
    scene::SgridRecord const& r = sgrid[rank];
    // The line's direction turned by a quarter: from (4, 0) to (0, 0) in x and z the normal is (0,
    // 1) and the place (2, 2.5).
    Q16Vector const d{wrap_sub(r.z2, r.z1), 0, wrap_sub(r.x1, r.x2)};
    // The squared length is a 32-bit sum; on a longer line it wraps and the "unit" normal grows
    // toward 2^31, so such a line is refused rather than placed.
    std::int64_t const squared = (raw_product(d[0], d[0]) >> 16) + (raw_product(d[2], d[2]) >> 16);
    if (squared > std::int64_t{UINT32_MAX}) {
        throw std::runtime_error("Placement: SGRID start line is too long for its 16.16 length");
    }
    Q16Vector const n = unit_vector_q16(d);
    StartPlacement p;
    p.x = wrap_add(wrap_add(r.x2, wrap_sub(r.x1, r.x2) / 2),
                   static_cast<std::int32_t>((std::int64_t{n[0]} * 5) >> 1));
    p.z = wrap_add(wrap_add(r.z2, wrap_sub(r.z1, r.z2) / 2),
                   static_cast<std::int32_t>((std::int64_t{n[2]} * 5) >> 1));
    p.heading = r.heading;
    p.source_index = rank;
    return p;
}

StartPlacement qualifying_start_placement(std::span<std::uint8_t const> points, std::uint32_t first_slot,
                                          std::uint32_t actor_slot)
{
    if (points.size() < 4) {
        throw std::runtime_error("Placement: truncated POINTS field");
    }
    if (first_slot > 15 || actor_slot > 15) {
        throw std::runtime_error("Placement: qualifying actor slots require permanent actor IDs0..15");
    }
    std::uint32_t const count = static_cast<std::uint32_t>(read_i32(points, 0));
    // The leader starts 18 records before the end and each slot behind it 7 more. The mask wraps
    // the slots: leader 14 and actor 1 are 3 apart, giving 39.
    std::uint32_t const c = ((actor_slot - first_slot) & 15u) * 7u + 18u;
    // A negative count reads as a huge unsigned one and fails the size test; dividing avoids
    // overflow in count * 64. Since c is at least 18, record r + 1 exists too.
    if (count < c || (points.size() - 4) / 64 < count) {
        throw std::runtime_error("Placement: POINTS cannot supply the qualifying start records");
    }
    std::uint32_t const r = count - c;
    Q16Vector const p = route_point_1(points, r);
    Q16Vector const q = route_point_1(points, r + 1);
    Q16Vector const i = unit_vector_q16({wrap_sub(q[0], p[0]), wrap_sub(q[1], p[1]), wrap_sub(q[2], p[2])});
    Q16Vector const j = unit_vector_q16({q16_one, 0, q16_one});

    // The cosine between the route direction and the x-z diagonal; rounding can push it past 1.0,
    // so it is folded back.
    std::int32_t k = wrap_add(wrap_add(mul(i[1], j[1]), mul(i[0], j[0])), mul(i[2], j[2]));
    if (k > 0x10000) {
        k = 0x20000 - k;
    }
    if (k < -0x10000) {
        k = -0x20000 - k;
    }
    // The cap keeps the quotient at 1 or below; 0x10000 would give 4096 / 4095, outside the domain
    // of asin.
    std::int32_t const magnitude = std::min(std::abs(k), 0xffff) >> 4;
    auto const a = static_cast<std::int64_t>(std::asin(magnitude / 4095.0) * 65536.0);
    // 651 is about 4096 / (2 pi), turning 16.16 radians into 1/4096 turns.
    auto l = static_cast<std::int32_t>((a * 651) >> 16);
    if (k < 0) {
        l = -l;
    }
    // The sign tells which side of the diagonal the route lies on, which the cosine alone cannot.
    std::int32_t const w = wrap_add(mul(i[2], j[0]), mul(i[0], -j[2]));
    std::int32_t const h = w <= 0 ? 1024 - l : l - 1024;

    StartPlacement out;
    // Taking off 512, an eighth of a turn, measures from the x axis instead of the diagonal: a
    // route along +x gives about 0. The cast wraps negative headings into 16 bits.
    out.heading = static_cast<std::uint16_t>(h - 512);
    out.x = p[0];
    out.z = p[2];
    out.source_index = r;
    return out;
}

StartPlacement qualifying_start_placement(std::span<std::uint8_t const> points)
{
    return qualifying_start_placement(points, 0, 0);
}

} // namespace varn::simulation
