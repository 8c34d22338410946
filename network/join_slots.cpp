#include "network/join_slots.hpp"

#include <algorithm>
#include <map>

namespace varn::network {

std::vector<std::uint32_t> waiting_to_give_up(std::vector<WaitingConnection> waiting, std::uint64_t now_ms)
{
    // Connection ids only grow: they order connections of the same millisecond.
    std::sort(waiting.begin(), waiting.end(), [](WaitingConnection const& a, WaitingConnection const& b) {
        return a.since_ms != b.since_ms ? a.since_ms < b.since_ms : a.connection < b.connection;
    });
    std::map<std::uint32_t, std::size_t> per_address;
    for (WaitingConnection const& w : waiting) {
        ++per_address[w.address];
    }
    std::vector<std::uint32_t> given_up;
    std::size_t left = waiting.size();
    for (WaitingConnection const& w : waiting) {
        std::size_t& same = per_address[w.address];
        bool const past_grace = now_ms >= w.since_ms && now_ms - w.since_ms >= waiting_grace_ms;
        if (past_grace && (same > waiting_per_address || left > waiting_limit)) {
            given_up.push_back(w.connection);
            --same;
            --left;
        }
    }
    return given_up;
}

} // namespace varn::network
