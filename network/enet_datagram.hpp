#pragma once

#include <cstddef>
#include <cstdint>

namespace varn::network {

// Whether the commands of a datagram for a peer, from byte `at` (past its header), read as far as
// ENet reads them, hold a disconnect.
bool says_disconnect(std::uint8_t const* data, std::size_t length, std::size_t at);

} // namespace varn::network
