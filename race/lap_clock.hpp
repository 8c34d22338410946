#pragma once

#include <cstdint>

namespace varn::race {

// A lap clock as the race displays show it.
struct LapClock {
    std::int16_t minutes = 0;
    std::int16_t seconds = 0;
    std::int16_t centiseconds = 0;

    bool operator==(LapClock const&) const = default;
};

// Seconds in 16.16 with steps of 1/16 s: the race timers compare these, not raw milliseconds.
constexpr std::uint32_t milliseconds_to_q16_seconds(std::uint32_t ms) noexcept
{
    return ((ms * 16u) / 1000u) << 12;
}

} // namespace varn::race
