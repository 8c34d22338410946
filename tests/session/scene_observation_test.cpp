/*
 * Turns the scene's per-car records into the entries the rival fleet reads, and derives a model
 * key from a record's sector. One record is filled and the others keep their defaults, so both
 * outcomes show.
 */
#include "session/scene_observation.hpp"

#include <gtest/gtest.h>

namespace varn {
namespace {

TEST(FleetSceneHandOver, RecordsBecomeTheFleetsEntries)
{
    scene::FleetView view;
    scene::FleetRecord& seen = view.actors[3];
    seen.sectors.sectors = {2047, 12, scene::Visibility::none, scene::Visibility::none};
    seen.sector_visible = 0;
    seen.level = 2;
    seen.full_detail = 1;

    simulation::FleetSceneContext const context = fleet_scene_context(view);
    simulation::FleetSceneEntry const& entry = context.entries[3];
    EXPECT_EQ(entry.sector, 2047);
    EXPECT_EQ(entry.neighbour_sectors, (std::array<std::int16_t, 3>{12, -1, -1}))
        << "none ends the list as -1";
    EXPECT_EQ(entry.sector_visible, 0);
    EXPECT_EQ(entry.model_detail, 2);
    EXPECT_EQ(entry.effects, 1);

    simulation::FleetSceneEntry const& untouched = context.entries[0];
    EXPECT_EQ(untouched.sector, -1) << "a record never placed has no sector";
    EXPECT_EQ(untouched.sector_visible, 1);
    EXPECT_EQ(untouched.effects, 0);

    EXPECT_EQ(fleet_model_key(view, 3), 2047);
    // The missing sector -1 appears here as its unsigned sixteen-bit pattern, 0xffff.
    EXPECT_EQ(fleet_model_key(view, 0), 0xffff);
    // Index 16 is one past the last car, so it must throw instead of reading beyond the records.
    EXPECT_THROW(fleet_model_key(view, 16), std::out_of_range);
}

} // namespace
} // namespace varn
