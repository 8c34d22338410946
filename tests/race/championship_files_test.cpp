/*
 * Checks how championship saves and the table of best championships are stored on disk and which
 * contents are refused. Tests write a valid file through the real writer, compare its bytes at
 * fixed offsets and read it back. For the refusals they then alter one field and renew the
 * checksum, so the reader gets past the CRC to the rule under test. The same rules are tested on
 * the writing side, where bad data must throw. Everything happens in temporary directories, so no
 * test depends on another.
 */
#include "data/crc32.hpp"
#include "data/utf8_path.hpp"
#include "race/championship_records.hpp"
#include "race/championship_save.hpp"
#include "tests/support/temp_dir.hpp"

#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace varn::race {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// Overwrites a u32 of a native file and mends its CRC trailer, so only the payload check can fail.
void patch_u32(std::filesystem::path const& file, std::size_t offset, std::uint32_t value)
{
    std::string bytes = read_file(file);
    // The value is stored low byte first, the order in which the files keep their numbers.
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<char>(value >> (8 * i));
    }
    // The last four bytes are the checksum itself and are left out of the sum. It has to be taken
    // after the new value is in place.
    std::uint32_t const crc = crc32(std::string_view(bytes).substr(0, bytes.size() - 4));
    for (int i = 0; i < 4; ++i) {
        bytes[bytes.size() - 4 + i] = static_cast<char>(crc >> (8 * i));
    }
    write_file(file, bytes);
}

// Copies the bytes because the offset need not be aligned for a u32. There is no range check:
// callers assert the file size first.
std::uint32_t u32_at(std::string const& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// A valid state whose fields differ from one another, so that a value read from the wrong offset
// shows up. It has to pass the writer's own checks; tests of bad input start from it and break one
// thing.
ChampionshipState sample_state(bool showdown)
{
    ChampionshipState s(false, 9, "NINECHARS", showdown);
    s.manual_transmission = true;
    s.won_race = true;
    s.round = 7, s.race = 1, s.phase = ChampionshipPhase::race_consumed;
    for (std::uint32_t i = 0; i < 16; ++i) {
        s.points[i] = i * 7;
        // Reversed order, 15 down to 0. The grid must name each driver once.
        s.grid[i] = 15 - i;
        // 39 letters is the longest name that leaves room for a closing zero in the 40 bytes a
        // driver record has after its three numbers.
        s.drivers[i] = {i, (i * 3) % 10, 60000 + i, std::string(39, static_cast<char>('A' + i))};
    }
    s.wins = 2, s.seconds = 1, s.thirds = 3;
    s.awards = {3, 1, 0, 0};
    return s;
}

TEST(ChampionshipSave, SlotPaths)
{
    // Slots count from 0 in the code and from 1 in the file name, and each variant has its own
    // directory.
    EXPECT_EQ(championship_slot_path("/r", true, 0),
              std::filesystem::path("/r/championship/showdown/slot-1.dat"));
    EXPECT_EQ(championship_slot_path("/r", false, 4),
              std::filesystem::path("/r/championship/normal/slot-5.dat"));
    EXPECT_THAT([] { championship_slot_path("/r", false, 5); },
                ThrowsMessage<std::runtime_error>(std::string("Championship save slot must be0..4")));
}

TEST(ChampionshipSave, RoundTripAndLayout)
{
    TempDir temp;
    for (bool const showdown : {false, true}) {
        auto const state = sample_state(showdown);
        save_championship(temp.path(), 2, state);
        auto const path = championship_slot_path(temp.path(), showdown, 2);
        auto const bytes = read_file(path);
        // The driver records start at 208: 208 + 16 * 52 = 1040, and the CRC brings the size to
        // 1044.
        ASSERT_EQ(bytes.size(), 1044u);
        EXPECT_EQ(bytes.substr(0, 4), "VNCH");
        // The two variants differ in one flag, the bit of value 2.
        EXPECT_EQ(u32_at(bytes, 8), showdown ? 0xEu : 0xCu);
        EXPECT_EQ(u32_at(bytes, 16), 8u);
        // The length is given because the literal would otherwise end at its zero, and the
        // terminator is part of what is checked.
        EXPECT_EQ(bytes.substr(40, 10), std::string("NINECHARS\0", 10));
        // Points start at 52, after the 12 name bytes at 40. Entry 3 holds 3 * 7 = 21.
        EXPECT_EQ(u32_at(bytes, 52 + 4 * 3), 21u);
        EXPECT_EQ(u32_at(bytes, 144), 15u);
        // The time is the third number of a driver record, hence + 8; driver 15 has 60000 + 15.
        EXPECT_EQ(u32_at(bytes, 208 + 52 * 15 + 8), 60015u);
        EXPECT_EQ(read_championship_save(path), state);
    }
    // A file that does not exist is an empty result and not an error, unlike a damaged one.
    EXPECT_EQ(read_championship_save(temp / "absent.dat"), std::nullopt);
}

TEST(ChampionshipSave, RefusesBadFiles)
{
    TempDir temp;
    auto const path = temp / "slot.dat";
    struct Case {
        std::size_t offset;
        std::uint32_t value;
        char const* message;
    };
    // Each case replaces one whole number in a good file. The last puts 3 in the first grid place,
    // and since the sample already has 3 at place 12, that driver would start twice.
    Case const cases[] = {
        {8, 16, "Championship save: invalid flags"},
        {32, 1, "Championship save: invalid reserved fields"},
        {36, 1, "Championship save: invalid reserved fields"},
        {40, 0x41414141, "Championship save: unterminated name"}, // 12 name bytes without a zero
        {20, 12, "Championship: invalid season metadata"},
        {144, 3, "Championship: invalid starting grid"},
    };
    for (auto const& c : cases) {
        auto state = sample_state(false);
        state.player_name = "ABCDEFGH";
        // Written anew for each case, so the damage of the case before is gone.
        write_championship_save(path, state);
        // The name fills bytes 40..51. Overwriting the first word alone would leave the zeros
        // after ABCDEFGH in place, so the other two words are filled as well.
        if (c.offset == 40) {
            patch_u32(path, 44, 0x41414141);
            patch_u32(path, 48, 0x41414141);
        }
        patch_u32(path, c.offset, c.value);
        EXPECT_THAT([&] { read_championship_save(path); },
                    ThrowsMessage<std::runtime_error>(display_path(path) + ": " + c.message))
            << c.message;
    }
    // The writer checks the state before it creates the file, so a refused state leaves nothing
    // behind.
    auto bad = sample_state(false);
    bad.grid[0] = bad.grid[1];
    EXPECT_THAT([&] { write_championship_save(temp / "new.dat", bad); },
                ThrowsMessage<std::runtime_error>(std::string("Championship: invalid starting grid")));
    EXPECT_FALSE(std::filesystem::exists(temp / "new.dat"));
}

TEST(ChampionshipSave, SlotsLoadIndependently)
{
    TempDir temp;
    auto const normal = sample_state(false);
    save_championship(temp.path(), 0, normal);
    save_championship(temp.path(), 3, normal);
    write_file(championship_slot_path(temp.path(), false, 1), "damaged");
    // No showdown save was made in this test, so the directory for the copy does not exist yet.
    std::filesystem::create_directories(championship_slot_path(temp.path(), true, 4).parent_path());
    // The copy is a sound file in itself. What is wrong is its place: its flags say normal while
    // it lies among the showdown slots.
    std::filesystem::copy_file(championship_slot_path(temp.path(), false, 0),
                               championship_slot_path(temp.path(), true, 4));

    // One bad slot does not spoil the others. A slot with neither state nor error is empty, as
    // slot 2 is here; one with an error text has a file that could not be used.
    auto const slots = load_championship_slots(temp.path(), false);
    EXPECT_EQ(slots[0].state, normal);
    EXPECT_EQ(slots[0].error, "");
    EXPECT_FALSE(slots[1].state.has_value());
    EXPECT_THAT(slots[1].error, HasSubstr("Championship save: invalid file size"));
    EXPECT_FALSE(slots[2].state.has_value());
    EXPECT_EQ(slots[2].error, "");
    EXPECT_EQ(slots[3].state, normal);

    auto const showdown = load_championship_slots(temp.path(), true);
    EXPECT_FALSE(showdown[4].state.has_value());
    EXPECT_EQ(showdown[4].error, display_path(championship_slot_path(temp.path(), true, 4)) +
                                     ": Championship save: slot belongs to the other championship variant");
}

TEST(ChampionshipRecords, RowsOfEndedChampionships)
{
    ChampionshipState s(true, 0, "WINNER", false);
    s.points[0] = 90;
    s.awards = {2, 1, 0, 0};
    s.round = 4, s.race = 0, s.phase = ChampionshipPhase::race_consumed;
    EXPECT_EQ(make_championship_record(s, false), std::nullopt); // still running
    s.phase = ChampionshipPhase::out;
    EXPECT_EQ(make_championship_record(s, false), (ChampionshipRecord{"WINNER", 90, 8, {2, 1, 0, 0}}));
    // With the flag set the same ended championship gives no row at all.
    EXPECT_EQ(make_championship_record(s, true), std::nullopt);
    s.race = 1;
    // The row's round depends on both counters: round 4 gave 8 with race 0 and gives 10 with race
    // 1, and round 11 with race 1 gives 24. All three fit 2 * (round + race).
    EXPECT_EQ(make_championship_record(s, false)->round, 10u);
    s.round = 11, s.phase = ChampionshipPhase::complete;
    EXPECT_EQ(make_championship_record(s, false)->round, 24u);
}

TEST(ChampionshipRecords, Insertion)
{
    struct Case {
        std::uint32_t points;
        std::optional<std::uint32_t> position;
    };
    // 225 and 300 both take the top row. 6 points still get the last of the nine rows and 5 get
    // none, in which case the table must stay as it was.
    Case const cases[] = {{225, 0}, {300, 0}, {171, 2}, {6, 8}, {5, std::nullopt}};
    for (auto const& c : cases) {
        auto rows = default_championship_records();
        auto const before = rows;
        ChampionshipRecord const row{"NEW", c.points, 3, {}};
        EXPECT_EQ(insert_championship_record(rows, row, false), c.position) << c.points;
        if (!c.position) {
            EXPECT_EQ(rows, before);
            continue;
        }
        EXPECT_EQ(rows[*c.position], row);
        // Rows below the new one move down by one, and the old last row drops out.
        for (std::uint32_t i = *c.position + 1; i < 9; ++i) {
            EXPECT_EQ(rows[i], before[i - 1]);
        }
    }
    auto rows = default_championship_records();
    auto const before = rows;
    EXPECT_EQ(insert_championship_record(rows, {"NEW", 300, 3, {}}, true), std::nullopt);
    EXPECT_EQ(rows, before);
    EXPECT_THAT(
        [&] {
            // Twelve characters are one too many: the name field has twelve bytes and needs one
            // for its closing zero.
            insert_championship_record(rows, {"TWELVECHARS!", 300, 3, {}}, false);
        },
        ThrowsMessage<std::runtime_error>(
            std::string("Championship records: invalid driver, points, round or awards")));
    // The new row is fine here; it is the table passed in that is bad. Existing rows are checked
    // before anything is inserted.
    rows[8].points = 500;
    EXPECT_THAT(
        [&] {
            insert_championship_record(rows, {"NEW", 300, 3, {}}, false);
        },
        ThrowsMessage<std::runtime_error>(
            std::string("Championship records: invalid driver, points, round or awards")));
    // 40 is within the bound for points but more than the row above has, so this time the order is
    // reported.
    rows[8].points = 40;
    EXPECT_THAT(
        [&] {
            insert_championship_record(rows, {"NEW", 300, 3, {}}, false);
        },
        ThrowsMessage<std::runtime_error>(
            std::string("Championship records: points are not in descending order")));
}

TEST(ChampionshipRecords, FileRoundTripAndPackedAwards)
{
    TempDir temp;
    auto const path = temp / "championship" / "records.dat";
    auto const defaults = default_championship_records();
    // Without a file the reader hands back the defaults it was given.
    EXPECT_EQ(read_championship_records(path, defaults), defaults);

    auto rows = defaults;
    // The largest values a row may hold: 11 letters, 384 points, round 24 and 3 for each award.
    rows[0] = {"ELEVENCHARS", 384, 24, {3, 3, 3, 3}};
    write_championship_records(path, rows);
    auto const bytes = read_file(path);
    // 8 header bytes, nine rows of 24 and the CRC: 8 + 216 + 4 = 228.
    ASSERT_EQ(bytes.size(), 228u);
    EXPECT_EQ(bytes.substr(0, 4), "VNCR");
    // The four awards take two bits each, the first in the lowest. Four times 3 fills the byte: 3
    // + 12 + 48 + 192 = 255.
    EXPECT_EQ(u32_at(bytes, 8 + 20), 255u);
    EXPECT_EQ(u32_at(bytes, 8 + 24 + 20), 3u | 2u << 2 | 1u << 4);
    EXPECT_EQ(read_championship_records(path, defaults), rows);

    // 256 sets the first bit above the four pairs, which no awards can produce.
    patch_u32(path, 8 + 20, 256);
    EXPECT_THAT([&] { read_championship_records(path, defaults); },
                ThrowsMessage<std::runtime_error>(display_path(path) +
                                                  ": Championship records: invalid packed awards"));
    // Puts the good value back, so the points patched next are the sole fault in the file.
    patch_u32(path, 8 + 20, 255);
    patch_u32(path, 8 + 24 + 12, 385); // row 1 points above row 0 and above the bound
    EXPECT_THAT([&] { read_championship_records(path, defaults); },
                ThrowsMessage<std::runtime_error>(
                    display_path(path) + ": Championship records: invalid driver, points, round or awards"));

    auto unordered = defaults;
    std::swap(unordered[3], unordered[4]);
    EXPECT_THAT([&] { write_championship_records(path, unordered); },
                ThrowsMessage<std::runtime_error>(
                    std::string("Championship records: points are not in descending order")));
    // The defaults are checked too, even when there is no file and they would merely be returned.
    EXPECT_THAT([&] { read_championship_records(temp / "absent.dat", unordered); },
                ThrowsMessage<std::runtime_error>(
                    std::string("Championship records: points are not in descending order")));
}

} // namespace
} // namespace varn::race
