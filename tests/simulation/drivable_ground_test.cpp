/*
 * Builds the drivable ground from the test oval's route, barriers and surface, and checks how far
 * each gate's span reaches to either side, and that a route with too few records is refused.
 */
#include "simulation/drivable_ground.hpp"
#include "tests/simulation/oval_fixture.hpp"
#include "tests/support/error_text.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <stdexcept>

// The test oval's ground and gate spans: walls 12 units either side of the centre line, gates 8.
namespace varn::simulation {
namespace {

double offset_of(Q16Vector const& p)
{
    return test::oval_position(p[0] / 65536.0, p[2] / 65536.0).offset;
}

TEST(DrivableGround, GateSpansReachPastTheWallsAndNoFurtherThanTheGroundHolds)
{
    test_oval::OvalFixture const oval;
    DrivableGround const ground(oval.points, oval.barriers, oval.surface);
    ASSERT_EQ(ground.gates().size(), std::size_t{test::oval_route_records});
    double const cell = DrivableGround::finest_cell / 65536.0;
    // The outer limit is the wall's offset, the held cells with one and a half to spare, and the
    // gate margin, all in units.
    double const furthest = test::oval_barrier_offset + cell * (DrivableGround::held_cells + 1.5) +
                            DrivableGround::gate_margin / 65536.0;
    for (GateSpan const& gate : ground.gates()) {
        // A span runs from the negative side of the centre line to the positive one.
        EXPECT_LT(offset_of(gate.start), -test::oval_barrier_offset);
        EXPECT_GT(offset_of(gate.start), -furthest);
        EXPECT_GT(offset_of(gate.end), test::oval_barrier_offset);
        EXPECT_LT(offset_of(gate.end), furthest);
    }
}

TEST(DrivableGround, RefusesAShortRoute)
{
    test_oval::OvalFixture const oval;
    test::Bytes points = oval.points;
    // Four leading bytes and 17 records of 64, one short of the minimum of 18.
    points.resize(4 + 64 * 17);
    EXPECT_EQ(
        test::error_text<std::runtime_error>([&] { DrivableGround(points, oval.barriers, oval.surface); }),
        "Drivable ground requires18..256 original POINTS records");
}

} // namespace
} // namespace varn::simulation
