#include "network/transport.hpp"
#include "tests/network/failing_socket.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>
#include <memory>

// The transport over a socket that the test breaks with POSIX descriptor calls.
namespace varn::network {
namespace {

TransportConfig config(std::uint16_t port, std::size_t slots, std::size_t timeout = 12000,
                       std::size_t events = 64)
{
    return {"127.0.0.1", port, slots, timeout, events};
}

TEST(Transport, ASocketFaultFailsEveryServiceFromThenOn)
{
    // The socket refuses what leaves and what arrives, as when the interface goes down: idle or
    // with a connection, the endpoint's service fails instead of going on silently.
    for (bool const with_peer : {false, true}) {
        bool broken = false;
        auto const t = failing_sockets([&broken] { return broken; })(config(0, 1));
        std::unique_ptr<Transport> const other = Transport::create(config(0, 1));
        if (with_peer) {
            t->connect("127.0.0.1", other->port());
        }
        t->service(clock_ms());
        broken = true;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(test::error_text<std::runtime_error>([&] { t->service(clock_ms()); }),
                      "ENet endpoint service failed")
                << with_peer;
        }
    }
}

} // namespace
} // namespace varn::network
