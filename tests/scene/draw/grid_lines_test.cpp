// Start-grid lines from the grid slots over the height surface and across the first route point.
#include "scene/draw/grid_lines.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/hpc_writer.hpp"
#include "tests/support/q16_values.hpp"

#include <cstring>
#include <gtest/gtest.h>

namespace varn::scene {
namespace {

using test::one;

// Writes the count and the buffer size independently, so a test can make them disagree. The count
// is copied unconditionally, so bytes must be at least 4.
std::vector<std::uint8_t> route_points(std::uint32_t count, std::size_t bytes)
{
    std::vector<std::uint8_t> out(bytes, 0);
    std::memcpy(out.data(), &count, 4);
    std::int32_t const first[3] = {10 * one, 2 * one, 20 * one};
    std::int32_t const second[3] = {30 * one, 3 * one, 40 * one};
    // 68 is the 4-byte count plus one 64-byte record. A shorter buffer stays zero after the count.
    if (bytes >= 68) {
        std::memcpy(out.data() + 4, first, 12);
        // Offset 36 still lies inside the first record (4 + 36 + 12 = 52), so both ends of the
        // start line come from that one point.
        std::memcpy(out.data() + 4 + 36, second, 12);
    }
    return out;
}

TrackSceneContent content(std::uint32_t track)
{
    TrackSceneContent c;
    c.selection.track = track;
    test::HpcSpec surface;
    surface.cells[0] = {
        test::add_hpc_square(surface, 0, 0, 32 * one, [](std::int32_t, std::int32_t) { return 5 * one; })};
    c.hpc_bytes = test::write_hpc(surface);
    c.points_bytes = route_points(3, 4 + 3 * 64);
    for (std::size_t i = 0; i < c.sgrid.size(); ++i) {
        // Slot i runs from x = 1 to x = 4 at z = i. The heights are not in the slot; they come
        // from the flat surface at 5.
        c.sgrid[i] = {one, static_cast<std::int32_t>(i) * one, 4 * one, static_cast<std::int32_t>(i) * one, 0,
                      0};
    }
    c.sgrid[2].x2 = -500 * one; // off the surface
    return c;
}

TEST(GridLines, SixteenSlotsAndTheStartLine)
{
    std::vector<WorldLine> const lines = build_start_grid_lines(content(0));
    ASSERT_EQ(lines.size(), 17u);
    // Slot 3 becomes (1,5,3) to (4,5,3), both heights looked up on the surface.
    EXPECT_EQ(lines[3], (WorldLine{{one, 5 * one, 3 * one}, {4 * one, 5 * one, 3 * one}, 0xFFFFFFFFu}));
    EXPECT_EQ(lines[2].second[1], 0); // the end off the surface lies at 0
    EXPECT_EQ(lines[2].first[1], 5 * one);
    // The start line comes last and keeps the heights of its route point, 2 and 3, instead of the
    // surface's 5.
    EXPECT_EQ(lines[16],
              (WorldLine{{10 * one, 2 * one, 20 * one}, {30 * one, 3 * one, 40 * one}, 0xFFFFFFFFu}));
}

TEST(GridLines, NoneOnTheLavaTrackOrWithoutData)
{
    EXPECT_TRUE(build_start_grid_lines(content(9)).empty());
    TrackSceneContent no_surface = content(0);
    no_surface.hpc_bytes.clear();
    // One absent source is enough to drop every line without an error, the start line included.
    EXPECT_TRUE(build_start_grid_lines(no_surface).empty());
    TrackSceneContent no_points = content(0);
    no_points.points_bytes.clear();
    EXPECT_TRUE(build_start_grid_lines(no_points).empty());
}

TEST(GridLines, AnIncompleteFirstRoutePointIsRefused)
{
    // 67 bytes is one short of a whole record, and 68 bytes with a count of 0 declares no record.
    // Both throw, unlike an empty buffer, which just yields no lines.
    for (std::vector<std::uint8_t> points : {route_points(3, 67), route_points(0, 68)}) {
        TrackSceneContent c = content(0);
        c.points_bytes = points;
        EXPECT_EQ(test::error_text([&] { build_start_grid_lines(c); }),
                  "Grid lines require complete POINTS[0]");
    }
}

} // namespace
} // namespace varn::scene
