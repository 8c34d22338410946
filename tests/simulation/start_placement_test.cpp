/*
 * Checks where cars stand before a race or a qualifying lap. A StartPlacement, with position,
 * heading and source record, comes either from an SGRID start line or from a POINTS route.
 * place_initial_body then drops a car's box onto an HpcSurface at that placement and fills in the
 * pose. Bad ranks, short data, missing ground and absent actors are refused with exact messages.
 * Small synthetic inputs are built in memory, so the expected integers can be followed by hand.
 */
#include "simulation/body_pose.hpp"
#include "simulation/start_placement.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/hpc_writer.hpp"
#include "tests/support/q16_values.hpp"

#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn::simulation {
namespace {

using test::error_text;

using test::one;

// A POINTS member of `count` records whose point 1 steps by (dx, dy, dz) per record.
std::vector<std::uint8_t> points_member(std::uint32_t count, std::int32_t dx, std::int32_t dy,
                                        std::int32_t dz)
{
    // A 4-byte count is followed by 64-byte records, each with its point as three 32-bit integers
    // at byte 12. The other bytes stay zero. Record r lies at r times the step, so a resulting
    // position tells which record was used.
    std::vector<std::uint8_t> bytes(4 + 64 * std::size_t{count});
    std::memcpy(bytes.data(), &count, 4);
    for (std::uint32_t r = 0; r < count; ++r) {
        std::int32_t const p[3] = {static_cast<std::int32_t>(r) * dx, static_cast<std::int32_t>(r) * dy,
                                   static_cast<std::int32_t>(r) * dz};
        std::memcpy(bytes.data() + 4 + 64 * r + 12, p, 12);
    }
    return bytes;
}

TEST(StartPlacement, GridSlotIsTheMidpointMovedAlongThePerpendicular)
{
    std::array<scene::SgridRecord, 32> sgrid{};
    // The line runs from (0, 0) to (0, 2), so its midpoint is (0, 1). The slot moves about 2.5
    // units sideways along x: 2.5 * 65536 = 163840, and fixed-point rounding leaves 163805.
    sgrid[15] = {0, 0, 0, 2 * one, 0x123, 0};
    StartPlacement const p = grid_slot_placement(sgrid, 15);
    EXPECT_EQ(p.x, 163805);
    EXPECT_EQ(p.z, 65536);
    EXPECT_EQ(p.heading, 0x123u);
    EXPECT_EQ(p.source_index, 15u);
    // The table has 32 records but only ranks 0 to 15 are accepted, so 16 is refused although it
    // is inside the array.
    EXPECT_EQ(error_text<std::runtime_error>([&] { grid_slot_placement(sgrid, 16); }),
              "Placement: race rank must select an original geometric SGRID record");
}

TEST(StartPlacement, AStartLineWhoseSquaredLengthWrapsIsRefused)
{
    std::array<scene::SgridRecord, 32> sgrid{};
    // 255 * 255 = 65025 still fits in the 16 whole bits of an unsigned 16.16 number, while 256 *
    // 256 = 65536 needs a seventeenth and would wrap to 0.
    sgrid[0] = {0, 0, 255 * one, 0, 0, 0};
    StartPlacement const longest = grid_slot_placement(sgrid, 0);
    EXPECT_EQ(longest.x, 255 * one / 2);
    EXPECT_EQ(longest.z, -163200); // about 2.5 units off the line, as on a short one
    for (scene::SgridRecord const r :
         {scene::SgridRecord{0, 0, 256 * one, 0, 0, 0}, scene::SgridRecord{0, 0, 0x7FFF0000, 0, 0, 0},
          scene::SgridRecord{INT32_MIN, INT32_MIN, INT32_MAX, 0, 0, 0}}) {
        sgrid[1] = r;
        EXPECT_EQ(error_text<std::runtime_error>([&] { grid_slot_placement(sgrid, 1); }),
                  "Placement: SGRID start line is too long for its 16.16 length");
    }
}

TEST(StartPlacement, QualifyingApproachHeadingsAndRecords)
{
    struct Case {
        std::int32_t dx, dz;
        std::uint32_t heading;
    };
    // A quarter turn is about 1024 heading units. Read as signed 16-bit numbers, 0xFBFF is -1025
    // and 0xF801 is -2047, so the four directions lie a unit or so off the exact quarters, and the
    // test keeps those offsets.
    for (Case const c : {Case{one, 0, 1}, Case{0, one, 0xFBFF}, Case{-one, 0, 0xF801}, Case{0, -one, 1023}}) {
        auto const bytes = points_member(18, c.dx, 0, c.dz);
        StartPlacement const p = qualifying_start_placement(bytes);
        EXPECT_EQ(p.heading, c.heading) << c.dx << "," << c.dz;
        EXPECT_EQ(p.source_index, 0u);
    }
    auto const route = points_member(200, one, 0, 0);
    // The distance back from the route's end fits 18 + 7 * ((last argument - actor) mod 16): 10 -
    // 3 = 7 gives 67, and 0 - 1 wraps to 15 and gives 123.
    EXPECT_EQ(qualifying_start_placement(route, 3, 10).source_index, 200u - 67u);
    StartPlacement const wrapped = qualifying_start_placement(route, 1, 0);
    EXPECT_EQ(wrapped.source_index, 200u - 123u);
    EXPECT_EQ(wrapped.x, static_cast<std::int32_t>(77 * one));
}

TEST(StartPlacement, QualifyingApproachErrors)
{
    auto const short_route = points_member(66, one, 0, 0);
    auto truncated = points_member(18, one, 0, 0);
    // The count still says 18 records, 1156 bytes in all, but only 1155 remain, so the size must
    // be checked against the count.
    truncated.pop_back();
    std::vector<std::uint8_t> const tiny(3);
    EXPECT_EQ(error_text<std::runtime_error>([&] { qualifying_start_placement(tiny); }),
              "Placement: truncated POINTS field");
    EXPECT_EQ(error_text<std::runtime_error>([&] { qualifying_start_placement(short_route, 16, 0); }),
              "Placement: qualifying actor slots require permanent actor IDs0..15");
    // Seven slots back needs 18 + 7 * 7 = 67 records, one more than the route has.
    EXPECT_EQ(error_text<std::runtime_error>([&] { qualifying_start_placement(short_route, 0, 7); }),
              "Placement: POINTS cannot supply the qualifying start records");
    EXPECT_EQ(error_text<std::runtime_error>([&] { qualifying_start_placement(truncated); }),
              "Placement: POINTS cannot supply the qualifying start records");
}

// Gives the placement tests a small level surface of known height, so the lift of the box can be
// read straight from the pose.
class InitialBody : public ::testing::Test {
  protected:
    static HpcSurface flat(std::int32_t height)
    {
        // One 16-unit leaf square centred on the origin.
        test::HpcSpec spec;
        spec.origin_x = -8 * one;
        spec.origin_z = -8 * one;
        // The square covers -8 to 8 units on both axes. Beyond it there is no ground to sample,
        // which the error test relies on.
        spec.cells[0] = {test::add_hpc_square(spec, -8 * one, -8 * one, 16 * one,
                                              [height](std::int32_t, std::int32_t) { return height; })};
        return HpcSurface(test::write_hpc(spec));
    }
};

TEST_F(InitialBody, FlatGroundLiftsTheBoxOntoTheSurface)
{
    HpcSurface const surface = flat(10 * one);
    BodyPose pose;
    place_initial_body(pose, surface, StartPlacement{}, 0, nullptr, true);
    // Normals and rows come out a few units away from 65536 through fixed-point rounding. The
    // exact values are pinned, so a change in the order of the arithmetic shows up here.
    EXPECT_EQ(pose.ground_normal, (std::array<std::int32_t, 3>{0, 65524, 0}));
    EXPECT_EQ(pose.rows[0], (std::array<std::int32_t, 3>{65522, 0, 0}));
    EXPECT_EQ(pose.rows[1], (std::array<std::int32_t, 3>{0, 65524, 0}));
    EXPECT_EQ(pose.rows[2], (std::array<std::int32_t, 3>{0, 0, 65538}));
    // The ground is at 655360, so the centre of car 0 rests 41279 above it, about 0.63 units.
    EXPECT_EQ(pose.position[1], 696639);
    EXPECT_FLOAT_EQ(pose.presentation[13], 696639.0f / 65536.0f);
    EXPECT_FLOAT_EQ(pose.presentation[15], 1.0f);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_GE(pose.corners[k][1], pose.corner_samples[k].height);
    }

    HpcSurface const ground = flat(0);
    // The pose is reused with a lower surface and another car: the height of 49637 must owe
    // nothing to the earlier placement.
    place_initial_body(pose, ground, StartPlacement{}, 9, nullptr, true);
    EXPECT_EQ(pose.position[1], 49637);
    EXPECT_EQ(pose.ground_normal, (std::array<std::int32_t, 3>{0, 65529, 0}));
}

TEST_F(InitialBody, NoncurrentPoseKeepsItsHeightAndTakesTheSupportNormal)
{
    HpcSurface const surface = flat(10 * one);
    StartPlacement const at{2 * one, -3 * one, 0, 0};
    InitialBodySupport const support = InitialBodySupport::compute(surface, at, 0);
    EXPECT_EQ(support.corner_samples[7].height, 10 * one);
    BodyPose pose;
    place_initial_body(pose, surface, at, 0, &support, false);
    // As a signed 16.16 number this is -32000 units, far below the ground at 10, so the body was
    // not dropped onto the surface. The normal is taken from the support passed in.
    EXPECT_EQ(pose.position[1], static_cast<std::int32_t>(0x83000000u));
    EXPECT_EQ(pose.ground_normal, support.contact_normal);

    // A support from another surface only lends its faces; the heights come from the new drop.
    HpcSurface const low = flat(0);
    place_initial_body(pose, low, at, 9, &support, true);
    // Car 9 gets the same height as on flat ground without a support, so the 10-unit samples in
    // the support did not leak in.
    EXPECT_EQ(pose.position[1], 49637);
}

TEST_F(InitialBody, Errors)
{
    HpcSurface const surface = flat(0);
    BodyPose pose;
    EXPECT_EQ(
        error_text<std::runtime_error>([&] { place_initial_body(pose, surface, {}, 10, nullptr, true); }),
        "Initial body pose requires original car 0..9");
    // A null support is accepted for a current body, which samples the ground itself, but not for
    // a noncurrent one.
    EXPECT_EQ(
        error_text<std::runtime_error>([&] { place_initial_body(pose, surface, {}, 0, nullptr, false); }),
        "Noncurrent initial body requires its retained loader support");
    // The square ends at x = 8, so the centre is still over ground; a single corner outside is
    // enough to refuse the placement.
    StartPlacement const edge{7 * one, 0, 0, 0}; // the front corners hang off the surface
    EXPECT_EQ(
        error_text<std::runtime_error>([&] { place_initial_body(pose, surface, edge, 0, nullptr, true); }),
        "Initial body contact 0 lies outside the HPC surface");

    // The empty grid has no entry for actor 3, so the call fails when it looks for the actor's
    // rank.
    RaceGrid grid{};
    std::array<scene::SgridRecord, 32> sgrid{};
    EXPECT_EQ(error_text<std::runtime_error>(
                  [&] { place_grid_body(pose, surface, sgrid, grid, 3, 0, nullptr, true); }),
              "Single Race actor is missing from grid");
}

} // namespace
} // namespace varn::simulation
