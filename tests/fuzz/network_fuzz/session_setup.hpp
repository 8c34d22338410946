#pragma once

// What both of the LAN runtime harness's runs share: the host's port, the program's timeouts, the
// bounds of an input's script, and the link faults it reads first.

#include "tests/fuzz/network_fuzz/script.hpp"
#include "tests/network/memory_network.hpp"

#include <cstddef>
#include <cstdint>

namespace varn::fuzz {

inline constexpr std::uint16_t host_port = 7000;
// The program's own timeout: a receiver may stall for seconds before its link times out.
inline constexpr std::uint32_t session_timeout_ms = 12000;
// Far beyond the time an input may cover, so that only what the peers send decides the session.
inline constexpr std::uint32_t loading_timeout_ms = 600000;
inline constexpr std::size_t command_limit = 4000;
inline constexpr std::size_t tick_limit = 600;

// The link faults of an input: how often unreliable packets are lost and overtake one another.
network::MemoryNetwork::Faults set_faults(Script& script, network::MemoryNetwork& network);

} // namespace varn::fuzz
