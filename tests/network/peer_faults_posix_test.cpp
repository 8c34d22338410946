// A failing socket ends only the session of the process it belongs to; the test breaks the socket
// with POSIX descriptor calls.
#include "network/network_runtime.hpp"
#include "tests/network/failing_socket.hpp"
#include "tests/network/session_fixture.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace varn::network {
namespace {

// A socket that stops working (the interface went down, a firewall refuses what leaves) fails the
// session of the process it belongs to, with the transport's text, and a new session works.
TEST(PeerFaults, AFailingSocketFailsOnlyItsOwnSession)
{
    struct Case {
        bool host_fails;
        SessionPhase phase; // when the socket fails
    };
    for (Case const c : {Case{true, SessionPhase::lobby}, Case{true, SessionPhase::racing},
                         Case{false, SessionPhase::lobby}, Case{false, SessionPhase::racing}}) {
        SCOPED_TRACE(testing::Message() << "host " << c.host_fails << " phase " << phase_name(c.phase));
        bool broken = false;
        TransportFactory const fault = failing_sockets([&broken] { return broken; });
        TransportFactory const none;
        NetworkRuntime host(c.host_fails ? 4000 : 1000, 20000, "127.0.0.1", c.host_fails ? fault : none);
        host.host(0, loopback::request("HOST"));
        NetworkRuntime client(c.host_fails ? 1000 : 4000, 20000, "127.0.0.1", c.host_fails ? none : fault);
        client.join({"127.0.0.1", host.state().port}, loopback::request("C1"));
        auto const pump = [&](std::function<bool()> const& done) {
            return loopback::pump_until(
                [&](std::uint64_t now) {
                    host.update(now);
                    client.update(now);
                },
                done);
        };
        ASSERT_TRUE(pump(
            [&] { return client.state().phase == SessionPhase::lobby && host.state().roster.size() == 2; }));
        if (c.phase == SessionPhase::racing) {
            ASSERT_TRUE(client.set_ready(true));
            ASSERT_TRUE(host.set_ready(true));
            ASSERT_TRUE(pump([&] { return host.can_start_race() && host.state().roster[1].ready; }));
            ASSERT_TRUE(host.start_race(5, {0, 1}));
            ASSERT_TRUE(pump([&] { return client.state().phase == SessionPhase::loading; }));
            ASSERT_TRUE(host.report_loaded());
            ASSERT_TRUE(client.report_loaded());
            ASSERT_TRUE(pump([&] {
                return host.state().phase == SessionPhase::grid && client.state().phase == SessionPhase::grid;
            }));
        }
        broken = true;
        NetworkRuntime& failing = c.host_fails ? host : client;
        NetworkRuntime& other = c.host_fails ? client : host;
        ASSERT_TRUE(pump([&] { return failing.state().phase == SessionPhase::failed; }));
        EXPECT_EQ(failing.state().error, "ENet endpoint service failed");
        EXPECT_EQ(failing.race(), nullptr);
        EXPECT_FALSE(failing.disconnecting()) << "nothing can leave a failed socket";
        // The other side loses its peer the ordinary way.
        ASSERT_TRUE(pump([&] {
            return c.host_fails
                       ? other.state().phase == SessionPhase::failed
                       : other.state().roster.size() == (c.phase == SessionPhase::lobby ? 1u : 2u) &&
                             (c.phase == SessionPhase::lobby || !other.race()->participants()[1].connected);
        }));
        if (c.host_fails) {
            EXPECT_EQ(other.state().error, "Connection timed out");
        }
        // Leaving a session whose socket fails throws nothing either.
        failing.leave();
        EXPECT_EQ(failing.state().phase, SessionPhase::idle);
        // With the network back, the same runtime hosts or joins again.
        broken = false;
        host.host(0, loopback::request("HOST"));
        client.join({"127.0.0.1", host.state().port}, loopback::request("C1"));
        ASSERT_TRUE(pump([&] { return client.state().phase == SessionPhase::lobby; }))
            << client.state().error;
        if (c.host_fails) {
            broken = true;
            host.leave(); // the socket fails while the host says goodbye
            EXPECT_EQ(host.state().phase, SessionPhase::idle);
            EXPECT_FALSE(host.disconnecting());
        }
    }
}

} // namespace
} // namespace varn::network
