// The second local player of a split-screen race, built over the sample track.
#include "data/hpc_surface.hpp"
#include "session/car_model_cache.hpp"
#include "session/session_request.hpp"
#include "session/split_screen_player.hpp"
#include "simulation/damage_context.hpp"
#include "simulation/start_placement.hpp"
#include "simulation/surface_roughness.hpp"
#include "tests/session/scene_session_fixture.hpp"
#include "track/barrier_data.hpp"
#include "track/scene_selection.hpp"
#include "track/track_scene_content.hpp"

#include <gtest/gtest.h>
#include <optional>

namespace varn {
namespace {

// The sample track's content and the race objects a second player borrows; player one drives car 0.
struct SplitRace {
    // Each object is built from the ones before it: the surface and barriers from the loaded
    // content, the damage context from both of these, and the cache from the content's car models.
    // The optionals exist so that construction can wait until the content has been loaded.
    SplitRace()
    {
        scene::SceneSelection selection;
        selection.detail = 2;
        selection.weather = 1;
        content.emplace(
            scene::load_track_scene_content(*data.store, scene::resolve_scene_selection(selection), {}));
        surface.emplace(content->hpc_bytes);
        barriers.emplace(content->points_bytes, content->terrain.sectors);
        damage.emplace(*surface, &*barriers, false, simulation::DamagePersistentState{});
        cache.emplace(content->car_models, std::filesystem::path{});
    }

    SessionRequest request(std::uint32_t second_car) const
    {
        SessionRequest r = test::single_race(0);
        r.setup.players = 2;
        r.cars = {0, second_car};
        return r;
    }

    // Destruction runs upwards from the cache, so what was built later goes before the objects it
    // was built from. The tests also compare addresses inside content, which must therefore stay
    // where it is while a player exists.
    test::SessionData data;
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
    // The shared case depends on the scene having loaded car 0, the same car that the request
    // gives to the second player.
    ASSERT_EQ(race.content->car_models.car_id, 0u);
    SplitScreenPlayer const p2(*race.data.store, race.request(0), *race.content, *race.cache, *race.surface,
                               *race.damage, race.roughness, *race.barriers, false);
    // Addresses are compared, not contents: with the same car the second player must use the
    // scene's own objects rather than equal copies.
    EXPECT_EQ(p2.models, &race.content->car_models);
    EXPECT_EQ(p2.cockpit, &race.content->cockpit);
    // Goes through the whole range of car numbers, 0 to 10, to show that no cockpit was loaded on
    // the side.
    for (std::uint32_t car = 0; car <= 10; ++car) {
        EXPECT_FALSE(race.cache->cockpit_loaded(car)) << car;
    }
}

TEST(SplitScreenPlayer, AnotherCarLoadsACockpitSharingTheRoleCache)
{
    SplitRace race;
    SplitScreenPlayer const p2(*race.data.store, race.request(2), *race.content, *race.cache, *race.surface,
                               *race.damage, race.roughness, *race.barriers, false);
    EXPECT_EQ(p2.car, 2u);
    ASSERT_NE(p2.models, &race.content->car_models);
    EXPECT_EQ(p2.models->car_id, 2u);
    EXPECT_TRUE(race.cache->loaded(2));
    ASSERT_NE(p2.cockpit, &race.content->cockpit);
    EXPECT_TRUE(race.cache->cockpit_loaded(2));
    // Without this check, two null caches would compare equal below and the sharing would not be
    // proved.
    ASSERT_NE(race.content->cockpit.cache, nullptr);
    EXPECT_EQ(p2.cockpit->cache, race.content->cockpit.cache);
    EXPECT_EQ(&race.cache->cockpit(*race.data.store, 2, race.content->cockpit), p2.cockpit); // loaded once
    // Car 11 is one past the last valid number and must be refused with an exception rather than
    // looked up.
    EXPECT_THROW(race.cache->cockpit(*race.data.store, 11, race.content->cockpit), std::out_of_range);
}

TEST(SplitScreenPlayer, StartsOnGridSlotOneHeldUntilTheStart)
{
    SplitRace race;
    SplitScreenPlayer p2(*race.data.store, race.request(1), *race.content, *race.cache, *race.surface,
                         *race.damage, race.roughness, *race.barriers, false);

    // Slots count from 0, so slot 1 is the second place on the grid. Only x and z are compared
    // with it; the height of the body is not checked here.
    simulation::StartPlacement const slot = simulation::grid_slot_placement(race.content->sgrid, 1);
    simulation::BodyPose const& pose = p2.body.body().pose;
    EXPECT_EQ(pose.position[0], slot.x);
    EXPECT_EQ(pose.position[2], slot.z);
    EXPECT_EQ(p2.camera.heading(), race.content->sgrid[1].heading);
    EXPECT_EQ(p2.camera.car(), 1u);
    EXPECT_TRUE(p2.body.start_held());
    EXPECT_TRUE(p2.body.local_player());
    EXPECT_FALSE(p2.body.ai_controlled());
    EXPECT_FALSE(p2.pit_lane.active());
    EXPECT_EQ(p2.wheel_angles, (std::array<std::int16_t, 4>{}));
    EXPECT_FALSE(p2.weather.has_value());
    EXPECT_EQ(p2.scene, nullptr);
    EXPECT_EQ(p2.hud, nullptr);
    EXPECT_FALSE(p2.finished_to_ai);
    // One sum covers the pit entries, the pit exits and the time of the last entry, which all
    // start at 0.
    EXPECT_EQ(p2.pit_entries + p2.pit_exits + p2.last_pit_entry_ns, 0u);

    // The returned struct points at this player's own sound members, so the two players' sounds
    // stay separate. The engine pointer itself is set, but the member it points at is still null
    // because no engine sound has been attached.
    DrivingSounds const sounds = p2.driving_sounds();
    EXPECT_EQ(sounds.engine, &p2.engine);
    EXPECT_EQ(sounds.driving, &p2.driving);
    EXPECT_EQ(sounds.impact, &p2.impact);
    EXPECT_EQ(sounds.scrape, &p2.scrape);
    EXPECT_EQ(*sounds.engine, nullptr);
}

} // namespace
} // namespace varn
