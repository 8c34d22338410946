#pragma once

#include <cstdint>

namespace varn::network {

// How many reliable messages one peer may have the host act on: a burst of `burst`, then `per_second`
// a second. Everything a peer's reliable message makes the host do (relays to every other peer,
// roster broadcasts) is bounded by it, so one peer's flood costs only that peer.
class SenderBudget {
  public:
    static constexpr std::uint32_t burst = 64;
    static constexpr std::uint32_t per_second = 32;

    // Takes one message at network-clock time now_ms; false when the budget is spent. A clock
    // that goes back refills nothing.
    bool spend(std::uint64_t now_ms) noexcept;

  private:
    std::uint64_t refilled_ms_ = 0;
    std::uint32_t millis_ = 0; // thousandths of a message, up to burst * 1000
    bool started_ = false;
};

} // namespace varn::network
