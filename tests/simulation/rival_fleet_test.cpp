/*
 * Starts fleets of computer cars from a cold grid, a single-race grid or a qualifying start and
 * steps them together with a local car that the test owns. The fleet keeps no motion for the local
 * actor, so that car is passed to each step and its position to actor_positions. The first tests
 * use the fixture's flat round route and check body modes, refusals and tuning; the last two drive
 * laps on the sample track. A native start accepts only a SourceRandom that goes on from the state
 * the cold grid recorded.
 */
#include "data/terrain.hpp"
#include "simulation/ai_driver.hpp"
#include "simulation/damage_context.hpp"
#include "simulation/motion_impl.hpp"
#include "simulation/rival_fleet.hpp"
#include "simulation/start_placement.hpp"
#include "simulation/surface_roughness.hpp"
#include "tests/simulation/race_start_fixture.hpp"
#include "tests/simulation/route_tracker.hpp"
#include "tests/support/bundled_store.hpp"
#include "tests/support/error_text.hpp"
#include "track/barrier_data.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>

namespace varn::simulation {
namespace {

using test::error_text;

// Horizontal distance in whole units, with height left out. The cast drops the fraction, so a
// result below 1 means less than one unit and a result above 3 means at least four.
std::int32_t planar(Q16Vector const& a, Q16Vector const& b)
{
    double const dx = (a[0] - b[0]) / 65536.0;
    double const dz = (a[2] - b[2]) / 65536.0;
    return static_cast<std::int32_t>(std::sqrt(dx * dx + dz * dz));
}

// A race start on the fixture's track: the keep's ground, route and grid, a cold grid, and the
// local player's car on its slot.
struct Start {
    // Member order is part of the setup: the archive is opened from the store, the surface and
    // grid are read from the archive, and the damage context is built on the surface. The local
    // motion receives pointers to the damage context and roughness, so it comes last and is
    // destroyed first.
    test::RaceStartData data;
    BfpArchive keep = data.store.archive("data/donlkeep.bfp");
    HpcSurface surface{keep.member(0).bytes()};
    std::vector<std::uint8_t> points{keep.member(1).bytes().begin(), keep.member(1).bytes().end()};
    std::array<scene::SgridRecord, 32> sgrid = scene::parse_sgrid(keep.member(3).bytes());
    DamageContext damage{surface, nullptr, false, {}};
    SurfaceRoughness roughness;
    std::unique_ptr<ColdGridInitResult> cold = std::make_unique<ColdGridInitResult>();
    SourceRandom random;
    std::unique_ptr<Motion> local;

    // Car 1 makes the player actor 2. The cold grid has to be made first, since the random state,
    // the player's actor and the slot all come from its result.
    Start()
    {
        make_cold_grid(*cold, data.store, test::start_config(1));
        // start_native compares this state with the one the cold grid recorded and refuses
        // another, so the generator continues from there and is not seeded afresh.
        random.state = cold->generated_rng;
        std::uint32_t const me = cold->setup.player_actor;
        BodyPose pose;
        place_grid_body(pose, surface, sgrid, cold->grid, me, cold->setup.drivers[me].car, nullptr, true);
        local = std::make_unique<Motion>(surface, pose, cold->setup.drivers[me].car, false, 1, false, &damage,
                                         &roughness, nullptr, false);
        local->set_local_player(true);
        // The local car has a hold of its own, separate from the `held` argument of the fleet's
        // step. Both must be released at the green light.
        local->set_start_hold(true);
    }

    // The next route record of each car: the one after the nearest.
    std::array<std::uint32_t, 16> next_points(RivalFleet const& fleet) const
    {
        // Searches all 128 records for each car. A strict comparison lets the lower record win a
        // tie.
        std::array<std::uint32_t, 16> next{};
        auto const positions = fleet.actor_positions(local->body().pose.position);
        for (std::size_t k = 0; k < 16; ++k) {
            std::int64_t best = INT64_MAX;
            for (std::uint32_t r = 0; r < test::start_route_records; ++r) {
                Q16Vector const p = test::start_circle_point(r, test::start_route_radius);
                // Dropping 8 of the 16 fraction bits keeps the sum of squares far below the
                // INT64_MAX it is first compared with.
                std::int64_t const dx = (p[0] - positions[k][0]) >> 8;
                std::int64_t const dz = (p[2] - positions[k][2]) >> 8;
                if (dx * dx + dz * dz < best) {
                    best = dx * dx + dz * dz;
                    // The remainder closes the circle: after record 127 comes record 0.
                    next[k] = (r + 1) % test::start_route_records;
                }
            }
        }
        return next;
    }
};

TEST(RivalFleet, FifteenRivalsWaitForTheLightsAndLaunch)
{
    Start s;
    RivalFleet fleet = RivalFleet::start_native(s.surface, s.sgrid, s.points, *s.cold, 1, s.random, &s.damage,
                                                &s.roughness, nullptr, false);
    std::uint32_t const me = fleet.local_actor();
    // The local actor has a place in the fleet's numbering but no body there, hence the null
    // motion here and the refusal from rival_body below.
    EXPECT_EQ(fleet.motion(me), nullptr);
    for (std::uint32_t k = 0; k < 16; ++k) {
        // A native start leaves all sixteen actors distant, the local one included. It turns full
        // only through stepping.
        EXPECT_EQ(fleet.body_mode(k), BodyMode::distant) << k;
        if (k != me) {
            ASSERT_NE(fleet.motion(k), nullptr);
            EXPECT_TRUE(fleet.motion(k)->ai_controlled());
        }
    }
    EXPECT_EQ(error_text<std::runtime_error>([&] { fleet.rival_body(me); }),
              "Rival actor access requires a nonlocal actor");
    EXPECT_THROW(fleet.body_mode(16), std::out_of_range);

    auto const start = fleet.actor_positions(s.local->body().pose.position);
    std::array<std::uint8_t, 16> const running{};
    // The start lights: everybody held.
    for (int step = 0; step < 25; ++step) {
        fleet.step(normal_source_step, *s.local, s.next_points(fleet), running, true, DriverInput{}, nullptr);
        // The distant cars in ascending order, then the full ones from the last to the first.
        auto const stepped = fleet.stepped_actors();
        ASSERT_EQ(stepped.size(), 16u);
        std::size_t k = 0;
        // k stops at the first actor that is not distant. From there on the order must be
        // descending, so the list splits into two runs with no mixing.
        for (; k < 16 && fleet.body_mode(stepped[k]) == BodyMode::distant; ++k) {
            EXPECT_TRUE(k == 0 || stepped[k - 1] < stepped[k]);
        }
        for (std::size_t f = k; f < 16; ++f) {
            EXPECT_EQ(fleet.body_mode(stepped[f]), BodyMode::full);
            EXPECT_TRUE(f == k || stepped[f - 1] > stepped[f]);
        }
    }
    EXPECT_EQ(fleet.body_mode(me), BodyMode::full) << "the local car always runs full physics";
    std::uint32_t full = 0;
    for (std::uint32_t k = 0; k < 16; ++k) {
        full += fleet.body_mode(k) == BodyMode::full ? 1 : 0;
    }
    // The count includes the local car, so at most three rivals run full physics at the same time.
    EXPECT_LE(full, 4u);
    auto const held = fleet.actor_positions(s.local->body().pose.position);
    for (std::uint32_t k = 0; k < 16; ++k) {
        EXPECT_LT(planar(held[k], start[k]), 1) << "car " << k << " waits at the lights";
    }

    // Green: the rivals launch and pull away.
    s.local->set_start_hold(false);
    // The local car gets an empty DriverInput and is left out of the count below, so only the
    // rivals have to leave.
    for (int step = 0; step < 40; ++step) {
        fleet.step(normal_source_step, *s.local, s.next_points(fleet), running, false, DriverInput{},
                   nullptr);
    }
    auto const after = fleet.actor_positions(s.local->body().pose.position);
    int moved = 0;
    for (std::uint32_t k = 0; k < 16; ++k) {
        if (k != me && planar(after[k], held[k]) > 3) {
            ++moved;
        }
    }
    EXPECT_EQ(moved, 15) << "every rival left the grid";
}

TEST(RivalFleet, AStruckParkedCarRecoversBeforeItCanBeRemoved)
{
    Start s;
    RivalFleet fleet = RivalFleet::start_native(s.surface, s.sgrid, s.points, *s.cold, 1, s.random, &s.damage,
                                                &s.roughness, nullptr, false);
    std::uint32_t const me = fleet.local_actor();
    // Picks a rival in either case, because the local actor has no motion in the fleet to tip
    // over.
    std::uint32_t const rolled = me == 5 ? 6 : 5;
    FleetSceneContext scene;
    // Removal needs a car that is out of sight, so the scene marks this one as not visible before
    // the first step.
    scene.entries[rolled].sector_visible = 0;
    fleet.set_scene_context(scene);
    // Sets the body state directly, which brings about the rollover without having to stage a
    // crash.
    fleet.motion(rolled)->impl().body.righting.rollover[0] = 1; // upside down
    std::array<std::uint8_t, 16> const running{};
    fleet.step(normal_source_step, *s.local, s.next_points(fleet), running, true, DriverInput{}, nullptr);
    EXPECT_EQ(fleet.body_mode(rolled), BodyMode::rolled_left)
        << "recovered to parked in this pass, not removed in it";
    // Raises the flag again, but this time the car enters the pass already in rolled_left. That
    // earlier state is what lets the pass remove it.
    fleet.motion(rolled)->impl().body.righting.rollover[0] = 1;
    fleet.step(normal_source_step, *s.local, s.next_points(fleet), running, true, DriverInput{}, nullptr);
    EXPECT_EQ(fleet.body_mode(rolled), BodyMode::absent) << "a parked car out of sight is removed";
}

TEST(RivalFleet, StartsCheckWhatTheyAdopt)
{
    Start s;
    // Even one step away from the recorded state is refused.
    SourceRandom moved{s.random.state + 1};
    EXPECT_EQ(error_text<std::runtime_error>([&] {
                  RivalFleet::start_native(s.surface, s.sgrid, s.points, *s.cold, 1, moved, &s.damage,
                                           &s.roughness, nullptr, false);
              }),
              "Native startup must continue the generated final RNG without another classification");
    // Works on a copy, because the untouched cold grid is needed for the good start further down.
    auto marked = std::make_unique<ColdGridInitResult>(*s.cold);
    marked->contact_marks[17] = 1;
    EXPECT_EQ(error_text<std::runtime_error>([&] {
                  RivalFleet::start_native(s.surface, s.sgrid, s.points, *marked, 1, s.random, &s.damage,
                                           &s.roughness, nullptr, false);
              }),
              "Native startup requires the ordinary pre-selection release, contact reset and body modes");

    // s.random was also handed to the refused start above. This start succeeds only if that
    // refusal left the state unchanged.
    RivalFleet fleet = RivalFleet::start_native(s.surface, s.sgrid, s.points, *s.cold, 1, s.random, &s.damage,
                                                &s.roughness, nullptr, false);
    std::array<std::uint32_t, 16> repeated = s.cold->grid;
    // One actor now stands in two places and another is missing, which the ring refuses with the
    // same text as the race grid.
    repeated[3] = repeated[4];
    EXPECT_EQ(error_text<std::runtime_error>([&] { fleet.set_spatial_ring(repeated); }),
              "Single Race grid requires each original actor exactly once");
    std::array<std::int32_t, 16> distances{};
    // The total itself is still a valid distance: 11 fails against a total of 10 and passes
    // against 11.
    distances[2] = 11;
    EXPECT_EQ(error_text<std::runtime_error>([&] { fleet.set_route_distances(distances, 10); }),
              "Rival route distances must lie inside the source total distance");
    EXPECT_NO_THROW(fleet.set_route_distances(distances, 11));
    FleetSceneContext scene;
    scene.entries[9].model_detail = 3;
    EXPECT_EQ(error_text<std::runtime_error>([&] { fleet.set_scene_context(scene); }),
              "Rivals scene context has an invalid model detail");
    // Collects the poses the cars already have, the local one from its own motion since rival_body
    // refuses that actor.
    std::array<BodyPose, 16> poses{};
    for (std::uint32_t k = 0; k < 16; ++k) {
        poses[k] = k == fleet.local_actor() ? s.local->body().pose : fleet.rival_body(k).pose;
    }
    // The two handoffs belong to different kinds of fleet. This one did not come from a qualifying
    // start, so only the ordinary handoff accepts the poses.
    EXPECT_EQ(
        error_text<std::runtime_error>([&] { fleet.apply_qualifying_physical_handoff(poses, *s.local); }),
        "Qualifying physical handoff requires the443f60 fleet");
    EXPECT_NO_THROW(fleet.apply_physical_handoff(poses, *s.local));
}

TEST(RivalFleet, ASingleRaceStartWithDifficultyTuningRaisesTheRivalsRouteSpeeds)
{
    Start s;
    auto const start = [&](bool tuning) {
        // Each start gets its own generator in the same state. Both fleets therefore begin from
        // equal random numbers and differ only in the tuning flag.
        SourceRandom random{s.random.state};
        return RivalFleet::start_single_race(s.surface, s.sgrid, s.points, s.cold->setup, 1, random,
                                             s.cold->grid, &s.damage, &s.roughness, nullptr, false, tuning);
    };
    RivalFleet const plain = start(false);
    RivalFleet const tuned = start(true);
    std::uint32_t const me = s.cold->setup.player_actor;
    EXPECT_EQ(tuned.motion(me), nullptr);
    // Unlike a native start, this start has the local actor in full mode before any step.
    EXPECT_EQ(tuned.body_mode(me), BodyMode::full);
    std::int64_t raised = 0;
    for (std::uint32_t k = 0; k < 16; ++k) {
        if (k == me) {
            continue;
        }
        Motion const& body = *tuned.motion(k);
        ASSERT_NE(body.ai_driver(), nullptr) << k;
        EXPECT_NE(body.controls().ai_owned, 0) << k;
        EXPECT_EQ(tuned.body_mode(k), BodyMode::distant) << k;
        EXPECT_EQ(body.impl().damage_owner, static_cast<std::int32_t>(k));
        // Works out the slot pose independently from the grid, to show that the fleet placed each
        // rival where the order says.
        BodyPose slot;
        place_grid_body(slot, s.surface, s.sgrid, s.cold->grid, k, s.cold->setup.drivers[k].car, nullptr,
                        true);
        EXPECT_EQ(body.body().pose.position, slot.position) << k;

        // Every route record but the first runs about 5 % faster; the rest of the driver is the same.
        auto const before = plain.motion(k)->ai_driver()->route();
        auto const after = body.ai_driver()->route();
        ASSERT_EQ(before.size(), after.size());
        // Record 0 keeps its speed, which is why the loop starts at 1.
        EXPECT_EQ(after[0].speed, before[0].speed);
        for (std::size_t r = 1; r < after.size(); ++r) {
            // Speeds are raised in whole units and shifted back: for v = 50, (50 * 3276) >> 16 is
            // 2, giving 52. Below 21 the addition truncates to 0 and the speed stays the same.
            std::int32_t const v = before[r].speed >> 16;
            // Read as unsigned, so that a value with the top bit set is not sign-extended by the
            // shift.
            std::uint32_t const a = static_cast<std::uint32_t>(before[r].alternative_speed) >> 16;
            EXPECT_EQ(after[r].speed, (v + ((v * 3276) >> 16)) << 16) << k << " " << r;
            // 819 / 16384 is again about 5 %, so 60 becomes 62. The mask keeps the result to 16
            // bits before it moves back to the upper half.
            EXPECT_EQ(static_cast<std::uint32_t>(after[r].alternative_speed),
                      ((a + ((a * 819) >> 14)) & 0xffffu) << 16)
                << k << " " << r;
            EXPECT_EQ(after[r].a, before[r].a);
            // Route speeds of 0 would satisfy the equations above without showing anything, so the
            // sum must prove that some speed really rose.
            raised += after[r].speed - before[r].speed;
        }
    }
    EXPECT_GT(raised, 0);
}

TEST(RivalFleet, RestoredActorControlsComeFromEachRivalsStartRecord)
{
    Start s;
    RivalFleet fleet = RivalFleet::start_native(s.surface, s.sgrid, s.points, *s.cold, 1, s.random, &s.damage,
                                                &s.roughness, nullptr, false);
    std::uint32_t const me = fleet.local_actor();
    auto result = std::make_unique<ColdGridInitResult>(*s.cold);
    for (std::uint32_t k = 0; k < 16; ++k) {
        // Profiles cycle through 1, 2 and 3 and engine speeds are unique to each actor, so a
        // record applied to the wrong rival would show up below.
        result->actors[k].snapshot.set_i32(2556, static_cast<std::int32_t>(1 + k % 3)); // steering profile
        result->actors[k].snapshot.set_i32(1636, static_cast<std::int32_t>(1000 + k));  // start engine speed
    }
    fleet.restore_actor_controls(*result);
    for (std::uint32_t k = 0; k < 16; ++k) {
        if (k == me) {
            EXPECT_EQ(fleet.motion(k), nullptr);
            continue;
        }
        Motion const& body = *fleet.motion(k);
        EXPECT_EQ(body.controls().steering_profile, static_cast<std::int32_t>(1 + k % 3)) << k;
        EXPECT_EQ(body.body().start_engine_speed, static_cast<std::int32_t>(1000 + k)) << k;
        EXPECT_NE(body.controls().ai_owned, 0) << k; // still the computer's
    }
    // The local player's record is not read: a bad one there changes nothing.
    result->actors[me].snapshot.set_i32(2556, 9);
    EXPECT_NO_THROW(fleet.restore_actor_controls(*result));
    std::uint32_t const rival = me == 0 ? 1 : 0;
    // The same value 9 that was ignored for the local actor is refused for a rival, so the check
    // does run on the records that are read.
    result->actors[rival].snapshot.set_i32(2556, 9);
    EXPECT_EQ(error_text<std::runtime_error>([&] { fleet.restore_actor_controls(*result); }),
              "Original snapshot has unsupported steering profile or gear state");
}

TEST(RivalFleet, QualifyingRunsThePlayersClassOnTheApproach)
{
    test::RaceStartData data;
    auto start = std::make_unique<QualifyingStartInitResult>();
    // Starts from the same archive layout as the other tests but makes a qualifying start, so the
    // random state comes from start->second.
    make_qualifying_start(*start, data.store, test::start_config(1));
    BfpArchive const keep = data.store.archive("data/donlkeep.bfp");
    HpcSurface const surface(keep.member(0).bytes());
    auto const sgrid = scene::parse_sgrid(keep.member(3).bytes());
    DamageContext damage(surface, nullptr, false, {});
    SurfaceRoughness roughness;
    SourceRandom random{start->second.generated_rng};
    RivalFleet fleet = RivalFleet::start_qualifying(surface, sgrid, keep.member(1).bytes(), *start, 1, random,
                                                    &damage, &roughness, nullptr, false);
    EXPECT_TRUE(fleet.is_qualifying());
    for (std::uint32_t k = 0; k < 16; ++k) {
        // Car 1 puts the player on actor 2. The class is made of the actors with the same low two
        // bits, 2, 6, 10 and 14, and the other twelve are absent from the start.
        EXPECT_EQ(fleet.body_mode(k), (k & 3u) == 2 ? BodyMode::full : BodyMode::absent) << k;
        EXPECT_EQ(fleet.motion(k) == nullptr, k == 2) << "removed actors keep their bodies";
    }
    std::array<BodyPose, 16> poses{};
    // An absent rival still has a Motion, and any one will do here: both calls must fail because
    // of the fleet's kind.
    Motion* any = fleet.motion(0);
    EXPECT_EQ(error_text<std::runtime_error>([&] { fleet.apply_physical_handoff(poses, *any); }),
              "Qualifying fleet requires its443f60 physical handoff");
    // Qualifying cars are already rolling, so a step with `held` true is refused.
    EXPECT_EQ(error_text<std::runtime_error>(
                  [&] { fleet.step(normal_source_step, *any, {}, {}, true, DriverInput{}, nullptr); }),
              "Qualifying fleet has no NoQual launch hold");
}

// Races on the sample track, stepped the way a session steps them: each step the running
// order, the distances along the lap and every car's next route record come from where the cars
// are. The local car is driven by a computer driver of its own (as after the finish), so that it
// races with the rivals instead of standing in their way.
class SampleTrackFleet : public test::BundledStore {
  protected:
    // Order matters: the barriers need the points, the damage context needs the surface and the
    // barriers, and the tracker needs the points.
    void SetUp() override
    {
        BundledStore::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked before the store is used.
        if (HasFatalFailure()) {
            return;
        }
        keep = store->archive("data/donlkeep.bfp");
        surface.emplace(keep.member(0).bytes());
        points.assign(keep.member(1).bytes().begin(), keep.member(1).bytes().end());
        sgrid = scene::parse_sgrid(keep.member(3).bytes());
        Terrain const terrain = read_terrain(store->archive("data/donlfree.bfp").member(1).bytes());
        barriers.emplace(points, terrain.sectors);
        damage.emplace(*surface, &*barriers, false, DamagePersistentState{});
        tracker.emplace(points);
    }

    std::unique_ptr<Motion> local_car(BodyPose const& pose, std::uint32_t car, bool rolling,
                                      QualifyingSetup const& setup, SourceRandom& random)
    {
        auto local = std::make_unique<Motion>(*surface, pose, car, false, 1, rolling, &*damage, &roughness,
                                              &*barriers, false);
        local->set_local_player(true);
        // The computer driver follows a copy of the route with heights taken from the surface, not
        // the raw points.
        std::vector<std::uint8_t> const route = build_ai_route_heights(points, *surface);
        local->install_ai_driver(make_actor_ai_driver(route, setup, setup.player_actor, random, false));
        // An installed driver is not enough; the car has to be handed over to it before it drives
        // itself.
        local->hand_over_to_ai(0);
        return local;
    }

    // `steps` steps; the widest offset from the racing line of any running car is kept.
    void drive(RivalFleet& fleet, Motion& local, int steps, bool held)
    {
        std::array<std::uint8_t, 16> const running{};
        for (int step = 0; step < steps; ++step) {
            // The tracker is updated first, because the offsets, ring, distances and next records
            // below must all describe the same positions.
            tracker->update(fleet.actor_positions(local.body().pose.position));
            for (std::uint32_t k = 0; k < 16; ++k) {
                // Absent cars no longer race, so their offset must not count towards the widest
                // one.
                if (fleet.body_mode(k) != BodyMode::absent) {
                    widest = std::max(widest, tracker->offset(k));
                }
            }
            fleet.set_spatial_ring(tracker->running_order());
            fleet.set_route_distances(tracker->distances(), tracker->lap_q16());
            // A fatal assertion leaves only this helper, so each caller checks HasFatalFailure
            // afterwards.
            ASSERT_NO_THROW(fleet.step(normal_source_step, local, tracker->next_points(), running, held,
                                       DriverInput{}, nullptr))
                << "step " << step;
        }
    }

    BfpArchive keep;
    std::optional<HpcSurface> surface;
    std::vector<std::uint8_t> points;
    std::array<scene::SgridRecord, 32> sgrid{};
    std::optional<scene::BarrierData> barriers;
    std::optional<DamageContext> damage;
    SurfaceRoughness roughness;
    std::optional<test::RouteTracker> tracker;
    double widest = 0;
};

TEST_F(SampleTrackFleet, AColdGridRaceRunsLapsPastTheRelease)
{
    auto cold = std::make_unique<ColdGridInitResult>();
    make_cold_grid(*cold, *store, test::start_config(1));
    SourceRandom random{cold->generated_rng};
    std::uint32_t const me = cold->setup.player_actor;
    for (std::uint32_t k = 0; k < 16; ++k) {
        EXPECT_FALSE(cold->setup.drivers[k].name.empty()) << k;
        // The route leaves the line towards +z: every car on the grid faces it.
        EXPECT_GT(cold->actors[k].pose.rows[0][2], 65000) << k;
    }
    BodyPose pose;
    place_grid_body(pose, *surface, sgrid, cold->grid, me, cold->setup.drivers[me].car, nullptr, true);
    std::unique_ptr<Motion> local = local_car(pose, cold->setup.drivers[me].car, false, cold->setup, random);
    local->set_start_hold(true);
    // `random` went to local_car first, yet it must still be in the cold grid's recorded state
    // here, or the start would be refused.
    RivalFleet fleet = RivalFleet::start_native(*surface, sgrid, points, *cold, 1, random, &*damage,
                                                &roughness, &*barriers, false);
    drive(fleet, *local, 25, true);
    ASSERT_FALSE(HasFatalFailure());
    local->set_start_hold(false);
    // Two minutes of racing: a lap and a half each.
    drive(fleet, *local, 3000, false);
    ASSERT_FALSE(HasFatalFailure());
    for (std::uint32_t k = 0; k < 16; ++k) {
        EXPECT_NE(fleet.body_mode(k), BodyMode::absent) << k;
        EXPECT_GT(tracker->progress(k), 1.5 * static_cast<double>(tracker->records())) << "car " << k;
    }
    // `widest` lasts over both calls of drive, so it covers the second at the lights as well as
    // the racing.
    EXPECT_LT(widest, 12.0) << "every car kept between the barriers";
}

TEST_F(SampleTrackFleet, QualifyingCarsRunLapsFromTheApproach)
{
    auto start = std::make_unique<QualifyingStartInitResult>();
    make_qualifying_start(*start, *store, test::start_config(1));
    SourceRandom random{start->second.generated_rng};
    // A reference into `start`, which therefore has to live as long as the setup is used.
    QualifyingSetup const& setup = start->second.setup;
    std::uint32_t const me = setup.player_actor;
    std::vector<std::uint8_t> const route = build_ai_route_heights(points, *surface);
    BodyPose pose;
    // There is no grid slot in qualifying: the pose comes from a placement on the route, and the
    // car is created already rolling.
    place_initial_body(pose, *surface, qualifying_start_placement(route, me, me), setup.drivers[me].car,
                       nullptr, true);
    std::unique_ptr<Motion> local = local_car(pose, setup.drivers[me].car, true, setup, random);
    RivalFleet fleet = RivalFleet::start_qualifying(*surface, sgrid, points, *start, 1, random, &*damage,
                                                    &roughness, &*barriers, false);
    // Drives straight away with `held` false, since a qualifying fleet accepts no launch hold.
    drive(fleet, *local, 3000, false);
    ASSERT_FALSE(HasFatalFailure());
    for (std::uint32_t k = 0; k < 16; ++k) {
        // Car 1 makes this the class of actors 2, 6, 10 and 14. They must still be running at the
        // end, and no actor of another class may have come back.
        if ((k & 3u) == (me & 3u)) {
            EXPECT_NE(fleet.body_mode(k), BodyMode::absent) << k;
            EXPECT_GT(tracker->progress(k), 1.5 * static_cast<double>(tracker->records())) << "car " << k;
        } else {
            EXPECT_EQ(fleet.body_mode(k), BodyMode::absent) << k;
        }
    }
    EXPECT_LT(widest, 12.0);
}

} // namespace
} // namespace varn::simulation
