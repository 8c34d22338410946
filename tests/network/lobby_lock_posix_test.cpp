// What would keep an honest joiner out of a host's lobby: players that join and vanish in a loop, a
// flood of reconnecting connections from one address, connections from many addresses. Under each,
// the honest joiner is in the lobby within a few seconds and races; and no player who answers, on
// however poor a link, is given up for a newcomer.
#include "network/network_runtime.hpp"
#include "tests/network/lossy_relay.hpp"
#include "tests/network/observed_transport.hpp"
#include "tests/network/raw_peer.hpp"
#include "tests/network/session_fixture.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <enet/enet.h>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace varn::network {
namespace {

using loopback::RawPeer;

constexpr std::uint32_t lock_fingerprint = 0xF00D;

// One attacking connection, from its own loopback address, and when it was opened.
struct Attacker {
    std::string address;
    std::unique_ptr<RawPeer> peer;
    std::uint64_t opened_ms = 0;
};

// A socket of one loopback address that asks the host for connection after connection (each a new
// one to the host) and never finishes any: every one it is let in holds a slot half connected.
class HalfOpenFlood {
  public:
    HalfOpenFlood(std::string const& address, std::uint16_t host_port) : fd_(::socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            throw std::runtime_error("Unable to open the test flood");
        }
        host_.sin_family = AF_INET;
        host_.sin_port = htons(host_port);
        host_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~HalfOpenFlood() { ::close(fd_); }
    HalfOpenFlood(HalfOpenFlood const&) = delete;
    HalfOpenFlood& operator=(HalfOpenFlood const&) = delete;

    // Asks as often as `per_second` allows up to now.
    void pump(std::uint64_t now, std::uint64_t per_second)
    {
        if (start_ms_ == 0) {
            start_ms_ = now;
        }
        while (sent_ * 1000 < (now - start_ms_ + 1) * per_second) {
            ask();
        }
        take_answers();
    }
    std::uint64_t asked() const noexcept { return sent_; }
    // The host answers each connection it lets in once, and asks are never answered twice within
    // the first half second.
    std::uint64_t answered() const noexcept { return answered_; }

  private:
    void ask()
    {
        struct [[gnu::packed]] Datagram {
            enet_uint16 peer_id;
            ENetProtocolConnect connect;
        } d{};
        d.peer_id = htons(ENET_PROTOCOL_MAXIMUM_PEER_ID);
        d.connect.header.command = static_cast<enet_uint8>(ENET_PROTOCOL_COMMAND_CONNECT) |
                                   static_cast<enet_uint8>(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE);
        d.connect.header.channelID = 0xFF;
        d.connect.header.reliableSequenceNumber = htons(1);
        d.connect.incomingSessionID = 0xFF;
        d.connect.outgoingSessionID = 0xFF;
        d.connect.mtu = htonl(1392);
        d.connect.windowSize = htonl(ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE);
        d.connect.channelCount = htonl(3);
        d.connect.packetThrottleInterval = htonl(ENET_PEER_PACKET_THROTTLE_INTERVAL);
        d.connect.packetThrottleAcceleration = htonl(ENET_PEER_PACKET_THROTTLE_ACCELERATION);
        d.connect.packetThrottleDeceleration = htonl(ENET_PEER_PACKET_THROTTLE_DECELERATION);
        d.connect.connectID = static_cast<enet_uint32>(++sent_);
        ::sendto(fd_, &d, sizeof d, 0, reinterpret_cast<sockaddr const*>(&host_), sizeof host_);
        take_answers();
    }
    void take_answers()
    {
        char sink[1500];
        while (::recv(fd_, sink, sizeof sink, MSG_DONTWAIT) > 0) {
            ++answered_;
        }
    }

    int fd_;
    sockaddr_in host_{};
    std::uint64_t start_ms_ = 0;
    std::uint64_t sent_ = 0;
    std::uint64_t answered_ = 0;
};

// A host with the application's timeouts, the honest joiner on 127.0.0.1 and the attackers, pumped
// together; `attack` acts on each attacker after every pump.
struct LockedLobby {
    loopback::Observed hosting; // the players the host gave up
    NetworkRuntime host{12000, 20000, "127.0.0.1", loopback::observed_transports(hosting)};
    loopback::Observed honest_seen; // the honest joiner's tries
    NetworkRuntime honest{12000, 20000, "127.0.0.1", loopback::observed_transports(honest_seen)};
    std::vector<Attacker> attackers;
    std::function<void(Attacker&, std::uint64_t)> attack = [](Attacker&, std::uint64_t) {};
    std::vector<std::unique_ptr<HalfOpenFlood>> floods;
    std::uint64_t flood_per_second = 0; // of each flood
    std::size_t opened = 0;

    LockedLobby() { host.host(0, loopback::request("HOST")); }

    void open(Attacker& a, bool join, std::uint64_t now)
    {
        a.peer = std::make_unique<RawPeer>(Transport::create({a.address, 0, 1, 12000, 64}), host.state().port,
                                           lock_fingerprint, join);
        a.opened_ms = now;
        ++opened;
    }
    void add(std::string address, bool join)
    {
        attackers.push_back({std::move(address), nullptr, 0});
        open(attackers.back(), join, clock_ms());
    }
    bool pump(std::function<bool()> const& done, std::uint64_t limit_ms)
    {
        return loopback::pump_until(
            [this](std::uint64_t now) {
                host.update(now);
                honest.update(now);
                for (Attacker& a : attackers) {
                    a.peer->pump(now);
                    attack(a, now);
                }
                for (auto& flood : floods) {
                    flood->pump(now, flood_per_second);
                }
            },
            done, limit_ms);
    }
    void run_for(std::uint64_t ms)
    {
        std::uint64_t const end = clock_ms() + ms;
        pump([end] { return clock_ms() >= end; }, ms + 100);
    }

    // The honest joiner joins while the attack goes on; it is in the lobby within `within_ms`.
    void honest_joins_within(std::uint64_t within_ms)
    {
        std::uint64_t const joining = clock_ms();
        ASSERT_NO_FATAL_FAILURE(honest_joins());
        EXPECT_LT(clock_ms() - joining, within_ms);
    }
    // The same, in on one of its first `most_tries` connections: a bound that a loaded machine,
    // which only slows each try, does not move.
    void honest_joins_by_try(std::size_t most_tries)
    {
        ASSERT_NO_FATAL_FAILURE(honest_joins());
        EXPECT_LE(honest_seen.connects, most_tries) << "in only on a later try";
    }
    void honest_joins()
    {
        honest_seen.connects = 0;
        honest.join({"127.0.0.1", host.state().port}, loopback::request("HONEST", lock_fingerprint));
        pump(
            [this] {
                return honest.state().phase == SessionPhase::lobby ||
                       honest.state().phase == SessionPhase::failed;
            },
            20000);
        ASSERT_EQ(honest.state().phase, SessionPhase::lobby) << honest.state().error;
    }

    // The host gave up one player, after two seconds of silence (and less than three) of its own
    // listening time.
    void gave_up_one_after_two_seconds() const
    {
        ASSERT_EQ(hosting.dropped_silent_ms.size(), 1u);
        ASSERT_TRUE(hosting.dropped_silent_ms[0].has_value());
        EXPECT_GE(*hosting.dropped_silent_ms[0], 2000u) << "given up early";
        EXPECT_LT(*hosting.dropped_silent_ms[0], 3000u) << "held past its two seconds";
    }

    // The attack stops; the host starts a race with those ready (the honest joiner), which both load
    // and race, and the host sees the honest joiner finish.
    void honest_races()
    {
        attackers.clear();
        floods.clear();
        ASSERT_TRUE(honest.set_ready(true));
        ASSERT_TRUE(host.set_ready(true));
        std::uint32_t const player = honest.state().local_player;
        ASSERT_TRUE(pump(
            [&] {
                std::vector<RosterEntry> const& roster = host.state().roster;
                return std::any_of(roster.begin(), roster.end(),
                                   [&](RosterEntry const& e) { return e.player_id == player && e.ready; });
            },
            3000));
        ASSERT_TRUE(host.start_race(4242, {1, 0}));
        ASSERT_TRUE(pump([this] { return honest.state().phase == SessionPhase::loading; }, 3000))
            << honest.state().error;
        ASSERT_TRUE(host.report_loaded());
        ASSERT_TRUE(honest.report_loaded());
        ASSERT_TRUE(pump(
            [this] {
                return host.state().phase == SessionPhase::grid && honest.state().phase == SessionPhase::grid;
            },
            3000));
        ASSERT_TRUE(host.begin_racing());
        ASSERT_TRUE(honest.begin_racing());
        ASSERT_TRUE(pump([this] { return honest.state().phase == SessionPhase::racing; }, 3000));
        // The host's lights long out, as its scene would report them: a finish may be placed.
        host.record_race_clock(std::numeric_limits<std::uint32_t>::max());
        ASSERT_TRUE(honest.publish(Finish{honest.race_statistics().local_actor, 4200, 0}));
        ASSERT_TRUE(pump([this] { return host.race()->finish_order().size() == 1; }, 3000));
        EXPECT_EQ(honest.state().phase, SessionPhase::racing) << honest.state().error;
    }
};

// Whether this machine lets a socket bind to a loopback address other than 127.0.0.1.
bool loopback_addresses_bind()
{
    try {
        Transport::create({"127.0.0.2", 0, 1, 1000, 8});
        return true;
    } catch (std::runtime_error const&) {
        return false;
    }
}

TEST(LobbyLock, GhostPlayersInALoopHoldNoPlace)
{
    LockedLobby lobby;
    // Each loop joins and, accepted, vanishes without a goodbye and joins again at once.
    for (int i = 0; i < 8; ++i) {
        lobby.add("127.0.0.1", true);
    }
    std::size_t accepted = 0;
    lobby.attack = [&](Attacker& a, std::uint64_t now) {
        if (a.peer->player() != 0 || a.peer->closed()) {
            accepted += a.peer->player() != 0 ? 1 : 0;
            lobby.open(a, true, now);
        }
    };
    ASSERT_TRUE(lobby.pump([&] { return lobby.host.state().roster.size() == 8; }, 3000));
    lobby.run_for(1500);
    ASSERT_EQ(lobby.host.state().roster.size(), 8u) << "ghosts fill the lobby";
    ASSERT_NO_FATAL_FAILURE(lobby.honest_joins_within(6000));
    EXPECT_GT(accepted, 7u) << "the loop ran";
    ASSERT_NO_FATAL_FAILURE(lobby.honest_races());
}

// Two ghosts of one address join and vanish together: held for no one two seconds after, one goes
// for the honest joiner; the other, alone then, goes at once for the next joiner, its address having
// lost a player. A lone ghost of an address that lost none would be waited for as long as a stall.
TEST(LobbyLock, GhostsOfAnAddressThatLostAPlayerHoldTheirPlacesTwoSeconds)
{
    if (!loopback_addresses_bind()) {
        GTEST_SKIP() << "this machine binds no loopback address but 127.0.0.1";
    }
    LockedLobby lobby;
    for (int i = 0; i < 5; ++i) {
        lobby.add("127.0.0.1", true); // players who answer
    }
    lobby.add("127.0.0.3", true);
    lobby.add("127.0.0.3", true);
    ASSERT_TRUE(lobby.pump([&] { return lobby.host.state().roster.size() == 8; }, 3000));
    lobby.attackers.resize(5); // the two of 127.0.0.3 vanish
    ASSERT_NO_FATAL_FAILURE(lobby.honest_joins_within(4000));
    ASSERT_NO_FATAL_FAILURE(lobby.gave_up_one_after_two_seconds());
    lobby.add("127.0.0.4", true);
    RawPeer const& next = *lobby.attackers.back().peer;
    std::uint64_t const asking = clock_ms();
    ASSERT_TRUE(lobby.pump([&] { return next.player() != 0 || next.closed(); }, 6000));
    EXPECT_NE(next.player(), 0u) << "told the session is full";
    EXPECT_LT(clock_ms() - asking, 1000u);
}

// A player whose link timed out leaves its address wary as well: the next player from it that
// vanishes as soon as it joined holds its place two seconds.
TEST(LobbyLock, AGhostOfAnAddressWhosePlayerTimedOutHoldsItsPlaceTwoSeconds)
{
    if (!loopback_addresses_bind()) {
        GTEST_SKIP() << "this machine binds no loopback address but 127.0.0.1";
    }
    LockedLobby lobby;
    for (int i = 0; i < 6; ++i) {
        lobby.add("127.0.0.1", true);
    }
    lobby.add("127.0.0.3", true);
    ASSERT_TRUE(lobby.pump([&] { return lobby.host.state().roster.size() == 8; }, 3000));
    lobby.attackers.pop_back(); // no one waits: it is given up only when its link times out
    ASSERT_TRUE(lobby.pump([&] { return lobby.host.state().roster.size() == 7; }, 14000));
    lobby.add("127.0.0.3", true);
    ASSERT_TRUE(lobby.pump([&] { return lobby.host.state().roster.size() == 8; }, 3000));
    lobby.attackers.pop_back();
    ASSERT_NO_FATAL_FAILURE(lobby.honest_joins_within(3500));
    ASSERT_NO_FATAL_FAILURE(lobby.gave_up_one_after_two_seconds());
}

// Reopens a silent attacker at once when the host closes it or has not let it in within half a
// second.
void reconnect(LockedLobby& lobby, Attacker& a, std::uint64_t now)
{
    if (a.peer->closed() || (!a.peer->connected() && now >= a.opened_ms + 500)) {
        lobby.open(a, false, now);
    }
}

// Forty connections from `address` that reconnect, and beside them `per_second` connections a
// second asked for and never finished.
void flood_from(LockedLobby& lobby, std::string const& address, std::uint64_t per_second)
{
    for (int i = 0; i < 40; ++i) {
        lobby.add(address, false);
    }
    lobby.attack = [&lobby](Attacker& a, std::uint64_t now) { reconnect(lobby, a, now); };
    lobby.floods.push_back(std::make_unique<HalfOpenFlood>(address, lobby.host.state().port));
    lobby.flood_per_second = per_second;
}

// From the joiner's own address, forty connections reconnect and sixty a second more are asked for
// and never finished: together far more than the host has slots. Each of the joiner's asks races
// the flood's for a slot made free, so it may lose a few: it is in on one of the four tries its
// connect window holds (at 0, 1, 3 and 7 s), however slowly a loaded machine runs each.
TEST(LobbyLock, AFloodFromTheJoinersOwnAddressLeavesRoom)
{
    LockedLobby lobby;
    flood_from(lobby, "127.0.0.1", 60);
    lobby.run_for(2500);
    ASSERT_NO_FATAL_FAILURE(lobby.honest_joins_by_try(4));
    EXPECT_GT(lobby.opened, 80u) << "the flood reconnected";
    ASSERT_NO_FATAL_FAILURE(lobby.honest_races());
}

// Another address asks for a thousand connections a second and finishes none, while forty of its
// connections reconnect: it holds its share of the slots, and no more.
TEST(LobbyLock, AFloodFromOneAddressHoldsOnlyItsShare)
{
    if (!loopback_addresses_bind()) {
        GTEST_SKIP() << "this machine binds no loopback address but 127.0.0.1";
    }
    LockedLobby lobby;
    flood_from(lobby, "127.0.0.2", 1000);
    lobby.run_for(2000);
    ASSERT_NO_FATAL_FAILURE(lobby.honest_joins_within(3000));
    ASSERT_NO_FATAL_FAILURE(lobby.honest_races());
}

// However fast an address asks, the host lets in no more of its connections than its share, even
// before any of them has finished connecting: a fifth of a second of a thousand asks a second, too
// short for any to make way, is answered for the share alone.
TEST(LobbyLock, AnAddressIsLetInOnlyForItsShareOfSlots)
{
    LockedLobby lobby;
    lobby.floods.push_back(std::make_unique<HalfOpenFlood>("127.0.0.1", lobby.host.state().port));
    lobby.flood_per_second = 1000;
    lobby.run_for(200);
    HalfOpenFlood const& flood = *lobby.floods.front();
    EXPECT_GT(flood.asked(), 100u);
    EXPECT_GT(flood.answered(), 0u);
    EXPECT_LE(flood.answered(), 24u) << "let in past its share of 24 slots";
}

// A connection left half made (asked for, answered, never acknowledged) holds its slot two seconds
// at most, even where no rule makes room for an arrival: here every slot is taken by the arrival's
// own address, and only the letting go frees one.
TEST(LobbyLock, AHalfMadeConnectionIsLetGoAfterTwoSeconds)
{
    auto const host = Transport::create({"127.0.0.1", 0, 4, 12000, 64});
    HalfOpenFlood flood("127.0.0.1", host->port());
    std::uint64_t const start = clock_ms();
    ASSERT_TRUE(loopback::pump_until(
        [&](std::uint64_t now) {
            host->service(now);
            flood.pump(now, flood.answered() < 4 ? 100 : 0);
        },
        [&] { return flood.answered() >= 4; }, 1000));
    ASSERT_TRUE(loopback::pump_until(
        [&](std::uint64_t now) {
            host->service(now);
            flood.pump(now, 0);
        },
        [&] { return clock_ms() >= start + 2300; }, 3000));
    auto const client = Transport::create({"127.0.0.1", 0, 1, 12000, 64});
    ASSERT_NE(client->connect("127.0.0.1", host->port()), 0u);
    std::uint64_t const asking = clock_ms();
    bool connected = false;
    loopback::pump_until(
        [&](std::uint64_t now) {
            for (TransportEvent const& e : host->service(now)) {
                connected = connected || e.kind == TransportEventKind::connected;
            }
            client->service(now);
            flood.pump(now, 0);
        },
        [&] { return connected; }, 2500);
    EXPECT_TRUE(connected) << "half-made connections still hold every slot";
    EXPECT_LT(clock_ms() - asking, 1200u);
}

// Nineteen addresses, each with reconnecting connections and a flood of half-open ones, ask for
// far more than the host has slots: they share them out, and the joiner's address still gets one.
TEST(LobbyLock, ConnectionsFromManyAddressesLeaveRoom)
{
    if (!loopback_addresses_bind()) {
        GTEST_SKIP() << "this machine binds no loopback address but 127.0.0.1";
    }
    LockedLobby lobby;
    for (int host = 2; host <= 20; ++host) {
        std::string const address = "127.0.0." + std::to_string(host);
        for (int i = 0; i < 4; ++i) {
            lobby.add(address, false);
        }
        lobby.floods.push_back(std::make_unique<HalfOpenFlood>(address, lobby.host.state().port));
    }
    lobby.flood_per_second = 100;
    lobby.attack = [&](Attacker& a, std::uint64_t now) { reconnect(lobby, a, now); };
    lobby.run_for(2000);
    ASSERT_NO_FATAL_FAILURE(lobby.honest_joins_within(3000));
    ASSERT_NO_FATAL_FAILURE(lobby.honest_races());
}

// Sixty addresses with a reconnecting connection each: no address holds more than its own, so none
// makes way for an arrival, and only the host's spare slots leave the joiner room.
TEST(LobbyLock, ConnectionsFromSixtyAddressesLeaveRoom)
{
    if (!loopback_addresses_bind()) {
        GTEST_SKIP() << "this machine binds no loopback address but 127.0.0.1";
    }
    LockedLobby lobby;
    for (int host = 21; host <= 80; ++host) {
        lobby.add("127.0.0." + std::to_string(host), false);
    }
    lobby.attack = [&](Attacker& a, std::uint64_t now) { reconnect(lobby, a, now); };
    lobby.run_for(2000);
    // At once: a free slot waits for it, where a joiner that only wins a slot another gives up
    // takes seconds.
    ASSERT_NO_FATAL_FAILURE(lobby.honest_joins_within(1500));
    ASSERT_NO_FATAL_FAILURE(lobby.honest_races());
}

// A joiner whose first tries go unanswered (the host's port is not yet open: a plain socket holds
// it and swallows them) connects afresh after a second, then after longer waits, so it is in soon
// after the host opens, not only when the first try's last resend comes.
TEST(LobbyLock, AJoinerTriesAgainWithinItsWindow)
{
    std::uint16_t const port = loopback::free_port();
    int const early = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(early, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    NetworkRuntime joiner{12000, 20000, "127.0.0.1"};
    joiner.join({"127.0.0.1", port}, loopback::request("LATE", lock_fingerprint));
    std::uint64_t const opening = clock_ms() + 1600;
    ASSERT_TRUE(loopback::pump_until([&](std::uint64_t now) { joiner.update(now); },
                                     [&] { return clock_ms() >= opening; }, 2000));
    ::close(early);
    NetworkRuntime host{12000, 20000, "127.0.0.1"};
    host.host(port, loopback::request("HOST", lock_fingerprint));
    ASSERT_TRUE(loopback::pump_until(
        [&](std::uint64_t now) {
            host.update(now);
            joiner.update(now);
        },
        [&] {
            return joiner.state().phase == SessionPhase::lobby ||
                   joiner.state().phase == SessionPhase::failed;
        },
        6000));
    EXPECT_EQ(joiner.state().phase, SessionPhase::lobby) << joiner.state().error;
    EXPECT_LT(clock_ms() - opening, 1200u) << "in within a second of the host opening";
}

// A joiner whose program updates only now and then (a loaded machine): its request leaves in the
// update that sees its connection open, not one update later, so the host, which gives a
// connection that has not asked only a short grace, hears it at once.
TEST(LobbyLock, AJoinRequestLeavesWithTheUpdateThatSeesTheConnectionOpen)
{
    LockedLobby lobby;
    lobby.honest.join({"127.0.0.1", lobby.host.state().port}, loopback::request("SLOW", lock_fingerprint));
    auto const host_alone = [&](std::uint64_t ms) {
        std::uint64_t const end = clock_ms() + ms;
        loopback::pump_until([&](std::uint64_t now) { lobby.host.update(now); },
                             [&] { return clock_ms() >= end; }, ms + 100);
    };
    lobby.honest.update(clock_ms()); // the connect leaves
    host_alone(200);
    lobby.honest.update(clock_ms()); // the host's answer arrives: connected
    host_alone(200);
    EXPECT_EQ(lobby.host.state().roster.size(), 2u) << "the request waited for the joiner's next update";
}

// Seven players who answer fill the lobby, one over a lossy link and one whose program answers
// only every 400 ms: a newcomer waits for a place, hears the session is full, and none of the
// seven is given up for it.
TEST(LobbyLock, PlayersWhoAnswerAreNeverGivenUpForANewcomer)
{
    loopback::Session session(5, 12000, 20000);
    NetworkRuntime& slow = session.add_client(12000, 20000);
    NetworkRuntime lossy{12000, 20000, "127.0.0.1"};
    loopback::LossyRelay relay(session.host->state().port, 0.2, 61);
    lossy.join({"127.0.0.1", relay.port()}, loopback::request("LOSSY"));
    std::uint64_t slow_next = 0;
    auto const pump = [&](std::function<bool()> const& done, std::uint64_t limit) {
        return loopback::pump_until(
            [&](std::uint64_t now) {
                session.host->update(now);
                for (auto& client : session.clients) {
                    if (client.get() != &slow) {
                        client->update(now);
                    } else if (now >= slow_next) {
                        client->update(now);
                        slow_next = now + 400;
                    }
                }
                relay.pump();
                lossy.update(now);
            },
            done, limit);
    };
    ASSERT_TRUE(pump(
        [&] {
            return session.host->state().roster.size() == 8 && lossy.state().phase == SessionPhase::lobby;
        },
        6000))
        << lossy.state().error;
    std::uint32_t const revision = session.host->state().roster_revision;
    NetworkRuntime& newcomer = session.add_client(12000, 20000);
    ASSERT_TRUE(pump([&] { return newcomer.state().phase == SessionPhase::failed; }, 9000));
    EXPECT_EQ(newcomer.state().error, "Session full");
    EXPECT_EQ(session.host->state().roster.size(), 8u);
    EXPECT_EQ(session.host->state().roster_revision, revision) << "no one left";
    EXPECT_EQ(lossy.state().phase, SessionPhase::lobby) << lossy.state().error;
    EXPECT_EQ(slow.state().phase, SessionPhase::lobby) << slow.state().error;
}

} // namespace
} // namespace varn::network
