// The longest wait of a connected peer's command for its acknowledgement.
#include "network/resend_cap.hpp"

#include <enet/enet.h>
#include <gtest/gtest.h>

namespace varn::network {
namespace {

struct RoundTrip {
    char const* link;
    enet_uint32 mean;
    enet_uint32 deviation;
    enet_uint32 lowest; // of this throttle epoch
    enet_uint32 last;   // the lowest of the last epoch
    enet_uint32 wait;
};

// Round trips as ENet left them on the host's side of a link losing 45% each way: steady, and
// 200 ms after its client stood still for five seconds (the acknowledgements of the copies it read
// late raised the mean and deviation, not the least); then slower links.
TEST(ResendCap, TheWaitFollowsTheLinksRoundTripAtItsLowest)
{
    RoundTrip const cases[] = {
        {"a LAN", 2, 1, 2, 2, 250},
        {"a LAN just after the client's stall", 578, 632, 2, 2, 250},
        {"a LAN as the epoch turns after the stall", 1559, 39, 1559, 2, 250},
        {"a steady two-second round trip", 2000, 50, 1980, 1990, 4360},
        {"jitter wider than the round trip", 100, 300, 90, 95, 900},
        // A link cut and stalled for tens of seconds, as the transport's harness drove it: ENet's own
        // wait would have outlasted its 24 s limit and given up a link that still carried.
        {"a round trip risen past half the give-up", 4383, 7212, 4383, 4383, 12000},
    };
    for (RoundTrip const& c : cases) {
        ENetPeer peer{};
        peer.roundTripTime = c.mean;
        peer.roundTripTimeVariance = c.deviation;
        peer.lowestRoundTripTime = c.lowest;
        peer.lastRoundTripTime = c.last;
        peer.timeoutMinimum = 24000; // as the transport sets it: twice its 12 s timeout
        EXPECT_EQ(link_resend_wait(peer), c.wait) << c.link;
    }
}

} // namespace
} // namespace varn::network
