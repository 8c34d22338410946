#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varn::network {

// How a host keeps room for joiners: its transport has spare slots beyond the seven joiners, few
// connections may wait unjoined, few of them from one address, and the oldest waiting one makes
// way for newer ones; none is given up before it had the time a joiner needs for its request. A
// flood of connections from one address so only ever holds a few slots, and only until newer ones
// (an honest joiner's among them) arrive.
// Seven joiners may come at once from one address (a test's loopback, or one machine's programs).
inline constexpr std::size_t host_slots = 32;
inline constexpr std::size_t waiting_limit = 16;
inline constexpr std::size_t waiting_per_address = 8;
inline constexpr std::uint64_t waiting_grace_ms = 250;
// How long a connection given up before joining may take to acknowledge its close before its slot
// is freed without it.
inline constexpr std::uint64_t unjoined_close_ms = 1000;

// A connection that has not joined.
struct WaitingConnection {
    std::uint32_t connection = 0;
    std::uint32_t address = 0;
    std::uint64_t since_ms = 0; // when it connected
};

// The waiting connections to give up at now_ms, oldest first, so that those left keep both limits
// as far as those past their grace allow.
std::vector<std::uint32_t> waiting_to_give_up(std::vector<WaitingConnection> waiting, std::uint64_t now_ms);

} // namespace varn::network
