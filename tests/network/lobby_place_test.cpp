// A player who has not left keeps their place in a full lobby while joiners wait for one: through a
// stall of its own program or of the host's, and over a lossy link. What waits is answered "SESSION
// FULL" within its connect window.
#include "network/network_runtime.hpp"
#include "tests/network/lossy_relay.hpp"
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
    loopback::Session session{0, 12000, 20000};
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
                ghosts_told_full += ghost->end_reason() == end_full ? 1 : 0;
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
        ASSERT_TRUE(pump([&] { return session.all_in(phase_lobby) && host().state().roster.size() == 8; }, 6000));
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
            EXPECT_EQ(client->state().phase, phase_lobby) << client->state().error;
        }
        EXPECT_EQ(host().state().roster.size(), 8u);
        EXPECT_EQ(host().state().roster_revision, revision) << "a player was given up";
        for (auto const& ghost : ghosts) {
            EXPECT_EQ(ghost->player(), 0u) << "a ghost took a place";
        }
        EXPECT_GE(ghosts_told_full, 1u) << "no waiting joiner was answered";
    }
};

// A player whose program stands still for three seconds (loading, a window dragged) while a joiner
// waits keeps its place; the waiting joiner hears "SESSION FULL" within five seconds.
TEST(LobbyPlace, AJoinerStoppedForThreeSecondsKeepsItsPlace)
{
    FullLobby lobby;
    ASSERT_NO_FATAL_FAILURE(lobby.fill(7));
    std::uint32_t const revision = lobby.host().state().roster_revision;
    lobby.add_ghosts(1);
    lobby.run_for(1500); // the players have answered a while
    lobby.stop(*lobby.session.clients[3], 3000, 1500);
    lobby.expect_everyone_kept(revision);
}

// The host's program stands still for three seconds just after the lobby filled, four joiners
// waiting: it judges no player by the time it was not listening, and gives none up.
TEST(LobbyPlace, TheHostStoppedForThreeSecondsKeepsEveryPlayer)
{
    FullLobby lobby;
    ASSERT_NO_FATAL_FAILURE(lobby.fill(7));
    std::uint32_t const revision = lobby.host().state().roster_revision;
    lobby.add_ghosts(4);
    lobby.run_for(300); // their requests wait for a place
    lobby.stop(lobby.host(), 3000, 2500);
    lobby.expect_everyone_kept(revision);
}

// A player whose link loses two datagrams in five each way, for eight seconds with a joiner waiting,
// keeps its place.
TEST(LobbyPlace, AJoinerBehindFortyPercentLossKeepsItsPlace)
{
    FullLobby lobby;
    loopback::LossyRelay relay(lobby.host().state().port, 0.0, 40);
    NetworkRuntime lossy{12000, 20000, "127.0.0.1"};
    lossy.join({"127.0.0.1", relay.port()}, loopback::request("LOSSY"));
    lobby.also = [&](std::uint64_t now) {
        relay.pump();
        lossy.update(now);
        relay.pump();
    };
    ASSERT_NO_FATAL_FAILURE(lobby.fill(6));
    ASSERT_TRUE(lobby.pump([&] { return lossy.state().phase == phase_lobby; }, 3000)) << lossy.state().error;
    std::uint32_t const revision = lobby.host().state().roster_revision;
    lobby.add_ghosts(1);
    lobby.run_for(1500);
    relay.set_loss(0.4);
    lobby.run_for(8000);
    EXPECT_EQ(lossy.state().phase, phase_lobby) << lossy.state().error;
    lobby.expect_everyone_kept(revision);
    EXPECT_GT(relay.lost(), 20u) << "the link lost nothing";
}

} // namespace
} // namespace varn::network
