// A Linkup race between two scene sessions over loopback, as two processes run it: each car driven
// round by its computer driver, the finishes exchanged, and both sides classified alike.
#include "network/linkup_race.hpp"
#include "race/race_progression.hpp"
#include "race/race_results.hpp"
#include "race/session.hpp"
#include "simulation/motion.hpp"
#include "simulation/motion_impl.hpp"
#include "tests/network/session_fixture.hpp"
#include "tests/session/scene_session_fixture.hpp"
#include "tests/support/clock_values.hpp"

#include <array>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace varn {
namespace {

using test::step_ns;

// Two scene sessions of one Linkup race in the grid, the host's first; each side's own car driven by
// its computer driver.
struct TwoSides {
    TwoSides()
    {
        lan.ready_all();
        EXPECT_TRUE(lan.host->start_race(4242, {1, 0}));
        EXPECT_TRUE(lan.pump([&] { return lan.all_in(network::SessionPhase::loading); }));

        SessionRequest request = test::single_race();
        request.setup.mode = race::RaceMode::linkup;
        request.setup.laps = 1;
        for (std::size_t side = 0; side < 2; ++side) {
            test::Borrowed& b = borrowed[side];
            sessions[side] = std::make_unique<SceneSession>(b.args(data, nullptr, 2, sides[side]), request);
            SessionArrangement::reset_rival_driving_audio(*sessions[side], true);
            sessions[side]->loop().set_viewport(640, 480, false);
            sessions[side]->loop().start_running();
            sessions[side]->loop().set_active(0, true);
            EXPECT_TRUE(sides[side]->report_loaded());
        }
        EXPECT_TRUE(lan.pump([&] { return lan.all_in(network::SessionPhase::grid); }));
    }

    // One pass of each side's loop: the LAN driver's pump, then one step. The session pumps
    // nothing itself.
    void step()
    {
        lan.pump_once(network::clock_ms());
        now += step_ns;
        for (std::size_t side = 0; side < 2; ++side) {
            simulation::Motion& body = SessionArrangement::player_body(*sessions[side]);
            if (!body.ai_controlled()) {
                body.hand_over_to_ai(0); // the computer drives each side's own car
            }
            if (sides[side]->race() != nullptr) {
                sessions[side]->loop().advance(now, {});
            }
        }
    }

    test::SessionData data;
    network::loopback::Session lan{1};
    std::array<NetworkRuntime*, 2> sides{lan.host.get(), lan.clients[0].get()};
    std::array<test::Borrowed, 2> borrowed;
    std::array<std::unique_ptr<SceneSession>, 2> sessions;
    std::uint64_t now = 0;
};

TEST(LinkupSessionRace, TwoSessionsRaceALapToTheSameResults)
{
    TwoSides two;
    ASSERT_FALSE(HasFatalFailure());
    network::loopback::Session& lan = two.lan;
    auto& sessions = two.sessions;
    auto const results = [&] {
        return lan.host->race()->phase() == network::RacePhase::results &&
               lan.clients[0]->race()->phase() == network::RacePhase::results;
    };
    for (std::uint32_t step = 0; step < 25 * 400 && !results(); ++step) {
        for (std::size_t side = 0; side < 2; ++side) {
            ASSERT_TRUE(sessions[side]->loop().consume_linkup_events()) << side;
        }
        two.step();
    }
    ASSERT_TRUE(results()) << "host " << network::phase_name(lan.host->state().phase) << ", finishes "
                           << lan.host->race()->finish_order().size();
    lan.settle();
    for (auto& session : sessions) {
        ASSERT_TRUE(session->loop().consume_linkup_events());
    }

    // One finish order on both sides, and each side's classification of the two humans follows it.
    std::vector<network::FinishRecord> const order = lan.host->race()->finish_order();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(lan.clients[0]->race()->finish_order(), order);
    EXPECT_EQ(order[0].place, 1u);
    EXPECT_EQ(order[1].place, 2u);
    EXPECT_LE(order[0].time, order[1].time);
    for (std::size_t side = 0; side < 2; ++side) {
        race::RaceResults const r = sessions[side]->outcome().race_results();
        EXPECT_EQ(r.local_actor, side);
        ASSERT_EQ(r.actor_count, 2u) << side;
        EXPECT_EQ(r.rows[0].actor, order[0].actor) << side;
        EXPECT_EQ(r.rows[1].actor, order[1].actor) << side;
        EXPECT_EQ(r.rows[r.local_place].actor, side);
        EXPECT_GE(sessions[side]->probe().player_session().completed_laps(), 1u) << side;
    }

    // The results still stand once the session is left (the last trace row is written after it).
    race::RaceResults const before = sessions[0]->outcome().race_results();
    lan.host->leave();
    ASSERT_EQ(lan.host->race(), nullptr);
    EXPECT_EQ(sessions[0]->outcome().race_results(), before);
}

// The host counts a peer's car's gates only as it drives through them; its own car, and every car on
// a joiner, keep the game's rule (their own physics holds them to the road).
TEST(LinkupSessionRace, OnlyTheHostHoldsItsPeersCarsToTheGateSpans)
{
    TwoSides two;
    ASSERT_FALSE(HasFatalFailure());
    race::RaceProgression const& host = *two.sessions[0]->probe().progression();
    race::RaceProgression const& joiner = *two.sessions[1]->probe().progression();
    EXPECT_TRUE(host.participant(1).gates_held_to_spans());
    EXPECT_FALSE(two.sessions[0]->probe().player_session().gates_held_to_spans());
    EXPECT_FALSE(joiner.participant(0).gates_held_to_spans());
    EXPECT_FALSE(two.sessions[1]->probe().player_session().gates_held_to_spans());
}

// The session applies what the LAN driver's last pump took in and pumps nothing itself: a car state
// waiting at the host reaches its race only with the host's next pump.
TEST(LinkupSessionRace, TheSessionTakesOnlyWhatTheLastPumpTookIn)
{
    TwoSides two;
    ASSERT_FALSE(HasFatalFailure());
    NetworkRuntime& host = *two.sides[0];
    NetworkRuntime& joiner = *two.sides[1];
    ASSERT_TRUE(joiner.publish_actor_state(1, two.sessions[1]->probe().player_body().network_state()));
    joiner.update(network::clock_ms());                         // sends it
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // and it lands at the host

    network::RaceStatistics const before = host.race_statistics();
    ASSERT_TRUE(two.sessions[0]->loop().consume_linkup_events());
    EXPECT_EQ(host.race_statistics().state_received, before.state_received);
    EXPECT_EQ(host.race_statistics().state_consumed, before.state_consumed);

    ASSERT_TRUE(network::loopback::pump_until(
        [&](std::uint64_t now) { host.update(now); },
        [&] { return host.race_statistics().state_received > before.state_received; }));
    ASSERT_TRUE(two.sessions[0]->loop().consume_linkup_events());
    EXPECT_EQ(host.race_statistics().state_consumed, before.state_consumed + 1);
}

// A step that throws in a Linkup race ends that side's Linkup session, never the program: the host
// ends the race for its joiner, a joiner leaves it to the others, and the side that failed shows it.
TEST(LinkupSessionRace, AStepThatThrowsEndsOnlyTheLinkupSession)
{
    for (std::size_t const failing : {0u, 1u}) {
        TwoSides two;
        ASSERT_FALSE(HasFatalFailure());
        auto const racing = [&] { return two.lan.all_in(network::SessionPhase::racing); };
        for (int s = 0; s < 25 * 60 && !racing(); ++s) {
            two.step();
        }
        ASSERT_TRUE(racing());
        // A speed the computer driver refuses at its next look at the route.
        SessionArrangement::player_body(*two.sessions[failing]).impl().body.speed = 700000;
        ASSERT_NO_THROW(two.step()) << failing;
        NetworkRuntime const& failed = *two.sides[failing];
        EXPECT_EQ(failed.state().phase, network::SessionPhase::failed) << failing;
        EXPECT_EQ(failed.state().error, "Connection ended");
        EXPECT_EQ(failed.race(), nullptr);
        EXPECT_FALSE(two.sessions[failing]->loop().consume_linkup_events()); // the application's cue to leave

        NetworkRuntime const& other = *two.sides[1 - failing];
        if (failing == 0) {
            ASSERT_TRUE(two.lan.pump([&] { return other.state().phase == network::SessionPhase::failed; }));
            EXPECT_EQ(other.state().error, "Host left the session");
        } else {
            ASSERT_TRUE(two.lan.pump([&] { return !other.race()->participants()[1].connected; }));
            for (int s = 0; s < 20; ++s) {
                two.step(); // the host races on, the joiner's car now its computer's
            }
            EXPECT_EQ(other.state().phase, network::SessionPhase::racing);
        }
    }
}

// A joiner's finish of a race its car has not driven is never placed. One claiming more time than
// has passed since the host's lights ends the joiner as it arrives; one claiming less is held until
// the car's later states have shown the host's copy still short of the line, then ends the joiner.
// The host's race goes on without a finish.
TEST(LinkupSessionRace, AFinishOfARaceNotDrivenEndsItsSenderUnplaced)
{
    struct Case {
        char const* what;
        std::uint32_t claim; // hundredths
        bool as_it_arrives;
    };
    for (Case const c : {Case{"15.00 s, 0.3 s after the lights", 1500, true}, Case{"0.20 s", 20, false}}) {
        TwoSides two;
        ASSERT_FALSE(HasFatalFailure());
        NetworkRuntime& host = *two.lan.host;
        NetworkRuntime& joiner = *two.lan.clients[0];
        for (int s = 0; s < 25 * 60 && !two.lan.all_in(network::SessionPhase::racing); ++s) {
            two.step();
        }
        ASSERT_TRUE(two.lan.all_in(network::SessionPhase::racing));
        for (int s = 0; s < 8; ++s) {
            two.step();
        }
        ASSERT_TRUE(joiner.publish(network::Finish{1, c.claim, 0})) << c.what;
        if (c.as_it_arrives) {
            // The runtimes alone, no step of the host's scene.
            EXPECT_TRUE(two.lan.pump([&] { return joiner.state().phase == network::SessionPhase::failed; }))
                << c.what;
        }
        for (std::uint32_t s = 0; s < network::LinkupRace::finish_settle_steps + 50 &&
                                  joiner.state().phase != network::SessionPhase::failed;
             ++s) {
            two.step();
            ASSERT_TRUE(host.race()->finish_order().empty()) << c.what << " placed after " << s << " steps";
        }
        EXPECT_EQ(joiner.state().phase, network::SessionPhase::failed) << c.what;
        EXPECT_EQ(joiner.state().error, "Invalid session message") << c.what;
        ASSERT_TRUE(two.lan.pump([&] { return !host.race()->participants()[1].connected; })) << c.what;
        for (int s = 0; s < 20; ++s) {
            two.step();
        }
        EXPECT_EQ(host.state().phase, network::SessionPhase::racing) << c.what;
        EXPECT_TRUE(host.race()->finish_order().empty()) << c.what;
        EXPECT_FALSE(two.sessions[0]->probe().progression()->finished(1)) << c.what;
    }
}

} // namespace
} // namespace varn
