#pragma once

#include "frontend/model/records_screen_tables.hpp"

#include <array>
#include <string>

namespace varn::frontend {

// What the two records screens print.
struct RecordLabels {
    // Per language: TIME TRIAL, TRACK, TIME, PLAYER.
    std::array<std::array<std::string, 4>, 5> time_trial_headings;
    // Per language: CHAMPIONSHIP (the race word), PLAYER, POINTS, ROUND.
    std::array<std::array<std::string, 4>, 5> championship_headings;
    std::array<std::string, 10> track_names; // abbreviated, by track
    std::array<BadgeRect, 10> car_badges;    // by car
};

RecordLabels build_record_labels();

} // namespace varn::frontend
