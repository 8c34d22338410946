#include "network/join_slots.hpp"

#include <algorithm>
#include <map>

namespace varn::network {
namespace {

// The address of the earliest time is forgotten: the bounded memories make room so.
void forget_earliest(std::map<std::uint32_t, std::uint64_t>& times)
{
    times.erase(std::min_element(times.begin(), times.end(),
                                 [](auto const& a, auto const& b) { return a.second < b.second; }));
}

} // namespace

bool proved_present(std::uint64_t silent_ms, std::uint64_t joined_for_ms) noexcept
{
    return joined_for_ms >= present_after_ms && joined_for_ms - present_after_ms >= silent_ms;
}

bool holds_place_for_no_one(std::uint64_t silent_ms, std::uint32_t round_trip_ms, std::uint64_t joined_for_ms,
                            bool wary) noexcept
{
    bool const ghost = wary && !proved_present(silent_ms, joined_for_ms);
    return silent_ms >= (ghost ? silent_player_ms : present_player_ms) + 2 * std::uint64_t{round_trip_ms};
}

void VanishedAddresses::note(std::uint32_t address, std::uint64_t now_ms)
{
    std::erase_if(last_ms_,
                  [now_ms](auto const& entry) { return !(now_ms - entry.second < vanished_memory_ms); });
    if (last_ms_.size() >= limit && last_ms_.count(address) == 0) {
        forget_earliest(last_ms_);
    }
    last_ms_[address] = now_ms;
}

bool VanishedAddresses::lately(std::uint32_t address, std::uint64_t now_ms) const
{
    auto const found = last_ms_.find(address);
    return found != last_ms_.end() && now_ms >= found->second && now_ms - found->second < vanished_memory_ms;
}

void WaitedJoins::note(std::uint32_t address, std::uint64_t since_ms)
{
    auto const found = since_ms_.find(address);
    if (found != since_ms_.end()) {
        found->second = std::min(found->second, since_ms);
        return;
    }
    if (since_ms_.size() >= limit) {
        forget_earliest(since_ms_);
    }
    since_ms_[address] = since_ms;
}

std::uint64_t WaitedJoins::since(std::uint32_t address, std::uint64_t now_ms, std::uint64_t memory_ms)
{
    auto const found = since_ms_.find(address);
    if (found == since_ms_.end()) {
        return now_ms;
    }
    std::uint64_t const since_ms = found->second;
    since_ms_.erase(found);
    return since_ms <= now_ms && now_ms - since_ms <= memory_ms ? since_ms : now_ms;
}

std::optional<std::uint32_t> vanished_player(std::vector<SeatedPlayer> const& players,
                                             VanishedAddresses const& vanished, std::uint64_t now_ms)
{
    // Players silent since they joined and past a ghost's patience, by address.
    std::map<std::uint32_t, std::size_t> silent_fresh;
    for (SeatedPlayer const& p : players) {
        bool const fresh = !proved_present(p.silent_ms, p.joined_for_ms);
        silent_fresh[p.address] +=
            fresh && holds_place_for_no_one(p.silent_ms, p.round_trip_ms, p.joined_for_ms, true);
    }
    std::optional<std::uint32_t> ghost;
    std::uint64_t longest = 0;
    for (SeatedPlayer const& p : players) {
        bool const wary = vanished.lately(p.address, now_ms) || silent_fresh[p.address] >= 2;
        if (holds_place_for_no_one(p.silent_ms, p.round_trip_ms, p.joined_for_ms, wary) &&
            p.silent_ms >= longest) {
            ghost = p.connection;
            longest = p.silent_ms;
        }
    }
    return ghost;
}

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

Arrival admit_arrival(std::vector<HeldSlot> const& held, std::uint32_t address, std::size_t free_slots,
                      std::size_t per_address, std::uint64_t now_ms)
{
    std::map<std::uint32_t, std::size_t> counts;   // every slot
    std::map<std::uint32_t, std::size_t> unjoined; // slots that may make way
    for (HeldSlot const& h : held) {
        ++counts[h.address];
        unjoined[h.address] += h.joined ? 0 : 1;
    }
    bool const own_full = per_address != 0 && counts[address] >= per_address;
    if (!own_full && free_slots > 0) {
        return {true, std::nullopt};
    }
    // The oldest unjoined slot of `from`, past its grace unless `any_age`.
    auto const oldest_of = [&](std::uint32_t from, bool any_age) -> std::optional<std::size_t> {
        HeldSlot const* oldest = nullptr;
        for (HeldSlot const& h : held) {
            bool const past_grace = now_ms >= h.since_ms && now_ms - h.since_ms >= waiting_grace_ms;
            if (h.address == from && !h.joined && (past_grace || any_age) &&
                (oldest == nullptr || h.since_ms < oldest->since_ms ||
                 (h.since_ms == oldest->since_ms && h.slot < oldest->slot))) {
                oldest = &h;
            }
        }
        return oldest != nullptr ? std::optional<std::size_t>(oldest->slot) : std::nullopt;
    };
    if (own_full) {
        // Its own address makes way, but never with a connection still within its grace.
        std::optional<std::size_t> const freed = oldest_of(address, false);
        return {freed.has_value(), freed};
    }
    // Every slot taken: the address with the most unjoined slots makes way while it holds at least
    // two more than this one, however young its connections (however fast it asks, it only ever
    // takes its turn among the others); addresses holding as many are taken in address order.
    std::size_t const own = unjoined[address];
    std::optional<std::uint32_t> crowded;
    for (auto const& [from, count] : unjoined) {
        if (from != address && count >= own + 2 && (!crowded || count > unjoined[*crowded])) {
            crowded = from;
        }
    }
    if (!crowded) {
        return {};
    }
    return {true, oldest_of(*crowded, true)};
}

} // namespace varn::network
