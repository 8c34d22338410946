#pragma once

#include "race/championship_state.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace varn::race {

// One row of the championship records table.
struct ChampionshipRecord {
    std::string driver;                    // 1..11 bytes, no NUL
    std::uint32_t points = 0;              // at most points_ceiling
    std::uint32_t round = 0;               // races run, at most the championship's
    std::array<std::uint32_t, 4> awards{}; // medal of each meeting, 0..3

    bool operator==(ChampionshipRecord const&) const = default;

    // Throws std::runtime_error "Championship records: invalid driver, points, round or awards".
    void validate() const;
};

using ChampionshipRecords = std::array<ChampionshipRecord, 9>;

// The row of an ended championship (out or complete); none while it runs or when `excluded`.
// Throws the state's validation errors.
std::optional<ChampionshipRecord> make_championship_record(ChampionshipState const& state, bool excluded);

// Puts the row ahead of the first row with no more points, dropping the last; returns its
// position, or none when excluded or below every row. Throws the row check or
// "Championship records: points are not in descending order", changing nothing.
std::optional<std::uint32_t> insert_championship_record(ChampionshipRecords& rows,
                                                        ChampionshipRecord const& row, bool excluded);

// The built-in table used while no records file exists.
ChampionshipRecords default_championship_records();

// The table at the path, or the validated defaults when nothing exists there. Throws, after the
// path and ": ", the container's "Championship records: ..." errors, "Championship records:
// invalid packed awards" and the row and order checks of the file (unprefixed for the defaults).
ChampionshipRecords read_championship_records(std::filesystem::path const& path,
                                              ChampionshipRecords const& defaults);

// Validates the rows and their order and writes the table atomically; throws those checks and the
// writer's errors, leaving any previous file in place.
void write_championship_records(std::filesystem::path const& path, ChampionshipRecords const& rows);

} // namespace varn::race
