/*
 * Asks Windows for its IPv4 adapters in one buffer, then walks the linked list laid out in it,
 * adapter by adapter and address by address, and copies out the raw address bytes. The list's
 * pointers lead into that buffer, so it must stay alive and unresized during the walk.
 */
#include "network/lan_endpoints.hpp"

#include <cstring>
#include <vector>

// winsock2.h first: the headers after it build on its types.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

namespace varn {

std::vector<std::array<std::uint8_t, 4>> interface_ipv4_addresses()
{
    std::vector<std::array<std::uint8_t, 4>> addresses;
    ULONG const flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // The list's size changes between calls when an adapter comes or goes: ask again, a few times.
    std::vector<unsigned char> buffer(16 * 1024);
    // Starting from the overflow result lets the loop make its first call.
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        ULONG size = static_cast<ULONG>(buffer.size());
        result = GetAdaptersAddresses(AF_INET, flags, nullptr,
                                      reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
        if (result == ERROR_BUFFER_OVERFLOW) {
            // On overflow the call has written the size it needs into size, so the next attempt
            // asks with that much room.
            buffer.resize(size);
        }
    }
    // Also reached when the fourth attempt still overflowed; the buffer then holds no list to
    // walk.
    if (result != NO_ERROR) {
        return addresses;
    }
    // One count for adapters and addresses together, which bounds both loops.
    int walked = 0;
    for (auto const* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES const*>(buffer.data());
         adapter != nullptr && walked < 4096; adapter = adapter->Next, ++walked) {
        if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) {
            continue;
        }
        for (auto const* unicast = adapter->FirstUnicastAddress; unicast != nullptr && walked < 4096;
             unicast = unicast->Next, ++walked) {
            sockaddr const* address = unicast->Address.lpSockaddr;
            if (address == nullptr || address->sa_family != AF_INET) {
                continue;
            }
            sockaddr_in ipv4{};
            std::memcpy(&ipv4, address, sizeof ipv4);
            std::array<std::uint8_t, 4> bytes{};
            std::memcpy(bytes.data(), &ipv4.sin_addr.s_addr, bytes.size());
            addresses.push_back(bytes);
        }
    }
    return addresses;
}

} // namespace varn
