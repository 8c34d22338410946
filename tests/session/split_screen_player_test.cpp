// The second local player of a split-screen race, built over the sample track.
#include "session/split_screen_player.hpp"

#include "audio/engine_audio.hpp"
#include "data/hpc_surface.hpp"
#include "scene/load/barrier_data.hpp"
#include "scene/load/scene_selection.hpp"
#include "scene/load/track_scene_content.hpp"
#include "session/car_model_cache.hpp"
#include "simulation/damage_context.hpp"
#include "simulation/start_placement.hpp"
#include "simulation/surface_roughness.hpp"
#include "tests/frontend/model/controller_driver.hpp"
#include "tests/session/race_frame_fixture.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace varn {
namespace {

// A controller on the loading screen of a two-player Single Race, player two's car chosen
// `car_steps` places right of the first car.
frontend::Controller two_player_controller(int car_steps)
{
    using namespace frontend::test;
    frontend::Controller c = at_main_menu();
    // Race menu, single options with two players, difficulty, player one's name and car.
    for (std::uint32_t keys : {confirm, confirm, down, right, up, confirm, confirm, confirm, confirm}) {
        press(c, keys);
    }
    press(c, confirm); // player two's name
    for (int i = 0; i < car_steps; ++i) {
        press(c, right);
    }
    press(c, confirm); // player two's car
    press(c, confirm); // the first track
    return c;
}

// The sample track's content and the race objects a player borrows.
struct SplitRace {
    explicit SplitRace(std::uint32_t detail = 2)
    {
        std::vector<test::Bytes> cars;
        for (std::uint8_t i = 0; i < 34; ++i) {
            cars.push_back(test::race_car_model(static_cast<std::uint8_t>(1 + i % 12)));
        }
        test::write_bytes(root / "data/allcars.bfp", test::write_bfp(cars));
        test::write_bytes(root / "data/lowimage.bfp", test::write_bfp(test::shadow_images()));
        store.emplace(root.path(), std::filesystem::path(VARN_RUNTIME_DIR) / "assets/original-data");
        scene::SceneSelection request;
        request.detail = detail;
        request.weather = 1;
        content.emplace(scene::load_track_scene_content(*store, scene::resolve_scene_selection(request), {}));
        surface.emplace(content->hpc_bytes);
        barriers.emplace(content->points_bytes, content->terrain.sectors);
        damage.emplace(*surface, &*barriers, false, simulation::DamagePersistentState{});
        cache.emplace(content->car_models, std::filesystem::path{});
    }

    test::TempDir root;
    std::optional<AssetStore> store;
    std::optional<scene::TrackSceneContent> content;
    std::optional<HpcSurface> surface;
    std::optional<scene::BarrierData> barriers;
    std::optional<simulation::DamageContext> damage;
    simulation::SurfaceRoughness roughness;
    std::optional<CarModelCache> cache;
};

TEST(SplitScreenPlayer, SameCarSharesTheScenesModelsAndCockpit)
{
    SplitRace race;
    frontend::Controller const controller = two_player_controller(0);
    ASSERT_EQ(controller.race_setup().players, 2u);
    ASSERT_EQ(controller.stored_car(1), race.content->car_models.car_id);

    SplitScreenPlayer const p2(*race.store, controller, *race.content, *race.cache, *race.surface, *race.damage,
                               race.roughness, *race.barriers, false);
    EXPECT_EQ(p2.models, &race.content->car_models);
    EXPECT_EQ(p2.cockpit, &race.content->cockpit);
    for (std::uint32_t car = 0; car <= 10; ++car) {
        EXPECT_FALSE(race.cache->cockpit_loaded(car)) << car;
    }
}

TEST(SplitScreenPlayer, AnotherCarLoadsACockpitSharingTheRoleCache)
{
    SplitRace race;
    frontend::Controller const controller = two_player_controller(2);
    std::uint32_t const car = controller.stored_car(1);
    ASSERT_NE(car, race.content->car_models.car_id);

    SplitScreenPlayer const p2(*race.store, controller, *race.content, *race.cache, *race.surface, *race.damage,
                               race.roughness, *race.barriers, false);
    EXPECT_EQ(p2.car, car);
    ASSERT_NE(p2.models, &race.content->car_models);
    EXPECT_EQ(p2.models->car_id, car);
    EXPECT_TRUE(race.cache->loaded(car));
    ASSERT_NE(p2.cockpit, &race.content->cockpit);
    EXPECT_TRUE(race.cache->cockpit_loaded(car));
    ASSERT_NE(race.content->cockpit.cache, nullptr);
    EXPECT_EQ(p2.cockpit->cache, race.content->cockpit.cache);
    EXPECT_EQ(&race.cache->cockpit(*race.store, car, race.content->cockpit), p2.cockpit); // loaded once
    EXPECT_THROW(race.cache->cockpit(*race.store, 11, race.content->cockpit), std::out_of_range);
}

TEST(SplitScreenPlayer, StartsOnGridSlotOneHeldUntilTheStart)
{
    SplitRace race;
    frontend::Controller const controller = two_player_controller(1);
    SplitScreenPlayer p2(*race.store, controller, *race.content, *race.cache, *race.surface, *race.damage,
                         race.roughness, *race.barriers, false);

    simulation::StartPlacement const slot = simulation::grid_slot_placement(race.content->sgrid, 1);
    simulation::BodyPose const& pose = p2.body.body().pose;
    EXPECT_EQ(pose.position[0], slot.x);
    EXPECT_EQ(pose.position[2], slot.z);
    EXPECT_EQ(p2.camera.heading(), race.content->sgrid[1].heading);
    EXPECT_EQ(p2.camera.car(), p2.car);
    EXPECT_TRUE(p2.body.start_held());
    EXPECT_TRUE(p2.body.local_player());
    EXPECT_FALSE(p2.body.ai_controlled());
    EXPECT_FALSE(p2.pit_lane.active());
    EXPECT_EQ(p2.wheel_angles, (std::array<std::int16_t, 4>{}));
    EXPECT_FALSE(p2.weather.has_value());
    EXPECT_EQ(p2.scene, nullptr);
    EXPECT_EQ(p2.hud, nullptr);
    EXPECT_FALSE(p2.finished_to_ai);
    EXPECT_EQ(p2.pit_entries + p2.pit_exits + p2.last_pit_entry_ns, 0u);

    DrivingSounds const sounds = p2.driving_sounds();
    EXPECT_EQ(sounds.engine, &p2.engine);
    EXPECT_EQ(sounds.driving, &p2.driving);
    EXPECT_EQ(sounds.impact, &p2.impact);
    EXPECT_EQ(sounds.scrape, &p2.scrape);
    EXPECT_EQ(*sounds.engine, nullptr);
}

} // namespace
} // namespace varn
