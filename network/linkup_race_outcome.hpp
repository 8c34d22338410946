#pragma once

// What the files of LinkupRace share. Internal to network/linkup_race*.cpp.

#include "network/linkup_race.hpp"
#include "network/session_state.hpp"

#include <cstdint>

namespace varn::network {

inline bool behind_or_equal(std::uint32_t sequence, std::uint32_t last) noexcept
{
    return last != 0 && !counter_after(sequence, last);
}

inline RaceOutcome status(RaceStatus value)
{
    return RaceOutcome{value, {}};
}

} // namespace varn::network
