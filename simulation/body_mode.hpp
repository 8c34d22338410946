#pragma once

#include <cstdint>

namespace varn::simulation {

// How a race actor's body is stepped. The numbers are the ones snapshots and traces store.
enum class BodyMode : std::uint8_t {
    full = 0,        // the whole body step with contacts
    distant = 1,     // placed on the ground under its x/z each step
    rolled_left = 2, // rolled over and left unchanged
    rolled_over = 3, // rolled over: the rollover recovery step runs each tick
    absent = 4,      // never stepped
};

// The number a snapshot or trace stores for `mode`.
constexpr std::uint8_t body_mode_number(BodyMode mode) noexcept
{
    return static_cast<std::uint8_t>(mode);
}

} // namespace varn::simulation
