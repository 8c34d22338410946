// What one peer's flood, a late lobby message or a silent connection may end: only that peer (a
// failing socket: peer_faults_posix_test.cpp).
#include "network/network_runtime.hpp"
#include "network/sender_budget.hpp"
#include "tests/network/raw_peer.hpp"
#include "tests/network/session_fixture.hpp"

#include <gtest/gtest.h>

namespace varn::network {
namespace {

using loopback::RawPeer;
using loopback::Session;

constexpr std::uint32_t session_fingerprint = 0xF00D;

// A host, an honest client and a raw peer, all three ready in the lobby.
struct HostileLobby {
    Session session{1};
    RawPeer raw{session.host->state().port, session_fingerprint};

    void pump_once(std::uint64_t now)
    {
        session.pump_once(now);
        raw.pump(now);
    }
    bool pump(std::function<bool()> const& done, std::uint64_t limit_ms = 4000)
    {
        return loopback::pump_until([this](std::uint64_t now) { pump_once(now); }, done, limit_ms);
    }
    void ready_all()
    {
        ASSERT_TRUE(pump([&] {
            return raw.settings_revision() != 0 && session.host->state().roster.size() == 3 &&
                   session.clients[0]->state().roster.size() == 3 &&
                   raw.roster_revision() == session.host->state().roster_revision;
        }));
        raw.send(Ready{raw.settings_revision(), raw.roster_revision(), true});
        ASSERT_TRUE(pump([&] { return session.host->state().roster[2].ready; }));
        session.ready_all();
    }
    // Starts a race of the three and has everyone racing.
    void race()
    {
        ASSERT_TRUE(session.host->start_race(77, {2, 1, 0}));
        ASSERT_TRUE(pump([&] { return raw.race_started() && session.all_in(SessionPhase::loading); }));
        raw.send(Loaded{});
        ASSERT_TRUE(session.host->report_loaded());
        ASSERT_TRUE(session.clients[0]->report_loaded());
        ASSERT_TRUE(pump([&] { return session.all_in(SessionPhase::grid); }));
        ASSERT_TRUE(session.host->begin_racing());
        ASSERT_TRUE(session.clients[0]->begin_racing());
    }
};

TEST(SenderBudget, ABurstThenASteadyRate)
{
    SenderBudget budget;
    std::uint32_t spent = 0;
    while (budget.spend(1000)) {
        ++spent;
    }
    EXPECT_EQ(spent, SenderBudget::burst);
    std::uint64_t const one_more_ms = (1000 + SenderBudget::per_second - 1) / SenderBudget::per_second;
    EXPECT_FALSE(budget.spend(1000 + one_more_ms - 1));
    EXPECT_TRUE(budget.spend(1000 + one_more_ms));
    EXPECT_FALSE(budget.spend(500)) << "a clock that goes back refills nothing";
    EXPECT_TRUE(budget.spend(1000000)) << "a long quiet refills";
}

TEST(PeerFaults, AGearFloodEndsItsSenderAndTheOthersRaceOn)
{
    HostileLobby lobby;
    ASSERT_NO_FATAL_FAILURE(lobby.ready_all());
    ASSERT_NO_FATAL_FAILURE(lobby.race());
    NetworkRuntime& host = *lobby.session.host;
    NetworkRuntime& honest = *lobby.session.clients[0];
    RawPeer& raw = lobby.raw;
    std::uint8_t const actor = *host.race()->find_participant(raw.player());

    // Far more gear changes than any driver makes, faster than the host's budget refills.
    for (int i = 0; i < 400; ++i) {
        raw.send(Gear{actor, static_cast<std::uint8_t>(1 + i % 5), false});
        if (i % 40 == 0) {
            raw.flush();
            lobby.pump_once(clock_ms());
        }
    }
    raw.flush();
    ASSERT_TRUE(lobby.pump([&] { return raw.end_reason().has_value() && raw.closed(); }));
    EXPECT_EQ(*raw.end_reason(), EndReason::invalid);
    ASSERT_TRUE(lobby.pump([&] { return !honest.race()->participants()[actor].connected; }));
    EXPECT_EQ(host.state().phase, SessionPhase::racing);
    EXPECT_EQ(honest.state().phase, SessionPhase::racing);
    // The honest client was sent the latest gear of each update, never the whole flood.
    std::size_t gears = 0;
    while (std::optional<Payload> event = honest.take_event()) {
        gears += std::holds_alternative<Gear>(*event) ? 1 : 0;
    }
    EXPECT_LE(gears, 1u);
    EXPECT_LT(honest.statistics().received, 200u);
    // The race goes on to its end for the others (the host's lights long out).
    host.record_race_clock(36'000'000);
    ASSERT_TRUE(honest.publish(Finish{1, 5000, 0}));
    ASSERT_TRUE(host.publish(Finish{0, 5100, 0}));
    ASSERT_TRUE(lobby.pump([&] {
        return host.state().phase == SessionPhase::results && honest.state().phase == SessionPhase::results;
    }));
}

TEST(PeerFaults, ALobbyFloodEndsItsSenderNotTheOthers)
{
    HostileLobby lobby;
    ASSERT_NO_FATAL_FAILURE(lobby.ready_all());
    // Every car change makes the host send a roster to everyone.
    for (int i = 0; i < 300; ++i) {
        lobby.raw.send(CarChoice{static_cast<std::uint8_t>(i % 2), false});
    }
    lobby.raw.flush();
    ASSERT_TRUE(lobby.pump([&] { return lobby.raw.end_reason().has_value(); }));
    EXPECT_EQ(*lobby.raw.end_reason(), EndReason::invalid);
    ASSERT_TRUE(lobby.pump([&] { return lobby.session.host->state().roster.size() == 2; }));
    EXPECT_EQ(lobby.session.clients[0]->state().phase, SessionPhase::lobby);
    ASSERT_TRUE(lobby.session.pump([&] {
        return lobby.session.clients[0]->state().roster_revision ==
               lobby.session.host->state().roster_revision;
    }));
}

TEST(PeerFaults, AReadySentJustBeforeTheStartIsIgnored)
{
    Session session(1);
    session.ready_all();
    NetworkRuntime& client = *session.clients[0];
    ASSERT_TRUE(session.host->start_race(3, {1, 0}));
    // The client has not heard of the start: its Ready carries the lobby's generation.
    ASSERT_TRUE(client.set_ready(true));
    ASSERT_TRUE(session.pump([&] { return session.all_in(SessionPhase::loading); }));
    session.settle(100);
    EXPECT_EQ(client.state().phase, SessionPhase::loading) << client.state().error;
    EXPECT_EQ(session.host->race()->participants()[1].connected, true);
}

TEST(PeerFaults, ALeaveSentJustBeforeTheStartStillLeaves)
{
    HostileLobby lobby;
    ASSERT_NO_FATAL_FAILURE(lobby.ready_all());
    NetworkRuntime& host = *lobby.session.host;
    std::uint32_t const lobby_generation = host.state().generation;
    ASSERT_TRUE(host.start_race(77, {2, 1, 0}));
    lobby.raw.send_stamped(Message{lobby_generation, lobby.raw.player(), lobby.raw.next_sequence(), Leave{}});
    ASSERT_TRUE(lobby.pump([&] { return !host.race()->participants()[2].connected; }));
    EXPECT_EQ(host.state().phase, SessionPhase::loading);
    EXPECT_FALSE(lobby.raw.end_reason().has_value());

    // A message of an older generation than that is refused.
    HostileLobby other;
    ASSERT_NO_FATAL_FAILURE(other.ready_all());
    other.raw.send_stamped(Message{other.session.host->state().generation - 2, other.raw.player(),
                                   other.raw.next_sequence(),
                                   Ready{other.raw.settings_revision(), other.raw.roster_revision(), false}});
    ASSERT_TRUE(other.pump([&] { return other.raw.end_reason().has_value(); }));
    EXPECT_EQ(*other.raw.end_reason(), EndReason::invalid);
}

TEST(PeerFaults, ASilentConnectionIsDroppedAfterTheJoinWindow)
{
    // A session timeout far beyond the join window: only the window can end the silent peer.
    Session session(0, 20000);
    RawPeer silent(session.host->state().port, session_fingerprint, false);
    std::uint64_t offset = 0;
    auto const pump = [&](std::function<bool()> const& done) {
        return loopback::pump_until(
            [&](std::uint64_t now) {
                session.pump_once(now + offset);
                silent.pump(now);
            },
            done);
    };
    auto const run_for = [&](std::uint64_t ms) {
        std::uint64_t const end = clock_ms() + ms;
        pump([&] { return clock_ms() >= end; });
    };
    ASSERT_TRUE(pump([&] { return silent.connected(); }));
    run_for(50);
    offset = NetworkRuntime::join_window_ms - 500;
    run_for(100);
    EXPECT_FALSE(silent.end_reason().has_value());
    offset = NetworkRuntime::join_window_ms + 200;
    ASSERT_TRUE(pump([&] { return silent.end_reason().has_value(); }));
    EXPECT_EQ(*silent.end_reason(), EndReason::timed_out);
    EXPECT_EQ(session.host->state().roster.size(), 1u);
}

} // namespace
} // namespace varn::network
