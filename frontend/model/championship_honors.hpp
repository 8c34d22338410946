#pragma once

#include "race/championship_state.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace varn::frontend {

struct ChampionshipReward {
    std::string text;
    // A player-name code has the kind's words before the text, the others after it; any other
    // kind reads as the bonus track.
    race::RewardKind kind = race::RewardKind::bonus_track;

    bool operator==(ChampionshipReward const&) const = default;
};

// What the honors screen shows after a quarter of a championship; the controller only stores it.
struct ChampionshipHonors {
    std::uint32_t quarter = 0;    // 0..3
    std::uint32_t medal = 0;      // 0 none, 1..3
    bool alternate_medal = false; // medal 3 takes its other caption; medals 1 and 2 show none
    std::array<std::uint32_t, 3> values{};
    std::vector<ChampionshipReward> rewards; // the screen shows the first three

    bool operator==(ChampionshipHonors const&) const = default;
};
using HonorsRecord = ChampionshipHonors;

} // namespace varn::frontend
