/*
 * Checks the store of best laps per track against files in a temporary directory. Records start
 * from the front end's defaults, change through record_track_lap and go through save_track_records
 * and load_track_records. The expected bytes are built separately by the test helpers, so a layout
 * error shared by saving and loading would still show. Damaged files must raise an exact message,
 * while a missing file quietly yields the fallback records.
 */
#include "app/saves/track_records.hpp"
#include "data/native_state_file.hpp"
#include "data/utf8_path.hpp"
#include "frontend/model/default_records.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/native_file.hpp"
#include "tests/support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace varn {
namespace {

using test::TempDir;
using ::testing::ThrowsMessage;

TrackRecords default_records()
{
    return frontend::default_time_trial_records();
}

// Carries over only driver and car. Time and code stay at StoredTrackRecord's own initial values,
// which must match what saving writes for a default record, because the byte comparison covers the
// nine untouched tracks too.
std::array<test::StoredTrackRecord, 10> stored_defaults()
{
    std::array<test::StoredTrackRecord, 10> stored;
    auto const defaults = default_records();
    for (std::size_t track = 0; track < 10; ++track) {
        stored[track].driver = defaults[track].driver;
        stored[track].car = defaults[track].car;
    }
    return stored;
}

TEST(TrackRecords, MissingFileGivesTheDefaults)
{
    TempDir temp;
    EXPECT_EQ(load_track_records(temp / "time-trial" / "records.dat", default_records()), default_records());
}

TEST(TrackRecords, SavesTheStoredLayoutByteExactlyAndReadsItBack)
{
    TempDir temp;
    // The test does not create the time-trial directory, so saving has to.
    auto const path = temp / "time-trial" / "records.dat";
    auto records = default_records();
    ASSERT_TRUE(record_track_lap(records, 3, "ABCDEFGHIJK", 9, 61234, false));
    save_track_records(path, records);

    auto stored = stored_defaults();
    // 61234 ms is cut to 61230, stored as 1 minute, 1 second and 230 ms. The code is copied from
    // the record, so this test checks where it is stored, not its value.
    stored[3] = {1, 1, 230, "ABCDEFGHIJK", 9, records[3].code};
    auto const expected = test::native_file_image("VNLR", test::track_records_payload(stored));
    ASSERT_EQ(expected.size(), 452u);
    EXPECT_EQ(test::read_file(path), test::as_chars(expected));
    // The fallback still has the default lap on track 3, so equality shows that the new record
    // came from the file.
    EXPECT_EQ(load_track_records(path, default_records()), records);
}

TEST(TrackRecords, RecordsLapsInHundredths)
{
    auto records = default_records();
    EXPECT_TRUE(record_track_lap(records, 0, "PLAYER", 2, 60019, false));
    // The last digit is dropped, not rounded: 60019 becomes 60010. The later 60012 also becomes
    // 60010 and so is no improvement.
    EXPECT_EQ(records[0].time_ms, 60010u);
    EXPECT_EQ(records[0].driver, "PLAYER");
    EXPECT_EQ(records[0].car, 2u);
    EXPECT_EQ(records[0].code, track_record_code(0, 2, 60010));
    EXPECT_FALSE(record_track_lap(records, 0, "OTHER", 3, 60012, false)) << "an equal time keeps the record";
    // 1000 ms would beat the record, so only the flag can refuse it.
    EXPECT_FALSE(record_track_lap(records, 0, "OTHER", 3, 1000, true)) << "ineligible";
    EXPECT_FALSE(record_track_lap(records, 1, "OTHER", 3, 9, false)) << "rounds to zero";
    EXPECT_EQ(records[0].driver, "PLAYER");
    EXPECT_EQ(records[1], default_records()[1]);

    // Track and car stop at 9 and a name at 11 characters. The explicit length 3 keeps the
    // embedded null, which a plain literal would end at.
    for (auto const& [track, name, car] : std::vector<std::tuple<std::uint32_t, std::string, std::uint32_t>>{
             {10, "A", 0}, {0, "A", 10}, {0, "ABCDEFGHIJKL", 0}, {0, std::string("A\0B", 3), 0}}) {
        EXPECT_THAT([&] { record_track_lap(records, track, name, car, 50000, false); },
                    ThrowsMessage<std::runtime_error>("Track records: invalid completed lap metadata"));
    }
}

TEST(TrackRecords, ResultCodeIsTenLettersFixedByTrackCarAndTime)
{
    auto const code = track_record_code(4, 7, 83450);
    ASSERT_EQ(code.size(), 10u);
    for (char c : code) {
        EXPECT_TRUE(c >= 'A' && c <= 'Z') << code;
    }
    EXPECT_EQ(track_record_code(4, 7, 83450), code);
    // One hundredth more is enough to change the code.
    EXPECT_NE(track_record_code(4, 7, 83460), code);
    EXPECT_NE(track_record_code(5, 7, 83450), code);
    EXPECT_NE(track_record_code(4, 6, 83450), code);
    for (auto const& [track, car, time] :
         std::vector<std::array<std::uint32_t, 3>>{{10, 0, 1}, {0, 10, 1}, {0, 0, 0}, {0, 0, 999999}}) {
        EXPECT_THAT([&] { track_record_code(track, car, time); },
                    ThrowsMessage<std::runtime_error>("Track records: invalid result-code input"));
    }
}

TEST(TrackRecords, RefusesDamagedPayloads)
{
    TempDir temp;
    auto const path = temp / "records.dat";
    struct Case {
        test::StoredTrackRecord record;
        std::string message;
    };
    // The first row passes the split limits (16, 59, 999) but its total of 1019999 ms is refused;
    // all zeros fail the same way. Twelve driver letters or sixteen code letters leave no room for
    // the terminator.
    for (auto const& [record, message] : std::vector<Case>{
             {{16, 59, 999, "A", 0, ""}, "Track records: invalid time, car or text"},
             {{17, 0, 0, "A", 0, ""}, "Track records: invalid split time"},
             {{0, 60, 0, "A", 0, ""}, "Track records: invalid split time"},
             {{0, 1, 1000, "A", 0, ""}, "Track records: invalid split time"},
             {{0, 0, 0, "A", 0, ""}, "Track records: invalid time, car or text"},
             {{0, 1, 0, "A", 10, ""}, "Track records: invalid time, car or text"},
             {{0, 1, 0, "ABCDEFGHIJKL", 0, ""}, "Track records: unterminated text"},
             {{0, 1, 0, "A", 0, "ABCDEFGHIJKLMNOP"}, "Track records: unterminated text"},
         }) {
        auto stored = stored_defaults();
        // The last track is damaged, so a check that stopped early would miss it.
        stored[9] = record;
        test::write_file(
            path, test::as_chars(test::native_file_image("VNLR", test::track_records_payload(stored))));
        EXPECT_THAT([&] { load_track_records(path, default_records()); },
                    ThrowsMessage<std::runtime_error>(display_path(path) + ": " + message))
            << message;
    }
    auto image = test::native_file_image("VNLR", test::track_records_payload(stored_defaults()));
    // One flipped bit leaves the size intact, so the checksum has to catch it.
    image[100] ^= 0x40;
    test::write_file(path, test::as_chars(image));
    EXPECT_THAT([&] { load_track_records(path, default_records()); },
                ThrowsMessage<std::runtime_error>(display_path(path) + ": Track records: CRC32 mismatch"));
}

// The player reads the message on one line: the file is named once, before what is wrong with it.
TEST(TrackRecords, ADamagedOrUnreadableFileIsNamedOnce)
{
    TempDir temp;
    auto const path = temp / "time-trial" / "records.dat";
    auto const image = test::native_file_image("VNLR", test::track_records_payload(stored_defaults()));
    // 300 of the 452 bytes remain, and the size is reported rather than the checksum.
    test::write_file(path, test::as_chars(image).substr(0, 300));
    EXPECT_THAT([&] { load_track_records(path, default_records()); },
                ThrowsMessage<std::runtime_error>(display_path(path) + ": Track records: invalid file size"));

    // The file must go before a directory can take its name. Unlike a missing file, a directory
    // there is an error and does not give the defaults.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    std::string const message =
        test::error_text<std::runtime_error>([&] { load_track_records(path, default_records()); });
    EXPECT_THAT(message, ::testing::StartsWith(display_path(path) + ": Track records: cannot read: "));
    // Searching from index 1 skips the path at the start, so a hit would be a second mention.
    EXPECT_EQ(message.find(display_path(path), 1), std::string::npos) << message;
}

TEST(TrackRecords, SaveRefusesAnInvalidRecordAndKeepsTheOldFile)
{
    TempDir temp;
    auto const path = temp / "records.dat";
    save_track_records(path, default_records());
    auto const before = test::read_file(path);
    auto records = default_records();
    // Sixteen characters do not fit the code field. The message has no path in front, unlike those
    // from loading.
    records[5].code = std::string(16, 'X');
    EXPECT_THAT([&] { save_track_records(path, records); },
                ThrowsMessage<std::runtime_error>("Track records: invalid time, car or text"));
    EXPECT_EQ(test::read_file(path), before);
}

} // namespace
} // namespace varn
