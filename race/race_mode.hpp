#pragma once

#include <cstdint>

namespace varn::race {

// The race modes, numbered as the race menu lists them and as the traces write them.
enum class RaceMode : std::uint32_t {
    single_race = 0,
    championship = 1,
    time_trial = 2, // always a rolling start
    linkup = 3,
};

// The number a trace writes for `mode`.
constexpr std::uint32_t race_mode_number(RaceMode mode) noexcept
{
    return static_cast<std::uint32_t>(mode);
}

} // namespace varn::race
