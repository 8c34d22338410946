/*
 * Checks the eight text lines shown beside the loading picture: captions from the language tables
 * alternate with the track length, the laps, the total distance and a record. The fixture writes
 * tables whose strings name their own language and index, so an expected line shows which entry
 * was used. Tests fill a LoadingStatistics, call lines() and compare single entries or the whole
 * array.
 */
#include "overlay/loading_statistics.hpp"
#include "tests/support/byte_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/gstrings_writer.hpp"
#include "tests/support/temp_dir.hpp"
#include "text/builtin_text.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace varn::race {
namespace {

class LoadingStatisticsStore : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::array<test::Bytes, 5> tables;
        for (std::uint32_t language = 0; language < 5; ++language) {
            // Language 4 gets entries 0 to 80, one short of the index 81 that the record caption
            // needs; the refusal test depends on this.
            tables[language] =
                test::write_gstrings(test::numbered_gstrings(language == 4 ? 81 : 90, language));
        }
        test::write_bytes(dir.path() / "data/CONFIG.BFP", test::write_config_bfp(tables));
    }
    // Opens the store again for each call, so a test can change the statistics and ask again.
    std::array<std::string, 8> lines(std::uint32_t track, LoadingStatistics const& statistics)
    {
        return loading_statistics_lines(AssetStore(dir.path(), {}), track, statistics);
    }
    test::TempDir dir;
};

// The index of a track of the given length.
std::uint32_t track_of_length(std::uint32_t metres)
{
    for (std::uint32_t track = 0; track < 10; ++track) {
        if (frontend::track_table()[track].length_m == metres) {
            return track;
        }
    }
    // One past the last valid index, which the caller takes as not found.
    return 10;
}

TEST_F(LoadingStatisticsStore, RaceLinesInMilesAndKilometres)
{
    // Any track: compute the expected figures from its length.
    std::uint32_t const track = 1;
    std::uint32_t const metres = frontend::track_table()[track].length_m;
    LoadingStatistics statistics;
    statistics.laps = 3;
    statistics.track_record = {59999, "ANNA", 0, ""};
    auto english = lines(track, statistics);
    // Hundredths of a mile with a mile counted as 1600 m, cut at both divisions: 4020 m gives
    // 2512, then 251, shown as 2.51.
    std::uint32_t const miles = metres * 1000 / 1600 / 10;
    auto const figure = [](std::uint32_t l, char const* unit) {
        char text[32];
        std::snprintf(text, sizeof text, "%u.%02u%s", l / 100, l % 100, unit);
        return std::string(text);
    };
    // The total multiplies the length already cut to hundredths, so the two figures on screen
    // agree. Tripling the metres first could give a different last digit.
    EXPECT_EQ(english, (std::array<std::string, 8>{"L0 TEXT 77", figure(miles, " MILES"), "L0 TEXT 79", "3",
                                                   "L0 TEXT 80", figure(3 * miles, " MILES"), "L0 TEXT 81",
                                                   "ANNA 59.99"}));
    statistics.language = 1;
    // One millisecond more than before brings in the minutes: 59999 reads 59.99, while 60000 reads
    // 1:00.00 without a leading zero.
    statistics.track_record.time_ms = 60000;
    auto const french = lines(track, statistics);
    EXPECT_EQ(french[1], figure(metres / 10, "KM"));
    EXPECT_EQ(french[5], figure(3 * (metres / 10), "KM"));
    EXPECT_EQ(french[0], "L1 TEXT 77");
    EXPECT_EQ(french[7], "ANNA 1:00.00");
}

TEST_F(LoadingStatisticsStore, KnownLengthReadsAsTheGameShowsIt)
{
    std::uint32_t const track = track_of_length(4020);
    // The length is looked up because the table's order isn't fixed here; without such a track
    // there is nothing to compare.
    if (track == 10) {
        GTEST_SKIP() << "no track of 4020 m";
    }
    LoadingStatistics statistics;
    statistics.laps = 3;
    EXPECT_EQ(lines(track, statistics)[1], "2.51 MILES");
    EXPECT_EQ(lines(track, statistics)[5], "7.53 MILES");
    statistics.language = 2;
    EXPECT_EQ(lines(track, statistics)[1], "4.02KM");
    EXPECT_EQ(lines(track, statistics)[5], "12.06KM");
}

TEST_F(LoadingStatisticsStore, TimeTrialShowsNoLapsAndPrefersTheGhost)
{
    LoadingStatistics statistics;
    statistics.time_trial = true;
    // Set so that the test can tell: both the laps and the total must show entry 78 despite a lap
    // count being present.
    statistics.laps = 5;
    statistics.track_record = {70000, "REC", 0, ""};
    auto without_ghost = lines(0, statistics);
    EXPECT_EQ(without_ghost[3], "L0 TEXT 78");
    EXPECT_EQ(without_ghost[5], "L0 TEXT 78");
    EXPECT_EQ(without_ghost[6], "T.T L0 TEXT 81");
    EXPECT_EQ(without_ghost[7], "REC 1:10.00");
    // The ghost is slower than the track record and still takes its place. Its 4000000 ms are over
    // 66 minutes, so the time is held at 59:59.99.
    statistics.ghost_record = TrackRecord{4000000, "GHOST", 0, ""};
    EXPECT_EQ(lines(0, statistics)[7], "GHOST 59:59.99");
    // The ghost record stays set, which shows that it counts in time trial alone.
    statistics.time_trial = false;
    EXPECT_EQ(lines(0, statistics)[7], "REC 1:10.00");
    EXPECT_EQ(lines(0, statistics)[3], "5");
}

TEST_F(LoadingStatisticsStore, RefusesLanguagesAndShortTables)
{
    LoadingStatistics statistics;
    statistics.language = 5;
    EXPECT_EQ(test::error_text<std::runtime_error>([&] { lines(0, statistics); }),
              "Loading statistics require original language0..4");
    // A valid language whose table is too short gives a different message from the language check
    // above.
    statistics.language = 4; // only entries 0..80
    EXPECT_EQ(test::error_text<std::runtime_error>([&] { lines(0, statistics); }),
              "Loading statistics are missing from original GSTRINGS");
}

} // namespace
} // namespace varn::race
