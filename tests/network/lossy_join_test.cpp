// Honest joiners over a lossy link: a relay of the test's own between client and host.
#include "network/network_runtime.hpp"
#include "tests/network/loopback.hpp"
#include "tests/network/lossy_relay.hpp"
#include "tests/network/session_fixture.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace varn::network {
namespace {

struct LossyJoiner {
    NetworkRuntime host{12000, 120000, "127.0.0.1"};
    std::unique_ptr<loopback::LossyRelay> relay;
    NetworkRuntime client{12000, 120000, "127.0.0.1"};

    LossyJoiner(double loss, std::uint32_t seed, std::uint64_t delay_ms = 0)
    {
        host.host(0, loopback::request("HOST"));
        relay = std::make_unique<loopback::LossyRelay>(host.state().port, loss, seed, delay_ms);
        client.join({"127.0.0.1", relay->port()}, loopback::request("C"));
    }
    void pump_once(std::uint64_t now)
    {
        client.update(now);
        relay->pump();
        host.update(now);
        relay->pump();
    }
    bool pump(std::function<bool()> const& done, std::uint64_t limit_ms)
    {
        return loopback::pump_until([this](std::uint64_t now) { pump_once(now); }, done, limit_ms);
    }
    bool settled() const
    {
        return client.state().phase == SessionPhase::lobby || client.state().phase == SessionPhase::failed;
    }
    // Until the client has sent its first message (its JoinRequest, once connected): what it sends
    // from then on waits at the relay.
    bool pump_until_connected()
    {
        return loopback::pump_until(
            [&](std::uint64_t now) {
                client.update(now);
                if (client.statistics().sent == 0) {
                    relay->pump();
                    host.update(now);
                    relay->pump();
                }
            },
            [&] { return client.statistics().sent >= 1 || settled(); }, 12000);
    }
};

// The JoinRequest and every retry of it within five seconds lost: its next retry, seven and a half
// seconds after the host saw the connection, still finds the join window open.
TEST(LossyJoin, AJoinRequestLostForSecondsStillJoins)
{
    LossyJoiner link(0.0, 1);
    // Connected: the client has acknowledged the host's handshake and sent its JoinRequest, both
    // still waiting at the relay; the acknowledgement passes, the request is lost.
    ASSERT_TRUE(link.pump_until_connected());
    link.relay->cut_client(clock_ms(), 5000, 1);
    std::uint64_t const cut = clock_ms();
    ASSERT_TRUE(link.pump([&] { return link.settled(); }, 20000));
    EXPECT_EQ(link.client.state().phase, SessionPhase::lobby) << link.client.state().error;
    EXPECT_GE(clock_ms() - cut, 5000u);
    EXPECT_LT(5000u, NetworkRuntime::join_window_ms);
}

// Everything the joiner sends for three seconds after the host's answer lost, its acknowledgement
// of the answer too: the host lets the half-made connection go and falls silent, and the joiner,
// connected in its own eyes, connects afresh once the host has been silent three seconds, in time
// to join within its window.
TEST(LossyJoin, AJoinerWhoseAcknowledgementOfTheAnswerIsLostConnectsAfresh)
{
    LossyJoiner link(0.0, 1);
    ASSERT_TRUE(link.pump_until_connected());
    link.relay->cut_client(clock_ms(), 3000);
    ASSERT_TRUE(link.pump([&] { return link.settled(); }, 20000));
    EXPECT_EQ(link.client.state().phase, SessionPhase::lobby) << link.client.state().error;
}

// A joiner whose datagrams take 600 ms each way (a round trip of 1.2 s) joins: each try waits
// longer than the one before until one outlasts the round trip, and the late answer to a try
// given up is not taken for the host leaving.
TEST(LossyJoin, AJoinerSixHundredMillisecondsAwayJoins)
{
    LossyJoiner link(0.0, 1, 600);
    ASSERT_TRUE(link.pump([&] { return link.settled(); }, 12000));
    EXPECT_EQ(link.client.state().phase, SessionPhase::lobby) << link.client.state().error;
}

// A joiner a second away each way (a round trip of two seconds) joins: the host holds the
// connection it answered while the joiner still asks, until the acknowledgement comes two seconds
// after the answer left.
TEST(LossyJoin, AJoinerOneSecondAwayJoins)
{
    LossyJoiner link(0.0, 1, 1000);
    ASSERT_TRUE(link.pump([&] { return link.settled(); }, 14000));
    EXPECT_EQ(link.client.state().phase, SessionPhase::lobby) << link.client.state().error;
}

// Joiners through a link losing 40% of its datagrams each way, each from a seed of its own (which
// datagrams are lost follows from the seed and the order they pass the relay), all pumped side by
// side: every one reaches the lobby. No time is asserted beyond the joiner's own limit for asking.
TEST(LossyJoin, SeededJoinsThroughFortyPercentLossEachWayReachTheLobby)
{
    std::vector<std::unique_ptr<LossyJoiner>> links;
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        links.push_back(std::make_unique<LossyJoiner>(0.4, seed * 7919));
    }
    auto const all_settled = [&] {
        return std::all_of(links.begin(), links.end(), [](auto const& link) { return link->settled(); });
    };
    ASSERT_TRUE(loopback::pump_until(
        [&](std::uint64_t now) {
            for (auto& link : links) {
                link->pump_once(now);
            }
        },
        all_settled, 30000));
    for (std::size_t i = 0; i < links.size(); ++i) {
        EXPECT_EQ(links[i]->client.state().phase, SessionPhase::lobby)
            << "seed " << (i + 1) * 7919 << ": " << links[i]->client.state().error;
    }
}

std::string join_setting(char const* name, char const* fallback)
{
    char const* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// One join, as the environment says: VARN_JOIN_LOSS the share lost each way, VARN_JOIN_DELAY_MS how
// long the link holds each datagram each way, VARN_JOIN_SEED, VARN_JOIN_FRAME_MS how often both
// programs (and the relay) are pumped (16 ms: a program's frame). Prints one line: the phase the joiner
// reached and when, and what the host saw of it. Run by hand, many at once, through tools/lossy-join.
TEST(LossyJoin, DISABLED_Measure)
{
    double const loss = std::stod(join_setting("VARN_JOIN_LOSS", "0.4"));
    std::uint64_t const delay_ms = std::stoull(join_setting("VARN_JOIN_DELAY_MS", "0"));
    auto const seed = static_cast<std::uint32_t>(std::stoul(join_setting("VARN_JOIN_SEED", "1")));
    std::uint64_t const frame_ms = std::stoull(join_setting("VARN_JOIN_FRAME_MS", "16"));
    LossyJoiner link(loss, seed * 7919, delay_ms);
    std::uint64_t const start = clock_ms();
    loopback::pump_until(
        [&](std::uint64_t now) {
            link.pump_once(now);
            std::this_thread::sleep_for(
                std::chrono::milliseconds(frame_ms - std::min<std::uint64_t>(frame_ms, 1)));
        },
        [&] { return link.settled(); }, 30000);
    std::uint64_t const took = clock_ms() - start;
    std::string line = "join seed " + std::to_string(seed) + ": ";
    if (link.client.state().phase == SessionPhase::lobby) {
        line += "lobby after " + std::to_string(took) + " ms";
    } else {
        line += std::string(phase_name(link.client.state().phase)) + " after " + std::to_string(took) +
                " ms: " + link.client.state().error;
    }
    line += "; host connections " + std::to_string(link.host.statistics().received) +
            " received, relay lost " + std::to_string(link.relay->lost()) + " of " +
            std::to_string(link.relay->lost() + link.relay->forwarded());
    std::printf("%s\n", line.c_str());
}

} // namespace
} // namespace varn::network
