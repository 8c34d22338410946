#pragma once

// The ENet endpoint's per-connection state: what ENet still holds for it (its send budget), its
// latest-value mailboxes and its slot. Internal to network/transport.cpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <enet/enet.h>
#include <memory>
#include <vector>

namespace varn::network {

// What ENet still holds for one connection.
struct Budget {
    std::uint64_t reliable_bytes = 0;
    std::uint64_t reliable_packets = 0;
    std::uint64_t unreliable_bytes = 0;
    std::uint64_t unreliable_packets = 0;
};

// Travels with every packet, so a packet freed after its slot was reused credits its own Budget.
struct PacketCharge {
    std::shared_ptr<Budget> budget;
    bool reliable = false;
};

// Gives the packet's bytes back to its Budget when ENet frees it (the packet's free callback).
void release_charge(ENetPacket* packet);
// Whether one more packet of `size` bytes on that side would pass the connection's budget.
bool side_full(Budget const& budget, bool reliable, std::size_t size);
// Counts the packet against the budget until ENet frees it.
void charge(ENetPacket* packet, std::shared_ptr<Budget> const& budget, bool reliable);

struct Mailbox {
    std::vector<std::uint8_t> bytes;
    bool pending = false;
};

struct Slot {
    ENetPeer* peer = nullptr;
    std::uint32_t id = 0;
    std::shared_ptr<Budget> budget = std::make_shared<Budget>();
    std::array<Mailbox, 8> mailboxes;
    std::uint64_t receive_changed_ms = 0;
    std::uint32_t last_receive = 0;
    std::uint64_t heard_ms = 0;   // the endpoint's listening time when a datagram last came from it
    std::uint32_t connect_id = 0; // ENet's id of the connection, which both its sides share
    bool tracking = false;
    bool connected = false;
    bool closing = false;
    bool kept = false;

    void free()
    {
        peer = nullptr;
        connected = false;
        closing = false;
        tracking = false;
        kept = false;
        for (Mailbox& mailbox : mailboxes) {
            mailbox = {};
        }
    }
};

// Since when an ENet peer has been in use: from the arrival of its connection, before the
// transport assigns it a slot. A peer is told apart from the one before it in the same place by
// its address and its connection's id.
struct Occupancy {
    bool seen = false;
    std::uint64_t since_ms = 0;
    std::uint32_t host = 0;
    std::uint16_t port = 0;
    std::uint32_t connect_id = 0;
    std::uint64_t heard_ms = 0; // when a datagram last came from it
};

} // namespace varn::network
