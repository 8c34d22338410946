#pragma once

#include <array>
#include <cstdint>

namespace varn::network {

// The pace of actor-state messages on one link, from its round-trip times: the minimum spacing of
// two states of one actor slot. Higher levels are slower (up to one state per 3 s).
class Cadence {
  public:
    // All four samples become rtt_ms and the starting level is chosen from it.
    void start(std::uint32_t rtt_ms) noexcept;
    // Adds a sample; the level moves by at most one step. True when it changed.
    bool add_sample(std::uint32_t rtt_ms) noexcept;
    std::uint8_t level() const noexcept { return level_; }
    std::uint32_t interval_ms() const noexcept;

  private:
    std::array<std::uint32_t, 4> samples_{};
    std::uint8_t level_ = 0;
};

} // namespace varn::network
