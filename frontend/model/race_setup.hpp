#pragma once

#include "race/race_mode.hpp"

#include <cstdint>

namespace varn::frontend {

// The race options chosen on the menus.
struct RaceSetup {
    race::RaceMode mode = race::RaceMode::single_race;
    bool load_best_lap = false;
    bool full_championship = false;
    std::uint8_t championship_variant = 0; // 0 normal, 1 showdown
    std::uint32_t players = 1;
    std::uint32_t laps_index = 2; // 0..6
    std::uint32_t laps = 3;       // 1, 2, 3, 5, 10, 15, 20
    std::uint32_t weather = 0;    // 0 the track's own, 1 sunny .. 5 storm
    bool qualifying = true;
    bool car_boost = true;
    std::uint32_t difficulty = 1; // 0 easy, 1 medium, 2 hard
    std::uint32_t saved_laps_index = 2;
    bool saved_qualifying = true;

    bool operator==(RaceSetup const&) const = default;
};

} // namespace varn::frontend
