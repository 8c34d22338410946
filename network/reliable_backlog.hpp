#pragma once

#include "network/message.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace varn::network {

// The key of the latest-value state a payload carries (the roster, the settings, the race's player
// status and pause, an actor's gear or damage); 0 for a message that is an event.
std::uint16_t state_key(Payload const& payload) noexcept;

// The reliable messages to one peer that its transport queue could not take yet, in their order.
// A state replaces the one of the same key held since the last event, so what waits grows with the
// events sent, never with how often states change or how many peers change them.
class ReliableBacklog {
  public:
    // More than this waiting: the peer takes nothing it is sent.
    static constexpr std::size_t limit = 1024;

    bool empty() const noexcept { return held_.empty(); }
    std::size_t size() const noexcept { return held_.size(); }
    // Holds an encoded message of that state key; false (nothing held) when full.
    bool hold(std::uint16_t key, std::vector<std::uint8_t> bytes);
    // Offers the held messages in order until `send` refuses one; that one and the rest stay.
    void drain(std::function<bool(std::vector<std::uint8_t> const&)> const& send);
    void clear() noexcept { held_.clear(); }

  private:
    struct Held {
        std::uint16_t key = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::deque<Held> held_;
};

} // namespace varn::network
