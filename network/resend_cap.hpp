#pragma once

#include <cstdint>
#include <enet/enet.h>
#include <optional>
#include <span>

namespace varn::network {

// The least round trip a link showed over the last half minute, across ENet's throttle epochs: an
// epoch that turns just after the peer stood still starts its least at the mean that the
// acknowledgements of what it read late raised, and on a link losing most of its datagrams too few
// come to lower it before the next turn makes it the last epoch's least as well. Its least
// retransmission time too: those acknowledgements raise the deviation for longer than the mean,
// and at a frame's round trip a deviation as large as the round trip nearly triples the wait.
struct RoundTripFloor {
    static constexpr std::uint64_t memory_ms = 30000;
    std::optional<enet_uint32> ms;
    std::uint64_t since_ms = 0;
    std::optional<enet_uint32> retransmit_ms;
    std::uint64_t retransmit_since_ms = 0;
    // Takes the peer's least round trips and retransmission time as of `now_ms`; a higher floor
    // only once the lower one is `memory_ms` old.
    void note(ENetPeer const& peer, std::uint64_t now_ms) noexcept;
};

// Holds each connected peer's waits for acknowledgements to resend_wait_ms, or twice its
// retransmission time when that is longer, and those of a peer whose connect this side answered
// to resend_wait_ms (ENet has no setting for it). A connecting client keeps ENet's waits: it
// asks afresh after a second, then two and four, and a connect asked again every quarter second
// by each of a crowd would keep the crowd's connections making way for one another.
// `floors` by peer, as long as the host's peers; a peer not connected has its floor cleared.
void bound_resend_waits(ENetHost* host, std::span<RoundTripFloor> floors, std::uint64_t now_ms);

// The longest wait of a connected peer's command for its acknowledgement: twice the link's
// retransmission time, judged by its round trip at its lowest over the last seconds (the mean now,
// and ENet's least of this throttle epoch and the last), its deviation at most that round trip;
// a quarter of a second at least, and at most half the time after which ENet gives up a link
// whose commands go unanswered. With `floor`, the round trip is no more than its least and the
// retransmission time no more than its least.
enet_uint32 link_resend_wait(ENetPeer const& peer, RoundTripFloor const& floor = {}) noexcept;

} // namespace varn::network
