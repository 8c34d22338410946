// What many peers together can make a host do to another: bursts of car changes from every joined
// peer, and connections that never join, from the one address every loopback peer shares.
#include "network/join_slots.hpp"
#include "network/network_runtime.hpp"
#include "tests/network/raw_peer.hpp"
#include "tests/network/session_fixture.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace varn::network {
namespace {

using loopback::RawPeer;
using loopback::Session;

struct Crowd {
    Session session{1};
    std::vector<std::unique_ptr<RawPeer>> raws;

    RawPeer& add(bool join)
    {
        raws.push_back(std::make_unique<RawPeer>(session.host->state().port, 0xF00D, join));
        return *raws.back();
    }
    bool pump(std::function<bool()> const& done, std::uint64_t limit_ms = 4000)
    {
        return loopback::pump_until(
            [this](std::uint64_t now) {
                session.pump_once(now);
                for (auto& raw : raws) {
                    raw->pump(now);
                }
            },
            done, limit_ms);
    }
    NetworkRuntime& honest() { return *session.clients.front(); }
};

TEST(HostBounds, BurstsOfCarChangesReachEveryPeerAsOneRosterAnUpdate)
{
    Crowd crowd;
    for (int i = 0; i < 6; ++i) {
        crowd.add(true);
    }
    ASSERT_TRUE(crowd.pump([&] {
        return crowd.session.host->state().roster.size() == 8 && crowd.honest().state().roster.size() == 8 &&
               std::all_of(crowd.raws.begin(), crowd.raws.end(),
                           [](auto const& r) { return r->roster_revision() != 0; });
    }));
    std::uint64_t const sent_before = crowd.session.host->statistics().sent;
    for (auto& raw : crowd.raws) {
        for (int i = 0; i < 60; ++i) {
            raw->send(CarChoice{static_cast<std::uint8_t>(i % 10), i % 2 == 1});
        }
        raw->flush();
    }
    // The last choice of each (car 9, manual) is what everyone ends up with.
    auto const settled = [&] {
        std::vector<RosterEntry> const& roster = crowd.honest().state().roster;
        return crowd.honest().state().roster_revision == crowd.session.host->state().roster_revision &&
               std::count_if(roster.begin(), roster.end(),
                             [](RosterEntry const& e) { return e.car == 9 && e.manual; }) == 6;
    };
    ASSERT_TRUE(crowd.pump(settled)) << crowd.honest().state().error;
    crowd.session.settle(200);
    EXPECT_EQ(crowd.honest().state().phase, SessionPhase::lobby) << crowd.honest().state().error;
    for (auto const& raw : crowd.raws) {
        EXPECT_FALSE(raw->end_reason().has_value()) << int(*raw->end_reason());
    }
    // 360 changes: without coalescing that is 360 rosters to each of seven peers.
    std::uint64_t const sent = crowd.session.host->statistics().sent - sent_before;
    EXPECT_LT(sent, 360u) << "rosters sent for 360 changes";
}

TEST(HostBounds, ConnectionsThatNeverJoinMakeWayForAJoiner)
{
    Crowd crowd;
    ASSERT_TRUE(crowd.pump([&] { return crowd.honest().state().phase == SessionPhase::lobby; }));
    crowd.session.clients.clear();
    // Far more silent connections than may wait: the oldest are given up at once, not after the
    // join window.
    std::size_t const silent = 2 * waiting_limit;
    for (std::size_t i = 0; i < silent; ++i) {
        crowd.add(false);
    }
    std::uint64_t const start = clock_ms();
    ASSERT_TRUE(crowd.pump([&] {
        return std::count_if(crowd.raws.begin(), crowd.raws.end(), [](auto const& r) {
                   return r->closed();
               }) >= static_cast<std::ptrdiff_t>(silent / 2);
    }));
    EXPECT_LT(clock_ms() - start, NetworkRuntime::join_window_ms);

    // Every closed one reconnects at once, for as long as the test runs; a joiner still gets in.
    crowd.session.add_client();
    std::size_t reconnects = 0;
    std::uint64_t joined_ms = 0;
    std::uint64_t const joining = clock_ms();
    ASSERT_TRUE(crowd.pump(
        [&] {
            for (auto& raw : crowd.raws) {
                if (raw->closed() && reconnects < 2000) {
                    raw = std::make_unique<RawPeer>(crowd.session.host->state().port, 0xF00D, false);
                    ++reconnects;
                }
            }
            if (joined_ms == 0 && crowd.honest().state().phase == SessionPhase::lobby) {
                joined_ms = clock_ms();
            }
            return joined_ms != 0 && clock_ms() >= joined_ms + 500;
        },
        8000))
        << phase_name(crowd.honest().state().phase) << ' ' << crowd.honest().state().error << ' '
        << reconnects;
    EXPECT_LT(joined_ms - joining, 2000u);
    EXPECT_EQ(crowd.honest().state().phase, SessionPhase::lobby) << crowd.honest().state().error;
    EXPECT_GT(reconnects, 0u);
}

} // namespace
} // namespace varn::network
