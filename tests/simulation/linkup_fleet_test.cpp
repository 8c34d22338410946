/*
 * Takes a LinkupFleet from construction through whole steps and checks which process may change
 * which actor. Human actors come first in a roster and computer actors after them, and the local
 * car's body lives outside the fleet and is passed into the calls that need it. The setters and
 * take_over throw on bad input, while the apply_remote methods return a refusal text. FleetRace
 * wraps a three-car race and refreshes the route distances and next records from the bodies before
 * each step.
 */
#include "simulation/body_pose.hpp"
#include "simulation/horizontal_distance.hpp"
#include "simulation/linkup_fleet.hpp"
#include "simulation/motion_impl.hpp"
#include "simulation/network_state_check.hpp"
#include "simulation/start_placement.hpp"
#include "tests/simulation/linkup_fleet_fixture.hpp"
#include "tests/simulation/oval_fixture.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/q16_values.hpp"

#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>

namespace varn::simulation {
namespace {

using test::error_text;
using test::one;
using test_linkup::FleetFixture;
using test_linkup::roster;

TEST(LinkupFleet, RosterChecks)
{
    FleetFixture f;
    // Compared in full with the exception's text, so its spacing counts too. The checks of roster
    // size, human count, local actor and grid length share this message.
    std::string const actors = "Linkup fleet requires1..8 actors and an active local human";
    struct Case {
        LinkupFleetRoster roster;
        std::string message;
    };
    std::vector<Case> cases;
    // Nine members are too many; then come no humans, four humans among three members, and local
    // actor 2 when only actors 0 and 1 are human.
    cases.push_back({roster(9, 1, 0, true), actors});
    cases.push_back({roster(3, 0, 0, true), actors});
    cases.push_back({roster(3, 4, 0, true), actors});
    cases.push_back({roster(3, 2, 2, true), actors});
    LinkupFleetRoster short_grid = roster(3, 1, 0, true);
    short_grid.grid.pop_back();
    cases.push_back({short_grid, actors});
    LinkupFleetRoster repeated = roster(3, 1, 0, true);
    // Turns the grid {2, 1, 0} into {2, 2, 0}: the length is right, but 2 occurs twice and 1 is
    // missing.
    repeated.grid[1] = repeated.grid[0];
    cases.push_back({repeated, "Linkup grid must be a shared actor permutation"});
    LinkupFleetRoster car = roster(3, 1, 0, true);
    car.members[2].car = 10;
    cases.push_back({car, "Linkup driver selection exceeds original ranges"});
    LinkupFleetRoster profile = roster(3, 1, 0, true);
    profile.members[1].steering_profile = 0;
    cases.push_back({profile, "Linkup driver selection exceeds original ranges"});
    for (Case& c : cases) {
        EXPECT_EQ(error_text<std::runtime_error>([&] { f.make(std::move(c.roster)); }), c.message);
    }
}

// Actors 0 to 2 are human, 3 and 4 are computer cars, and actor 1 is local. Running as client and
// as host shows that the role decides authority over the computer cars: the local car is owned in
// both, a remote human in neither.
TEST(LinkupFleet, BodiesAndAuthority)
{
    FleetFixture f;
    std::unique_ptr<Motion> local = f.make_car(1, 0.0);
    for (bool const host : {false, true}) {
        LinkupFleet fleet = f.make(roster(5, 3, 1, host));
        EXPECT_EQ(fleet.actor_count(), 5u);
        EXPECT_EQ(fleet.leader(), 4u); // grid slot 0
        EXPECT_TRUE(fleet.is_authoritative(1));
        EXPECT_FALSE(fleet.is_authoritative(0)); // a remote human, on both
        EXPECT_EQ(fleet.is_authoritative(3), host);
        EXPECT_EQ(fleet.actor_car(3), 3u);
        // human_car gives 0 for a computer actor, although actor_car reports car 3 for the same
        // one.
        EXPECT_EQ(fleet.human_car(3), 0u);
        EXPECT_EQ(fleet.human_car(2), 2u);
        // For the local actor the fleet returns the very pointer the caller passed in, so that
        // body stays owned by the caller.
        EXPECT_EQ(fleet.body(1, local.get()), local.get());
        EXPECT_EQ(fleet.body_mode(0), BodyMode::full);
        EXPECT_EQ(fleet.body_mode(4), BodyMode::distant);
        Motion const* human = fleet.body_const(0, local.get());
        Motion const* computer = fleet.body_const(4, local.get());
        ASSERT_NE(human, nullptr);
        ASSERT_NE(computer, nullptr);
        EXPECT_FALSE(human->ai_controlled());
        EXPECT_TRUE(computer->ai_controlled());
        EXPECT_TRUE(human->start_held());
        EXPECT_EQ(fleet.remote_controls(0).flags, 0x100000u);
        // Actor 4 starts from grid slot 0, actor 0 from slot 4, 48 units behind.
        auto const positions = fleet.actor_positions(local.get());
        EXPECT_NEAR(positions[4][2] - positions[0][2], 48 * one, one);
        EXPECT_EQ(positions[5], (Q16Vector{}));
        EXPECT_EQ(error_text<std::runtime_error>([&] { fleet.check_actor(5); }),
                  "Linkup actor is outside the active shared roster");
    }
}

// Actors 0 and 1 are human, 2 and 3 are computer cars, and this client owns actor 1. Refusals are
// read from the result, so an exception from any of these calls would fail the test.
TEST(LinkupFleet, NetworkDataIsRefusedNotThrown)
{
    FleetFixture f;
    std::unique_ptr<Motion> local = f.make_car(1, 0.0);
    LinkupFleet client = f.make(roster(4, 2, 1, false));
    // Read again after controls, corrections and a gear have been applied, so the fleet must keep
    // using this same Motion for the actor.
    Motion* remote = client.body(0, local.get());

    NetworkControls controls;
    // A magnitude of 0x10000 is still accepted; 0x10001 below is one raw unit beyond it and is
    // refused.
    controls.left = -0x10000;
    controls.throttle = 0x8000;
    EXPECT_TRUE(client.apply_remote_controls(0, controls, local.get()).applied);
    EXPECT_EQ(client.remote_controls(0), controls);
    EXPECT_EQ(remote->controls().throttle_input, 0x8000);
    struct Case {
        std::uint32_t actor;
        NetworkControls controls;
        std::string refusal;
    };
    NetworkControls wide;
    wide.left = 0x10001;
    NetworkControls pedal;
    pedal.brake = 0x10001;
    NetworkControls flag;
    flag.flags = 1;
    std::string const owned = "Remote input cannot replace this process's owned actor or an AI";
    std::string const range = "Network controls exceed original packed field ranges";
    // The ownership rows carry valid controls and the range rows name an actor that does take
    // input, so each row has one reason to be refused.
    for (Case const& c :
         {Case{1, controls, owned}, Case{3, controls, owned}, Case{0, wide, range}, Case{0, pedal, range},
          Case{0, flag, range}, Case{7, controls, "Linkup actor is outside the active shared roster"}}) {
        LinkupRemoteResult const r = client.apply_remote_controls(c.actor, c.controls, local.get());
        EXPECT_FALSE(r.applied);
        EXPECT_EQ(r.refusal, c.refusal);
    }
    // None of the six refused inputs may disturb the controls accepted earlier.
    EXPECT_EQ(client.remote_controls(0), controls);

    // Corrections (their states were checked on receipt, linkup_race_test).
    NetworkBodyState state = remote->network_state();
    state.position[0] += one;
    // The host corrects its computer cars.
    Motion* computer = client.body(3, local.get());
    // Input for actor 3 was refused above, yet its correction is taken: input needs a remote
    // human, a correction only an actor this process has no authority over.
    EXPECT_TRUE(client.apply_remote_correction(3, computer->network_state(), local.get()).applied);
    EXPECT_TRUE(client.apply_remote_correction(0, state, local.get()).applied);
    EXPECT_EQ(client.apply_remote_correction(1, state, local.get()).refusal,
              "Remote correction cannot replace this process's authoritative actor");

    EXPECT_EQ(client.apply_remote_gear(0, 8, false, local.get()).refusal,
              "Network gear exceeds original0..7 range");
    EXPECT_TRUE(client.apply_remote_gear(0, 7, true, local.get()).applied);
    EXPECT_EQ(remote->controls().gear, 7);
    EXPECT_EQ(client.apply_remote_gear(1, 2, false, local.get()).refusal,
              "Remote gear cannot replace this process's authoritative actor");
    std::array<std::uint8_t, 17> levels{};
    levels[3] = 4;
    // A single level of 4 among the seventeen is enough to refuse the array; with 2 in its place
    // the array is applied.
    EXPECT_EQ(client.apply_remote_visual_damage(0, levels, local.get()).refusal,
              "Network visual damage variant exceeds original0..3 range");
    levels[3] = 2;
    EXPECT_TRUE(client.apply_remote_visual_damage(3, levels, local.get()).applied); // the host's computer car
    EXPECT_EQ(client.body(3, local.get())->damage_state().part_levels[3], 2);

    LinkupFleet host = f.make(roster(4, 2, 1, true));
    // The levels the client took for actor 3 are refused here, because the host has authority over
    // the computer cars.
    EXPECT_EQ(host.apply_remote_visual_damage(3, levels, local.get()).refusal,
              "Remote visual damage cannot replace this process's authoritative actor");
}

// Actors 0 to 2 are human, 1 is local and 3 is a computer car. The takeover is made on host and
// client alike, so the body becomes computer driven in both, but only the host gains authority
// over it.
TEST(LinkupFleet, TakeOverHandsADepartedPlayerToTheHost)
{
    FleetFixture f;
    std::unique_ptr<Motion> local = f.make_car(1, 0.0);
    LinkupFleet host = f.make(roster(4, 3, 1, true));
    LinkupFleet client = f.make(roster(4, 3, 1, false));
    std::string const message =
        "Linkup takeover only removes a nonlocal active human; reconnect is unavailable";
    // Both calls are refused with one message: the first names the local actor, the second passes
    // true for a remote human.
    EXPECT_EQ(error_text<std::runtime_error>([&] { host.take_over(1, false, local.get()); }), message);
    EXPECT_EQ(error_text<std::runtime_error>([&] { host.take_over(0, true, local.get()); }), message);
    for (LinkupFleet* fleet : {&host, &client}) {
        fleet->take_over(0, false, local.get());
        EXPECT_FALSE(fleet->is_active_human(0));
        EXPECT_TRUE(fleet->body(0, local.get())->ai_controlled());
        fleet->take_over(0, false, local.get()); // nothing more
        fleet->take_over(3, false, local.get()); // a computer actor: unchanged
    }
    EXPECT_TRUE(host.is_authoritative(0));
    EXPECT_FALSE(client.is_authoritative(0));
    // Its controls no longer come from the network.
    EXPECT_FALSE(client.apply_remote_controls(0, NetworkControls{}, local.get()).applied);
}

TEST(LinkupFleet, PerStepInputs)
{
    FleetFixture f;
    LinkupFleet fleet = f.make(roster(3, 1, 0, true));
    std::array<std::uint32_t, 16> ring{2, 0, 1, 9, 9};
    fleet.set_spatial_ring(ring); // entries beyond the roster are not tested
    EXPECT_EQ(fleet.spatial_ring()[0], 2u);
    // Makes the first three entries {2, 2, 1}, which repeats 2 and drops 0. The throw must leave
    // the stored ring alone, so its entry 1 is still 0 afterwards.
    ring[1] = 2;
    EXPECT_EQ(error_text<std::runtime_error>([&] { fleet.set_spatial_ring(ring); }),
              "Linkup spatial ring must contain each actor once");
    EXPECT_EQ(fleet.spatial_ring()[1], 0u);
    std::array<std::int32_t, 16> distances{0, 100, 50, -5};
    EXPECT_EQ(error_text<std::runtime_error>([&] { fleet.set_route_distances(distances, 0); }),
              "Linkup route length must be positive");
    // Distance 100 on a route of length 100 passes, so the upper bound is inclusive, and 101 is
    // refused below. The -5 belongs to index 3, beyond the three actors, and does not matter.
    fleet.set_route_distances(distances, 100);
    EXPECT_EQ(fleet.route_length(), 100);
    distances[2] = 101;
    EXPECT_EQ(error_text<std::runtime_error>([&] { fleet.set_route_distances(distances, 100); }),
              "Linkup route distance is outside source route");
    fleet.set_leader(2);
    EXPECT_EQ(fleet.leader(), 2u);
    EXPECT_THROW(fleet.set_leader(3), std::runtime_error);
}

TEST(LinkupFleet, HorizontalDistance)
{
    struct Case {
        Q16Vector a, b;
        std::int32_t distance;
    };
    for (Case const& c :
         {Case{{0, 0, 0}, {3 * one, 9 * one, 4 * one}, 0x50030}, Case{{one, 0, 0}, {}, 0x1000e},
          Case{{255, 0, -255}, {}, 0}, Case{{-40 * one, 0, 0}, {0, 0, 30 * one}, 50 * one}}) {
        // The tolerance is a thousandth in integer division: 327 raw units for 0x50030, 65 for
        // 0x1000e, and none for 0, which must match exactly.
        EXPECT_NEAR(horizontal_distance(c.a, c.b), c.distance, c.distance / 1000) << c.distance;
    }
    EXPECT_EQ(horizontal_distance({3 * one, 0, 4 * one}, {}), 0x50030);
    // Without the tolerance, 1.0 must come out exactly 14 raw units high: the method's rounding is
    // part of the result.
    EXPECT_EQ(horizontal_distance({one, 0, 0}, {}), 0x1000e);
    // Bodies 49152 units apart on x: the square of that is a multiple of 2^48, which the method's
    // 32-bit sum drops, leaving the 4 units on z.
    EXPECT_EQ(horizontal_distance({INT32_MIN, 0, 4 * one}, {1 << 30, 0, 0}),
              horizontal_distance({0, 0, 4 * one}, {}));
}

// Three actors on the oval, actor a on grid slot 2 - a: by default the local human 0 last on the
// grid, computer cars 1 and 2 ahead.
struct FleetRace {
    explicit FleetRace(std::uint32_t seed, LinkupFleetRoster r = roster(3, 1, 0, true))
        : fleet(make(seed, std::move(r)))
    {
        // The fleet is built first because the local actor's number, and with it the grid slot, is
        // read back from it.
        std::uint32_t const me = fleet.local_actor();
        BodyPose pose;
        // 2 - me follows the reversed grid of a three-car roster: local actor 0 starts on slot 2,
        // local actor 1 on slot 1. A roster of another size would need another sum.
        place_initial_body(pose, f.surface, grid_slot_placement(f.sgrid, 2 - me), me, nullptr, true);
        local = std::make_unique<Motion>(f.surface, pose, me, false, 1, false, &f.damage, &f.roughness,
                                         &f.barriers, false);
        fleet.set_spatial_ring({2, 1, 0});
    }

    LinkupFleet make(std::uint32_t seed, LinkupFleetRoster r)
    {
        // Seeds the shared source before the fleet is built, so whatever construction draws also
        // follows from the seed.
        f.random.state = seed;
        return f.make(std::move(r));
    }

    // Works out the inputs from where the bodies are now, then steps. The distances must be set
    // before fleet.step moves the cars, or they would describe the wrong positions.
    void step()
    {
        double const lap = test::oval_lap_length();
        double const spacing = lap / test::oval_route_records;
        std::array<std::uint32_t, 16> next{};
        std::array<std::int32_t, 16> distances{};
        for (std::uint32_t i = 0; i < 3; ++i) {
            double const d = test_oval::oval_position_of(fleet.body_const(i, local.get())->body()).distance;
            // Picks the record after the one the car is in, wrapping at the end of the lap. With a
            // spacing of 10, a distance of 25 gives record 3, and a car in the last record gets 0.
            next[i] = (static_cast<std::uint32_t>(d / spacing) + 1) % test::oval_route_records;
            // Capped 0.01 short of the lap so that a car at the very end never exceeds the route
            // length, which set_route_distances would refuse.
            distances[i] = static_cast<std::int32_t>(std::min(d, lap - 0.01) * one);
        }
        fleet.set_route_distances(distances, static_cast<std::int32_t>(lap * one));
        DriverInput const input = test_oval::scripted_oval_input(local->body(), 1.2);
        fleet.step(normal_source_step, local.get(), input, next, {}, false, nullptr);
    }

    // Declared before fleet because make already uses f while fleet is being initialized.
    FleetFixture f;
    LinkupFleet fleet;
    std::unique_ptr<Motion> local;
};

TEST(LinkupFleet, StepsEveryBodyTheSameWayForTheSameSeed)
{
    auto const run = [](std::uint32_t seed, std::vector<std::array<Q16Vector, 16>>& positions,
                        int& gear_events) {
        // A new race for each call, so nothing carries over between the two runs and only the seed
        // ties them together.
        FleetRace race(seed);
        gear_events = 0;
        for (int s = 0; s < 300; ++s) {
            race.step();
            EXPECT_FALSE(race.fleet.stepped_actors().empty());
            for (LinkupActorEvent const& e : race.fleet.outgoing_events()) {
                // Computer cars 1 and 2 are stepped by this host too, yet no event may carry their
                // number.
                EXPECT_EQ(e.actor, 0);
                EXPECT_EQ(e.kind, LinkupActorEventKind::gear_change); // nothing damages the cars here
                gear_events += 1;
            }
            positions.push_back(race.fleet.actor_positions(race.local.get()));
        }
        for (std::uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(race.fleet.body_const(i, race.local.get())->body().motion_boundary, 0) << i;
        }
    };
    std::vector<std::array<Q16Vector, 16>> first, second;
    int gears = 0, gears_again = 0;
    run(7, first, gears);
    run(7, second, gears_again);
    EXPECT_GT(gears, 0); // the local car shifted up
    EXPECT_EQ(gears, gears_again);
    for (std::uint32_t i = 0; i < 3; ++i) {
        // Grid slots recede towards negative z, so a car driving forward along the first straight
        // gains z.
        EXPECT_GT(first.back()[i][2] - first.front()[i][2], 50 * one) << i; // every car drove on
    }
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t s = 0; s < first.size(); ++s) {
        // Positions must be equal to the last bit, and the assertion stops at the first step where
        // the runs part.
        ASSERT_EQ(first[s], second[s]) << s;
    }
}

// The state moving along its forward row at `speed`.
void moving_ahead(NetworkBodyState& s, std::int32_t speed)
{
    // Both factors are Q16, so the product needs 64 bits before the shift: 1.0 times 20.0 is 20 *
    // 2^32, and shifting by 16 brings it back to 20 * 2^16.
    for (std::size_t i = 0; i < 3; ++i) {
        s.velocity[i] =
            static_cast<std::int32_t>((static_cast<std::int64_t>(s.orientation[i]) * speed) >> 16);
    }
}

// A received state that some later step of its car cannot take is refused where it enters (the
// Linkup race, by network_state_fault over the race's surface), so that the steps after it go on.
// Each of these once ended the whole race: a speed the computer driver refuses (on a client for the
// host's computer car; on a host for a joiner's car once the computer takes it over), rows in range
// but not a rotation at a speed under the controls' bound, and a car at rest far above the surface.
TEST(LinkupFleet, StatesALaterStepCannotTakeAreRefused)
{
    struct Case {
        char const* name;
        bool host;
        void (*change)(NetworkBodyState&);
    };
    for (Case const& c : {
             Case{"computer driver's speed, client", false,
                  [](NetworkBodyState& s) { moving_ahead(s, 20 * one); }},
             Case{"computer driver's speed, host", true,
                  [](NetworkBodyState& s) { moving_ahead(s, 20 * one); }},
             Case{"rows not a rotation", true,
                  [](NetworkBodyState& s) {
                      // Each entry is 0 or 1.0, but the first row has length 1.73 instead of 1 and
                      // is not at right angles to the other two.
                      s.orientation = {one, one, one, 0, one, 0, 0, 0, one};
                      s.velocity = {500 * one, 400 * one, 400 * one};
                  }},
             Case{"at rest far above the surface", true,
                  [](NetworkBodyState& s) {
                      s.position[1] += 1000 * one;
                      s.velocity = s.angular_velocity = {};
                  }},
         }) {
        // On the host actor 1 is a joiner's car; on a client actor 2 is the host's computer car.
        FleetRace race(5, roster(3, 2, c.host ? 0 : 1, c.host));
        std::uint32_t const actor = c.host ? 1 : 2;
        NetworkBodyState state = race.fleet.body_const(actor, race.local.get())->network_state();
        // The car's own state must pass before it is changed; only then does the fault below come
        // from the change alone.
        EXPECT_EQ(network_state_fault(state, race.f.surface), nullptr) << c.name;
        c.change(state);
        EXPECT_NE(network_state_fault(state, race.f.surface), nullptr) << c.name;
    }
}

// The local car drives into a rolled-over computer car parked on the grid slot ahead.
TEST(LinkupFleet, CarContactsStrikeAParkedCar)
{
    FleetFixture f;
    LinkupFleet fleet = f.make(roster(2, 1, 0, true)); // the computer car 1 stands on slot 0, 12 ahead
    BodyPose pose;
    place_initial_body(pose, f.surface, grid_slot_placement(f.sgrid, 1), 0, nullptr, true);
    auto local = std::make_unique<Motion>(f.surface, pose, 0, false, 1, false, &f.damage, &f.roughness,
                                          &f.barriers, false);
    Motion& parked = *fleet.body(1, local.get());

    bool struck = false;
    // Ends at the first step with an impact, so the checks after the loop see what that step left
    // behind. 200 steps is the limit for reaching the parked car.
    for (int s = 0; s < 200 && !struck; ++s) {
        // Set before each step, so the car enters it rolled over whatever the step before left.
        parked.impl().body.righting.rollover[0] = 1; // upside down: parked, never stepped
        fleet.step(normal_source_step, local.get(), test_oval::scripted_oval_input(local->body(), 1.2), {},
                   {}, false, nullptr);
        EXPECT_LE(fleet.fragment_requests().size(), 10u);
        EXPECT_LE(fleet.spark_requests().size(), 10u);
        // The mode is checked from the second step on, and that includes the step in which the car
        // is struck.
        if (s > 0) {
            EXPECT_EQ(fleet.body_mode(1), BodyMode::rolled_left) << s;
        }
        struck = !fleet.car_impacts().empty();
    }
    ASSERT_TRUE(struck) << "the local car reached the parked one";
    CarContactImpact const& impact = fleet.car_impacts()[0];
    EXPECT_EQ(impact.actor_a, 0);
    EXPECT_EQ(impact.actor_b, 1);
    EXPECT_GT(impact.intensity, 0u);
    EXPECT_FALSE(fleet.contact_outputs().sounds.empty());
    // Struck in mode 2, it was settled as a rolled-over car in this step (its push is used up) and
    // is parked again at the end of it.
    EXPECT_EQ(fleet.body_mode(1), BodyMode::rolled_left);
    EXPECT_EQ(parked.impl().pending.car_impulse, (Q16Vector{}));
    EXPECT_EQ(parked.body().velocity, (Q16Vector{}));
}

TEST(LinkupFleet, SceneContextAndTheLocalBody)
{
    FleetRace race(3);
    FleetSceneContext context;
    // Entry 2 is the last of the three actors. Detail 3 is refused here, and 2 passes below.
    context.entries[2].model_detail = 3;
    EXPECT_EQ(error_text<std::runtime_error>([&] { race.fleet.set_scene_context(context); }),
              "Linkup scene context has an invalid model detail");
    context.entries[2].model_detail = 2;
    race.fleet.set_scene_context(context);
    // A null local body raises std::invalid_argument, unlike the bad fleet data above, which
    // raises std::runtime_error.
    EXPECT_THROW(race.fleet.step(normal_source_step, nullptr, DriverInput{}, {}, {}, false, nullptr),
                 std::invalid_argument);
}

} // namespace
} // namespace varn::simulation
