// A player who has not left keeps their place in a full lobby while joiners wait for one: through a
// stall of its own program or of the host's, and over a lossy link. What waits is answered "SESSION
// FULL" within its connect window.
#include "network/network_runtime.hpp"
#include "tests/network/lossy_players.hpp"
#include "tests/network/observed_transport.hpp"
#include "tests/network/raw_peer.hpp"
#include "tests/network/session_fixture.hpp"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <vector>

namespace varn::network {
namespace {

using loopback::RawPeer;

// A host and joined players on 127.0.0.1, and ghosts: connections that ask for a place and, told
// the session is full, ask again at once. Stopped runtimes are not updated: their program stands
// still, their socket fills.
struct FullLobby {
    loopback::Observed hosting; // the players the host gave up
    loopback::Session session{0, 12000, 20000, loopback::observed_transports(hosting)};
    std::vector<std::unique_ptr<RawPeer>> ghosts;
    std::set<NetworkRuntime const*> stopped;
    std::size_t ghosts_told_full = 0;
    std::function<void(std::uint64_t)> also = [](std::uint64_t) {};

    NetworkRuntime& host() { return *session.host; }

    void pump_once(std::uint64_t now)
    {
        if (stopped.count(session.host.get()) == 0) {
            session.host->update(now);
        }
        for (auto& client : session.clients) {
            if (stopped.count(client.get()) == 0) {
                client->update(now);
            }
        }
        for (auto& ghost : ghosts) {
            ghost->pump(now);
            if (ghost->closed()) {
                ghosts_told_full += ghost->end_reason() == EndReason::full ? 1 : 0;
                ghost = std::make_unique<RawPeer>(session.host->state().port, 0xF00D, true, "GHOST");
            }
        }
        also(now);
    }
    bool pump(std::function<bool()> const& done, std::uint64_t limit_ms)
    {
        return loopback::pump_until([this](std::uint64_t now) { pump_once(now); }, done, limit_ms);
    }
    void run_for(std::uint64_t ms)
    {
        std::uint64_t const end = clock_ms() + ms;
        pump([end] { return clock_ms() >= end; }, ms + 100);
    }
    // Joiners until the host and `count` players are in the lobby.
    void fill(std::size_t count)
    {
        while (session.clients.size() < count) {
            session.add_client(12000, 20000);
        }
        ASSERT_TRUE(pump(
            [&] { return session.all_in(SessionPhase::lobby) && host().state().roster.size() == count + 1; },
            6000));
    }
    void add_ghosts(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            ghosts.push_back(std::make_unique<RawPeer>(session.host->state().port, 0xF00D, true, "GHOST"));
        }
    }
    // `who` stands still for `ms` while the others run on; then all run `after_ms`.
    void stop(NetworkRuntime const& who, std::uint64_t ms, std::uint64_t after_ms)
    {
        stopped.insert(&who);
        run_for(ms);
        stopped.clear();
        run_for(after_ms);
    }
    // Every player still in the lobby, the roster as it was, the ghosts all outside and answered.
    void expect_everyone_kept(std::uint32_t revision)
    {
        for (auto const& client : session.clients) {
            EXPECT_EQ(client->state().phase, SessionPhase::lobby) << client->state().error;
        }
        EXPECT_EQ(host().state().roster.size(), 8u);
        EXPECT_EQ(host().state().roster_revision, revision) << "a player was given up";
        for (auto const& ghost : ghosts) {
            EXPECT_EQ(ghost->player(), 0u) << "a ghost took a place";
        }
        EXPECT_GE(ghosts_told_full, 1u) << "no waiting joiner was answered";
    }
};

// A player whose program stands still for five seconds (loading, a window dragged) while a joiner
// waits keeps its place: the host waits for a player it has heard from since it joined as long as
// that. The waiting joiner hears "SESSION FULL" within five seconds.
TEST(LobbyPlace, APlayerStoppedForFiveSecondsKeepsItsPlace)
{
    FullLobby lobby;
    ASSERT_NO_FATAL_FAILURE(lobby.fill(7));
    std::uint32_t const revision = lobby.host().state().roster_revision;
    lobby.add_ghosts(1);
    lobby.run_for(1500); // the players have answered a while
    lobby.stop(*lobby.session.clients[3], 5000, 1500);
    lobby.expect_everyone_kept(revision);
}

// A player whose program stands still for five seconds from under half a second after it was
// seated (a joining program loads its next screen then) keeps its place as one heard from since:
// no player of its address vanished, so the host takes it for no ghost.
TEST(LobbyPlace, APlayerStoppedInItsFirstSecondKeepsItsPlace)
{
    FullLobby lobby;
    ASSERT_NO_FATAL_FAILURE(lobby.fill(6));
    NetworkRuntime& late = lobby.session.add_client(12000, 20000);
    ASSERT_TRUE(lobby.pump([&] { return late.state().phase == SessionPhase::lobby; }, 3000))
        << late.state().error;
    std::uint32_t const revision = lobby.host().state().roster_revision;
    lobby.add_ghosts(1);
    lobby.run_for(400);
    lobby.stop(late, 5000, 1500);
    lobby.expect_everyone_kept(revision);
}

// A player's program crashes after it has played a while (its socket closes without a word) and the
// host gives the player up when its link times out; the player starts the program again and joins
// from the same address, and the program stands still five seconds while it loads, from under half
// a second after it was seated, while a joiner waits: it keeps its place. The player who vanished
// was present, no ghost, so its address is not wary.
TEST(LobbyPlace, APlayerBackAfterACrashKeepsItsPlaceThroughAFiveSecondLoad)
{
    FullLobby lobby;
    ASSERT_NO_FATAL_FAILURE(lobby.fill(7));
    lobby.run_for(3000);              // the players have answered a while
    lobby.session.clients.pop_back(); // the crash
    ASSERT_TRUE(lobby.pump([&] { return lobby.host().state().roster.size() == 7; }, 14000));
    NetworkRuntime& back = lobby.session.add_client(12000, 20000);
    ASSERT_TRUE(lobby.pump([&] { return back.state().phase == SessionPhase::lobby; }, 3000))
        << back.state().error;
    std::uint32_t const revision = lobby.host().state().roster_revision;
    lobby.add_ghosts(1);
    lobby.run_for(400);
    lobby.stop(back, 5000, 1500);
    lobby.expect_everyone_kept(revision);
}

// A player that vanished for good (its program stopped) is given up for a waiting joiner once the
// host has heard nothing from it for eight seconds of the host's own listening time, and the
// joiner takes its place: a player heard from since it was seated, and one that stopped within
// half a second of being seated, its address having lost no player (no ghost, then).
TEST(LobbyPlace, APlayerWhoVanishedIsGivenUpAfterEightSeconds)
{
    for (std::uint64_t const seated_ms : {1500, 300}) {
        SCOPED_TRACE(seated_ms);
        FullLobby lobby;
        ASSERT_NO_FATAL_FAILURE(lobby.fill(7));
        NetworkRuntime const& player = *lobby.session.clients.back();
        std::uint32_t const id = player.state().local_player;
        lobby.add_ghosts(1);
        lobby.run_for(seated_ms);
        lobby.stopped.insert(&player);
        ASSERT_TRUE(lobby.pump([&] { return !lobby.hosting.dropped_silent_ms.empty(); }, 15000))
            << "never given up";
        ASSERT_EQ(lobby.hosting.dropped_silent_ms.size(), 1u);
        ASSERT_TRUE(lobby.hosting.dropped_silent_ms[0].has_value());
        EXPECT_GE(*lobby.hosting.dropped_silent_ms[0], 8000u) << "given up early";
        EXPECT_LT(*lobby.hosting.dropped_silent_ms[0], 9000u) << "held past its eight seconds";
        ASSERT_TRUE(lobby.pump(
            [&] {
                return std::any_of(lobby.ghosts.begin(), lobby.ghosts.end(),
                                   [](auto const& ghost) { return ghost->player() != 0; });
            },
            3000))
            << "the waiting joiner was not seated";
        auto const& roster = lobby.host().state().roster;
        EXPECT_EQ(roster.size(), 8u);
        EXPECT_TRUE(std::none_of(roster.begin(), roster.end(),
                                 [id](RosterEntry const& e) { return e.player_id == id; }));
    }
}

// The host's program stands still for six seconds while a player's does too, from half a second
// before to three seconds after: silent nine and a half seconds, the player was silent for only
// the three and three quarters the host listened, and the host, which waits for any player as long
// as for a stall of five seconds, keeps it.
TEST(LobbyPlace, TheHostCountsOnlyTheTimeItListened)
{
    FullLobby lobby;
    ASSERT_NO_FATAL_FAILURE(lobby.fill(7));
    std::uint32_t const revision = lobby.host().state().roster_revision;
    lobby.add_ghosts(4);
    lobby.run_for(1500);
    NetworkRuntime const& player = *lobby.session.clients[2];
    lobby.stopped.insert(&player);
    lobby.run_for(500);
    lobby.stopped.insert(&lobby.host());
    lobby.run_for(6000);
    lobby.stopped.erase(&lobby.host());
    lobby.run_for(3000);
    lobby.stopped.clear();
    lobby.run_for(1500);
    lobby.expect_everyone_kept(revision);
}

// Seven players, each over a link of its own that loses two datagrams in five each way and holds
// each one it passes 50 ms, for twenty seconds, a joiner waiting throughout: every one keeps its
// place, and the host never goes three seconds without hearing from any. A message lost is sent
// again at least every half second on such a link, not after a wait that doubles each time.
TEST(LobbyPlace, PlayersBehindFortyPercentLossKeepTheirPlaces)
{
    loopback::LossyPlayers players(7, 0, 4000, 50);
    ASSERT_TRUE(players.gather());
    players.keep_one_waiting = true;
    players.run_for(1500);
    players.lose(0.4);
    players.run_for(20000);
    for (auto const& l : players.lossy) {
        EXPECT_FALSE(l.failed_ms) << l.error;
        EXPECT_FALSE(l.given_up_ms);
        EXPECT_LT(l.relay->longest_silence_to_host_ms(), 3000u);
        EXPECT_GT(l.relay->lost(), 20u) << "the link lost nothing";
    }
    EXPECT_GE(players.told_full, 1u) << "no waiting joiner was answered";
}

// A player whose link loses everything for six seconds while a joiner waits keeps its place, as
// through a stall of its program.
TEST(LobbyPlace, APlayerWhoseLinkIsDownSixSecondsKeepsItsPlace)
{
    loopback::LossyPlayers players(1, 6, 4100);
    ASSERT_TRUE(players.gather());
    players.keep_one_waiting = true;
    players.run_for(1500);
    std::uint32_t const revision = players.host.state().roster_revision;
    players.cut(6000);
    players.run_for(8000);
    EXPECT_FALSE(players.lossy[0].failed_ms) << players.lossy[0].error;
    EXPECT_FALSE(players.lossy[0].given_up_ms);
    EXPECT_EQ(players.host.state().roster_revision, revision) << "a player was given up";
    EXPECT_GE(players.told_full, 1u) << "no waiting joiner was answered";
}

} // namespace
} // namespace varn::network
