#pragma once

#include "input/analog_controls.hpp"

#include <cstdint>
#include <optional>

namespace varn {

// How the application hands a running race its players' input: events go in by player, and the
// steps replay them at their 40 ms deadlines. Player 0 is player one, player 1 the second local
// player; input for a player the race does not have is dropped. The scene session implements it.
// Main thread only.
class SessionInput {
  public:
    // Queues a key change; times before the last deadline count at the next one.
    virtual void record_key(std::uint32_t player, std::uint64_t time_ns, std::uint32_t mask, bool down) = 0;
    // Reports a player's whole control state and queues only what changed.
    virtual void record_controls(std::uint32_t player, std::uint64_t time_ns, std::uint32_t mask,
                                 std::optional<AnalogControls> const& analog) = 0;

  protected:
    SessionInput() = default;
    SessionInput(SessionInput const&) = default;
    SessionInput& operator=(SessionInput const&) = default;
    ~SessionInput() = default;
};

} // namespace varn
