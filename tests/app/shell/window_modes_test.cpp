// The display-size list of the settings screens and the frame period of the FPS limit.
#include "app/shell/display_modes.hpp"
#include "app/shell/window.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace varn {
namespace {

TEST(DisplayModeList, SortedOnceWithTheWindowSize)
{
    VideoSettings current;
    current.width = 1000;
    current.height = 700;
    std::vector<std::pair<int, int>> const list =
        display_mode_list({{1920, 1080}, {1920, 1080}, {1366, 768}, {640, 480}}, current);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
    // The total also proves that 1920x1080, given twice, and 640x480 are merged with the fixed
    // sizes and not added to them.
    EXPECT_EQ(list.size(), 17u); // fifteen fixed, 1366x768 and 1000x700
    EXPECT_NE(std::find(list.begin(), list.end(), std::pair{1000, 700}), list.end());
    EXPECT_EQ(list.front(), (std::pair{640, 480}));
    EXPECT_EQ(list.back(), (std::pair{3840, 2160}));
    // Same width: ordered by height.
    auto const at = std::find(list.begin(), list.end(), std::pair{1280, 720});
    // Reading the next element is valid because 1280x720 is not the last entry, as the check of
    // back() shows.
    EXPECT_EQ(*(at + 1), (std::pair{1280, 800}));
}

TEST(FramePeriod, Table)
{
    struct Case {
        std::uint32_t limit;
        bool hidden;
        std::optional<std::uint64_t> period;
    };
    // A hidden window gets a period of at least 100 ms, even without a limit. A limit of 5 already
    // asks for 200 ms and keeps it, so the longer period wins. Division truncates: 1,000,000,000 /
    // 120 gives 8,333,333.
    Case const cases[] = {
        {0, false, std::nullopt}, {0, true, 100'000'000}, {120, false, 8'333'333},  {120, true, 100'000'000},
        {5, false, 200'000'000},  {5, true, 200'000'000}, {1000, false, 1'000'000},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(frame_period_ns(c.limit, c.hidden), c.period) << c.limit << " " << c.hidden;
    }
}

} // namespace
} // namespace varn
