#include "network/resend_cap.hpp"

#include <algorithm>
#include <enet/time.h>
#include <optional>

namespace varn::network {
namespace {

// The longest wait for the acknowledgement of a reliable command before it is sent again, on a
// link whose round trip is short: ENet doubles the wait at every resend, without end, so that on a
// link losing two datagrams in five a command lost a few times running would next go out after
// the link had timed out. Twice the peer's retransmission time bounds it on a slower link. The
// answer to a connect, with no round trip known yet, goes out again at that wait.
constexpr enet_uint32 resend_wait_ms = 250;

// The round trip and four deviations, the round trip at its lowest of late, the deviation at
// most that round trip.
enet_uint32 retransmission_time(ENetPeer const& peer, std::optional<enet_uint32> floor_ms) noexcept
{
    // The acknowledgements of a peer that stood still for seconds answer the copies it read late:
    // the mean and deviation they leave would hold a message sent just after, and lost once, for
    // seconds more than the link needs (a finish after a stall near the line).
    enet_uint32 const round_trip = std::min({peer.roundTripTime, peer.lowestRoundTripTime,
                                             peer.lastRoundTripTime, floor_ms.value_or(peer.roundTripTime)});
    enet_uint32 const deviation = std::min(peer.roundTripTimeVariance, round_trip);
    return round_trip + 4 * deviation;
}

} // namespace

void RoundTripFloor::note(ENetPeer const& peer, std::uint64_t now_ms) noexcept
{
    enet_uint32 const least = std::min(peer.lowestRoundTripTime, peer.lastRoundTripTime);
    if (!ms || least <= *ms || now_ms - since_ms >= memory_ms) {
        ms = least;
        since_ms = now_ms;
    }
    enet_uint32 const retransmit = retransmission_time(peer, ms);
    if (!retransmit_ms || retransmit <= *retransmit_ms || now_ms - retransmit_since_ms >= memory_ms) {
        retransmit_ms = retransmit;
        retransmit_since_ms = now_ms;
    }
}

enet_uint32 link_resend_wait(ENetPeer const& peer, RoundTripFloor const& floor) noexcept
{
    enet_uint32 const retransmit =
        std::min(retransmission_time(peer, floor.ms), floor.retransmit_ms.value_or(~enet_uint32{0}));
    // ENet gives the link up once a command it finds unanswered was last sent its limit ago (see
    // network/transport.cpp): each goes out again well before, however slow the link has seemed.
    enet_uint32 const most = std::max(resend_wait_ms, peer.timeoutMinimum / 2);
    return std::min(most, std::max(resend_wait_ms, 2 * retransmit));
}

void bound_resend_waits(ENetHost* host, std::span<RoundTripFloor> floors, std::uint64_t now_ms)
{
    for (std::size_t i = 0; i < host->peerCount && i < floors.size(); ++i) {
        ENetPeer& peer = host->peers[i];
        bool const connected =
            peer.state == ENET_PEER_STATE_CONNECTED || peer.state == ENET_PEER_STATE_DISCONNECT_LATER;
        bool const answering = peer.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT;
        if (connected) {
            floors[i].note(peer, now_ms);
        } else {
            floors[i] = {};
        }
        if ((!connected && !answering) || enet_list_empty(&peer.sentReliableCommands)) {
            continue;
        }
        enet_uint32 const bound = answering ? resend_wait_ms : link_resend_wait(peer, floors[i]);
        std::optional<enet_uint32> next;
        for (ENetListIterator it = enet_list_begin(&peer.sentReliableCommands);
             it != enet_list_end(&peer.sentReliableCommands); it = enet_list_next(it)) {
            auto* command = reinterpret_cast<ENetOutgoingCommand*>(it);
            command->roundTripTimeout = std::min(command->roundTripTimeout, bound);
            enet_uint32 const due = command->sentTime + command->roundTripTimeout;
            if (!next || ENET_TIME_LESS(due, *next)) {
                next = due;
            }
        }
        if (ENET_TIME_LESS(*next, peer.nextTimeout)) {
            peer.nextTimeout = *next;
        }
    }
}

} // namespace varn::network
