#pragma once

#include <enet/enet.h>

namespace varn::network {

// Holds each connected peer's waits for acknowledgements to resend_wait_ms, or twice its
// retransmission time when that is longer, and those of a peer whose connect this side answered
// to resend_wait_ms (ENet has no setting for it). A connecting client keeps ENet's waits: it
// asks afresh after a second, then two and four, and a connect asked again every quarter second
// by each of a crowd would keep the crowd's connections making way for one another.
void bound_resend_waits(ENetHost* host);

// The longest wait of a connected peer's command for its acknowledgement: twice the link's
// retransmission time, judged by its round trip at its lowest over the last seconds (the mean now,
// and ENet's least of this throttle epoch and the last), its deviation at most that round trip;
// a quarter of a second at least, and at most half the time after which ENet gives up a link
// whose commands go unanswered.
enet_uint32 link_resend_wait(ENetPeer const& peer) noexcept;

} // namespace varn::network
