#pragma once

#include <array>
#include <cstdint>

namespace varn::race {

// The points of finishing places 1..10: a championship race's and a Single Race's tally alike.
inline constexpr std::array<std::uint32_t, 10> place_points{15, 12, 10, 8, 6, 5, 4, 3, 2, 1};
// The championship's pole position earns one point more.
inline constexpr std::uint32_t pole_point = 1;
// The most one race brings: a win from pole.
inline constexpr std::uint32_t best_race_points = place_points[0] + pole_point;

// A championship: twelve rounds of two races each.
inline constexpr std::uint32_t championship_rounds = 12;
inline constexpr std::uint32_t races_per_round = 2;

// The most a driver can hold, a win from pole in every race; it bounds the saved points too.
inline constexpr std::uint32_t points_ceiling = championship_rounds * races_per_round * best_race_points;

// The points the player needs after round `round` (from 0) to go on.
constexpr std::uint32_t round_target(std::uint32_t round) noexcept
{
    return (round + 1) * 20;
}

} // namespace varn::race
