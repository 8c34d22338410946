#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varn::network {

struct Endpoint {
    std::string address; // the dotted IPv4 text as typed (leading zeros kept)
    std::uint16_t port = 0;
};

// Parses a.b.c.d:port. Throws std::runtime_error "Enter an IPv4 address and port, for example
// 192.168.1.20:27015", "Port must be between 1 and 65535" (tested before the address) or "Enter
// four IPv4 numbers from 0 to 255".
Endpoint parse_endpoint(std::string_view text);

// The canonical dotted form of a parsed address (no leading zeros), the form the socket layer
// accepts; throws like parse_endpoint for an address it does not accept.
std::string canonical_address(std::string_view address);

} // namespace varn::network
