/*
 * Walks the ENet commands packed in one raw datagram, from offset at, and tells whether a
 * disconnect is among them. Each step skips a command's fixed part and the data behind it; unknown
 * or truncated commands end the walk with false.
 */
#include "network/enet_datagram.hpp"

#include <cstring>
#include <enet/enet.h>

namespace varn::network {

bool says_disconnect(std::uint8_t const* data, std::size_t length, std::size_t at)
{
    while (at + sizeof(ENetProtocolCommandHeader) <= length) {
        std::uint8_t const command = data[at] & ENET_PROTOCOL_COMMAND_MASK;
        // The bound check keeps an unknown number out of ENet's size lookup; size 0 then ends the
        // walk.
        std::size_t const size =
            command < ENET_PROTOCOL_COMMAND_COUNT ? enet_protocol_command_size(command) : 0;
        if (size == 0 || at + size > length) {
            return false;
        }
        if (command == ENET_PROTOCOL_COMMAND_DISCONNECT) {
            return true;
        }
        // Copied because the bytes may not be aligned for ENetProtocol.
        ENetProtocol body{};
        std::memcpy(&body, data + at, size);
        std::size_t payload = 0;
        switch (command) {
        case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
            payload = ENET_NET_TO_HOST_16(body.sendReliable.dataLength);
            break;
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
            payload = ENET_NET_TO_HOST_16(body.sendUnreliable.dataLength);
            break;
        case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
            payload = ENET_NET_TO_HOST_16(body.sendUnsequenced.dataLength);
            break;
        case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
            payload = ENET_NET_TO_HOST_16(body.sendFragment.dataLength);
            break;
        default:
            break;
        }
        // A length reaching past the end simply ends the loop.
        at += size + payload;
    }
    return false;
}

} // namespace varn::network
