/*
 * Turns the barrier records of the POINTS bytes into segments prepared for integer line tests, and
 * sorts them into the sectors of the terrain grid. Construction checks and prepares the records,
 * links the ring segments, derives the grid from the sector centres and then lists the segments
 * near each centre. Position lookups use that same origin and column count to pick one of the
 * lists. Coordinates are 16.16 integers, and data that breaks a rule ends construction with an
 * exception.
 */
#include "track/barrier_data.hpp"

#include "data/byte_reader.hpp"
#include "track/track_records.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace varn::scene {
namespace {

// 64 units in 16.16; sector_index divides by this width, so the constructor accepts no other
// spacing.
constexpr std::int32_t sector_spacing = 0x400000;
constexpr std::int64_t sector_reach = 0x200000 + 0x28000; // half a sector and 2.5 units

[[noreturn]] void fail(char const* message)
{
    throw std::runtime_error(message);
}

// (a·65536) / b on 64 bits, truncated toward zero and kept to 32 bits; b must not be 0.
std::int32_t quotient(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int32_t>(a * 65536 / b);
}

// The 16.16 product; its shift rounds down where quotient truncates toward zero, so product(-1, 1)
// is -1.
std::int32_t product(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int32_t>((a * b) >> 16);
}

void prepare_general_line(BarrierSegment& segment)
{
    std::int64_t const x1 = segment.start[0], z1 = segment.start[2];
    std::int64_t const x2 = segment.end[0], z2 = segment.end[2];
    // prepare_segment only sends segments whose ends differ in whole units on both axes; these
    // checks keep the divisions below defined for any other caller.
    if (z2 == z1) {
        fail("Barriers: zero normal divisor");
    }
    if (x2 == x1) {
        fail("Barriers: zero prepared-line divisor");
    }
    segment.line = quotient(z2 - z1, x2 - x1);
    segment.intercept = static_cast<std::int32_t>(z1 - product(x1, segment.line));
    segment.normal_slope = quotient(x1 - x2, z2 - z1);
    // The two slopes have opposite signs, so d adds their magnitudes; unsigned arithmetic makes an
    // extreme difference wrap instead of overflowing.
    auto const d = static_cast<std::int32_t>(static_cast<std::uint32_t>(segment.line) -
                                             static_cast<std::uint32_t>(segment.normal_slope));
    if (d == 0) {
        fail("Barriers: zero prepared-line divisor");
    }
    // Equating line * x + intercept with normal_slope * (x - px) + pz gives x = (pz - normal_slope
    // * px - intercept) / d, hence these three factors. 1 << 32 over a 16.16 value is its 16.16
    // reciprocal: 0x20000 (2.0) gives 0x8000 (0.5).
    segment.foot_x_pz = static_cast<std::int32_t>((std::int64_t{1} << 32) / d);
    segment.foot_x_px = quotient(segment.normal_slope, d);
    segment.foot_x_c = quotient(segment.intercept, d);
    // Putting the foot's x back into z = line * x + intercept gives the z factors, which is why
    // foot_x_px and foot_x_c must be set first.
    segment.foot_z_pz = quotient(segment.line, d);
    segment.foot_z_px = product(segment.line, segment.foot_x_px);
    segment.foot_z_c =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(segment.intercept) -
                                  static_cast<std::uint32_t>(product(segment.line, segment.foot_x_c)));

    // The direction (1, normal_slope) has length sqrt(normal_slope² + 1), with 0x10000 as the 1. A
    // slope of -1 gives a root near 1.414 and a normal near (0.707, 0, -0.707).
    std::uint32_t const root_sum =
        static_cast<std::uint32_t>(mul(segment.normal_slope, segment.normal_slope)) + 0x10000u;
    std::int32_t const root = q16_sqrt(root_sum);
    if (root_sum == 0 || root == 0) {
        fail("Barriers: degenerate original normal");
    }
    auto const c = static_cast<std::int32_t>((std::int64_t{1} << 32) / root);
    segment.normal = {c, 0, mul(segment.normal_slope, c)};
}

// Reads the end points from the first 24 bytes of a record and the kind from byte 85, then chooses
// the simplest line form that fits.
BarrierSegment prepare_segment(ByteReader const& reader, std::size_t at, std::uint32_t index)
{
    BarrierSegment segment;
    segment.index = index;
    std::uint8_t const kind = reader.u8(at + 85);
    if (kind > 3) {
        fail("Barriers: unknown original segment kind");
    }
    segment.kind = static_cast<BarrierKind>(kind);
    for (std::size_t axis = 0; axis < 3; ++axis) {
        segment.start[axis] = reader.i32(at + 4 * axis);
        segment.end[axis] = reader.i32(at + 12 + 4 * axis);
    }
    std::int32_t const x1 = segment.start[0], z1 = segment.start[2];
    std::int32_t const x2 = segment.end[0], z2 = segment.end[2];
    // Compares whole units, so a nearly level line counts as constant z: 0x10000 and 0x1FFFF both
    // give 1, and the start's z stands for the whole line. This test comes first, so a segment
    // shorter than a unit on both axes can end up here too.
    if (z1 / 65536 == z2 / 65536) {
        segment.axis = 3;
        segment.line = z1;
        segment.normal = {0, 0, q16_one};
        segment.side = x1 >= x2;
    } else if (x1 / 65536 == x2 / 65536) {
        segment.axis = 2;
        segment.line = x1;
        segment.normal = {q16_one, 0, 0};
        // With x constant, the direction of the segment can only be read from z.
        segment.side = z1 < z2;
    } else {
        segment.axis = 1;
        segment.side = x1 >= x2;
        prepare_general_line(segment);
    }
    // The inner side of a recovery wall is opposite to that of the other kinds drawn in the same
    // direction; the flip must follow the branches above, which set side.
    if (segment.kind == BarrierKind::recovery_wall) {
        segment.side = !segment.side;
    }
    return segment;
}

bool in_ring(BarrierSegment const& segment)
{
    return in_recovery_ring(segment.kind);
}

// Chains of consecutive ring segments, each starting where the one before ended, become rings.
void link_rings(std::vector<BarrierSegment>& segments)
{
    // Answers false for 0 and for the list's size, so the loop below can ask about k + 1 at the
    // last segment.
    auto const joins = [&segments](std::size_t k) {
        return k > 0 && k < segments.size() && in_ring(segments[k - 1]) && in_ring(segments[k]) &&
               segments[k].start == segments[k - 1].end;
    };
    std::uint32_t chain_start = 0;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        if (!in_ring(segments[k])) {
            continue;
        }
        if (joins(k)) {
            segments[k - 1].link = segments[k].index;
        } else {
            chain_start = segments[k].index;
        }
        // The last segment of a chain points back to its first: a chain of 4, 5 and 6 gets the
        // links 5, 6 and 4, and a lone ring segment links to itself.
        if (!joins(k + 1)) {
            segments[k].link = chain_start;
        }
    }
}

// Whether a segment meets the square of half-size `sector_reach` around a centre: accepted when an
// end point lies inside, refused when both lie beyond one edge, else decided by one clip against
// the edge beyond which the first end point lies.
bool meets_sector(BarrierSegment const& segment, std::array<std::int32_t, 2> const& centre)
{
    // Widened to 64 bits so that adding the reach to a centre near the 32-bit limits cannot
    // overflow.
    std::int64_t const x_low = std::int64_t{centre[0]} - sector_reach,
                       x_high = std::int64_t{centre[0]} + sector_reach;
    std::int64_t const z_low = std::int64_t{centre[1]} - sector_reach,
                       z_high = std::int64_t{centre[1]} + sector_reach;
    // Bits 1 and 2 mean below and above the x range, 4 and 8 the same for z; 0 means inside, edges
    // included.
    auto const outcode = [&](std::int64_t x, std::int64_t z) {
        int code = x < x_low ? 1 : (x > x_high ? 2 : 0);
        code |= z < z_low ? 4 : (z > z_high ? 8 : 0);
        return code;
    };
    std::int64_t const x1 = segment.start[0], z1 = segment.start[2];
    std::int64_t const x2 = segment.end[0], z2 = segment.end[2];
    int const first = outcode(x1, z1);
    int const second = outcode(x2, z2);
    if (first == 0 || second == 0) {
        return true;
    }
    if ((first & second) != 0) {
        return false;
    }
    if ((first & (8 | 4)) != 0) {
        std::int64_t const edge = (first & 8) != 0 ? z_high : z_low;
        if (z2 == z1) {
            fail("Barriers: zero sector clipping divisor");
        }
        // No shared bit means the second end point is not beyond this edge, so t lies within 0..1.
        // Around centre (0, 0), a line from (0, 100) to (60, -31) units meets z = 34.5 at t = 0.5,
        // where x is 30, and is accepted.
        std::int32_t const t = quotient(edge - z1, z2 - z1);
        std::int64_t const x = x1 + product(x2 - x1, t);
        return x >= x_low && x <= x_high;
    }
    // The first end point is within the z range but not inside, so it must be beyond an x edge.
    std::int64_t const edge = (first & 2) != 0 ? x_high : x_low;
    if (x2 == x1) {
        fail("Barriers: zero sector clipping divisor");
    }
    std::int32_t const t = quotient(edge - x1, x2 - x1);
    std::int64_t const z = z1 + product(z2 - z1, t);
    return z >= z_low && z <= z_high;
}

} // namespace

BarrierData::BarrierData(std::span<std::uint8_t const> points,
                         std::span<std::array<std::int32_t, 2> const> sector_centres)
{
    ByteReader const reader(points, "Barriers: truncated POINTS field");
    // POINTS holds a 32-bit route count, the route records, a 32-bit segment count and the barrier
    // records. The 64-bit variables keep the offset arithmetic from wrapping.
    std::uint64_t const route_count = reader.u32(0);
    std::uint64_t const count_at = route_point_record_size * route_count + 4;
    if (count_at > points.size()) {
        fail("Barriers: route count exceeds POINTS bytes");
    }
    std::uint64_t const segment_count = reader.u32(count_at);
    std::uint64_t const first_at = count_at + 4;
    // Dividing the remaining bytes avoids a product that could overflow; bytes after the last
    // record are accepted.
    if (segment_count > (points.size() - first_at) / barrier_record_size) {
        fail("Barriers: segment count exceeds POINTS bytes");
    }
    segments_.reserve(segment_count);
    for (std::uint64_t k = 0; k < segment_count; ++k) {
        segments_.push_back(
            prepare_segment(reader, first_at + barrier_record_size * k, static_cast<std::uint32_t>(k)));
    }
    link_rings(segments_);

    if (sector_centres.size() < 2 || sector_centres.size() > 2048) {
        fail("Barriers: original sector grid requires 2..2048 centers");
    }
    auto const first_z = sector_centres.front()[1];
    // The run of centres sharing the first z is one row, and its length is the column count. It is
    // at least 1, so the remainder below is defined; 12 centres whose first 4 share a z make 4
    // columns and 3 rows.
    auto const row_end = std::find_if(sector_centres.begin(), sector_centres.end(),
                                      [first_z](auto const& centre) { return centre[1] != first_z; });
    columns_ = static_cast<std::uint32_t>(row_end - sector_centres.begin());
    if (sector_centres.size() % columns_ != 0) {
        fail("Barriers: incomplete sector rows");
    }
    rows_ = static_cast<std::uint32_t>(sector_centres.size() / columns_);
    origin_x_ = std::numeric_limits<std::int32_t>::max();
    origin_z_ = std::numeric_limits<std::int32_t>::min();
    std::int64_t spacing = 0;
    for (std::size_t i = 0; i < sector_centres.size(); ++i) {
        origin_x_ = std::min(origin_x_, sector_centres[i][0]);
        origin_z_ = std::max(origin_z_, sector_centres[i][1]);
        // Takes the smallest non-zero x gap between neighbours in a row. A grid without such a
        // pair leaves spacing at 0 and is refused below.
        if (i > 0 && sector_centres[i][1] == sector_centres[i - 1][1]) {
            std::int64_t const step = std::int64_t{sector_centres[i][0]} - sector_centres[i - 1][0];
            std::int64_t const gap = step < 0 ? -step : step;
            if (gap > 0 && (spacing == 0 || gap < spacing)) {
                spacing = gap;
            }
        }
    }
    if (spacing != sector_spacing) {
        fail("Barriers: original shift22 lookup requires 64-unit sector spacing");
    }
    // List i belongs to centre i, the numbering sector_index returns. A segment goes into every
    // sector it meets, and each list stays in ascending index order.
    sector_lists_.resize(sector_centres.size());
    for (std::size_t i = 0; i < sector_centres.size(); ++i) {
        for (BarrierSegment const& segment : segments_) {
            if (meets_sector(segment, sector_centres[i])) {
                sector_lists_[i].push_back(segment.index);
            }
        }
    }
}

namespace {

std::vector<std::array<std::int32_t, 2>> centre_pairs(std::span<Terrain::Sector const> sectors)
{
    std::vector<std::array<std::int32_t, 2>> centres;
    centres.reserve(sectors.size());
    for (Terrain::Sector const& sector : sectors) {
        centres.push_back({sector.x, sector.z});
    }
    return centres;
}

} // namespace

// The temporary pairs live until the delegated constructor has finished, and it keeps no reference
// to them.
BarrierData::BarrierData(std::span<std::uint8_t const> points,
                         std::span<Terrain::Sector const> sector_centres)
    : BarrierData(points, centre_pairs(sector_centres))
{
}

std::optional<std::uint32_t> BarrierData::sector_index(Q16Vector const& position) const noexcept
{
    // Adding half a sector puts the origin centre in the middle of cell 0. Columns grow with x,
    // rows grow as z falls, and unsigned arithmetic lets far positions wrap without overflow.
    auto const u = static_cast<std::int32_t>(static_cast<std::uint32_t>(half_sector_) +
                                             static_cast<std::uint32_t>(position[0]) -
                                             static_cast<std::uint32_t>(origin_x_));
    auto const v = static_cast<std::int32_t>(static_cast<std::uint32_t>(half_sector_) +
                                             static_cast<std::uint32_t>(origin_z_) -
                                             static_cast<std::uint32_t>(position[2]));
    // With origin x 0, a position at x = 40 units gives u = 72 units; a 64th of that is 1.125,
    // hence column 1.
    std::int32_t const column = (u / 64) >> 16;
    std::int32_t const row = (v / 64) >> 16;
    if (column < 0 || row < 0 || static_cast<std::uint32_t>(column) >= columns_ ||
        static_cast<std::uint32_t>(row) >= rows_) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(column) + static_cast<std::uint32_t>(row) * columns_;
}

std::span<std::uint32_t const> BarrierData::sector_segments(Q16Vector const& position) const noexcept
{
    std::optional<std::uint32_t> const sector = sector_index(position);
    if (!sector || *sector >= sector_lists_.size()) {
        return {};
    }
    // The span points into this object's list and is valid only while the object lives.
    return sector_lists_[*sector];
}

} // namespace varn::scene
