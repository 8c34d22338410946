/*
 * Draws from the roughness stream and compares each value and cursor with a fifteen-entry table:
 * the stream starts at entry 0, moves one entry per draw and returns to 0 after the last.
 */
#include "simulation/surface_roughness.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace varn::simulation {
namespace {

std::vector<std::int32_t> const expected_table{655, -1310, -1966, 655,  -1310, 0,    -1310, -1966,
                                               655, -1310, 655,   1966, -1310, -655, 1966};

TEST(SurfaceRoughness, WalksTheTableAndWrapsAround)
{
    SurfaceRoughness roughness;
    EXPECT_EQ(roughness.cursor(), 0);
    for (int lap = 0; lap < 3; ++lap) {
        for (std::size_t i = 0; i < expected_table.size(); ++i) {
            EXPECT_EQ(roughness.cursor(), i);
            EXPECT_EQ(roughness.next(), expected_table[i]) << "lap " << lap << " index " << i;
        }
    }
    EXPECT_EQ(roughness.cursor(), 0);
}

TEST(SurfaceRoughness, ContinuesWhereTheLastDrawStopped)
{
    // One stream for the whole run: a second race goes on from the first race's cursor.
    SurfaceRoughness roughness;
    for (int i = 0; i < 14; ++i) {
        roughness.next();
    }
    EXPECT_EQ(roughness.cursor(), 14);
    // The copy has its own cursor. The draw from the original below leaves it at 14, so the replay
    // gives the last entry, 1966, then wraps to the first, 655.
    SurfaceRoughness const carried = roughness;
    EXPECT_EQ(roughness.next(), 1966);
    EXPECT_EQ(roughness.cursor(), 0);
    SurfaceRoughness replay = carried;
    EXPECT_EQ(replay.next(), 1966);
    EXPECT_EQ(replay.next(), 655);
}

} // namespace
} // namespace varn::simulation
