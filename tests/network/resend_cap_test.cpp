// The longest wait of a connected peer's command for its acknowledgement.
#include "network/resend_cap.hpp"

#include <enet/enet.h>
#include <gtest/gtest.h>
#include <span>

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

// The waits a host keeps through a client's link as ENet leaves its round trips epoch by epoch.
struct Epoch {
    std::uint64_t at_ms;
    enet_uint32 mean, deviation, lowest, last;
    enet_uint32 wait; // the bound of the command waiting then
};

void expect_waits(char const* link, std::span<Epoch const> epochs)
{
    ENetPeer peer{};
    peer.state = ENET_PEER_STATE_CONNECTED;
    peer.timeoutMinimum = 24000;
    enet_list_clear(&peer.sentReliableCommands);
    ENetOutgoingCommand command{};
    enet_list_insert(enet_list_end(&peer.sentReliableCommands), &command);
    ENetHost host{};
    host.peers = &peer;
    host.peerCount = 1;
    RoundTripFloor floors[1];
    for (Epoch const& e : epochs) {
        peer.roundTripTime = e.mean;
        peer.roundTripTimeVariance = e.deviation;
        peer.lowestRoundTripTime = e.lowest;
        peer.lastRoundTripTime = e.last;
        command.roundTripTimeout = 60'000;
        bound_resend_waits(&host, floors, e.at_ms);
        EXPECT_EQ(command.roundTripTimeout, e.wait) << link << " at " << e.at_ms << " ms";
    }
}

// A host's link to a client on a link losing most of its datagrams: a short round trip, then the
// client stands still near the line. The epoch that turns after it starts its least at the mean
// the late acknowledgements raised, and with few samples to lower it the next turn makes that the
// last epoch's least too; the deviation they raised stays for longer than any epoch. The finish
// sent then, lost once, still goes again within a quarter of a second, as the link's round trip
// and retransmission time of the last half minute allow; half a minute of the slower link raises
// the wait.
TEST(ResendCap, AStallsRoundTripsOutlastNoEpochOfTheLinksLeast)
{
    Epoch const three_seconds[] = {
        {0, 30, 10, 25, 20, 250},                  // racing
        {5'000, 1'559, 700, 1'559, 20, 250},       // the epoch turned just after the stall
        {10'000, 1'100, 500, 1'100, 1'559, 250},   // and turned again
        {41'000, 1'100, 500, 1'100, 1'100, 6'200}, // half a minute later
    };
    expect_waits("three seconds", three_seconds);
    // Two programs at 20 frames a second through 60% loss each way, the client standing still for
    // five seconds: the round trip of the frames is 71 ms, and a deviation taken as large as that
    // would hold the finish 710 ms a try (the joiner showed the results 2.8 s after the host).
    Epoch const five_seconds_at_frames[] = {
        {0, 73, 12, 71, 75, 250},
        {6'000, 1'086, 902, 540, 71, 250},
        {37'000, 1'086, 902, 540, 540, 5'400},
    };
    expect_waits("five seconds at frames", five_seconds_at_frames);
}

} // namespace
} // namespace varn::network
