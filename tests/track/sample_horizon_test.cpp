// The sample track's horizon archive must give the horizon its actors and every sky.
#include "data/kr3d.hpp"
#include "tests/support/bundled_store.hpp"
#include "track/horizon_content.hpp"
#include "track/scene_selection.hpp"
#include "track/track_table.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn::scene {
namespace {

using SampleHorizon = test::BundledStore;

TEST_F(SampleHorizon, YieldsTheMovingActorsAndTheSkyOfEveryWeather)
{
    BfpArchive const horizon = store->archive(std::string(track_table_entry(0).archive_prefix) + "hor.bfp");
    ASSERT_EQ(horizon.size(), 9u);
    for (std::uint32_t weather = 0; weather <= 5; ++weather) {
        SceneSelection request;
        request.weather = weather;
        ResolvedSceneSelection const selection = resolve_scene_selection(request);
        HorizonContent const content =
            load_horizon_content(horizon.member(0).bytes(), horizon.member(1).bytes(), selection);
        EXPECT_EQ(content.moving_controllers, (std::vector<std::uint32_t>{1, 2})) << weather;
        EXPECT_TRUE(content.rotorcraft_model.nodes.empty()) << weather;
        ModelContainer const sky = parse_kr3d(horizon.member(2 + selection.horizon).bytes());
        ASSERT_EQ(sky.meshes.size(), 1u) << weather;
        EXPECT_FALSE(sky.meshes[0].faces.empty()) << weather;
    }
    // The rotorcraft member is a valid model too, for tools that show it.
    ResolvedSceneSelection wet;
    wet.track = 3;
    wet.resolved_weather = 1;
    EXPECT_EQ(load_horizon_content({}, horizon.member(1).bytes(), wet).rotorcraft_model.nodes.size(), 3u);
}

} // namespace
} // namespace varn::scene
