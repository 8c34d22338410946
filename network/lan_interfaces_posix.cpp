/*
 * Reads the interface list through getifaddrs and copies out the four address bytes of each IPv4
 * entry that passes the flag checks.
 */
#include "network/lan_endpoints.hpp"

#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace varn {

std::vector<std::array<std::uint8_t, 4>> interface_ipv4_addresses()
{
    std::vector<std::array<std::uint8_t, 4>> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0 || list == nullptr) {
        return addresses;
    }
    int walked = 0;
    for (ifaddrs const* entry = list; entry != nullptr && walked < 4096; entry = entry->ifa_next, ++walked) {
        // ifa_addr can be null for an interface without an address, so it is tested before the
        // family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            (entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        sockaddr_in address{};
        std::memcpy(&address, entry->ifa_addr, sizeof address);
        std::array<std::uint8_t, 4> bytes{};
        // s_addr is in network byte order, so its bytes in memory already run a, b, c, d.
        std::memcpy(bytes.data(), &address.sin_addr.s_addr, bytes.size());
        addresses.push_back(bytes);
    }
    freeifaddrs(list);
    return addresses;
}

} // namespace varn
