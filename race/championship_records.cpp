/*
 * Keeps a table of nine championship results as a native state file. A finished ChampionshipState
 * becomes a row, which is inserted by points into a table that was read or defaulted, and the
 * table is then written back. Rows and their order are checked at both ends of that path, so
 * insertion can rely on descending points. The read and write loops must keep the same field order
 * and award packing.
 */
#include "race/championship_records.hpp"

#include "data/file_error.hpp"
#include "data/native_state_file.hpp"
#include "data/text_field.hpp"
#include "data/utf8_path.hpp"
#include "race/championship_points.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace varn::race {
namespace {

constexpr std::size_t driver_field = 12;

// Equal neighbours pass, as the two 225-point rows of the default table do; a rise from one row to
// the next throws.
void validate_table(ChampionshipRecords const& rows)
{
    for (auto const& row : rows) {
        row.validate();
    }
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].points > rows[i - 1].points) {
            throw std::runtime_error("Championship records: points are not in descending order");
        }
    }
}

// Two bits per meeting, the first meeting lowest: {3, 3, 2, 1} packs as 3 + 12 + 32 + 64 = 111. An
// award above 3 would spill into its neighbour's bits, so the rows must be validated before
// packing.
std::uint32_t pack_awards(std::array<std::uint32_t, 4> const& awards)
{
    return awards[0] | awards[1] << 2 | awards[2] << 4 | awards[3] << 6;
}

} // namespace

void ChampionshipRecord::validate() const
{
    if (driver.empty() || !valid_text(driver, driver_field - 1) || points > points_ceiling ||
        round > championship_rounds * races_per_round ||
        std::any_of(awards.begin(), awards.end(), [](std::uint32_t a) { return a > 3; })) {
        throw std::runtime_error("Championship records: invalid driver, points, round or awards");
    }
}

std::optional<ChampionshipRecord> make_championship_record(ChampionshipState const& state, bool excluded)
{
    state.validate();
    if (excluded || (state.phase != ChampionshipPhase::out && state.phase != ChampionshipPhase::complete)) {
        return std::nullopt;
    }
    std::uint32_t const races_run =
        state.phase == ChampionshipPhase::complete
            ? 24
            : (state.race == 1 ? races_per_round * (state.round + 1) : races_per_round * state.round);
    ChampionshipRecord row{state.player_name, state.points[state.player_actor], races_run, state.awards};
    row.validate();
    return row;
}

std::optional<std::uint32_t> insert_championship_record(ChampionshipRecords& rows,
                                                        ChampionshipRecord const& row, bool excluded)
{
    // Both checks come before the excluded test, so bad input throws even when the row would not
    // be inserted.
    validate_table(rows);
    row.validate();
    if (excluded) {
        return std::nullopt;
    }
    for (std::uint32_t position = 0; position < rows.size(); ++position) {
        // Ties go to the newcomer: 171 points against the default table lands at position 2, VOS
        // and the rows below move down one, and WENA drops off. The rows above have more points,
        // so the order holds.
        if (rows[position].points <= row.points) {
            std::move_backward(rows.begin() + position, rows.end() - 1, rows.end());
            rows[position] = row;
            return position;
        }
    }
    return std::nullopt;
}

ChampionshipRecords default_championship_records()
{
    ChampionshipRecords const rows{{
        {"DORVALE", 225, 24, {3, 3, 2, 1}},
        {"KELTO", 225, 23, {3, 2, 1, 0}},
        {"VOS", 171, 18, {2, 2, 0, 0}},
        {"OSKA", 144, 15, {2, 1, 0, 0}},
        {"ULKE", 114, 12, {2, 0, 0, 0}},
        {"ZEKO", 83, 9, {2, 0, 0, 0}},
        {"HAVLO", 62, 7, {1, 0, 0, 0}},
        {"QEB", 30, 4, {0, 0, 0, 0}},
        {"WENA", 6, 2, {0, 0, 0, 0}},
    }};
    validate_table(rows);
    return rows;
}

ChampionshipRecords read_championship_records(std::filesystem::path const& path,
                                              ChampionshipRecords const& defaults)
{
    std::error_code status_error;
    auto const status = std::filesystem::symlink_status(path, status_error);
    // symlink_status does not follow links, so a dangling link counts as existing and goes on to
    // the read instead of yielding the defaults.
    if (status.type() == std::filesystem::file_type::not_found) {
        validate_table(defaults);
        return defaults;
    }
    if (status.type() == std::filesystem::file_type::none) {
        throw std::filesystem::filesystem_error("Championship records", path, status_error);
    }
    return about_file(display_path(path), [&] {
        auto const layout = championship_records_layout;
        auto const image = read_native_state_file(path, layout);
        auto reader = native_payload_reader(image, layout);
        ChampionshipRecords rows;
        for (auto& row : rows) {
            row.driver = reader.get_text(driver_field, "driver");
            row.points = reader.get_u32();
            row.round = reader.get_u32();
            std::uint32_t const packed = reader.get_u32();
            // Four 2-bit awards fill eight bits, so a value above 255 has bits that the loop below
            // would silently drop.
            if (packed > 255) {
                throw std::runtime_error("Championship records: invalid packed awards");
            }
            for (std::size_t meeting = 0; meeting < row.awards.size(); ++meeting) {
                row.awards[meeting] = packed >> (2 * meeting) & 3;
            }
        }
        validate_table(rows);
        return rows;
    });
}

void write_championship_records(std::filesystem::path const& path, ChampionshipRecords const& rows)
{
    validate_table(rows);
    auto const layout = championship_records_layout;
    std::vector<std::uint8_t> image(layout.size, 0);
    // The writer gets the payload alone, which starts 8 bytes in and stops 4 bytes before the end
    // of the image.
    NativeWriter writer{image.data() + 8, image.size() - 12, layout.name};
    for (auto const& row : rows) {
        writer.put_text(row.driver, driver_field);
        writer.put_u32(row.points);
        writer.put_u32(row.round);
        writer.put_u32(pack_awards(row.awards));
    }
    writer.finish();
    write_native_state_file(path, image, layout);
}

} // namespace varn::race
