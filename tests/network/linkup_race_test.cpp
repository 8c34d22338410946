#include "network/linkup_race.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/hpc_writer.hpp"
#include "tests/support/oval_track.hpp"
#include "tests/support/q16_values.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>

namespace varn::network {
namespace {

constexpr std::uint32_t generation = 77;
using test::one;

std::vector<RosterEntry> roster_of(std::uint32_t players)
{
    std::vector<RosterEntry> roster;
    for (std::uint32_t id = 1; id <= players; ++id) {
        roster.push_back({id, "P" + std::to_string(id), 0, false, true, 2});
    }
    return roster;
}

RaceStart start_for(std::size_t actors)
{
    RaceStart start{5, 6, 1234, std::vector<std::uint8_t>(actors)};
    std::iota(start.grid.begin(), start.grid.end(), std::uint8_t{0});
    return start;
}

LinkupRace make_race(std::uint32_t local, std::uint32_t players, bool ai = false)
{
    LobbySettings settings;
    settings.revision = 6;
    settings.ai = ai;
    return LinkupRace(generation, local, 1, 5, roster_of(players), settings, start_for(ai ? 8 : players));
}

Message from(std::uint32_t sender, std::uint32_t sequence, Payload payload)
{
    return Message{generation, sender, sequence, std::move(payload)};
}

std::vector<Kind> kinds(RaceOutcome const& outcome)
{
    std::vector<Kind> out;
    for (OutgoingMessage const& m : outcome.messages) {
        out.push_back(payload_kind(m.message.payload));
    }
    return out;
}

// Host race of `players` with every player loaded and racing.
LinkupRace racing_host(std::uint32_t players, bool ai = false)
{
    LinkupRace race = make_race(1, players, ai);
    race.publish_local(Loaded{});
    for (std::uint32_t id = 2; id <= players; ++id) {
        race.receive(from(id, 1, Loaded{}), id, 0);
    }
    EXPECT_EQ(race.phase(), RacePhase::grid);
    EXPECT_TRUE(race.begin_racing());
    while (race.take_event()) {
    }
    return race;
}

// A racing host whose own lights went out as long ago as its race clock can tell: its clock rules
// out no finish.
LinkupRace racing_host_long_past_its_lights(std::uint32_t players, bool ai = false)
{
    LinkupRace race = racing_host(players, ai);
    race.record_race_clock(std::numeric_limits<std::uint32_t>::max());
    return race;
}

TEST(LinkupRace, Membership)
{
    EXPECT_EQ(make_race(1, 1, true).participants().size(), 8u);
    EXPECT_EQ(make_race(1, 1, false).participants().size(), 1u);
    LinkupRace const three = make_race(2, 3, true);
    EXPECT_EQ(three.participants()[2].player_id, 3u);
    EXPECT_TRUE(three.participants()[2].connected);
    EXPECT_EQ(three.participants()[3].player_id, 0u);
    EXPECT_FALSE(three.participants()[3].connected);
    EXPECT_EQ(three.actor_owner(1), 2u);
    EXPECT_EQ(three.actor_owner(5), 1u);
    EXPECT_EQ(three.actor_owner(8), 0u);
    EXPECT_TRUE(three.owns_actor(1));
    EXPECT_FALSE(three.owns_actor(5));
    EXPECT_FALSE(three.find_participant(0));

    LobbySettings settings;
    settings.revision = 6;
    struct Case {
        std::uint32_t generation, local, revision;
        std::vector<RosterEntry> roster;
        std::vector<std::uint8_t> grid;
        char const* error;
    };
    std::vector<Case> const cases{
        {0, 1, 5, roster_of(2), {0, 1}, "Invalid race membership or lobby revisions"},
        {1, 1, 4, roster_of(2), {0, 1}, "Invalid race membership or lobby revisions"},
        {1, 1, 5, {}, {}, "Invalid race membership or lobby revisions"},
        {1, 1, 5, {{1, "A"}, {1, "B"}}, {0, 1}, "Duplicate race player identity"},
        {1, 9, 5, roster_of(2), {0, 1}, "Race lacks the local player or host"},
        {1, 1, 5, roster_of(2), {0}, "Race grid does not cover its actor set"},
        {1, 1, 5, roster_of(2), {1, 1}, "Race grid must be an actor permutation"},
        {1, 1, 5, roster_of(2), {0, 2}, "Race grid must be an actor permutation"},
    };
    for (Case const& c : cases) {
        RaceStart start{5, 6, 0, c.grid};
        EXPECT_EQ(test::error_text<std::invalid_argument>(
                      [&] { LinkupRace(c.generation, c.local, 1, c.revision, c.roster, settings, start); }),
                  c.error);
    }
}

TEST(LinkupRace, LoadingToGridOnHostAndClient)
{
    LinkupRace host = make_race(1, 3);
    RaceOutcome const own = host.publish_local(Loaded{});
    EXPECT_EQ(own.status, RaceStatus::applied);
    EXPECT_EQ(kinds(own), std::vector<Kind>{Kind::player_status});
    EXPECT_EQ(host.receive(from(2, 1, Loaded{}), 2, 0).status, RaceStatus::applied);
    RaceOutcome const again = host.receive(from(2, 2, Loaded{}), 2, 0);
    EXPECT_EQ(again.status, RaceStatus::ignored);
    EXPECT_TRUE(again.messages.empty());
    // A Loaded on another channel or from a non-participant is refused.
    EXPECT_EQ(host.receive(from(3, 1, Loaded{}), 3, 1).status, RaceStatus::refused);
    EXPECT_EQ(host.receive(from(9, 1, Loaded{}), 9, 0).status, RaceStatus::refused);
    EXPECT_EQ(host.receive(from(3, 1, Loaded{}), 2, 0).status, RaceStatus::refused); // sender is not the peer
    EXPECT_EQ(host.receive(Message{generation + 1, 3, 1, Loaded{}}, 3, 0).status, RaceStatus::ignored);
    EXPECT_EQ(host.receive(from(3, 0, Loaded{}), 3, 0).status, RaceStatus::refused);

    // The last one leaving during loading: ActorConnection, PlayerStatus, GridReady.
    RaceOutcome const leave = host.remove_player(3);
    EXPECT_EQ(kinds(leave),
              (std::vector<Kind>{Kind::actor_connection, Kind::player_status, Kind::grid_ready}));
    EXPECT_EQ(host.phase(), RacePhase::grid);
    EXPECT_TRUE(std::holds_alternative<ActorConnection>(*host.take_event()));
    EXPECT_TRUE(std::holds_alternative<GridReady>(*host.take_event()));
    EXPECT_FALSE(host.take_event());
    EXPECT_EQ(host.remove_player(3).status, RaceStatus::refused);
    EXPECT_EQ(host.remove_player(1).status, RaceStatus::refused);

    LinkupRace client = make_race(2, 2);
    // The host's unsequenced state and controls of the grid may overtake its GridReady: dropped.
    EXPECT_EQ(client.receive(from(1, 1, ActorState{0, {}}), 1, 2).status, RaceStatus::ignored);
    EXPECT_EQ(client.receive(from(1, 1, Controls{0, {}}), 1, 1).status, RaceStatus::ignored);
    EXPECT_EQ(client.receive(from(1, 1, GridReady{}), 1, 0).status, RaceStatus::refused);
    EXPECT_EQ(client.receive(from(1, 2, PlayerStatus{0x03, 0}), 1, 0).status, RaceStatus::applied);
    EXPECT_EQ(client.receive(from(1, 3, GridReady{}), 1, 0).status, RaceStatus::applied);
    EXPECT_EQ(client.phase(), RacePhase::grid);
    EXPECT_TRUE(client.begin_racing());
    EXPECT_EQ(client.phase(), RacePhase::racing);
    EXPECT_FALSE(client.begin_racing());
}

TEST(LinkupRace, PlayerStatusRules)
{
    LinkupRace client = make_race(2, 2, true);
    EXPECT_EQ(client.receive(from(1, 1, PlayerStatus{0x01, 0}), 1, 0).status, RaceStatus::applied);
    EXPECT_EQ(client.receive(from(1, 2, PlayerStatus{0x00, 0}), 1, 0).status, RaceStatus::refused); // cleared
    EXPECT_EQ(client.receive(from(1, 3, PlayerStatus{0x05, 0}), 1, 0).status,
              RaceStatus::refused); // computer actor
    EXPECT_EQ(client.receive(from(1, 4, PlayerStatus{0x01, 0x04}), 1, 0).status, RaceStatus::refused);
    EXPECT_EQ(client.receive(from(2, 5, PlayerStatus{0x01, 0}), 1, 0).status,
              RaceStatus::refused); // not from the host
    EXPECT_EQ(client.receive(from(1, 6, PlayerStatus{0x01, 0}), 2, 0).status,
              RaceStatus::refused); // peer not the host
    LinkupRace host = make_race(1, 2);
    EXPECT_EQ(host.receive(from(2, 1, PlayerStatus{}), 2, 0).status, RaceStatus::refused);
}

TEST(LinkupRace, LatestControlsByActorSequence)
{
    LinkupRace host = racing_host(3);
    auto controls = [](std::int32_t left) { return Controls{1, {left, 0, 0, 0, 0}}; };
    EXPECT_EQ(host.receive(from(2, 5, controls(5)), 2, 1).status, RaceStatus::applied);
    EXPECT_EQ(host.receive(from(2, 7, controls(7)), 2, 1).status, RaceStatus::applied);
    EXPECT_EQ(host.receive(from(2, 6, controls(6)), 2, 1).status, RaceStatus::ignored);
    // The latest is relayed once, to everyone but the sender.
    RaceOutcome const seven = host.take_relays();
    ASSERT_EQ(seven.messages.size(), 1u);
    EXPECT_EQ(seven.messages[0].channel, 1);
    EXPECT_EQ(seven.messages[0].excluded, 2u);
    EXPECT_EQ(seven.messages[0].message.sequence, 7u);
    EXPECT_TRUE(host.take_relays().messages.empty());
    std::vector<Controls> const inbox = host.take_controls();
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox[0].controls.left, 7);
    EXPECT_TRUE(host.take_controls().empty());
    // Controls on the wrong channel, or for someone else's actor.
    EXPECT_EQ(host.receive(from(2, 8, controls(8)), 2, 0).status, RaceStatus::refused);
    EXPECT_EQ(host.receive(from(3, 1, controls(1)), 3, 1).status, RaceStatus::refused);

    // The 32-bit wrap counts as newer.
    LinkupRace wrap = racing_host(2);
    EXPECT_EQ(wrap.receive(from(2, 4294967295u, ActorState{1, {}}), 2, 2).status, RaceStatus::applied);
    EXPECT_EQ(wrap.receive(from(2, 1, ActorState{1, {}}), 2, 2).status, RaceStatus::applied);
    EXPECT_EQ(wrap.take_actor_states().size(), 1u);
}

// Over the race scene's surface a received car state is judged once, on receipt: one a later step
// could not take is refused, neither kept nor relayed; states kept before the surface are dropped.
TEST(LinkupRace, ReceivedStatesAreJudgedOverTheSceneSurface)
{
    auto const surface = std::make_shared<HpcSurface const>(test::write_hpc(test::hpc_uniform_surface(
        2, 2, 2, -256 * one, -256 * one, [](std::int32_t, std::int32_t) { return 0; })));
    simulation::NetworkBodyState good;
    good.orientation = {one, 0, 0, 0, one, 0, 0, 0, one};
    good.position = {0, one / 2, 0};
    LinkupRace host = racing_host(3);
    EXPECT_EQ(host.receive(from(2, 1, ActorState{1, good}), 2, 2).status, RaceStatus::applied);
    host.check_states_over(surface);
    EXPECT_TRUE(host.take_actor_states().empty());

    struct Case {
        char const* name;
        void (*change)(simulation::NetworkBodyState&);
    };
    std::uint32_t sequence = 2;
    for (Case const& c : {
             Case{"steering angle out of its field",
                  [](simulation::NetworkBodyState& s) { s.steering_angle = 4096; }},
             Case{"visual angle out of its field",
                  [](simulation::NetworkBodyState& s) { s.visual_angles[0] = -33; }},
             Case{"over the speed bound",
                  [](simulation::NetworkBodyState& s) {
                      s.velocity = {0, 0, 20 * one};
                  }},
             Case{"outside the surface", [](simulation::NetworkBodyState& s) { s.position[0] = 300 * one; }},
         }) {
        simulation::NetworkBodyState bad = good;
        c.change(bad);
        RaceOutcome const refused = host.receive(from(2, sequence++, ActorState{1, bad}), 2, 2);
        EXPECT_EQ(refused.status, RaceStatus::refused) << c.name;
        EXPECT_TRUE(refused.messages.empty()) << c.name;
        EXPECT_TRUE(host.take_actor_states().empty()) << c.name;
    }
    RaceOutcome const accepted = host.receive(from(2, sequence, ActorState{1, good}), 2, 2);
    EXPECT_EQ(accepted.status, RaceStatus::applied);
    EXPECT_EQ(accepted.messages.size(), 1u); // relayed
    std::vector<ActorState> const kept = host.take_actor_states();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].state, good);
}

TEST(LinkupRace, OwnershipOfRemoteAndComputerActors)
{
    LinkupRace host = racing_host(2, true);
    // Gear and damage exist only for connected humans, also when the host publishes them.
    EXPECT_EQ(host.publish_local(Gear{4, 2, false}).status, RaceStatus::refused);
    EXPECT_EQ(host.receive(from(2, 2, Gear{4, 2, false}), 2, 0).status, RaceStatus::refused);
    RaceOutcome const state = host.publish_local(ActorState{4, {}});
    EXPECT_EQ(state.status, RaceStatus::applied);
    ASSERT_EQ(state.messages.size(), 1u);
    EXPECT_EQ(state.messages[0].channel, 2);
    EXPECT_EQ(state.messages[0].actor, 4);
    EXPECT_EQ(host.publish_local(ActorState{1, {}}).status, RaceStatus::refused); // the client's actor
    RaceOutcome const gear = host.receive(from(2, 3, Gear{1, 3, true}), 2, 0);
    EXPECT_EQ(gear.status, RaceStatus::applied);
    EXPECT_EQ(std::get<Gear>(*host.take_event()).gear, 3);

    // After a departure the actor belongs to the host; late messages of its player are ignored.
    host.remove_player(2);
    EXPECT_EQ(host.actor_owner(1), 1u);
    EXPECT_EQ(host.receive(from(2, 3, Controls{1, {}}), 2, 1).status, RaceStatus::ignored);
    EXPECT_EQ(host.publish_local(ActorState{1, {}}).status, RaceStatus::applied);

    LinkupRace client = make_race(2, 2, true);
    EXPECT_EQ(client.publish_local(Controls{0, {}}).status, RaceStatus::refused);
    EXPECT_EQ(client.publish_local(ActorConnection{1, false}).status, RaceStatus::refused);
    EXPECT_EQ(client.publish_local(PlayerStatus{}).status, RaceStatus::refused);
    EXPECT_EQ(client.publish_local(GridReady{}).status, RaceStatus::refused);
    EXPECT_EQ(client.publish_local(Controls{1, {}}).status, RaceStatus::refused); // loading
}

TEST(LinkupRace, FinishesAndResults)
{
    LinkupRace host = racing_host_long_past_its_lights(3);
    EXPECT_EQ(host.publish_local(Finish{0, max_finish_time + 1, 0}).status, RaceStatus::refused);
    RaceOutcome const own = host.publish_local(Finish{0, 9000, 0});
    ASSERT_EQ(own.messages.size(), 1u);
    EXPECT_EQ(std::get<Finish>(own.messages[0].message.payload).place, 1u);
    EXPECT_EQ(own.messages[0].excluded, 0u);
    EXPECT_EQ(std::get<Finish>(*host.take_event()), (Finish{0, 9000, 1}));
    EXPECT_EQ(host.receive(from(3, 2, Finish{2, 9500, 2}), 3, 0).status,
              RaceStatus::refused); // nonzero place
    RaceOutcome const second = host.receive(from(2, 3, Finish{1, max_finish_time, 0}), 2, 0);
    EXPECT_EQ(second.status, RaceStatus::applied);
    EXPECT_EQ(std::get<Finish>(second.messages[0].message.payload).place, 2u);
    EXPECT_EQ(second.messages[0].message.sender, 2u);
    EXPECT_EQ(host.phase(), RacePhase::racing);
    host.remove_player(3);
    EXPECT_EQ(host.phase(), RacePhase::results);
    EXPECT_EQ(host.publish_local(Finish{0, 1, 0}).status, RaceStatus::ignored);

    LinkupRace client = make_race(2, 3);
    client.receive(from(1, 1, PlayerStatus{0x07, 0}), 1, 0);
    client.receive(from(1, 2, GridReady{}), 1, 0);
    client.begin_racing();
    EXPECT_EQ(client.publish_local(Finish{1, 100, 3}).status, RaceStatus::refused);
    RaceOutcome const sent = client.publish_local(Finish{1, 100, 0});
    EXPECT_EQ(sent.status, RaceStatus::applied);
    EXPECT_EQ(sent.messages[0].target, 1u);
    EXPECT_EQ(client.publish_local(Finish{1, 100, 0}).status, RaceStatus::ignored);
    EXPECT_EQ(client.receive(from(3, 1, Finish{2, 90, 2}), 1, 0).status,
              RaceStatus::refused); // skips place 1
    EXPECT_EQ(client.receive(from(3, 1, Finish{2, 90, 1}), 1, 0).status, RaceStatus::applied);
    EXPECT_EQ(client.receive(from(2, 1, Finish{1, 100, 2}), 1, 0).status,
              RaceStatus::applied); // its own, relayed
    EXPECT_EQ(client.receive(from(1, 3, Finish{0, 120, 3}), 1, 0).status, RaceStatus::applied);
    EXPECT_EQ(client.phase(), RacePhase::results);
    ASSERT_EQ(client.finish_order().size(), 3u);
    EXPECT_EQ(client.finish_order()[1], (FinishRecord{1, 100, 2}));
}

// The host races from its own start: a finish it relays may reach a joiner still on its grid. It is
// held, in the host's order, and recorded when the joiner's lights go out.
TEST(LinkupRace, AFinishBeforeTheJoinersStartIsHeldUntilItRaces)
{
    LinkupRace client = make_race(2, 3);
    EXPECT_EQ(client.receive(from(3, 1, Finish{2, 90, 1}), 1, 0).status,
              RaceStatus::refused); // before its grid
    client.receive(from(1, 1, PlayerStatus{0x07, 0}), 1, 0);
    client.receive(from(1, 2, GridReady{}), 1, 0);
    while (client.take_event()) {
    }
    EXPECT_EQ(client.receive(from(3, 1, Finish{2, 90, 2}), 1, 0).status,
              RaceStatus::refused); // skips place 1
    EXPECT_EQ(client.receive(from(3, 2, Finish{2, 90, 1}), 1, 0).status, RaceStatus::applied);
    EXPECT_EQ(client.receive(from(3, 3, Finish{2, 95, 2}), 1, 0).status, RaceStatus::ignored); // held already
    EXPECT_EQ(client.receive(from(1, 3, Finish{0, 120, 1}), 1, 0).status,
              RaceStatus::refused); // place 1 is taken
    EXPECT_EQ(client.receive(from(1, 4, Finish{0, 120, 2}), 1, 0).status, RaceStatus::applied);
    EXPECT_TRUE(client.finish_order().empty());
    EXPECT_FALSE(client.take_event());
    EXPECT_EQ(client.phase(), RacePhase::grid);

    ASSERT_TRUE(client.begin_racing());
    EXPECT_EQ(client.finish_order(), (std::vector<FinishRecord>{{2, 90, 1}, {0, 120, 2}}));
    EXPECT_EQ(std::get<Finish>(*client.take_event()), (Finish{2, 90, 1}));
    EXPECT_EQ(std::get<Finish>(*client.take_event()), (Finish{0, 120, 2}));
    EXPECT_EQ(client.phase(), RacePhase::racing);
    EXPECT_EQ(client.publish_local(Finish{1, 130, 0}).status, RaceStatus::applied);
    EXPECT_EQ(client.receive(from(2, 1, Finish{1, 130, 3}), 1, 0).status, RaceStatus::applied);
    EXPECT_EQ(client.phase(), RacePhase::results);
}

// Once the host's scene reports how many laps its copy of a car has left, a peer's finish of that
// car waits for the copy to drive the last lap; a finish of a higher time waits for it, even with
// every player's in, and the places follow the times.
TEST(LinkupRace, TheHostPlacesAPeersFinishOnceItsCopyHasDrivenTheLastLap)
{
    LinkupRace host = racing_host_long_past_its_lights(4);
    host.record_laps_left(1, 1);
    host.record_laps_left(2, 0);
    host.receive(from(2, 2, Gear{1, 3, false}), 2, 0);
    RaceOutcome const held = host.receive(from(2, 3, Finish{1, 9000, 0}), 2, 0);
    EXPECT_EQ(held.status, RaceStatus::applied);
    EXPECT_TRUE(held.messages.empty());
    EXPECT_EQ(host.receive(from(2, 4, Finish{1, 9000, 0}), 2, 0).status, RaceStatus::ignored); // held already
    EXPECT_EQ(host.publish_local(Finish{0, 9200, 0}).status, RaceStatus::applied);
    // Car 2's copy is over, and car 3's finish is in (its copy not reported): all wait for car 1's
    // lower time, still held.
    EXPECT_TRUE(host.receive(from(3, 2, Finish{2, 9100, 0}), 3, 0).messages.empty());
    EXPECT_TRUE(host.receive(from(4, 2, Finish{3, 9150, 0}), 4, 0).messages.empty());
    EXPECT_EQ(host.record_laps_left(1, 1).status, RaceStatus::ignored);
    EXPECT_TRUE(host.finish_order().empty());

    RaceOutcome const placed = host.record_laps_left(1, 0);
    EXPECT_EQ(placed.status, RaceStatus::applied);
    ASSERT_EQ(kinds(placed),
              (std::vector<Kind>{Kind::gear, Kind::finish, Kind::finish, Kind::finish, Kind::finish}));
    EXPECT_EQ(std::get<Finish>(placed.messages[1].message.payload), (Finish{1, 9000, 1}));
    EXPECT_EQ(placed.messages[1].message.sender, 2u);
    EXPECT_EQ(host.finish_order(),
              (std::vector<FinishRecord>{{1, 9000, 1}, {2, 9100, 2}, {3, 9150, 3}, {0, 9200, 4}}));
    EXPECT_EQ(host.phase(), RacePhase::results);
}

// A host and an honest joiner (player 3) of four players, the joiner's race taking all the host
// sends it in the host's order, as its reliable channel delivers it.
struct HostAndJoiner {
    LinkupRace host = make_race(1, 4);
    LinkupRace joiner = make_race(3, 4);
    std::vector<std::pair<std::uint32_t, Kind>> heard; // sender and kind the joiner applied

    HostAndJoiner()
    {
        deliver(host.publish_local(Loaded{}));
        deliver(host.receive(joiner.publish_local(Loaded{}).messages.at(0).message, 3, 0));
        deliver(host.receive(from(2, 1, Loaded{}), 2, 0));
        deliver(host.receive(from(4, 1, Loaded{}), 4, 0));
        EXPECT_TRUE(host.begin_racing());
        EXPECT_TRUE(joiner.begin_racing());
        heard.clear();
    }
    void deliver(RaceOutcome const& outcome)
    {
        for (OutgoingMessage const& m : outcome.messages) {
            if ((m.target == 0 || m.target == 3) && m.excluded != 3) {
                RaceStatus const status = joiner.receive(m.message, 1, m.channel).status;
                EXPECT_NE(status, RaceStatus::refused) << int(payload_kind(m.message.payload));
                if (status == RaceStatus::applied) {
                    heard.emplace_back(m.message.sender, payload_kind(m.message.payload));
                }
            }
        }
    }
    // One message of player 2 (actor 1), then the host's next update.
    void racer(std::uint32_t sequence, Payload payload)
    {
        deliver(host.receive(from(2, sequence, std::move(payload)), 2, 0));
        deliver(host.take_relays());
    }
    // The host's race clock, its lights having gone out at network time 1 s.
    void race_clock(std::uint64_t race_ms)
    {
        host.set_clock(1'000 + race_ms);
        deliver(host.record_race_clock(static_cast<std::uint32_t>(race_ms)));
    }
    std::vector<Kind> heard_of(std::uint32_t sender) const
    {
        std::vector<Kind> out;
        for (auto const& [from_player, kind] : heard) {
            if (from_player == sender) {
                out.push_back(kind);
            }
        }
        return out;
    }
};

// A joiner drops a reliable message older than one it has of the same sender. So a finish the host
// holds (its copy of the car still has the lap to drive, or a lower time may still come) goes out
// before whatever its sender sent after it, which waits for it, and the joiner places it as the
// host does; so does the host's own finish, held while the host sends more.
TEST(LinkupRace, JoinersHearAHeldFinishBeforeWhatItsSenderSentAfterIt)
{
    struct Case {
        char const* what;
        std::uint32_t sender;
        void (*run)(HostAndJoiner&);
        std::vector<Kind> heard; // of the sender, in order
    };
    std::vector<Case> const cases{
        {"held for the last lap",
         2,
         [](HostAndJoiner& r) {
             r.race_clock(36'000'000);
             r.host.record_laps_left(1, 1);
             r.racer(2, Gear{1, 3, false});
             r.racer(3, Finish{1, 9000, 0});
             r.racer(4, Gear{1, 4, false});
             r.racer(5, VisualDamage{1, {}});
             for (int step = 0; step < 20; ++step) {
                 r.deliver(r.host.record_laps_left(1, 1));
                 r.deliver(r.host.take_relays());
             }
             r.deliver(r.host.record_laps_left(1, 0));
         },
         {Kind::gear, Kind::finish, Kind::gear, Kind::visual_damage}},
        {"waiting for a lower time",
         2,
         [](HostAndJoiner& r) {
             r.race_clock(0);
             r.race_clock(91'000);
             r.racer(2, Finish{1, 9000, 0});
             r.racer(3, VisualDamage{1, {}});
             r.racer(4, Gear{1, 4, false});
             r.race_clock(95'000);
             r.deliver(r.host.take_relays());
             EXPECT_TRUE(r.host.finish_order().empty()) << "the joiner races on";
             r.race_clock(90'000 + LinkupRace::finish_order_wait_ms);
         },
         {Kind::finish, Kind::visual_damage, Kind::gear}},
        {"the host's own",
         1,
         [](HostAndJoiner& r) {
             r.race_clock(0);
             r.race_clock(91'000);
             r.deliver(r.host.publish_local(Finish{0, 9000, 0}));
             r.deliver(r.host.publish_local(Gear{0, 4, false}));
             r.deliver(r.host.publish_local(Pause{true}));
             r.deliver(r.host.publish_local(Pause{false})); // a pause holds the wait
             EXPECT_TRUE(r.host.finish_order().empty()) << "the joiner races on";
             r.race_clock(90'000 + LinkupRace::finish_order_wait_ms);
         },
         {Kind::gear, Kind::player_status, Kind::pause, Kind::player_status, Kind::pause, Kind::finish}},
    };
    for (Case const& c : cases) {
        HostAndJoiner r;
        c.run(r);
        EXPECT_EQ(r.heard_of(c.sender), c.heard) << c.what;
        ASSERT_EQ(r.host.finish_order().size(), 1u) << c.what;
        EXPECT_EQ(r.joiner.finish_order(), r.host.finish_order()) << c.what;
    }
}

// A finish still waiting for lower times when its player leaves is placed in its turn all the same.
// A joiner drops what a departed player sent late, so it hears that finish from the host, whose car
// it is now, and holds the host's finish order (else it refuses every place after it). So too when
// it is the highest time: every car still raced is placed first, which ends the race, and it comes
// to a joiner already at its results.
TEST(LinkupRace, JoinersPlaceTheWaitingFinishOfAPlayerWhoLeft)
{
    for (bool const others_first : {false, true}) {
        HostAndJoiner r;
        r.race_clock(0);
        r.race_clock(94'000);
        r.racer(2, Finish{1, others_first ? 9300u : 9000u, 0});
        r.deliver(r.host.remove_player(2));
        if (others_first) {
            r.deliver(r.host.publish_local(Finish{0, 9000, 0}));
            r.deliver(
                r.host.receive(r.joiner.publish_local(Finish{2, 9100, 0}).messages.at(0).message, 3, 0));
            r.deliver(r.host.receive(from(4, 2, Finish{3, 9200, 0}), 4, 0));
        } else {
            EXPECT_TRUE(r.host.finish_order().empty()) << "the others race on";
        }
        r.race_clock(93'000 + LinkupRace::finish_order_wait_ms);
        std::vector<FinishRecord> const order =
            others_first ? std::vector<FinishRecord>{{0, 9000, 1}, {2, 9100, 2}, {3, 9200, 3}, {1, 9300, 4}}
                         : std::vector<FinishRecord>{{1, 9000, 1}};
        ASSERT_EQ(r.host.finish_order(), order) << others_first;
        EXPECT_EQ(r.joiner.phase(), others_first ? RacePhase::results : RacePhase::racing);
        EXPECT_EQ(r.joiner.finish_order(), order) << others_first;
    }
}

// A held finish whose copy never gets over the line is refused, so that its sender is ended: a
// while after a state its car's program sent after the finish has arrived (states older than the
// finish do not count), or at the latest a minute after it arrived. A departure drops it.
TEST(LinkupRace, AHeldFinishWhoseCopyDoesNotDriveTheLastLapIsRefused)
{
    struct Case {
        char const* what;
        std::uint32_t state_sequence; // 0: no state
        std::uint32_t refused_at;     // the report that refuses it
    };
    constexpr std::uint32_t settle = LinkupRace::finish_settle_steps;
    for (Case const c :
         {Case{"a later state", 9, settle + 2}, Case{"an older state", 4, LinkupRace::finish_hold_steps},
          Case{"no state", 0, LinkupRace::finish_hold_steps}}) {
        LinkupRace host = racing_host_long_past_its_lights(2);
        host.record_laps_left(1, 1);
        ASSERT_EQ(host.receive(from(2, 5, Finish{1, 500, 0}), 2, 0).status, RaceStatus::applied) << c.what;
        for (std::uint32_t report = 1; report < c.refused_at; ++report) {
            ASSERT_EQ(host.record_laps_left(1, 1).status, RaceStatus::ignored) << c.what << " " << report;
            if (report == 1 && c.state_sequence != 0) {
                ASSERT_EQ(host.receive(from(2, c.state_sequence, ActorState{1, {}}), 2, 2).status,
                          RaceStatus::applied);
            }
        }
        EXPECT_EQ(host.record_laps_left(1, 1).status, RaceStatus::refused) << c.what;
        EXPECT_EQ(host.record_laps_left(1, 0).status, RaceStatus::ignored) << c.what; // nothing held now
        EXPECT_TRUE(host.finish_order().empty()) << c.what;
    }

    LinkupRace host = racing_host(3);
    host.record_laps_left(1, 1);
    host.receive(from(2, 5, Finish{1, 500, 0}), 2, 0);
    host.remove_player(2);
    EXPECT_EQ(host.record_laps_left(1, 0).status, RaceStatus::ignored);
    EXPECT_TRUE(host.finish_order().empty());
}

// A car's state on the oval `along` units from the start, on its road.
ActorState oval_state(HpcSurface const& oval, std::uint8_t actor, double along)
{
    test::OvalStart const at = test::oval_start(std::fmod(along, test::oval_lap_length()));
    simulation::NetworkBodyState state;
    state.orientation = {one, 0, 0, 0, one, 0, 0, 0, one};
    state.position = {at.x, *oval.height_nearest(at.x, at.z, 0) + one, at.z};
    state.velocity = {0, 0, simulation::network_speed_bound};
    return ActorState{actor, state};
}

// A car the states of which take it round the lap faster than its pace (car_pace.hpp), each state
// fit for every step (a speed within the body's bound, on the road), is refused by the host once its
// way since the lights goes beyond the pace over that time by more than 2.5 s of it, however long it
// stood on the grid before: at twice the pace within 2.5 s, so on a lap of any length, and at 1.1
// times it, or just under the body's bound, before its lap is done; and its player then places
// nothing: the host's computer drives the car on from where those states put it, and its finish of
// it is not placed. A car at its pace goes on all the lap.
TEST(LinkupRace, ACarFasterThanItsPaceIsRefusedAndPlacesNothing)
{
    auto const oval = std::make_shared<HpcSurface const>(test::oval_hpc());
    double const lap = test::oval_lap_length();
    double const bound = simulation::car_pace / double(one); // a step
    double const under_the_body_bound = 0.99 * simulation::network_speed_bound / simulation::car_pace;
    for (double const times : {0.95, 1.1, 1.25, under_the_body_bound, 2.0, 3.0, 6.0, 12.0}) {
        LinkupRace host = racing_host(2);
        host.check_states_over(oval);
        for (std::uint32_t step = 0; step < 250; ++step) { // 10 s on the grid
            host.set_clock(20'000 + std::uint64_t{step} * 40);
            ASSERT_EQ(host.receive(from(2, step + 2, oval_state(*oval, 1, 0)), 2, 2).status,
                      RaceStatus::applied);
        }
        host.set_clock(30'000);
        host.record_race_clock(0);
        std::optional<std::uint32_t> refused_at; // the step
        for (std::uint32_t step = 1; step * bound * times < lap && !refused_at; ++step) {
            host.set_clock(30'000 + std::uint64_t{step} * 40);
            host.record_race_clock(step * 40);
            RaceOutcome const outcome =
                host.receive(from(2, step + 300, oval_state(*oval, 1, step * bound * times)), 2, 2);
            if (outcome.status == RaceStatus::refused) {
                refused_at = step;
            } else {
                ASSERT_EQ(outcome.status, RaceStatus::applied) << times << " " << step;
            }
        }
        if (times < 1) {
            EXPECT_FALSE(refused_at) << times;
            continue;
        }
        ASSERT_TRUE(refused_at) << times;
        // Within the pace over its time and 2.5 s more, and a step of rounding.
        EXPECT_LE(*refused_at * times, *refused_at + 62.5 + 1 + times) << times;
        // The runtime ends the player; the host's computer takes the car over and finishes first.
        host.remove_player(2);
        host.set_clock(60'000);
        EXPECT_EQ(host.publish_local(Finish{1, 2000, 0}).status, RaceStatus::ignored) << times;
        EXPECT_EQ(host.publish_local(Finish{0, 9000, 0}).status, RaceStatus::applied) << times;
        EXPECT_EQ(host.finish_order(), (std::vector<FinishRecord>{{0, 9000, 1}})) << times;
        EXPECT_EQ(host.phase(), RacePhase::results) << times;
    }
}

// A car's first state is judged from its place on the host's grid, as any later one from the one
// before: a player whose car never sent a state cannot start its race further down the track than
// the 2.5 s of way at its pace a car keeps at the lights (186 units on the oval). Without places,
// the first state may lie anywhere.
TEST(LinkupRace, ACarsFirstStateIsJudgedFromItsGridPlace)
{
    auto const oval = std::make_shared<HpcSurface const>(test::oval_hpc());
    struct Case {
        double along; // of the first state from the grid place, units
        bool placed;  // the host gave the race its grid's places
        RaceStatus status;
    };
    for (Case const c : {Case{0, true, RaceStatus::applied}, Case{150, true, RaceStatus::applied},
                         Case{240, true, RaceStatus::refused}, Case{600, true, RaceStatus::refused},
                         Case{1200, true, RaceStatus::refused}, Case{1200, false, RaceStatus::applied}}) {
        LinkupRace host = racing_host(2);
        std::array<Q16Vector, 2> const places{oval_state(*oval, 0, 40).state.position,
                                              oval_state(*oval, 1, 0).state.position};
        host.check_states_over(oval,
                               c.placed ? std::span<Q16Vector const>(places) : std::span<Q16Vector const>());
        host.set_clock(20'000); // long on the grid: no more than the reserve at the lights is kept
        EXPECT_EQ(host.receive(from(2, 2, oval_state(*oval, 1, c.along)), 2, 2).status, c.status)
            << c.along << " " << c.placed;
    }
}

// An honest car (from rest at its lights to its top speed in 9 s, sooner than any model, each of
// which takes 11.8 s or more to reach 2.0, and on at it) whose states stop reaching the host for
// seconds and then come together, or come as its program catches its steps up, is not refused: the
// host's program or the car's own standing still five seconds, early in the race (the host's as its
// lights go out, before its race clock runs) or late, nor a link down eleven seconds. A car at
// twice its pace through the same stall is still refused, within a second of it.
TEST(LinkupRace, AnHonestCarIsNotRefusedForStatesHeldUpByAStall)
{
    auto const oval = std::make_shared<HpcSurface const>(test::oval_hpc());
    double const bound = simulation::car_pace / double(one) / 40; // a ms
    double const top = simulation::flat_top_speed / double(one) / 40;
    std::uint64_t const lights = 30'000; // the host's
    struct Span {
        std::uint64_t from = 0, to = 0; // on the host's clock; none when equal
        bool holds(std::uint64_t ms) const { return ms >= from && ms < to; }
    };
    struct Case {
        char const* name;
        std::int64_t joiner_lights; // after the host's
        Span host, joiner, link;    // the host's program standing still, the joiner's, the link down
    };
    for (Case const c : {
             Case{"the host stands still 5 s as its lights go out", -300, {lights - 500, lights + 4500}},
             Case{"the host stands still 5 s just after its lights", 0, {lights + 200, lights + 5200}},
             Case{"the host stands still 5 s mid-race", 0, {lights + 20'000, lights + 25'000}},
             Case{"the joiner stands still 5 s just after its lights", 0, {}, {lights + 200, lights + 5200}},
             Case{"the joiner stands still 5 s mid-race", 0, {}, {lights + 8000, lights + 13'000}},
             Case{"the joiner, then the host, stands still 5 s",
                  0,
                  {lights + 3000, lights + 8000},
                  {lights + 1000, lights + 6000}},
             Case{"the link is down 11 s after the lights", 0, {}, {}, {lights + 500, lights + 11'500}},
         }) {
        for (bool const honest : {true, false}) {
            std::string const what = std::string(c.name) + (honest ? "" : ", at twice the pace");
            auto const along = [&](double ms) { // since the joiner's lights
                if (ms <= 0) {
                    return 0.0;
                }
                if (!honest) {
                    return 2 * bound * ms;
                }
                double const rise = 9000;
                return ms < rise ? top * ms * ms / (2 * rise) : top * (ms - rise / 2);
            };
            // One state a step from the joiner's program; after it stood still, its steps catch up
            // eight to a frame of 16 ms.
            std::uint64_t const joiner_lights = lights + c.joiner_lights;
            std::vector<std::pair<std::uint64_t, std::uint32_t>> arrivals; // (ms, its step)
            for (std::uint32_t step = 0; 20'000 + step * 40 < lights + 40'000; ++step) {
                std::uint64_t const due = 20'000 + std::uint64_t{step} * 40;
                std::uint64_t const sent =
                    due < c.joiner.from
                        ? due
                        : std::max<std::uint64_t>(due, c.joiner.to + (due - c.joiner.from) / 20);
                std::uint64_t const arrival = c.link.holds(sent + 10) ? c.link.to : sent + 10;
                arrivals.emplace_back(arrival, step);
            }
            std::stable_sort(arrivals.begin(), arrivals.end());
            LinkupRace host = racing_host(2);
            host.check_states_over(oval);
            std::optional<std::uint64_t> refused_at;
            std::size_t next = 0;
            for (std::uint64_t now = 20'000; now < lights + 40'000 && !refused_at; now += 40) {
                if (c.host.holds(now)) {
                    continue;
                }
                host.set_clock(now);
                for (; next < arrivals.size() && arrivals[next].first <= now && !refused_at; ++next) {
                    std::uint32_t const step = arrivals[next].second;
                    double const at = 20'000.0 + step * 40.0 - static_cast<double>(joiner_lights);
                    if (host.receive(from(2, step + 2, oval_state(*oval, 1, along(at))), 2, 2).status ==
                        RaceStatus::refused) {
                        refused_at = now;
                    }
                }
                if (now >= lights) {
                    host.record_race_clock(static_cast<std::uint32_t>(now - lights));
                }
            }
            if (honest) {
                EXPECT_FALSE(refused_at) << what << " at " << *refused_at;
                continue;
            }
            ASSERT_TRUE(refused_at) << what;
            EXPECT_LE(*refused_at, std::max({c.host.to, c.joiner.to, c.link.to, lights}) + 1000 + 80) << what;
        }
    }
}

// A car driven at its top speed while the host's program stands still 5 s early in the race, of
// whose states only the first and the last sent meanwhile reach the host, comes all that way in one
// state: it is not refused, though the race's reserve is still shorter than the stall. At twice its
// pace through the same stall it is.
TEST(LinkupRace, ACarIsNotRefusedForTheWayItDroveWhileTheHostStoodStill)
{
    auto const oval = std::make_shared<HpcSurface const>(test::oval_hpc());
    double const pace = simulation::car_pace / double(one) / 40; // a ms
    double const top = simulation::flat_top_speed / double(one) / 40;
    std::uint64_t const lights = 30'000;
    std::uint64_t const stood_from = lights + 600, stood_to = lights + 5600;
    for (double const speed : {top, 2 * pace}) {
        LinkupRace host = racing_host(2);
        host.check_states_over(oval);
        auto const refused = [&](std::uint32_t step) { // its state, sent `step` steps after the lights
            return host.receive(from(2, step + 2, oval_state(*oval, 1, speed * 40.0 * step)), 2, 2).status ==
                   RaceStatus::refused;
        };
        std::optional<std::uint64_t> refused_at;
        for (std::uint64_t now = lights; now < lights + 8000 && !refused_at; now += 40) {
            auto const step = static_cast<std::uint32_t>((now - lights) / 40);
            if (now >= stood_from && now < stood_to) {
                continue; // the states sent meanwhile wait for it
            }
            host.set_clock(now);
            bool const stale =
                now == stood_to &&
                (refused(static_cast<std::uint32_t>((stood_from - lights) / 40)) || refused(step - 1));
            if (stale || refused(step)) {
                refused_at = now;
            }
            host.record_race_clock(static_cast<std::uint32_t>(now - lights));
        }
        EXPECT_EQ(refused_at.has_value(), speed > pace) << speed / pace << " times the pace";
    }
}

// A host whose steps run ahead of its network clock (a driven process, or a test stepping as fast
// as it can) judges its peers' cars by its steps: a car near its pace is not refused for going as
// far in them as it can, and one beyond it still is.
TEST(LinkupRace, ACarsWayIsJudgedByTheHostsStepsWhereTheyRunAheadOfItsClock)
{
    auto const oval = std::make_shared<HpcSurface const>(test::oval_hpc());
    double const bound = simulation::car_pace / double(one);
    for (double const times : {0.95, 1.5}) {
        LinkupRace host = racing_host(2);
        host.check_states_over(oval);
        host.set_clock(30'000);
        host.record_race_clock(0);
        std::optional<std::uint32_t> refused_at;
        for (std::uint32_t step = 1; step < 1000 && !refused_at; ++step) {
            host.set_clock(30'000 + std::uint64_t{step} * 4); // a tenth of its steps' time
            host.record_race_clock(step * 40);
            if (host.receive(from(2, step + 1, oval_state(*oval, 1, step * bound * times)), 2, 2).status ==
                RaceStatus::refused) {
                refused_at = step;
            }
        }
        EXPECT_EQ(refused_at.has_value(), times > 1) << times;
    }
}

// The host's copy of a peer's car judges the time its finish claims from below too: no less than
// the copy took from leaving the grid to completing the lap, less a link's margin. An honest
// finish is placed over every link the README names, whenever the joiner's lights went out; a
// claim a few seconds lower than the car drove is refused, its car places nothing, and the others
// are placed. Whether the finish comes before the copy is over the line (held) or after.
TEST(LinkupRace, AFinishMayClaimNoLessThanTheHostsCopyOfItsCarTook)
{
    auto const oval = std::make_shared<HpcSurface const>(test::oval_hpc());
    double const lap = test::oval_lap_length();
    double const speed = 0.3 * simulation::network_speed_bound / double(one); // a step
    struct Link {
        char const* name;
        double loss;
        std::uint32_t least_delay_ms, most_delay_ms;
        std::uint32_t lights_late_ms; // the joiner's lights after the host's
    };
    for (Link const link :
         {Link{"a clean link", 0.0, 1, 5, 0}, Link{"40% loss each way", 0.4, 5, 40, 300},
          Link{"60% loss each way", 0.6, 5, 40, 1500}, Link{"a 2 s round trip", 0.0, 700, 1300, 1300},
          Link{"60% loss over a 2 s round trip", 0.6, 700, 1300, 2500}}) {
        for (std::uint32_t const lower_ms : {0u, 4000u}) {
            for (bool const finish_first : {true, false}) {
                std::string const what = std::string(link.name) + (lower_ms ? " less 4 s" : "") +
                                         (finish_first ? ", finish first" : ", copy first");
                std::mt19937 random(7);
                auto const uniform = [&](double low, double high) {
                    return std::uniform_real_distribution<double>(low, high)(random);
                };
                LinkupRace host = racing_host(3);
                host.check_states_over(oval);
                std::uint64_t const lights = 30'000;
                // The joiner's car: standing until its lights, then driving a lap and on. Each
                // state reaches the host's check at its arrival, or never.
                std::vector<std::pair<std::uint64_t, std::uint32_t>> arrivals; // (ms, its step)
                std::uint32_t const joiner_lights = (lights + link.lights_late_ms) / 40;
                for (std::uint32_t step = 500; step < joiner_lights + 2000; ++step) {
                    if (uniform(0, 1) >= link.loss) {
                        arrivals.emplace_back(step * 40 + static_cast<std::uint64_t>(uniform(
                                                              link.least_delay_ms, link.most_delay_ms)),
                                              step);
                    }
                }
                std::stable_sort(arrivals.begin(), arrivals.end());
                auto const along = [&](std::uint32_t step) {
                    return step > joiner_lights ? (step - joiner_lights) * speed : 0.0;
                };
                std::uint32_t const lap_steps = static_cast<std::uint32_t>(std::ceil(lap / speed));
                std::uint32_t const driven = lap_steps * 40; // its own race clock over the line
                Finish const claim{1, (driven - lower_ms) / 10, 0};
                std::uint64_t const claim_at =
                    (joiner_lights + lap_steps) * 40 + 20 + (finish_first ? 0 : link.most_delay_ms + 3000);
                std::size_t next = 0;
                std::uint32_t newest = 0;
                bool copy_over = false;
                bool claimed = false;
                std::optional<RaceStatus> judged; // the finish's, once placed or refused
                for (std::uint64_t now = 20'000; now < claim_at + 10'000 && !judged; now += 40) {
                    host.set_clock(now);
                    if (now >= lights) {
                        host.record_race_clock(static_cast<std::uint32_t>(now - lights));
                    }
                    for (; next < arrivals.size() && arrivals[next].first <= now; ++next) {
                        std::uint32_t const step = arrivals[next].second;
                        RaceOutcome const outcome =
                            host.receive(from(2, step, oval_state(*oval, 1, along(step))), 2, 2);
                        ASSERT_NE(outcome.status, RaceStatus::refused) << what << " at " << now;
                        if (step > newest && outcome.status == RaceStatus::applied) {
                            newest = step;
                            copy_over = copy_over || along(step) >= lap;
                        }
                    }
                    if (!claimed && now >= claim_at) {
                        claimed = true;
                        RaceOutcome const outcome = host.receive(from(2, 100'000, claim), 2, 0);
                        ASSERT_NE(outcome.status, RaceStatus::ignored) << what;
                        if (outcome.status == RaceStatus::refused) {
                            judged = RaceStatus::refused;
                        }
                    }
                    if (now >= lights) {
                        RaceOutcome const report = host.record_laps_left(1, copy_over ? 0 : 1);
                        if (report.status == RaceStatus::refused) {
                            judged = RaceStatus::refused;
                        }
                    }
                    if (!host.finish_order().empty() || (claimed && copy_over && !judged)) {
                        judged = RaceStatus::applied;
                    }
                }
                ASSERT_TRUE(judged) << what;
                EXPECT_EQ(*judged, lower_ms == 0 ? RaceStatus::applied : RaceStatus::refused) << what;
                // The others' finishes are placed; a refused car's never is.
                EXPECT_EQ(host.receive(from(3, 2, Finish{2, driven / 10 + 100, 0}), 3, 0).status,
                          RaceStatus::applied)
                    << what;
                EXPECT_EQ(host.publish_local(Finish{0, driven / 10 + 200, 0}).status, RaceStatus::applied)
                    << what;
                ASSERT_EQ(host.phase(), lower_ms == 0 ? RacePhase::results : RacePhase::racing) << what;
                std::vector<FinishRecord> const order = host.finish_order();
                EXPECT_EQ(order.size(), lower_ms == 0 ? 3u : 2u) << what;
                EXPECT_EQ(order.front().actor, lower_ms == 0 ? 1 : 2) << what;
            }
        }
    }
}

// A car whose states fall silent before its line, a sender withholding them or an honest program
// standing still, cannot claim the silence off its lap: its finish is placed at no less than the
// host's copy of the car took, less the link's 2 s; with no silence, a claim below that is refused.
TEST(LinkupRace, ASilenceBeforeTheLineWidensNoClaim)
{
    auto const oval = std::make_shared<HpcSurface const>(test::oval_hpc());
    double const lap = test::oval_lap_length();
    double const speed = 0.9 * simulation::flat_top_speed / double(one); // a step
    struct Case {
        char const* name;
        std::uint32_t silence_ms; // of the states just before the car's line
        std::uint32_t lower_ms;   // what the claim takes off the car's lap
        bool placed;
    };
    for (Case const c : {Case{"withheld 7 s, claiming 7 s low", 7000, 7000, true},
                         Case{"withheld 8 s, claiming 9.8 s low", 8000, 9800, true},
                         Case{"a program standing still 5 s, claiming its lap", 5000, 0, true},
                         Case{"no silence, claiming 4 s low", 0, 4000, false}}) {
        LinkupRace host = racing_host(3);
        host.check_states_over(oval);
        std::uint64_t const lights = 30'000;
        auto const lap_steps = static_cast<std::uint32_t>(std::ceil(lap / speed));
        std::uint32_t const silent_from = lap_steps - c.silence_ms / 40;
        bool copy_over = false;
        std::uint64_t copy_over_at = 0;
        std::uint64_t const claim_at = lights + (lap_steps + 5) * 40;
        std::optional<RaceStatus> judged;
        for (std::uint32_t step = 1; step < lap_steps + 100 && !judged; ++step) {
            std::uint64_t const now = lights + std::uint64_t{step} * 40;
            host.set_clock(now);
            host.record_race_clock(static_cast<std::uint32_t>(now - lights));
            if (step < silent_from || step >= lap_steps) {
                ASSERT_EQ(host.receive(from(2, step + 1, oval_state(*oval, 1, step * speed)), 2, 2).status,
                          RaceStatus::applied)
                    << c.name << " " << step;
                if (!copy_over && step * speed >= lap) {
                    copy_over = true;
                    copy_over_at = now - lights;
                }
            }
            if (now == claim_at) {
                Finish const claim{1, (lap_steps * 40 - c.lower_ms) / 10, 0};
                if (host.receive(from(2, 100'000, claim), 2, 0).status == RaceStatus::refused) {
                    judged = RaceStatus::refused;
                }
            }
            if (host.record_laps_left(1, copy_over ? 0 : 1).status == RaceStatus::refused) {
                judged = RaceStatus::refused;
            }
        }
        ASSERT_TRUE(copy_over) << c.name;
        EXPECT_EQ(judged.has_value(), !c.placed) << c.name;
        if (!c.placed) {
            continue;
        }
        // The host's own finish, later, lets the car's be placed.
        host.set_clock(lights + 200'000);
        host.record_race_clock(200'000);
        ASSERT_EQ(host.receive(from(3, 2, Finish{2, 19'000, 0}), 3, 0).status, RaceStatus::applied) << c.name;
        std::vector<FinishRecord> const order = host.finish_order();
        ASSERT_FALSE(order.empty()) << c.name;
        EXPECT_EQ(order.front().actor, 1) << c.name;
        // The copy left the grid with the first state away from the first one, two steps after the
        // lights: the claim, or the copy's lap less the 2 s where the claim is lower.
        std::uint32_t const claimed = (lap_steps * 40 - c.lower_ms) / 10;
        std::uint32_t const least = static_cast<std::uint32_t>(copy_over_at - 80 - 2000) / 10;
        EXPECT_EQ(order.front().time, std::max(claimed, least)) << c.name;
    }
}

// A peer whose held finish is refused (its copy never drove the last lap), or whose message the host
// refuses, places nothing more: not the finish it sent, nor the host's computer's finish of its car.
TEST(LinkupRace, ARefusedPlayersCarPlacesNothing)
{
    for (bool const by_finish : {true, false}) {
        LinkupRace host = racing_host_long_past_its_lights(3);
        host.record_laps_left(1, 1);
        if (by_finish) {
            ASSERT_EQ(host.receive(from(2, 2, Finish{1, 500, 0}), 2, 0).status, RaceStatus::applied);
            RaceOutcome refused = host.record_laps_left(1, 1);
            for (std::uint32_t report = 0;
                 report < LinkupRace::finish_hold_steps && refused.status != RaceStatus::refused; ++report) {
                refused = host.record_laps_left(1, 1);
            }
            ASSERT_EQ(refused.status, RaceStatus::refused);
        } else {
            ASSERT_EQ(host.receive(from(2, 2, Gear{2, 1, false}), 2, 0).status,
                      RaceStatus::refused); // not its car
        }
        host.remove_player(2);
        EXPECT_EQ(host.publish_local(Finish{1, 400, 0}).status, RaceStatus::ignored) << by_finish;
        EXPECT_EQ(host.receive(from(3, 2, Finish{2, 700, 0}), 3, 0).status, RaceStatus::applied);
        EXPECT_EQ(host.finish_order(), (std::vector<FinishRecord>{{2, 700, 1}})) << by_finish;
    }
}

// Once the host's race clock runs, places follow the times, whatever order the finishes come in: a
// finish waits until no car can bring a lower time, that is until the clock has passed its time
// for the host's own cars, and 15 s more for a peer's car still racing, or until every player's
// finish is in.
TEST(LinkupRace, PlacesFollowTheTimesInWhateverOrderTheFinishesCome)
{
    LinkupRace host = racing_host(4);
    std::uint64_t const lights = 1'000;
    auto const at = [&](std::uint64_t race_ms) {
        host.set_clock(lights + race_ms);
        return host.record_race_clock(static_cast<std::uint32_t>(race_ms));
    };
    at(0);
    at(161'000);
    // A later time first, then the host's own, then the lowest, come over a link losing most.
    EXPECT_EQ(host.receive(from(3, 2, Finish{2, 16048, 0}), 3, 0).status, RaceStatus::applied);
    EXPECT_EQ(host.publish_local(Finish{0, 16100, 0}).status, RaceStatus::applied);
    EXPECT_EQ(at(163'000).status, RaceStatus::ignored);
    EXPECT_TRUE(host.finish_order().empty());
    EXPECT_EQ(host.receive(from(2, 2, Finish{1, 16016, 0}), 2, 0).status, RaceStatus::applied);
    EXPECT_TRUE(host.finish_order().empty()); // player 4 races on

    // Player 4 is still racing: the lowest waits 15 s past its time, then the others in turn.
    EXPECT_EQ(at(160'160 + LinkupRace::finish_order_wait_ms - 40).status, RaceStatus::ignored);
    RaceOutcome const first = at(160'160 + LinkupRace::finish_order_wait_ms);
    ASSERT_EQ(kinds(first), (std::vector<Kind>{Kind::finish}));
    EXPECT_EQ(std::get<Finish>(first.messages[0].message.payload), (Finish{1, 16016, 1}));
    host.set_clock(lights + 160'480 + LinkupRace::finish_order_wait_ms);
    EXPECT_EQ(kinds(host.take_relays()), (std::vector<Kind>{Kind::finish})); // between two steps
    EXPECT_EQ(at(161'000 + LinkupRace::finish_order_wait_ms).messages.size(), 1u);
    EXPECT_EQ(host.receive(from(4, 2, Finish{3, 17500, 0}), 4, 0).messages.size(), 1u); // the last is in
    EXPECT_EQ(host.finish_order(),
              (std::vector<FinishRecord>{{1, 16016, 1}, {2, 16048, 2}, {0, 16100, 3}, {3, 17500, 4}}));
    EXPECT_EQ(host.phase(), RacePhase::results);

    // A finish that comes after the wait, claiming less than one placed, is placed behind it at
    // that one's time.
    LinkupRace late = racing_host(3);
    late.set_clock(lights);
    late.record_race_clock(0);
    late.set_clock(lights + 82'360 + LinkupRace::finish_order_wait_ms);
    late.record_race_clock(82'360 + LinkupRace::finish_order_wait_ms);
    late.publish_local(Finish{0, 8236, 0});
    EXPECT_EQ(late.finish_order(), (std::vector<FinishRecord>{{0, 8236, 1}}));
    late.receive(from(2, 2, Finish{1, 7728, 0}), 2, 0);
    EXPECT_EQ(late.finish_order(), (std::vector<FinishRecord>{{0, 8236, 1}, {1, 8236, 2}}));

    // With every player's finish in, they are placed at once, by time.
    LinkupRace three = racing_host(3);
    three.set_clock(lights);
    three.record_race_clock(0);
    three.set_clock(lights + 100'000);
    three.receive(from(3, 2, Finish{2, 9100, 0}), 3, 0);
    three.publish_local(Finish{0, 9900, 0});
    RaceOutcome const all = three.receive(from(2, 2, Finish{1, 9000, 0}), 2, 0);
    EXPECT_EQ(kinds(all), (std::vector<Kind>{Kind::finish, Kind::finish, Kind::finish}));
    EXPECT_EQ(three.finish_order(), (std::vector<FinishRecord>{{1, 9000, 1}, {2, 9100, 2}, {0, 9900, 3}}));
    EXPECT_EQ(three.phase(), RacePhase::results);
}

// The host's own cars wait for the race clock its steps ran, not the network clock: a host whose
// program stood still five seconds near the line still places its own lower time before a
// joiner's that came in meanwhile, and so does a computer's car it drives.
TEST(LinkupRace, AHostThatStoodStillPlacesItsOwnLowerTimeFirst)
{
    struct Case {
        char const* what;
        bool computer;
        std::vector<FinishRecord> order;
    };
    std::vector<Case> const cases{
        {"the host's car", false, {{0, 8180, 1}, {1, 8192, 2}}},
        {"a computer's car", true, {{2, 8180, 1}, {1, 8192, 2}, {0, 8500, 3}}},
    };
    for (Case const& c : cases) {
        LinkupRace host = racing_host(2, c.computer);
        std::uint64_t const lights = 1'000;
        host.set_clock(lights);
        host.record_race_clock(0);
        host.set_clock(lights + 80'000);
        host.record_race_clock(80'000);
        // Five seconds stood still: the race clock runs on by a step.
        host.set_clock(lights + 85'000);
        host.record_race_clock(80'040);
        EXPECT_EQ(host.receive(from(2, 2, Finish{1, 8192, 0}), 2, 0).status, RaceStatus::applied);
        std::uint32_t race_ms = 80'080;
        auto const run_to = [&](std::uint32_t until_ms) {
            for (; race_ms <= until_ms; race_ms += 40) {
                host.set_clock(lights + 5'000 + race_ms);
                host.record_race_clock(race_ms);
            }
        };
        run_to(81'800);
        host.publish_local(Finish{static_cast<std::uint8_t>(c.computer ? 2 : 0), 8180, 0});
        if (c.computer) {
            run_to(85'000);
            host.publish_local(Finish{0, 8500, 0});
        }
        EXPECT_EQ(host.finish_order(), c.order) << c.what;
    }
}

// The wait for a lower time runs in race time: a pause holds it, however long it lasts, and it
// runs on from where it stood once the race goes on.
TEST(LinkupRace, APauseHoldsTheWaitForALowerTime)
{
    LinkupRace host = racing_host(3);
    std::uint64_t const lights = 1'000;
    host.set_clock(lights);
    host.record_race_clock(0);
    host.set_clock(lights + 100'000);
    host.record_race_clock(100'000);
    ASSERT_EQ(host.receive(from(2, 2, Finish{1, 10'000, 0}), 2, 0).status, RaceStatus::applied);
    host.publish_local(Pause{true});
    host.set_clock(lights + 100'000 + 60'000); // a minute paused: the race clock stands
    host.record_race_clock(100'000);
    EXPECT_EQ(host.take_relays().status, RaceStatus::ignored);
    EXPECT_TRUE(host.finish_order().empty());
    host.publish_local(Pause{false});
    std::uint32_t const wait = LinkupRace::finish_order_wait_ms;
    host.set_clock(lights + 60'000 + 100'000 + wait - 40);
    EXPECT_EQ(host.record_race_clock(100'000 + wait - 40).status, RaceStatus::ignored);
    EXPECT_TRUE(host.finish_order().empty()); // player 3 may still bring a lower time
    host.set_clock(lights + 60'000 + 100'000 + wait);
    EXPECT_EQ(kinds(host.record_race_clock(100'000 + wait)), std::vector<Kind>{Kind::finish});
    EXPECT_EQ(host.finish_order(), (std::vector<FinishRecord>{{1, 10'000, 1}}));
}

// Once the host's scene reports its race clock, a peer's finish may claim no more time than has
// passed since the host's lights by the time it arrives, within an allowance: the clock runs on in
// network time from the report with the least delay, so neither a step run late nor a pause sets
// it back, and a pause before the first report (a joiner may start while it is on its way) is added.
TEST(LinkupRace, APeersFinishMayClaimNoMoreThanTheHostsRaceClock)
{
    struct Event {
        std::uint64_t now_ms;
        std::optional<std::uint32_t> race_ms; // a report, or else the pause toggles
    };
    struct Case {
        char const* what;
        std::vector<Event> events;
        std::uint64_t arrival_ms;
        std::uint32_t limit; // hundredths: this is placed, one more refused
    };
    constexpr std::uint32_t allowance = LinkupRace::finish_clock_allowance_ms / 10;
    std::vector<Case> const cases{
        {"the lights 0.3 s ago", {{10'000, 300}}, 10'000, 30 + allowance},
        {"between reports", {{10'000, 300}, {11'000, 1'300}}, 12'000, 230 + allowance},
        {"a late step's report", {{10'000, 300}, {15'000, 340}}, 15'000, 530 + allowance},
        {"a pause on", {{10'000, 300}, {11'000, {}}}, 14'000, 430 + allowance},
        {"a pause over",
         {{10'000, 300}, {11'000, {}}, {13'000, {}}, {14'000, 2'300}},
         14'000,
         430 + allowance},
        {"a pause before the lights", {{2'000, {}}, {6'000, {}}, {10'000, 300}}, 10'000, 430 + allowance},
    };
    for (Case const& c : cases) {
        for (std::uint32_t const claim : {c.limit, c.limit + 1}) {
            if (claim > max_finish_time) {
                continue;
            }
            LinkupRace host = racing_host(3);
            host.record_laps_left(1, 0);
            std::uint32_t sequence = 2;
            for (Event const& e : c.events) {
                host.set_clock(e.now_ms);
                if (e.race_ms) {
                    host.record_race_clock(*e.race_ms);
                } else {
                    host.receive(from(3, sequence++, Pause{!host.paused()}), 3, 0);
                    host.take_relays();
                }
            }
            host.set_clock(c.arrival_ms);
            RaceOutcome const outcome = host.receive(from(2, 2, Finish{1, claim, 0}), 2, 0);
            EXPECT_EQ(outcome.status, claim == c.limit ? RaceStatus::applied : RaceStatus::refused)
                << c.what << " " << claim;
            // Once every other car is in, it is placed; a refused one never is.
            host.remove_player(3);
            host.publish_local(Finish{0, claim == max_finish_time ? claim : claim + 1, 0});
            ASSERT_FALSE(host.finish_order().empty()) << c.what;
            EXPECT_EQ(host.finish_order()[0].actor, claim == c.limit ? 1 : 0) << c.what;
        }
    }
    // Before the host's own lights are out no lap was driven: every finish is refused.
    LinkupRace host = racing_host(3);
    host.record_laps_left(1, 0);
    host.set_clock(10'000);
    EXPECT_EQ(host.receive(from(2, 2, Finish{1, 1, 0}), 2, 0).status, RaceStatus::refused);
    EXPECT_TRUE(host.finish_order().empty());
}

TEST(LinkupRace, PauseFollowsTheRequests)
{
    // A peer's request is announced with the relays, once for all the requests since the last.
    LinkupRace host = racing_host(3);
    EXPECT_TRUE(host.receive(from(2, 2, Pause{true}), 2, 0).messages.empty());
    EXPECT_EQ(kinds(host.take_relays()), (std::vector<Kind>{Kind::player_status, Kind::pause}));
    EXPECT_TRUE(host.paused());
    EXPECT_TRUE(host.receive(from(3, 2, Pause{true}), 3, 0).messages.empty());
    EXPECT_EQ(kinds(host.take_relays()), std::vector<Kind>{Kind::player_status});
    host.receive(from(2, 3, Pause{false}), 2, 0);
    EXPECT_EQ(kinds(host.take_relays()), std::vector<Kind>{Kind::player_status});
    EXPECT_TRUE(host.paused());
    host.receive(from(3, 3, Pause{false}), 3, 0);
    RaceOutcome const withdrawn = host.take_relays();
    ASSERT_EQ(kinds(withdrawn), (std::vector<Kind>{Kind::player_status, Kind::pause}));
    EXPECT_FALSE(std::get<Pause>(withdrawn.messages[1].message.payload).paused);
    EXPECT_EQ(host.take_relays().status, RaceStatus::ignored);

    // Bursts of both peers within one update: one status with the latest of each, and the pause
    // only where the outcome differs from before.
    for (std::uint32_t i = 0; i < 60; ++i) {
        host.receive(from(2, 4 + i, Pause{i % 2 == 0}), 2, 0);
        host.receive(from(3, 4 + i, Pause{i % 2 == 1}), 3, 0);
    }
    RaceOutcome const burst = host.take_relays();
    ASSERT_EQ(kinds(burst), (std::vector<Kind>{Kind::player_status, Kind::pause}));
    EXPECT_EQ(std::get<PlayerStatus>(burst.messages[0].message.payload).pause_mask, 0b100u);
    EXPECT_TRUE(host.paused());
    EXPECT_EQ(host.event_count(), 1u); // the scene's one pause event
    for (std::uint32_t i = 0; i < 60; ++i) {
        host.receive(from(2, 64 + i, Pause{i % 2 == 0}), 2, 0);
    }
    EXPECT_EQ(kinds(host.take_relays()), std::vector<Kind>{Kind::player_status}); // still paused by 3

    // The host's own request goes at once; a departure of the only pausing player ends the pause.
    EXPECT_EQ(kinds(host.publish_local(Pause{true})), (std::vector<Kind>{Kind::player_status}));
    host.publish_local(Pause{false});
    host.receive(from(3, 200, Pause{false}), 3, 0);
    host.take_relays();
    host.receive(from(2, 201, Pause{true}), 2, 0);
    EXPECT_EQ(kinds(host.remove_player(2)), (std::vector<Kind>{Kind::actor_connection, Kind::player_status}));
    EXPECT_EQ(kinds(host.take_relays()), std::vector<Kind>{}) << "nothing changed for the others";
    EXPECT_FALSE(host.paused());

    LinkupRace client = make_race(2, 2);
    EXPECT_EQ(client.publish_local(Pause{false}).status, RaceStatus::ignored);
    EXPECT_EQ(client.publish_local(Pause{true}).status, RaceStatus::applied);
    EXPECT_EQ(client.receive(from(1, 1, Pause{true}), 1, 0).status, RaceStatus::applied);
    EXPECT_TRUE(client.paused());
    EXPECT_TRUE(std::holds_alternative<Pause>(*client.take_event()));
}

TEST(LinkupRace, ReliableSequencesDropDuplicatesPerSender)
{
    LinkupRace client = make_race(2, 3);
    EXPECT_EQ(client.receive(from(1, 10, PlayerStatus{0x01, 0}), 1, 0).status, RaceStatus::applied);
    EXPECT_EQ(client.receive(from(1, 10, PlayerStatus{0x01, 0}), 1, 0).status, RaceStatus::ignored);
    EXPECT_EQ(client.receive(from(1, 9, PlayerStatus{0x01, 0}), 1, 0).status, RaceStatus::ignored);
    EXPECT_EQ(client.receive(from(1, 11, ReturnToLobby{}), 1, 0).status, RaceStatus::refused);
    EXPECT_EQ(client.receive(from(1, 11, ActorConnection{2, false}), 1, 0).status, RaceStatus::applied);
    EXPECT_FALSE(client.participants()[2].connected);
    EXPECT_EQ(client.receive(from(1, 12, ActorConnection{2, false}), 1, 0).status, RaceStatus::refused);
}

TEST(LinkupRace, GearAndDamageAreLatestValuesPerActor)
{
    // A flood from one player: one event of each kind per actor, one relay of each per take.
    LinkupRace host = racing_host_long_past_its_lights(3);
    std::uint32_t sequence = 2;
    for (int i = 0; i < 500; ++i) {
        VisualDamage damage{1, {}};
        damage.levels[0] = static_cast<std::uint8_t>(i % 4);
        RaceOutcome const gear =
            host.receive(from(2, sequence++, Gear{1, static_cast<std::uint8_t>(i % 6), false}), 2, 0);
        RaceOutcome const hit = host.receive(from(2, sequence++, damage), 2, 0);
        ASSERT_EQ(gear.status, RaceStatus::applied);
        ASSERT_EQ(hit.status, RaceStatus::applied);
        EXPECT_TRUE(gear.messages.empty() && hit.messages.empty()) << "held for the next take";
    }
    EXPECT_EQ(host.event_count(), 2u);
    RaceOutcome const relays = host.take_relays();
    ASSERT_EQ(kinds(relays), (std::vector<Kind>{Kind::gear, Kind::visual_damage})) << "in the sender's order";
    EXPECT_EQ(relays.messages[0].message.sequence, sequence - 2);
    EXPECT_EQ(std::get<Gear>(relays.messages[0].message.payload).gear, 499 % 6);
    EXPECT_EQ(relays.messages[1].excluded, 2u);
    EXPECT_EQ(host.take_relays().status, RaceStatus::ignored);
    // Damage before gear keeps that order; a finish sends the sender's held messages first.
    host.receive(from(2, sequence++, VisualDamage{1, {}}), 2, 0);
    host.receive(from(2, sequence++, Gear{1, 2, false}), 2, 0);
    RaceOutcome const finish = host.receive(from(2, sequence++, Finish{1, 4000, 0}), 2, 0);
    EXPECT_EQ(kinds(finish), (std::vector<Kind>{Kind::visual_damage, Kind::gear, Kind::finish}));
    EXPECT_EQ(host.take_relays().status, RaceStatus::ignored);

    // A departure after a flood is recorded, and drops what the player left held.
    host.receive(from(3, 2, Gear{2, 3, false}), 3, 0);
    RaceOutcome const gone = host.remove_player(3);
    EXPECT_EQ(gone.status, RaceStatus::applied);
    EXPECT_EQ(kinds(gone), (std::vector<Kind>{Kind::actor_connection, Kind::player_status}));
    EXPECT_EQ(host.take_relays().status, RaceStatus::ignored);

    // On a client, relays of another's actor keep one event of each kind.
    LinkupRace client = make_race(2, 3);
    client.receive(from(1, 1, PlayerStatus{0x07, 0}), 1, 0);
    client.receive(from(1, 2, GridReady{}), 1, 0);
    client.begin_racing();
    while (client.take_event()) {
    }
    for (std::uint32_t s = 1; s <= 200; ++s) {
        ASSERT_EQ(client.receive(from(3, s, Gear{2, static_cast<std::uint8_t>(s % 6), false}), 1, 0).status,
                  RaceStatus::applied);
    }
    ASSERT_EQ(client.event_count(), 1u);
    EXPECT_EQ(std::get<Gear>(*client.take_event()).gear, 200 % 6);
}

} // namespace
} // namespace varn::network

namespace varn::network {
namespace {

TEST(LinkupRace, OnlyTheOwnerSpeaksForAnActor)
{
    // A client refuses a relay whose sender does not own the actor, and drops one of a player who left.
    LinkupRace client = make_race(2, 3, true);
    client.receive(from(1, 1, PlayerStatus{0x07, 0}), 1, 0);
    client.receive(from(1, 2, GridReady{}), 1, 0);
    client.begin_racing();
    EXPECT_EQ(client.receive(from(3, 1, ActorState{1, {}}), 1, 2).status,
              RaceStatus::refused); // actor 1 is ours
    EXPECT_EQ(client.receive(from(3, 1, ActorState{5, {}}), 1, 2).status, RaceStatus::refused); // the host's
    EXPECT_EQ(client.receive(from(1, 3, ActorConnection{2, false}), 1, 0).status, RaceStatus::applied);
    EXPECT_EQ(client.receive(from(3, 2, ActorState{2, {}}), 1, 2).status, RaceStatus::ignored);
    EXPECT_EQ(client.receive(from(1, 4, ActorState{2, {}}), 1, 2).status, RaceStatus::applied);

    // Controls drive connected humans only, whoever sends them.
    LinkupRace host = racing_host(2, true);
    EXPECT_EQ(host.publish_local(Controls{5, {}}).status, RaceStatus::refused);
    EXPECT_EQ(host.receive(from(2, 1, Controls{5, {}}), 2, 1).status, RaceStatus::refused);
}

TEST(LinkupRace, HostStateBeforeTheDepartureNoticeIsDropped)
{
    // Player 3 leaves; the host's first state for his car overtakes the reliable notice.
    LinkupRace client = make_race(2, 3);
    client.receive(from(1, 1, PlayerStatus{0x07, 0}), 1, 0);
    client.receive(from(1, 2, GridReady{}), 1, 0);
    client.begin_racing();
    client.receive(from(3, 1, ActorState{2, {}}), 1, 2);
    ASSERT_EQ(client.take_actor_states().size(), 1u);
    EXPECT_EQ(client.receive(from(1, 3, ActorState{2, {}}), 1, 2).status, RaceStatus::ignored);
    EXPECT_TRUE(client.take_actor_states().empty());
    EXPECT_TRUE(client.participants()[2].connected);
    // The notice arrives; from then on the host speaks for the car.
    EXPECT_EQ(client.receive(from(1, 3, ActorConnection{2, false}), 1, 0).status, RaceStatus::applied);
    EXPECT_EQ(client.receive(from(1, 4, ActorState{2, {}}), 1, 2).status, RaceStatus::applied);
    EXPECT_EQ(client.take_actor_states().size(), 1u);
    // A forged sender stays refused, and so does the host speaking for the client's own car.
    EXPECT_EQ(client.receive(from(3, 2, ActorState{0, {}}), 1, 2).status, RaceStatus::refused);
    EXPECT_EQ(client.receive(from(1, 5, ActorState{1, {}}), 1, 2).status, RaceStatus::refused);
}

TEST(LinkupRace, PauseEventsKeepOnlyTheLatest)
{
    LinkupRace client = make_race(2, 2);
    EXPECT_EQ(client.receive(from(1, 1, Pause{true}), 1, 0).status, RaceStatus::applied);
    EXPECT_EQ(client.receive(from(1, 2, Pause{false}), 1, 0).status, RaceStatus::applied);
    EXPECT_EQ(client.receive(from(1, 3, Pause{true}), 1, 0).status, RaceStatus::applied);
    EXPECT_EQ(client.event_count(), 1u);
    EXPECT_TRUE(std::get<Pause>(*client.take_event()).paused);
}

} // namespace
} // namespace varn::network
