#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace varn {

// This machine's LAN IPv4 addresses (a.b.c.d), sorted, without duplicates, at most 16; never
// loopback, 0.x.x.x or multicast and above. Empty when the interface list cannot be read.
std::vector<std::string> list_lan_endpoints();

// The IPv4 addresses of the system's interfaces that are up and not loopback, in the system's
// order, at most 4096; empty when the list cannot be read. One file per platform.
std::vector<std::array<std::uint8_t, 4>> interface_ipv4_addresses();

} // namespace varn
