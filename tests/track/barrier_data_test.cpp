/*
 * Checks how barrier segments and a sector grid are prepared from a POINTS byte block and a list
 * of sector centres. The helpers write both inputs and construct BarrierData, and the tests read
 * back what it derived: the line and side of segments, factors for perpendicular feet, ring links
 * and the segments listed per sector. Coordinates are 16.16 fixed point and many expected values
 * are exact to the raw unit, so a change in rounding can fail them. The closing test pairs broken
 * input with the exact message it must raise.
 */
#include "tests/support/error_text.hpp"
#include "tests/support/track_writers.hpp"
#include "track/barrier_data.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn::scene {
namespace {

using test::BarrierSpec;
using test::Bytes;
using test::error_text;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Centre = std::array<std::int32_t, 2>;

// 1.0 in 16.16 fixed point, so 5.5 units are stored as 0x58000.
constexpr std::int32_t unit = 0x10000;

// Sector centres in rows of `columns` from the highest z, each row from the lowest x.
std::vector<Centre> grid(std::uint32_t columns, std::uint32_t rows, std::int32_t spacing = 64 * unit,
                         std::int32_t x0 = 0, std::int32_t z0 = 128 * unit)
{
    std::vector<Centre> centres;
    for (std::uint32_t row = 0; row < rows; ++row) {
        for (std::uint32_t column = 0; column < columns; ++column) {
            // The position in the list is row * columns + column, the same numbering that
            // sector_index returns: column 3 of row 2 in a grid of 4 columns is 11.
            centres.push_back({x0 + static_cast<std::int32_t>(column) * spacing,
                               z0 - static_cast<std::int32_t>(row) * spacing});
        }
    }
    return centres;
}

Bytes points_with(std::vector<BarrierSpec> barriers, std::size_t route_records = 2)
{
    test::PointsSpec spec;
    spec.route.resize(route_records);
    spec.barriers = std::move(barriers);
    return test::write_points(spec);
}

BarrierData barriers(std::vector<BarrierSpec> specs, std::vector<Centre> const& centres = grid(4, 3))
{
    return BarrierData(points_with(std::move(specs)), centres);
}

test::Point3 at(double x, double z)
{
    // The cast drops what is below one raw unit: 5.9 * 65536 = 386662.4 becomes 386662.
    return {static_cast<std::int32_t>(x * unit), 0, static_cast<std::int32_t>(z * unit)};
}

TEST(BarrierData, NoSegmentsStillBuildsTheGrid)
{
    BarrierData const data = barriers({}, grid(4, 3));
    EXPECT_TRUE(data.segments().empty());
    EXPECT_EQ(data.columns(), 4u);
    EXPECT_EQ(data.rows(), 3u);
    EXPECT_EQ(data.half_sector(), 0x200000);
    EXPECT_EQ(data.origin_x(), 0);
    EXPECT_EQ(data.origin_z(), 128 * unit);
    ASSERT_EQ(data.sector_lists().size(), 12u);
    for (auto const& list : data.sector_lists()) {
        EXPECT_THAT(list, IsEmpty());
    }
}

TEST(BarrierData, AxisAlignedLinesAndTheirSides)
{
    // The ends differ by 0.4 units in z, or 0.7 in x, and the segments still count as axis
    // aligned. Both lines also appear with their ends swapped, which must flip the side.
    BarrierData const data = barriers({
        {at(10.0, 5.5), at(20.0, 5.9), 0},
        {at(20.0, 5.9), at(10.0, 5.5), 0},
        {at(10.0, 5.5), at(20.0, 5.9), 3},
        {at(3.2, 10.0), at(3.9, 30.0), 1},
        {at(3.9, 30.0), at(3.2, 10.0), 1},
    });
    auto const s = data.segments();
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[0].axis, 3);
    // For axis 3 the line field holds a z coordinate, for axis 2 an x coordinate, and for axis 1
    // in the next test a slope.
    EXPECT_EQ(s[0].line, static_cast<std::int32_t>(5.5 * unit));
    EXPECT_EQ(s[0].normal, (Q16Vector{0, 0, unit}));
    EXPECT_EQ(s[0].side, 0);
    EXPECT_EQ(s[1].side, 1);
    EXPECT_EQ(s[2].side, 1); // kind 3 inverts
    EXPECT_EQ(s[3].axis, 2);
    EXPECT_EQ(s[3].line, static_cast<std::int32_t>(3.2 * unit));
    EXPECT_EQ(s[3].normal, (Q16Vector{unit, 0, 0}));
    EXPECT_EQ(s[3].side, 1);
    EXPECT_EQ(s[4].side, 0);
    for (std::uint32_t k = 0; k < s.size(); ++k) {
        EXPECT_EQ(s[k].index, k);
        EXPECT_EQ(s[k].intercept, 0);
        EXPECT_EQ(s[k].foot_x_pz, 0);
        EXPECT_EQ(s[k].normal_slope, 0);
    }
    EXPECT_EQ(s[0].start, at(10.0, 5.5));
    EXPECT_EQ(s[0].end, at(20.0, 5.9));
    EXPECT_EQ(s[0].kind, BarrierKind::wall);
    EXPECT_EQ(s[2].kind, BarrierKind::recovery_wall);
}

TEST(BarrierData, GeneralLinesGetPreparedFootFactors)
{
    // The diagonal z = x: slope 1, perpendicular slope -1, d = 2.
    BarrierData const data = barriers({{at(0, 0), at(10, 10), 1}, {at(-3, 7.25), at(12.5, -40), 0}});
    BarrierSegment const& diagonal = data.segments()[0];
    EXPECT_EQ(diagonal.axis, 1);
    EXPECT_EQ(diagonal.side, 0);
    EXPECT_EQ(diagonal.line, unit);
    EXPECT_EQ(diagonal.intercept, 0);
    EXPECT_EQ(diagonal.normal_slope, -unit);
    // With slope m, perpendicular slope n, intercept b and d = m - n, the foot of a point (px, pz)
    // has x = (pz - n * px - b) / d. The factors store 1/d, n/d and b/d, here 1/2, -1/2 and 0, so
    // finding a foot takes no division.
    EXPECT_EQ(diagonal.foot_x_pz, 0x8000);
    EXPECT_EQ(diagonal.foot_x_px, -0x8000);
    EXPECT_EQ(diagonal.foot_x_c, 0);
    // These follow from z = m * x + b: m/d, m * n/d and b - m * b/d. That is why the constant is
    // added for z but subtracted for x.
    EXPECT_EQ(diagonal.foot_z_pz, 0x8000);
    EXPECT_EQ(diagonal.foot_z_px, -0x8000);
    EXPECT_EQ(diagonal.foot_z_c, 0);
    // sqrt(2.0) of the shared root is 92692; 2^32 / 92692 = 46335.
    EXPECT_EQ(diagonal.normal, (Q16Vector{46335, 0, -46335}));
    EXPECT_EQ(diagonal.link, 0xFFFFFFFFu);

    // The foot of the perpendicular from (0, 10) onto z = x is (5, 5).
    std::int32_t const px = 0, pz = 10 * unit;
    EXPECT_EQ(mul(diagonal.foot_x_pz, pz) - mul(diagonal.foot_x_px, px) - diagonal.foot_x_c, 5 * unit);
    EXPECT_EQ(mul(diagonal.foot_z_pz, pz) - mul(diagonal.foot_z_px, px) + diagonal.foot_z_c, 5 * unit);

    // A steep line, against values worked out from the definitions in 64-bit arithmetic.
    BarrierSegment const& steep = data.segments()[1];
    std::int64_t const x1 = -3 * unit, z1 = static_cast<std::int64_t>(7.25 * unit);
    std::int64_t const x2 = static_cast<std::int64_t>(12.5 * unit), z2 = -40 * unit;
    // Quotient in 16.16. Division rounds toward zero while the >> 16 used for products rounds
    // down, so the two are not interchangeable for negative values, and this line has a negative
    // slope.
    auto const q = [](std::int64_t a, std::int64_t b) { return static_cast<std::int32_t>(a * 65536 / b); };
    std::int32_t const line = q(z2 - z1, x2 - x1);
    std::int32_t const intercept = static_cast<std::int32_t>(z1 - ((x1 * line) >> 16));
    std::int32_t const slope = q(x1 - x2, z2 - z1);
    std::int32_t const d = line - slope;
    EXPECT_EQ(steep.axis, 1);
    EXPECT_EQ(steep.side, 0);
    EXPECT_EQ(steep.line, line);
    EXPECT_EQ(steep.intercept, intercept);
    EXPECT_EQ(steep.normal_slope, slope);
    // The reciprocal of a 16.16 number in 16.16 is 2^32 / d, whose dividend needs more than 32
    // bits.
    EXPECT_EQ(steep.foot_x_pz, static_cast<std::int32_t>((std::int64_t{1} << 32) / d));
    EXPECT_EQ(steep.foot_x_px, q(slope, d));
    EXPECT_EQ(steep.foot_x_c, q(intercept, d));
    EXPECT_EQ(steep.foot_z_pz, q(line, d));
    EXPECT_EQ(steep.foot_z_px, static_cast<std::int32_t>((std::int64_t{line} * q(slope, d)) >> 16));
    EXPECT_EQ(steep.foot_z_c,
              intercept - static_cast<std::int32_t>((std::int64_t{line} * q(intercept, d)) >> 16));
    std::int32_t const c = static_cast<std::int32_t>(
        (std::int64_t{1} << 32) / q16_sqrt(static_cast<std::uint32_t>(mul(slope, slope) + unit)));
    EXPECT_EQ(steep.normal, (Q16Vector{c, 0, mul(slope, c)}));
}

TEST(BarrierData, RingSegmentsLinkIntoRings)
{
    test::Point3 const a = at(0, 0), b = at(10, 0.5), c = at(10, 10), elsewhere = at(50, 50);
    auto links = [](BarrierData const& data) {
        std::vector<std::uint32_t> result;
        for (BarrierSegment const& s : data.segments()) {
            result.push_back(s.link);
        }
        return result;
    };
    std::uint32_t const none = 0xFFFFFFFF;
    // Each end meets the next start, and the last segment links back to the first. Kinds 2 and 3
    // can share a ring.
    EXPECT_THAT(links(barriers({{a, b, 2}, {b, c, 2}, {c, a, 3}})), ElementsAre(1, 2, 0));
    // Segment 0 ends at b but segment 1 starts elsewhere, so 0 closes on itself. Segments 1 and 2
    // form the next ring although a is not where segment 1 starts: the closing link does not
    // depend on matching points.
    EXPECT_THAT(links(barriers({{a, b, 2}, {elsewhere, c, 2}, {c, a, 2}})), ElementsAre(0, 2, 1));
    // A kind-0 segment keeps no link and cuts the chain.
    EXPECT_THAT(links(barriers({{a, b, 2}, {b, c, 0}, {c, a, 2}, {a, b, 3}})), ElementsAre(0, none, 3, 2));
    EXPECT_THAT(links(barriers({{a, b, 1}, {b, c, 2}})), ElementsAre(none, 1));
    // End points must match in all three coordinates.
    test::Point3 raised = b;
    // One raw unit, 1/65536, is enough to break the match.
    raised[1] = 1;
    EXPECT_THAT(links(barriers({{a, b, 2}, {raised, c, 2}})), ElementsAre(0, 1));
}

TEST(BarrierData, SectorListsKeepSegmentsWithinTwoAndAHalfUnits)
{
    // One sector centred on (0, 0): its square reaches 32 units each way, the list 34.5.
    std::vector<Centre> const centres = grid(2, 1, 64 * unit, 0, 0);
    // The two clipped segments lie on z = x + 65 and z = x + 70, which meet z = 34.5 at x = -30.5
    // and -35.5; the limit on the left is -34.5. The bounding box of the second still overlaps the
    // enlarged square, so a box test alone would list it wrongly.
    BarrierData const data = barriers(
        {
            {at(-100, 34), at(100, 34), 0},  // 2 units outside: listed for sector 0
            {at(-100, 35), at(100, 35), 0},  // 3 units outside: not listed
            {at(10, 10), at(20, 20), 0},     // inside
            {at(-50, -50), at(-40, 40), 0},  // beyond the left edge
            {at(-40, 100), at(40, -100), 0}, // crosses the whole square
            {at(-40, 25), at(-25, 40), 0},   // clipped at the top edge at x = -30.5: listed
            {at(-40, 30), at(-30, 40), 0},   // clipped at the top edge at x = -35.5: not listed
            {at(34, 0), at(200, 0), 0},      // starts 2 units right of sector 0
        },
        centres);
    ASSERT_EQ(data.sector_lists().size(), 2u);
    EXPECT_THAT(data.sector_lists()[0], ElementsAre(0, 2, 4, 5, 7));
    EXPECT_THAT(data.sector_lists()[1], ElementsAre(0, 7));
    EXPECT_THAT(data.sector_segments(at(1, 1)), ElementsAre(0, 2, 4, 5, 7));
    EXPECT_THAT(data.sector_segments(at(1000, 1)), IsEmpty());
}

TEST(BarrierData, SectorIndexShiftsBySixtyFourUnits)
{
    BarrierData const data = barriers({}, grid(4, 3, 64 * unit, 100 * unit, 500 * unit));
    auto index = [&data](std::int32_t x, std::int32_t z) { return data.sector_index({x, 12345, z}); };
    std::int32_t const x0 = 100 * unit, z0 = 500 * unit;
    EXPECT_EQ(index(x0, z0), 0u);
    EXPECT_EQ(index(x0 + 64 * unit, z0), 1u);
    EXPECT_EQ(index(x0 + 3 * 64 * unit, z0 - 2 * 64 * unit), 11u);
    EXPECT_EQ(index(x0 + 32 * unit - 1, z0 - 32 * unit + 1), 0u);
    // Sectors meet halfway between centres, and the boundary belongs to the next one: row 1,
    // column 1 is 1 * 4 + 1 = 5.
    EXPECT_EQ(index(x0 + 32 * unit, z0 - 32 * unit), 5u);
    // 32.0 left of the origin is column 0, and so are 63 raw units more; 64 more is outside.
    EXPECT_EQ(index(x0 - 32 * unit, z0), 0u);
    EXPECT_EQ(index(x0 - 32 * unit - 63, z0), 0u);
    EXPECT_EQ(index(x0 - 32 * unit - 64, z0), std::nullopt);
    EXPECT_EQ(index(x0, z0 + 32 * unit + 64), std::nullopt);
    EXPECT_EQ(index(x0 + 4 * 64 * unit, z0), std::nullopt);
    EXPECT_EQ(index(x0, z0 - 3 * 64 * unit), std::nullopt);
    // The distance to the origin does not fit 32 bits here; the result must still be no sector
    // rather than a wrapped index.
    EXPECT_EQ(index(INT32_MIN, INT32_MAX), std::nullopt);
    EXPECT_THAT(data.sector_segments({x0 - 32 * unit - 64, 0, z0}), IsEmpty());
}

TEST(BarrierData, RefusesBrokenData)
{
    Bytes const valid = points_with({{at(0, 0), at(10, 0), 0}});
    Bytes truncated = valid;
    truncated.resize(valid.size() - 1);
    test::PointsSpec long_route;
    long_route.route.resize(1);
    long_route.route_count = 2;
    test::PointsSpec cut_count;
    cut_count.route.resize(1);
    Bytes cut = test::write_points(cut_count);
    // Without barriers the block ends with the segment count, so this leaves that field
    // incomplete.
    cut.resize(cut.size() - 2);
    test::PointsSpec too_many;
    too_many.barriers = {{at(0, 0), at(10, 0), 0}};
    too_many.barrier_count = 2;
    test::PointsSpec huge;
    // Multiplied by a record size in 32 bits this count would overflow, yet it must give the same
    // message as a count that is one too high.
    huge.route_count = 0xFFFFFFFF;
    struct Case {
        char const* name;
        Bytes points;
        std::vector<Centre> centres;
        std::string message;
    };
    // The cases about centres use valid bytes, so their message comes from the grid. A single
    // column of three centres has no neighbour 64 units away in x and is refused with the spacing
    // message.
    std::vector<Case> const cases{
        {"empty", {}, grid(4, 3), "Barriers: truncated POINTS field"},
        {"three bytes", {0, 0, 0}, grid(4, 3), "Barriers: truncated POINTS field"},
        {"route count", test::write_points(long_route), grid(4, 3),
         "Barriers: route count exceeds POINTS bytes"},
        {"huge route count", test::write_points(huge), grid(4, 3),
         "Barriers: route count exceeds POINTS bytes"},
        {"cut count", cut, grid(4, 3), "Barriers: truncated POINTS field"},
        {"segment count", test::write_points(too_many), grid(4, 3),
         "Barriers: segment count exceeds POINTS bytes"},
        {"cut segment", truncated, grid(4, 3), "Barriers: segment count exceeds POINTS bytes"},
        {"kind", points_with({{at(0, 0), at(10, 0), 4}}), grid(4, 3),
         "Barriers: unknown original segment kind"},
        {"one centre", valid, grid(1, 1), "Barriers: original sector grid requires 2..2048 centers"},
        {"2049 centres", valid, std::vector<Centre>(2049, Centre{0, 0}),
         "Barriers: original sector grid requires 2..2048 centers"},
        {"incomplete rows", valid,
         [] {
             auto c = grid(4, 3);
             c.resize(10);
             return c;
         }(),
         "Barriers: incomplete sector rows"},
        {"spacing 32", valid, grid(4, 3, 32 * unit),
         "Barriers: original shift22 lookup requires 64-unit sector spacing"},
        {"one column", valid, grid(1, 3),
         "Barriers: original shift22 lookup requires 64-unit sector spacing"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(error_text([&] { BarrierData(c.points, c.centres); }), c.message) << c.name;
    }
    // 2048 centres and trailing bytes after the barrier records are fine.
    test::PointsSpec trailing;
    trailing.trailing = {1, 2, 3};
    EXPECT_EQ(BarrierData(test::write_points(trailing), grid(64, 32)).sector_lists().size(), 2048u);
}

} // namespace
} // namespace varn::scene
