#include "frontend/model/default_records.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn::frontend {
namespace {

TEST(DefaultRecords, EveryTrackHoldsItsRecordHolderAtNineFiftyNine)
{
    std::vector<std::string> const holders = {"ULKE", "VOS",  "WENA",  "HAVLO", "ZOT",
                                              "QEB",  "ZEKO", "KELTO", "OSKA",  "EMBERKIN"};
    std::vector<std::uint32_t> const cars = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1};
    TrackRecords const records = default_time_trial_records();
    for (std::size_t track = 0; track < records.size(); ++track) {
        EXPECT_EQ(records[track], (TrackRecord{599990, holders[track], cars[track], ""})) << track;
    }
}

} // namespace
} // namespace varn::frontend
