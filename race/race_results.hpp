#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace varn::race {

// The longest finish a result row holds, in centiseconds: its finish_ms is ten times this.
inline constexpr std::uint32_t max_finish_centiseconds = 429'496'729;

// One car's line of a classified race.
struct RaceResultRow {
    std::uint32_t actor = 0;
    std::uint32_t car = 0;
    std::uint32_t finish_ms = 0;
    std::uint32_t completed_laps = 0;
    std::string driver_name;
    std::uint8_t finished = 0;
    std::uint8_t did_not_finish = 0;

    bool operator==(RaceResultRow const&) const = default;
};

// A classified race: rows in finishing order (rows beyond the actor count stay zero).
struct RaceResults {
    std::array<RaceResultRow, 16> rows{};
    std::uint32_t local_actor = 0;
    std::uint32_t local_place = 0; // 0-based row of the local actor
    std::uint32_t actor_count = 0;

    bool operator==(RaceResults const&) const = default;
};

} // namespace varn::race
