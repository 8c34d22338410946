/*
 * Runs whole sessions of a host and its clients over loopback, from joining through lobby,
 * loading, grid and race to results, and checks what each side sees when something is refused,
 * late or cut off. A request made on one runtime shows on another only after both have been
 * updated, so the tests act, pump until a condition holds, and then compare states. Pumping uses
 * the real clock, so deadlines and waits are real time. Race calls need the phases in order:
 * players ready, start_race, report_loaded by the racers, then begin_racing.
 */
#include "data/fixed_point.hpp"
#include "network/codec.hpp"
#include "network/network_runtime.hpp"
#include "tests/network/session_fixture.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/hpc_writer.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace varn::network {
namespace {

using loopback::Session;

TEST(SessionRuntime, NamesReasonsAndTimeouts)
{
    EXPECT_EQ(phase_name(SessionPhase::failed), "failed");
    // The value 8 names no phase, and phase_name throws for it instead of returning a placeholder.
    EXPECT_EQ(test::error_text<std::logic_error>([] { phase_name(static_cast<SessionPhase>(8)); }),
              "Invalid network phase");
    // Numbers without a text of their own, here 0 and 12, get the general sentence, so an unknown
    // reason from a peer can still be shown.
    EXPECT_EQ(end_reason_text(EndReason{0}), "Connection ended");
    EXPECT_EQ(end_reason_text(EndReason{12}), "Connection ended");
    EXPECT_EQ(end_reason_text(EndReason::without_you), "Race started without you");
    struct Case {
        std::uint32_t session, loading;
        char const* error;
    };
    // Both limits are inclusive: 100 to 60000 for the session and 100 to 600000 for loading. With
    // 60001 and 600001 both are out of range and the session's error is the one reported, so it is
    // checked first.
    for (Case const c : {Case{100, 100, "(no exception)"}, Case{60000, 600000, "(no exception)"},
                         Case{99, 1000, "Session timeout must be between100 and60000ms"},
                         Case{60001, 600001, "Session timeout must be between100 and60000ms"},
                         Case{1000, 600001, "Loading timeout must be between100 and600000ms"},
                         Case{1000, 99, "Loading timeout must be between100 and600000ms"}}) {
        EXPECT_EQ(test::error_text<std::invalid_argument>([&] { NetworkRuntime(c.session, c.loading); }),
                  c.error);
    }
}

TEST(SessionRuntime, EndpointParser)
{
    Endpoint const parsed = parse_endpoint("192.168.1.20:27015");
    EXPECT_EQ(parsed.address, "192.168.1.20");
    EXPECT_EQ(parsed.port, 27015);
    // Parsing keeps the address as it was typed; canonical_address is the step that removes the
    // leading zeros.
    EXPECT_EQ(parse_endpoint("01.002.3.4:9").address, "01.002.3.4");
    EXPECT_EQ(canonical_address("01.002.3.004"), "1.2.3.4");
    std::string const address_and_port = "Enter an IPv4 address and port, for example 192.168.1.20:27015";
    std::string const port = "Port must be between 1 and 65535";
    std::string const numbers = "Enter four IPv4 numbers from 0 to 255";
    // The rows also fix the order of the checks: the single colon first, then the port, then the
    // address. So 1.2:0, wrong in both parts, reports its port. 1.2.3.0004 is refused although its
    // last number is 4, because a number may have three digits at most.
    std::vector<std::pair<char const*, std::string>> const cases{
        {"", address_and_port},
        {"1.2.3.4", address_and_port},
        {"1.2.3.4:5:6", address_and_port},
        {"1.2.3.4:0", port},
        {"1.2.3.4:65536", port},
        {"1.2.3.4:", port},
        {"1.2.3.4:+5", port},
        {"1.2:0", port},
        {"1.2.3:5", numbers},
        {"1.2.3.4.5:5", numbers},
        {"1..3.4:5", numbers},
        {"1.2.3.256:5", numbers},
        {"1.2.3.0004:5", numbers},
        {"a.b.c.d:5", numbers},
    };
    for (auto const& [text, error] : cases) {
        EXPECT_EQ(test::error_text<std::runtime_error>([&] { parse_endpoint(text); }), error) << text;
    }
}

TEST(SessionRuntime, FreshHostAndJoiningClients)
{
    Session session(2);
    SessionState const& host = session.host->state();
    EXPECT_NE(host.generation, 0u);
    EXPECT_EQ(host.local_player, 1u);
    EXPECT_EQ(host.host_player, 1u);
    EXPECT_TRUE(host.hosting);
    // The host offers each LAN address of this machine with the port it was really bound to, in
    // the order list_lan_endpoints gives them.
    std::vector<std::string> expected;
    for (std::string const& address : list_lan_endpoints()) {
        expected.push_back(address + ':' + std::to_string(host.port));
    }
    EXPECT_EQ(host.host_endpoints, expected);
    // Joining returns before any answer has come; the phase moves on only with the updates that
    // follow.
    EXPECT_EQ(session.clients[0]->state().phase, SessionPhase::connecting);

    // The lobby phase alone is not enough to wait for, since a client can be in the lobby before
    // it has heard of the players who joined after it.
    ASSERT_TRUE(session.pump([&] {
        return session.all_in(SessionPhase::lobby) && host.roster.size() == 3 &&
               session.clients[0]->state().roster.size() == 3 &&
               session.clients[1]->state().roster.size() == 3;
    }));
    EXPECT_EQ(host.roster[1].name, "C1");
    EXPECT_EQ(host.roster[2].player_id, 3u);
    SessionState const& first = session.clients[0]->state();
    EXPECT_EQ(first.local_player, 2u);
    EXPECT_EQ(first.host_player, 1u);
    EXPECT_EQ(first.generation, host.generation);
    EXPECT_EQ(first.port, 0);

    // Settings and car changes reach the clients; an unchanged car sends nothing.
    LobbySettings settings;
    settings.track = 4;
    settings.laps = 5;
    settings.ai = true;
    // Settings out of range throw, unlike a call that is merely not allowed now or for this
    // player, which returns false. Four laps is such a value, five is not.
    EXPECT_EQ(test::error_text<std::invalid_argument>([&] {
                  LobbySettings bad = settings;
                  bad.laps = 4;
                  session.host->set_settings(bad);
              }),
              "Invalid network message field");
    ASSERT_TRUE(session.host->set_settings(settings));
    EXPECT_EQ(host.settings.revision, 2u);
    // Setting the same values again succeeds but leaves the revision at 2, so the revision counts
    // real changes.
    EXPECT_TRUE(session.host->set_settings(settings));
    EXPECT_EQ(host.settings.revision, 2u);
    // Settings belong to the host, so a client's call is refused; its car is its own choice, but
    // 10 is beyond the cars it may select.
    EXPECT_FALSE(session.clients[0]->set_settings(settings));
    EXPECT_TRUE(session.clients[0]->select_car(7, true));
    EXPECT_FALSE(session.clients[0]->select_car(10, false));
    // The second client is asked about the first one's car, which shows that the host passes the
    // change on and does not just keep it.
    ASSERT_TRUE(session.pump([&] {
        return session.clients[1]->state().settings.track == 4 &&
               session.clients[1]->state().roster[1].car == 7;
    }));
    EXPECT_TRUE(session.clients[1]->state().roster[1].manual);
    // Kept so that the two calls below can be counted: set_ready adds one revision and choosing
    // the current car adds none.
    std::uint32_t const revision = host.roster_revision;
    EXPECT_TRUE(session.host->set_ready(true));
    EXPECT_TRUE(session.host->select_car(0, false)); // its current car: no broadcast, still ready
    EXPECT_EQ(host.roster_revision, revision + 1);
    EXPECT_TRUE(host.roster[0].ready);
    // A real change of car takes back the ready flag, so the player has to confirm again.
    EXPECT_TRUE(session.host->select_car(3, false));
    EXPECT_FALSE(host.roster[0].ready);
}

TEST(SessionRuntime, JoinRefusals)
{
    Session session(0);
    // The third argument stands for the game data; the host takes 0xF00D, as the join further down
    // shows, and turns 0xBAD away.
    NetworkRuntime& wrong = session.add_client(4000, 20000, 0xBAD);
    ASSERT_TRUE(session.pump([&] { return wrong.state().phase == SessionPhase::failed; }));
    EXPECT_EQ(wrong.state().error, "Game data differs from the host");
    EXPECT_EQ(wrong.state().local_player, 0u);

    // A join with leading zeros reaches the host by the canonical address.
    NetworkRuntime& zeros = session.add_client(4000, 20000, 0xF00D, "127.000.000.001");
    ASSERT_TRUE(session.pump([&] { return zeros.state().phase == SessionPhase::lobby; }));

    // The request is checked before the running session is touched, so a bad name leaves the
    // player in the lobby already joined.
    EXPECT_EQ(test::error_text<std::invalid_argument>([&] {
                  zeros.join({"127.0.0.1", 9}, loopback::request(""));
              }),
              "Invalid network message field");
    EXPECT_EQ(zeros.state().phase, SessionPhase::lobby); // nothing changed
    EXPECT_EQ(test::error_text<std::runtime_error>([&] {
                  zeros.join({"1.2.3", 9}, loopback::request("A"));
              }),
              "Enter four IPv4 numbers from 0 to 255");
}

TEST(SessionRuntime, EightPlayersAndTheNinthIsTurnedAway)
{
    // Seven clients and the host fill the session's eight places.
    Session session(7);
    ASSERT_TRUE(session.pump(
        [&] { return session.all_in(SessionPhase::lobby) && session.host->state().roster.size() == 8; }));
    NetworkRuntime& ninth = session.add_client();
    ASSERT_TRUE(session.pump([&] { return ninth.state().phase == SessionPhase::failed; }));
    EXPECT_EQ(ninth.state().error, "Session full");
    // Removes the refused client, so that readying everyone and waiting for all to reach a phase
    // cover just the players in the session.
    session.clients.pop_back();

    session.ready_all();
    ASSERT_NO_FATAL_FAILURE(session.start_and_race());
    NetworkRuntime const& host = *session.host;
    ASSERT_NE(host.race(), nullptr);
    EXPECT_EQ(host.race()->participants().size(), 8u);
    for (auto const& client : session.clients) {
        ASSERT_NE(client->race(), nullptr);
        // Seed and grid come from the host's start, and each client must hold the same ones for
        // the races to agree.
        EXPECT_EQ(client->race()->seed(), 4242u);
        EXPECT_EQ(client->race()->grid(), host.race()->grid());
    }
    // A join during the race is refused with its own reason.
    NetworkRuntime& late = session.add_client();
    ASSERT_TRUE(session.pump([&] { return late.state().phase == SessionPhase::failed; }));
    EXPECT_EQ(late.state().error, "Race already started");
}

TEST(SessionRuntime, StartLeavesOutPlayersWhoAreNotReady)
{
    Session session(2);
    ASSERT_TRUE(session.pump(
        [&] { return session.all_in(SessionPhase::lobby) && session.host->state().roster.size() == 3; }));
    EXPECT_FALSE(session.host->can_start_race()); // the host is not ready
    ASSERT_TRUE(session.clients[0]->set_ready(true));
    // A client's ready flag counts once the host has received it, so the host's roster is the one
    // to wait on.
    ASSERT_TRUE(session.pump([&] { return session.host->state().roster[1].ready; }));
    // The grid is valid for two racers; the start fails because the host itself is not ready.
    EXPECT_FALSE(session.host->start_race(1, {0, 1}));
    ASSERT_TRUE(session.host->set_ready(true));
    ASSERT_TRUE(session.host->can_start_race());
    // A start that is refused must leave the generation alone, while an accepted one raises it by
    // exactly one.
    std::uint32_t const generation = session.host->state().generation;
    EXPECT_FALSE(session.host->start_race(1, {0, 0}));    // not a permutation
    EXPECT_FALSE(session.host->start_race(1, {0, 1, 2})); // three actors for two racers
    EXPECT_EQ(session.host->state().generation, generation);
    // The host and the first client are ready and make two racers. The second client is dropped
    // from the roster at once and learns the reason by message.
    ASSERT_TRUE(session.host->start_race(1, {1, 0}));
    EXPECT_EQ(session.host->state().generation, generation + 1);
    EXPECT_EQ(session.host->state().roster.size(), 2u);
    ASSERT_TRUE(session.pump([&] {
        return session.clients[1]->state().phase == SessionPhase::failed &&
               session.clients[0]->state().phase == SessionPhase::loading;
    }));
    EXPECT_EQ(session.clients[1]->state().error, "Race started without you");
}

TEST(SessionRuntime, RaceToResultsWithStatesControlsAndFinishes)
{
    Session session(2);
    LobbySettings settings;
    settings.ai = true;
    ASSERT_TRUE(session.host->set_settings(settings));
    session.ready_all();
    ASSERT_NO_FATAL_FAILURE(session.start_and_race(true));
    NetworkRuntime& host = *session.host;
    NetworkRuntime& c1 = *session.clients[0];
    NetworkRuntime& c2 = *session.clients[1];
    // With computer cars on, the host also drives the actors that no player has, such as 5. Actor
    // 8 is outside the grid of eight, 0 to 7, and asking about it gives false.
    EXPECT_TRUE(host.owns_actor(5));
    EXPECT_FALSE(c1.owns_actor(5));
    EXPECT_TRUE(c1.owns_actor(1));
    EXPECT_FALSE(c1.owns_actor(8));

    // A few hundred steps of published states and controls.
    simulation::NetworkBodyState state;
    for (int step = 0; step < 300; ++step) {
        state.position = {step, 0, -step};
        ASSERT_TRUE(c1.publish_actor_state(1, state));
        ASSERT_TRUE(host.publish_actor_state(5, state));
        // The steering alternates so that each step differs from the one before and is really
        // sent. Step 299 is odd and leaves 0x200 as the last value.
        ASSERT_TRUE(c1.publish_controls(1, {step % 2 == 0 ? 0x100 : 0x200, 0, 0, 0, 0}));
        session.pump_once(clock_ms());
    }
    // Equal to what step 299 sent, so the call succeeds without sending and is counted as
    // unchanged.
    EXPECT_TRUE(c1.publish_controls(1, {0x200, 0, 0, 0, 0}));
    EXPECT_EQ(c1.race_statistics().controls_unchanged, 1u);
    // A client may publish for its own car alone; actors 2 and 5 belong to others, so both calls
    // are refused.
    EXPECT_FALSE(c1.publish_controls(2, {}));
    EXPECT_FALSE(c1.publish_actor_state(5, state));
    session.settle(200);
    std::vector<ActorState> const seen = c2.take_actor_states();
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](ActorState const& s) { return s.actor == 1; }));
    EXPECT_GT(c2.race_statistics().state_received, 0u);
    // One actor sent controls, and of its many changes just the newest is kept, so the list has a
    // single entry.
    EXPECT_EQ(c2.take_controls().size(), 1u);
    EXPECT_GT(host.race_statistics().state_link_sent, 0u);

    // Finishes, the host's lights long out: places in arrival order, results everywhere.
    host.record_race_clock(36'000'000);
    ASSERT_TRUE(c2.publish(Finish{2, 6000, 0}));
    // Waiting for the first finish before sending the others fixes the order of arrival, and so
    // the places compared below.
    ASSERT_TRUE(session.pump([&] { return host.race()->finish_order().size() == 1; }));
    ASSERT_TRUE(host.publish(Finish{0, 6100, 0}));
    ASSERT_TRUE(c1.publish(Finish{1, 6200, 0}));
    // Results come once the three players have finished; the computer cars are not waited for and
    // have no record in the order.
    ASSERT_TRUE(session.pump([&] { return session.all_in(SessionPhase::results); }));
    for (NetworkRuntime* runtime : {&host, &c1, &c2}) {
        std::vector<FinishRecord> const expected{{2, 6000, 1}, {0, 6100, 2}, {1, 6200, 3}};
        EXPECT_EQ(runtime->race()->finish_order(), expected);
        EXPECT_EQ(runtime->race_statistics().finish_order, expected);
    }

    // Back to the lobby, everyone unready, under a new generation.
    std::uint32_t const generation = host.state().generation;
    EXPECT_FALSE(c1.return_to_lobby());
    ASSERT_TRUE(host.return_to_lobby());
    // A client can enter the lobby before the roster with the cleared ready flags arrives, so the
    // revisions are compared as well.
    ASSERT_TRUE(session.pump([&] {
        return session.all_in(SessionPhase::lobby) &&
               c1.state().roster_revision == host.state().roster_revision;
    }));
    EXPECT_EQ(c1.state().generation, generation + 1);
    EXPECT_FALSE(c1.state().roster[0].ready);
    EXPECT_EQ(c1.race(), nullptr);
}

// A joiner whose process fell behind is still on its grid when the host, racing, relays another
// player's finish: it keeps its session and records the finish once its own race begins.
TEST(SessionRuntime, AFinishRelayedToAJoinerHeldAtTheGridWaitsForItsStart)
{
    Session session(2);
    session.ready_all();
    NetworkRuntime& host = *session.host;
    NetworkRuntime& held = *session.clients[0];
    NetworkRuntime& fast = *session.clients[1];
    ASSERT_TRUE(host.start_race(4242, session.grid(3)));
    ASSERT_TRUE(session.pump([&] { return session.all_in(SessionPhase::loading); }));
    ASSERT_TRUE(host.report_loaded());
    ASSERT_TRUE(held.report_loaded());
    ASSERT_TRUE(fast.report_loaded());
    // The held joiner's Loaded leaves with this update; from then on it takes nothing.
    held.update(clock_ms());
    // Updates the host and the other client but not the held one, whose messages pile up unread in
    // the meantime.
    auto const without_held = [&](std::uint64_t now) {
        host.update(now);
        fast.update(now);
    };
    ASSERT_TRUE(loopback::pump_until(without_held, [&] {
        return host.state().phase == SessionPhase::grid && fast.state().phase == SessionPhase::grid;
    }));
    ASSERT_TRUE(host.begin_racing());
    ASSERT_TRUE(fast.begin_racing());
    host.record_race_clock(36'000'000); // the host's lights long out
    ASSERT_TRUE(fast.publish(Finish{2, 100, 0}));
    // The sender sees its own finish only when the host has placed and relayed it, so the held
    // joiner's copy has been sent as well.
    ASSERT_TRUE(loopback::pump_until(without_held, [&] { return fast.race()->finish_order().size() == 1; }));

    // Updated again, the held joiner works through its backlog in order: the grid comes first and
    // then the finish, which arrives before it is racing.
    ASSERT_TRUE(session.pump([&] { return held.state().phase != SessionPhase::loading; }));
    session.settle(200);
    ASSERT_EQ(held.state().phase, SessionPhase::grid) << held.state().error;
    EXPECT_TRUE(held.race()->finish_order().empty());
    // Beginning the race applies what was held back, so the finish is there without another
    // update.
    ASSERT_TRUE(held.begin_racing());
    EXPECT_EQ(held.race()->finish_order(), (std::vector<FinishRecord>{{2, 100, 1}}));
    session.settle(100);
    EXPECT_EQ(held.state().phase, SessionPhase::racing);
}

// The host places a joiner's finish once its scene's copy of the car has driven the last lap, and
// relays it then; a finish whose copy is still short of the line a while after the car's later
// states came ends its sender, and only it: the race goes on for the others.
TEST(SessionRuntime, AFinishIsPlacedOnlyOnceTheHostsCopyHasDrivenTheLastLap)
{
    Session session(2);
    session.ready_all();
    ASSERT_NO_FATAL_FAILURE(session.start_and_race());
    NetworkRuntime& host = *session.host;
    NetworkRuntime& early = *session.clients[0];
    NetworkRuntime& honest = *session.clients[1];
    // The place of a player on the grid is the host's choice, so the actor is looked up by player
    // id and not assumed.
    std::uint8_t const early_actor = *host.race()->find_participant(early.state().local_player);
    std::uint8_t const honest_actor = *host.race()->find_participant(honest.state().local_player);
    host.record_race_clock(36'000'000); // the host's lights long out
    // One lap left means that the host's copy of the car has not crossed the line for the last
    // time yet.
    host.record_laps_left(early_actor, 1);
    host.record_laps_left(honest_actor, 1);
    simulation::NetworkBodyState later;
    later.orientation = {q16_one, 0, 0, 0, q16_one, 0, 0, 0, q16_one};
    ASSERT_TRUE(early.publish(Finish{early_actor, 500, 0}));
    ASSERT_TRUE(honest.publish(Finish{honest_actor, 600, 0}));
    // This later state starts the wait for the early car: the host now knows where it went after
    // its claimed finish, and its copy has to catch up.
    ASSERT_TRUE(early.publish_actor_state(early_actor, later)); // what its car did after the finish
    ASSERT_TRUE(session.pump([&] { return host.race_statistics().state_received == 1; }));
    session.settle();
    EXPECT_TRUE(host.race()->finish_order().empty());

    // The honest car has driven its laps but claims 600, and the early one's 500 is still open.
    // Placing 600 now would have to be undone if 500 were confirmed.
    host.record_laps_left(honest_actor, 0);
    session.settle();
    EXPECT_TRUE(host.race()->finish_order().empty()) << "placed before the lower time it waits for";
    // Reports the unfinished lap exactly as often as is tolerated, so the sender is still racing
    // afterwards; the single report after the loop goes over the limit.
    for (std::uint32_t step = 0; step < LinkupRace::finish_settle_steps; ++step) {
        host.record_laps_left(early_actor, 1);
    }
    session.settle();
    EXPECT_EQ(early.state().phase, SessionPhase::racing);
    host.record_laps_left(early_actor, 1);
    ASSERT_TRUE(session.pump([&] { return early.state().phase == SessionPhase::failed; }));
    EXPECT_EQ(early.state().error, "Invalid session message");
    // The condition also ends the pumping when the client has lost its race, so that a failure
    // shows as the phase and error checked next and not as a null dereference.
    ASSERT_TRUE(
        session.pump([&] { return honest.race() == nullptr || honest.race()->finish_order().size() == 1; }));
    ASSERT_EQ(honest.state().phase, SessionPhase::racing) << honest.state().error;
    // The refused claim of 500 leaves no gap: the honest finish takes first place.
    EXPECT_EQ(honest.race()->finish_order()[0], (FinishRecord{honest_actor, 600, 1}));
    EXPECT_EQ(host.race()->finish_order().size(), 1u);
    EXPECT_EQ(host.state().phase, SessionPhase::racing);
    EXPECT_EQ(honest.state().phase, SessionPhase::racing);
}

// Between its scene's reports the host's race clock runs on in network time: a joiner's finish may
// claim the time that has passed since the last report, within the allowance, and no more.
TEST(SessionRuntime, AFinishMayClaimTheTimeTheHostsRaceHasRun)
{
    Session session(2);
    session.ready_all();
    ASSERT_NO_FATAL_FAILURE(session.start_and_race());
    NetworkRuntime& host = *session.host;
    NetworkRuntime& honest = *session.clients[0];
    NetworkRuntime& greedy = *session.clients[1];
    std::uint8_t const honest_actor = *host.race()->find_participant(honest.state().local_player);
    std::uint8_t const greedy_actor = *host.race()->find_participant(greedy.state().local_player);
    // With no laps left for either car, the claimed time is all that can decide between the two
    // finishes.
    host.record_laps_left(honest_actor, 0);
    host.record_laps_left(greedy_actor, 0);
    // Updating first gives the host a fresh network time, from which the clock reported next runs
    // on.
    host.update(clock_ms());
    host.record_race_clock(0); // the lights
    std::uint64_t const lights = clock_ms();
    // No clock report is made for 1500 ms, so the host has to add that time by itself to judge the
    // claims.
    session.settle(1500);
    auto const since = [&] { return static_cast<std::uint32_t>(clock_ms() - lights); };
    std::uint32_t const allowance = LinkupRace::finish_clock_allowance_ms;
    // Claims are in hundredths, hence the division by 10. If 1500 ms have passed, the honest claim
    // is 1500 plus half the allowance and the greedy one is 2000 ms beyond what is allowed. That
    // margin leaves time for delivery, since the host's clock runs on meanwhile.
    ASSERT_TRUE(honest.publish(Finish{honest_actor, (since() + allowance / 2) / 10, 0}));
    ASSERT_TRUE(greedy.publish(Finish{greedy_actor, (since() + allowance + 2000) / 10, 0}));
    ASSERT_TRUE(session.pump([&] { return greedy.state().phase == SessionPhase::failed; }));
    EXPECT_EQ(greedy.state().error, "Invalid session message");
    // Placed once the host's own car, racing on, can bring no lower time: its scene's clock, reported
    // each step, has passed it.
    ASSERT_TRUE(session.pump([&] {
        host.record_race_clock(since());
        return honest.race() == nullptr || honest.race()->finish_order().size() == 1;
    }));
    ASSERT_EQ(honest.state().phase, SessionPhase::racing) << honest.state().error;
    EXPECT_EQ(honest.race()->finish_order()[0].actor, honest_actor);
}

// A car state that no later step of its car could take is refused before it is kept or relayed:
// the host ends the client that sent it and the race goes on for the others; a client that gets one
// from the host fails with the message's end reason.
TEST(SessionRuntime, ACarStateNoStepCanTakeEndsItsSender)
{
    Session session(2);
    session.ready_all();
    ASSERT_NO_FATAL_FAILURE(session.start_and_race());
    NetworkRuntime& host = *session.host;
    NetworkRuntime& sender = *session.clients[0];
    NetworkRuntime& other = *session.clients[1];
    constexpr std::int32_t one = varn::q16_one;
    // A level surface of height 0 everywhere, so that speed is the one thing that sets the two
    // states below apart.
    auto const surface = std::make_shared<HpcSurface const>(test::write_hpc(test::hpc_uniform_surface(
        2, 2, 2, -256 * one, -256 * one, [](std::int32_t, std::int32_t) { return 0; })));
    // The clients get the surface as well, since they check the states that come from the host in
    // the same way.
    for (NetworkRuntime* runtime : {&host, &sender, &other}) {
        runtime->check_states_over(surface);
    }
    simulation::NetworkBodyState good;
    good.orientation = {one, 0, 0, 0, one, 0, 0, 0, one};
    good.position = {0, one / 2, 0};
    good.velocity = {0, 0, 2 * one};
    // Same place and orientation with ten times the speed, which is more than a step of the car
    // can take.
    simulation::NetworkBodyState fast = good;
    fast.velocity = {0, 0, 20 * one};

    ASSERT_TRUE(sender.publish_actor_state(1, good));
    ASSERT_TRUE(session.pump([&] { return other.race_statistics().state_received == 1; }));
    // Taking the states empties the list, so whatever it holds at the end of this part would have
    // come from the refused state.
    ASSERT_EQ(other.take_actor_states().size(), 1u);
    // Sent each step, as a program sends its car's state: a state datagram may be dropped on its way.
    auto const each_step = [](std::function<void()> const& send) {
        return [send, next = std::uint64_t{0}]() mutable {
            if (clock_ms() >= next) {
                send();
                next = clock_ms() + 40;
            }
        };
    };
    auto send_fast = each_step([&] { sender.publish_actor_state(1, fast); });
    ASSERT_TRUE(session.pump([&] {
        send_fast();
        return sender.state().phase == SessionPhase::failed;
    }));
    EXPECT_EQ(sender.state().error, "Invalid session message");
    ASSERT_TRUE(session.pump([&] { return !other.race()->participants()[1].connected; }));
    session.settle(100);
    EXPECT_EQ(host.state().phase, SessionPhase::racing);
    EXPECT_EQ(other.state().phase, SessionPhase::racing);
    EXPECT_TRUE(host.take_actor_states().empty());
    EXPECT_TRUE(other.take_actor_states().empty()); // never relayed

    // The host's own car, too fast for the client's steps.
    auto host_fast = each_step([&] { host.publish_actor_state(0, fast); });
    ASSERT_TRUE(session.pump([&] {
        host_fast();
        return other.state().phase == SessionPhase::failed;
    }));
    EXPECT_EQ(other.state().error, "Invalid session message");
}

TEST(SessionRuntime, PlayerLeavingMidRaceAndHostLeaving)
{
    Session session(2);
    session.ready_all();
    ASSERT_NO_FATAL_FAILURE(session.start_and_race());
    session.clients[1]->leave();
    // Leaving takes effect at once for the player, while the link still needs further updates to
    // close in an orderly way.
    EXPECT_EQ(session.clients[1]->state().phase, SessionPhase::idle);
    EXPECT_TRUE(session.clients[1]->disconnecting());
    NetworkRuntime& host = *session.host;
    NetworkRuntime& stay = *session.clients[0];
    ASSERT_TRUE(session.pump([&] { return !stay.race()->participants()[2].connected; }));
    // Three players started and two are left. The roster keeps its three entries, so the number of
    // active players has to be read from the statistics.
    EXPECT_EQ(host.race_statistics().active_humans, 2u);
    EXPECT_EQ(host.state().roster.size(), 3u); // kept while the race runs
    bool departure = false;
    // Empties the whole queue, since the event of the departure may stand behind others from the
    // start of the race.
    while (std::optional<Payload> event = stay.take_event()) {
        departure = departure || std::holds_alternative<ActorConnection>(*event);
    }
    EXPECT_TRUE(departure);
    // The host takes over the car of the player who left, so it may now publish states for actor
    // 2.
    EXPECT_TRUE(host.owns_actor(2));
    EXPECT_TRUE(host.publish_actor_state(2, {}));
    EXPECT_EQ(stay.state().phase, SessionPhase::racing);

    host.leave();
    ASSERT_TRUE(session.pump([&] { return stay.state().phase == SessionPhase::failed; }));
    EXPECT_EQ(stay.state().error, "Host left the session");
    EXPECT_TRUE(stay.state().roster.empty());
    // The host has left too but has to go on being updated until its goodbye has gone out.
    ASSERT_TRUE(session.pump([&] { return !host.disconnecting(); }));
}

// A host says why it ends a connection; one ended without a reason was given up by the link (ENet
// found it timed out), and the joiner is told so, not that the host left.
TEST(SessionRuntime, ALinkEndedWithoutAReasonTimedOut)
{
    // A bare transport plays the host: it accepts the link but answers no message, so the client
    // can learn nothing beyond how the link ends.
    auto const host = Transport::create({"127.0.0.1", 0, 4, 12000, 64});
    NetworkRuntime client(12000, 20000, "127.0.0.1");
    client.join({"127.0.0.1", host->port()}, loopback::request("C"));
    std::uint32_t link = 0;
    bool asked = false;
    ASSERT_TRUE(loopback::pump_until(
        [&](std::uint64_t now) {
            for (TransportEvent const& e : host->service(now)) {
                link = e.kind == TransportEventKind::connected ? e.connection : link;
                // The first packet received shows that the client is connected and has asked to
                // join, and is now waiting for an answer.
                asked = asked || e.kind == TransportEventKind::received;
            }
            client.update(now);
        },
        [&] { return asked; }));
    // Ends the link with the data 0, which names no reason; the client has to read that as a
    // timeout.
    host->drop(link, 0);
    ASSERT_TRUE(loopback::pump_until(
        [&](std::uint64_t now) {
            host->service(now);
            client.update(now);
        },
        [&] { return client.state().phase == SessionPhase::failed; }));
    EXPECT_EQ(client.state().error, "Connection timed out");
}

TEST(SessionRuntime, GearChangesAClientDoesNotTakeKeepOnlyTheLatest)
{
    // The client's scene never takes its events; the host's gear changes replace each other.
    Session session(1);
    session.ready_all();
    ASSERT_NO_FATAL_FAILURE(session.start_and_race());
    NetworkRuntime& host = *session.host;
    NetworkRuntime& client = *session.clients[0];
    // Takes the events of the start first, so that the one event counted later is a gear change.
    while (client.take_event()) {
    }
    // The count so far is the base for telling when all 130 gear changes have arrived, whether or
    // not they are still kept.
    std::uint64_t const received = client.statistics().received;
    for (std::uint8_t gear = 0; gear < 130; ++gear) {
        ASSERT_TRUE(host.publish(Gear{0, static_cast<std::uint8_t>(1 + gear % 5), false}));
    }
    ASSERT_TRUE(session.pump([&] { return client.statistics().received >= received + 130; }));
    EXPECT_EQ(client.state().phase, SessionPhase::racing);
    // All 130 were received, but each replaced the one before it, so a client that takes no events
    // holds one and stays in the race.
    EXPECT_EQ(client.race()->event_count(), 1u);
    std::optional<Payload> const event = client.take_event();
    ASSERT_TRUE(event && std::holds_alternative<Gear>(*event));
    // The last loop value is 129, and 1 + 129 % 5 gives gear 5.
    EXPECT_EQ(std::get<Gear>(*event).gear, 1 + 129 % 5);
}

// After its program stood still a joiner runs every step it missed before it serves its link
// again, and a car its computer drives is steered anew on each: three seconds' steps publish more
// controls than the link takes unreliably in one service. The surplus is lost like any datagram;
// the joiner races on and its next controls reach the host.
TEST(SessionRuntime, ControlsBeyondWhatOneServiceSendsAreLostNotTheJoinersSession)
{
    Session session(1);
    session.ready_all();
    ASSERT_NO_FATAL_FAILURE(session.start_and_race());
    NetworkRuntime& host = *session.host;
    NetworkRuntime& client = *session.clients[0];
    std::uint8_t const actor = *host.race()->find_participant(client.state().local_player);
    ASSERT_TRUE(client.owns_actor(actor));
    // Waits for the host to race as well, so that the burst meets a peer that already takes
    // controls.
    ASSERT_TRUE(session.pump([&] { return host.state().phase == SessionPhase::racing; }));
    std::uint64_t const dropped = client.statistics().dropped;

    // Three seconds of steps at 40 ms each make 75.
    constexpr std::int32_t stalled_steps = 3000 / 40;
    constexpr std::uint32_t computer_drives = 0x5000000u;
    for (std::int32_t step = 1; step <= stalled_steps; ++step) {
        // The first value changes with each step, so no call is skipped as unchanged. Nothing is
        // updated inside the loop, so all 75 count against one service, and publishing still
        // returns true when the link drops the packet.
        ASSERT_TRUE(client.publish_controls(actor, {step * 0x200, 0, 0x8000, 0, computer_drives})) << step;
    }
    EXPECT_GT(client.statistics().dropped, dropped); // the budget was passed
    EXPECT_EQ(client.state().phase, SessionPhase::racing);

    simulation::NetworkControls const later{-0x4000, 0, 0x10000, 0, computer_drives};
    // Takes the controls of the burst that did arrive, before the ones the test looks for are
    // sent.
    ASSERT_TRUE(session.pump([&] { return !host.take_controls().empty(); }));
    ASSERT_TRUE(client.publish_controls(actor, later));
    std::optional<Controls> seen;
    // Other controls may still come in first, so the newest is kept until it equals what was sent
    // last.
    ASSERT_TRUE(session.pump([&] {
        for (Controls const& controls : host.take_controls()) {
            seen = controls;
        }
        return seen && seen->controls == later;
    }));
    EXPECT_EQ(seen->actor, actor);
    EXPECT_EQ(client.state().phase, SessionPhase::racing);
    EXPECT_EQ(host.state().phase, SessionPhase::racing);
    EXPECT_EQ(host.state().roster.size(), 2u);
}

TEST(SessionRuntime, MalformedMessageEndsOnlyItsSender)
{
    Session session(1);
    session.ready_all();
    // A hostile peer joins properly, then sends garbage.
    auto raw = Transport::create({"127.0.0.1", 0, 1, 4000, 64});
    std::uint32_t const link = raw->connect("127.0.0.1", session.host->state().port);
    std::vector<TransportEvent> raw_events;
    bool joined = false;
    // The condition does the raw peer's work: the session pumps the host and its client, and each
    // round then services the raw link, sends the join once connected and looks for the
    // acceptance.
    ASSERT_TRUE(session.pump([&] {
        for (TransportEvent& e : raw->service(clock_ms())) {
            if (e.kind == TransportEventKind::connected) {
                // Carries the same 0xF00D as the proper clients, or the host would refuse the join
                // for its game data.
                std::vector<std::uint8_t> const join =
                    encode(Message{0, 0, 1, JoinRequest{0xF00D, "EVIL", 0, false, 2}});
                raw->send(link, 0, join.data(), join.size(), 0);
            } else if (e.kind == TransportEventKind::received) {
                DecodeResult const d = decode(e.bytes.data(), e.bytes.size());
                joined = joined || (d.message && std::holds_alternative<JoinAccept>(d.message->payload));
            }
            raw_events.push_back(std::move(e));
        }
        return joined;
    }));
    std::uint8_t const garbage[] = {'V', 'A', 'R', 'N', 3, 0, 9, 0, 1};
    raw->send(link, 0, garbage, sizeof garbage, 0);
    std::optional<EndReason> end_reason;
    ASSERT_TRUE(session.pump([&] {
        for (TransportEvent const& e : raw->service(clock_ms())) {
            // Events without a packet, such as the disconnect, have no bytes and decode to no
            // message, so they pass through here without harm.
            DecodeResult const d = decode(e.bytes.data(), e.bytes.size());
            if (d.message && std::holds_alternative<SessionEnd>(d.message->payload)) {
                end_reason = std::get<SessionEnd>(d.message->payload).reason;
            }
        }
        // The end message and the roster are waited for together: the host tells the sender why,
        // then goes on with itself and its one proper client.
        return end_reason && session.host->state().roster.size() == 2;
    }));
    EXPECT_EQ(end_reason, EndReason::invalid);
    EXPECT_EQ(session.clients[0]->state().phase, SessionPhase::lobby);
    EXPECT_EQ(session.host->state().phase, SessionPhase::lobby);
}

TEST(SessionRuntime, LoadingDeadlineAndAborts)
{
    // Loading may take 300 ms here, and no one reports loaded, so the deadline is sure to pass.
    Session session(1, 4000, 300);
    session.ready_all();
    NetworkRuntime& host = *session.host;
    EXPECT_FALSE(host.abort_loading(LoadingAbortCause::cancelled)); // lobby
    ASSERT_TRUE(host.start_race(9, {0, 1}));
    ASSERT_TRUE(session.pump([&] { return session.all_in(SessionPhase::loading); }));
    std::uint64_t const end = clock_ms() + 350;
    // The result is left unchecked, because this pump just lets time pass: 350 ms are over, or the
    // client has failed earlier.
    session.pump(
        [&] { return clock_ms() >= end || session.clients[0]->state().phase == SessionPhase::failed; });
    // Whoever reaches its deadline first ends the race; both report the same reason.
    ASSERT_TRUE(session.pump([&] { return session.all_in(SessionPhase::failed); }));
    EXPECT_EQ(host.state().error, "Race loading timed out");
    EXPECT_EQ(session.clients[0]->state().error, "Race loading timed out");
    // The race ended with the deadline, so a report that comes afterwards is refused.
    EXPECT_FALSE(host.report_loaded());
}

TEST(SessionRuntime, AHostsAbortSendsEachCausesReason)
{
    struct Case {
        LoadingAbortCause cause;
        char const* error;
    };
    for (Case const c : {Case{LoadingAbortCause::cancelled, "Race loading cancelled"},
                         Case{LoadingAbortCause::load_failed, "Unable to load the race"},
                         Case{LoadingAbortCause::timed_out, "Race loading timed out"}}) {
        // An abort fails the whole session, so each cause needs a new one.
        Session session(1);
        session.ready_all();
        NetworkRuntime& host = *session.host;
        ASSERT_TRUE(host.start_race(9, {0, 1}));
        ASSERT_TRUE(session.pump([&] { return session.all_in(SessionPhase::loading); }));
        ASSERT_TRUE(host.abort_loading(c.cause)) << c.error;
        // The host knows its own cause and fails within the call, before any message has gone out.
        EXPECT_EQ(host.state().error, c.error);
        // The client learns the reason from the host's message alone.
        ASSERT_TRUE(session.pump([&] { return session.clients[0]->state().phase == SessionPhase::failed; }))
            << c.error;
        EXPECT_EQ(session.clients[0]->state().error, c.error);
    }
}

TEST(SessionRuntime, CancelInGridAndNoRaceQueries)
{
    Session session(1);
    session.ready_all();
    NetworkRuntime& host = *session.host;
    // Without a race these calls answer with false or nothing, so a caller may make them in any
    // phase without checking first.
    EXPECT_FALSE(host.begin_racing());
    EXPECT_TRUE(host.take_actor_states().empty());
    EXPECT_FALSE(host.take_event());
    EXPECT_FALSE(host.owns_actor(0));
    EXPECT_FALSE(host.publish(Loaded{}));
    ASSERT_TRUE(host.start_race(9, {0, 1}));
    ASSERT_TRUE(session.pump([&] { return session.all_in(SessionPhase::loading); }));
    ASSERT_TRUE(host.report_loaded());
    ASSERT_TRUE(host.report_loaded()); // a second Loaded is ignored and still true
    ASSERT_TRUE(session.clients[0]->report_loaded());
    ASSERT_TRUE(session.pump([&] { return session.all_in(SessionPhase::grid); }));
    // On the grid loading is over, so a timeout is no longer accepted as a cause, but a player may
    // still cancel.
    EXPECT_FALSE(session.clients[0]->abort_loading(LoadingAbortCause::timed_out));
    ASSERT_TRUE(session.clients[0]->abort_loading(LoadingAbortCause::cancelled));
    EXPECT_EQ(session.clients[0]->state().phase, SessionPhase::failed);
    EXPECT_EQ(session.clients[0]->state().error, "Race loading cancelled");
    EXPECT_EQ(session.clients[0]->state().local_player, 0u);
    // A client's cancel ends its own part alone: the host marks it as disconnected and keeps its
    // race on the grid.
    ASSERT_TRUE(session.pump([&] { return host.race()->participants()[1].connected == false; }));
    EXPECT_EQ(host.state().phase, SessionPhase::grid);
}

} // namespace
} // namespace varn::network
