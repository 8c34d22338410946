#pragma once

#include <cstdint>

namespace varn::race {

// The race modes, numbered as the race menu lists them and as the traces write them.
enum RaceMode : std::uint32_t {
    mode_single_race = 0,
    mode_championship = 1,
    mode_time_trial = 2, // always a rolling start
    mode_linkup = 3,
};

} // namespace varn::race
