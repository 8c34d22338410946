/*
 * Checks the built-in time trial records against literal values and against the track table that
 * repeats them. The same data is held in more than one place, so a change to one copy alone fails
 * here.
 */
#include "frontend/model/default_records.hpp"
#include "frontend/model/lap_time.hpp"
#include "text/builtin_text.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn::frontend {
namespace {

TEST(DefaultRecords, EveryTrackHoldsItsRecordHolderAtNineFiftyNine)
{
    std::vector<std::string> const holders = {"ULKE", "VOS",  "WENA",  "HAVLO", "ZOT",
                                              "QEB",  "ZEKO", "KELTO", "OSKA",  "EMBERKIN"};
    // The cars run from 0 to 7 and then start again, so tracks 8 and 9 get 0 and 1.
    std::vector<std::uint32_t> const cars = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1};
    TrackRecords const records = default_time_trial_records();
    for (std::size_t track = 0; track < records.size(); ++track) {
        EXPECT_EQ(records[track], (TrackRecord{599990, holders[track], cars[track], ""})) << track;
    }
}

TEST(BuiltinTables, TracksCarsAndDefaultRecordsAgree)
{
    EXPECT_EQ(track_table()[9].location, "MORVA");
    EXPECT_EQ(track_table()[9].record_holder, "EMBERKIN");
    EXPECT_EQ(track_table()[1].default_weather, 5u);
    EXPECT_EQ(car_table()[1].drive, 2u);
    EXPECT_EQ(car_table()[9].name, "FLEXMOBILE");
    TrackRecords const records = default_time_trial_records();
    EXPECT_EQ(records, default_record_table());
    for (std::size_t track = 0; track < records.size(); ++track) {
        // 599990 ms is 9 * 60000 + 59990, or nine minutes and 59.99 seconds. The formatted time
        // must also equal the text stored in the track table.
        EXPECT_EQ(format_lap_time(records[track].time_ms), "9:59.99");
        EXPECT_EQ(format_lap_time(records[track].time_ms), track_table()[track].record_text);
        EXPECT_EQ(records[track].driver, track_table()[track].record_holder);
        EXPECT_EQ(records[track].car, track_table()[track].record_car);
        EXPECT_TRUE(records[track].code.empty());
    }
}

} // namespace
} // namespace varn::frontend
