/*
 * Pins the text shown for a lap time, checks that the default time trial records use the highest
 * time that text can show, and samples the short track names and badge rectangles.
 */
#include "frontend/model/default_records.hpp"
#include "frontend/model/lap_time.hpp"
#include "frontend/model/records_screen_tables.hpp"

#include <gtest/gtest.h>

namespace varn::frontend {
namespace {

TEST(LapTime, MinutesSecondsAndHundredths)
{
    struct Case {
        std::uint32_t ms;
        char const* text;
    };
    // Hundredths are cut, not rounded, so 999 ms gives 0.99. Minutes keep their last digit: 754321
    // ms is 12 min 34.321 s and shows as 2:34.32.
    for (Case const c : {Case{599990, "9:59.99"}, Case{0, "0:00.00"}, Case{65432, "1:05.43"},
                         Case{9, "0:00.00"}, Case{999, "0:00.99"}, Case{600000, "0:00.00"},
                         Case{754321, "2:34.32"}, Case{4294967295u, "2:47.29"}}) {
        EXPECT_EQ(format_lap_time(c.ms), c.text) << c.ms;
    }
}

TEST(LapTime, DefaultRecordsShowNineFiftyNine)
{
    for (TrackRecord const& record : default_time_trial_records()) {
        EXPECT_EQ(format_lap_time(record.time_ms), "9:59.99");
    }
}

TEST(RecordsScreenTables, ShortNamesAndBadges)
{
    EXPECT_EQ(track_short_names()[0], "ZEN...");
    EXPECT_EQ(track_short_names()[5], "ZEN.S.");
    EXPECT_EQ(track_short_names()[9], "LAVA...");
    EXPECT_EQ(car_badge_rects()[0], (BadgeRect{69, 0, 28, 23}));
    EXPECT_EQ(car_badge_rects()[9], (BadgeRect{0, 0, 16, 43}));
}

} // namespace
} // namespace varn::frontend
