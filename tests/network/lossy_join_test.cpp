// Honest joiners over a lossy link: a relay of the test's own between client and host.
#include "network/network_runtime.hpp"
#include "tests/network/loopback.hpp"
#include "tests/network/lossy_relay.hpp"
#include "tests/network/session_fixture.hpp"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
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
        return client.state().phase == phase_lobby || client.state().phase == phase_failed;
    }
};

// The JoinRequest and every retry of it within five seconds lost: its next retry, seven and a half
// seconds after the host saw the connection, still finds the join window open.
TEST(LossyJoin, AJoinRequestLostForSecondsStillJoins)
{
    LossyJoiner link(0.0, 1);
    // Connected: the client has acknowledged the host's handshake and sent its JoinRequest, both
    // still waiting at the relay; the acknowledgement passes, the request is lost.
    ASSERT_TRUE(loopback::pump_until(
        [&](std::uint64_t now) {
            link.client.update(now);
            if (link.client.statistics().sent == 0) {
                link.relay->pump();
                link.host.update(now);
                link.relay->pump();
            }
        },
        [&] { return link.client.statistics().sent >= 1 || link.settled(); }, 12000));
    link.relay->cut_client(clock_ms(), 5000, 1);
    std::uint64_t const cut = clock_ms();
    ASSERT_TRUE(link.pump([&] { return link.settled(); }, 20000));
    EXPECT_EQ(link.client.state().phase, phase_lobby) << link.client.state().error;
    EXPECT_GE(clock_ms() - cut, 5000u);
    EXPECT_LT(5000u, NetworkRuntime::join_window_ms);
}

// A joiner whose datagrams take 600 ms each way (a round trip of 1.2 s) joins: each try waits
// longer than the one before until one outlasts the round trip, and the late answer to a try
// given up is not taken for the host leaving.
TEST(LossyJoin, AJoinerSixHundredMillisecondsAwayJoins)
{
    LossyJoiner link(0.0, 1, 600);
    ASSERT_TRUE(link.pump([&] { return link.settled(); }, 12000));
    EXPECT_EQ(link.client.state().phase, phase_lobby) << link.client.state().error;
}

// The measurement behind the join window: joins through 30% loss each way, with the time each took.
// Run by hand (--gtest_also_run_disabled_tests); ENet's own retries time out a few percent of them.
TEST(LossyJoin, DISABLED_JoinTimesThroughThirtyPercentLossEachWay)
{
    constexpr std::uint32_t trials = 80;
    std::vector<std::uint64_t> join_ms;
    std::string failures;
    for (std::uint32_t trial = 0; trial < trials; ++trial) {
        LossyJoiner link(0.3, 1000 + trial);
        std::uint64_t const start = clock_ms();
        link.pump([&] { return link.settled(); }, 40000);
        if (link.client.state().phase == phase_lobby) {
            join_ms.push_back(clock_ms() - start);
        } else {
            failures += link.client.state().error + " after " + std::to_string(clock_ms() - start) + " ms; ";
        }
    }
    std::sort(join_ms.begin(), join_ms.end());
    std::string times;
    for (std::uint64_t ms : join_ms) {
        times += std::to_string(ms) + ' ';
    }
    std::printf("joined %zu of %u, ms: %s\nfailed: %s\n", join_ms.size(), trials, times.c_str(),
                failures.c_str());
}

} // namespace
} // namespace varn::network
