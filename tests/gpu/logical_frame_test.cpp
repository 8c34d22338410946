// Placement of the 640x480 logical frame and the mapping of drawable points into it.
#include "gpu/logical_frame.hpp"

#include <gtest/gtest.h>

namespace varn {
namespace {

TEST(FitLogicalFrame, Table)
{
    struct Case {
        std::uint32_t w, h;
        float scale, x, y, width, height;
    };
    // The smaller of w / 640 and h / 480 is the scale: for 1280x720 that is 1.5 rather than 2, so
    // the width is 960 and x is (1280 - 960) / 2 = 160. A zero width gives scale 0, yet the empty
    // frame is still centred at y = 240.
    Case const cases[] = {
        {1280, 720, 1.5f, 160, 0, 960, 720},
        {640, 480, 1, 0, 0, 640, 480},
        {1920, 1440, 3, 0, 0, 1920, 1440},
        {1000, 1000, 1.5625f, 0, 125, 1000, 750},
        {0, 0, 0, 0, 0, 0, 0},
        {0, 480, 0, 0, 240, 0, 0},
    };
    for (Case const& c : cases) {
        LogicalViewport const v = fit_logical_frame(c.w, c.h);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(v.scale, c.scale);
        EXPECT_EQ(v.x, c.x);
        EXPECT_EQ(v.y, c.y);
        EXPECT_EQ(v.width, c.width);
        EXPECT_EQ(v.height, c.height);
    }
}

TEST(MapToLogicalFrame, Table)
{
    struct Case {
        std::uint32_t w, h;
        float px, py, x, y;
        bool inside;
    };
    // A point maps as (px - x) / scale. The left edge at 160 is inside, while 1120 maps to 640 and
    // is outside, as the right edge is exclusive. An empty drawable yields 0, 0 and outside.
    Case const cases[] = {
        {1280, 720, 160, 0, 0, 0, true},
        {1280, 720, 159, 0, -1.0f / 1.5f, 0, false},
        {1280, 720, 1120, 360, 640, 240, false},
        {1280, 720, 1119, 719, 959.0f / 1.5f, 719.0f / 1.5f, true},
        {0, 0, 10, 10, 0, 0, false},
    };
    for (Case const& c : cases) {
        LogicalPoint const p = map_to_logical_frame(c.w, c.h, c.px, c.py);
        SCOPED_TRACE(testing::Message() << c.px << "," << c.py);
        EXPECT_FLOAT_EQ(p.x, c.x);
        EXPECT_FLOAT_EQ(p.y, c.y);
        EXPECT_EQ(p.inside, c.inside);
    }
}

} // namespace
} // namespace varn
