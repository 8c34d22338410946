#pragma once

#include <cstdint>

namespace varn::race {

// The race modes, numbered as the race menu lists them and as the traces write them. The modes
// are named in the namespace too (mode_time_trial).
enum class RaceMode : std::uint32_t {
    mode_single_race = 0,
    mode_championship = 1,
    mode_time_trial = 2, // always a rolling start
    mode_linkup = 3,
};
using enum RaceMode;

// The number a trace writes for `mode`.
constexpr std::uint32_t race_mode_number(RaceMode mode) noexcept
{
    return static_cast<std::uint32_t>(mode);
}

} // namespace varn::race
