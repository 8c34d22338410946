/*
 * Counts the bytes and packets ENet still holds for a connection, reliable and unreliable apart.
 * charge tests no limit, so side_full has to be asked first. charge also installs release_charge,
 * which takes the amount off when ENet frees the packet.
 */
#include "network/transport_slots.hpp"

#include <algorithm>

namespace varn::network {
namespace {

constexpr std::uint64_t side_bytes = 65536;
constexpr std::uint64_t reliable_packets = 256;
constexpr std::uint64_t unreliable_packets = 64;

} // namespace

void release_charge(ENetPacket* packet)
{
    auto* charge = static_cast<PacketCharge*>(packet->userData);
    if (charge == nullptr) {
        return;
    }
    Budget& budget = *charge->budget;
    if (charge->reliable) {
        // Taking off at most what is left keeps the unsigned count from wrapping to a huge value.
        budget.reliable_bytes -= std::min<std::uint64_t>(budget.reliable_bytes, packet->dataLength);
        budget.reliable_packets -= std::min<std::uint64_t>(budget.reliable_packets, 1);
    } else {
        budget.unreliable_bytes -= std::min<std::uint64_t>(budget.unreliable_bytes, packet->dataLength);
        budget.unreliable_packets -= std::min<std::uint64_t>(budget.unreliable_packets, 1);
    }
    packet->userData = nullptr;
    delete charge;
}

bool side_full(Budget const& budget, bool reliable, std::size_t size)
{
    if (reliable) {
        // Exactly 65536 bytes still fit; a 257th packet does not.
        return budget.reliable_bytes + size > side_bytes || budget.reliable_packets >= reliable_packets;
    }
    return budget.unreliable_bytes + size > side_bytes || budget.unreliable_packets >= unreliable_packets;
}

void charge(ENetPacket* packet, std::shared_ptr<Budget> const& budget, bool reliable)
{
    if (reliable) {
        budget->reliable_bytes += packet->dataLength;
        ++budget->reliable_packets;
    } else {
        budget->unreliable_bytes += packet->dataLength;
        ++budget->unreliable_packets;
    }
    // release_charge reads dataLength again, so the length must not change after this.
    packet->userData = new PacketCharge{budget, reliable};
    packet->freeCallback = release_charge;
}

} // namespace varn::network
