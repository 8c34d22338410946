#include "frontend/view/frontend_resources_impl.hpp"
#include "tests/frontend/view/canvas_fixture.hpp"

#include <gtest/gtest.h>

namespace varn::frontend {
namespace {

TEST(RollPanel, ScanLinesSampleAtTheirMiddleAndSkipTheLowestVertex)
{
    test::CanvasFixture f;
    f.canvas.clear();
    SurfacePtr const fill = test::indexed_surface(640, 480, std::vector<std::uint8_t>(640 * 480, 9));
    // A wedge whose lowest corner is one point at y 20.5: row 20 samples exactly there.
    RollQuad const wedge{{RollPoint{10, 10}, RollPoint{20, 20.5f}, RollPoint{20, 20.5f}, RollPoint{30, 10}}};
    fill_roll_panel(f.canvas, fill.get(), wedge);
    for (int x = 0; x < 640; ++x) {
        EXPECT_EQ(f.at(x, 20), 0) << x;
    }
    // Row 10 samples 10.5: crossings at 10.5 and 29.5, so columns 11..29.
    EXPECT_EQ(f.at(10, 10), 0);
    EXPECT_EQ(f.at(11, 10), 9);
    EXPECT_EQ(f.at(29, 10), 9);
    EXPECT_EQ(f.at(30, 10), 0);
    EXPECT_EQ(f.at(20, 19), 9);
    EXPECT_EQ(f.at(20, 9), 0);
    // Corners beyond the canvas clamp the spans to it.
    RollQuad const wide{{RollPoint{-50, 470}, RollPoint{-50, 600}, RollPoint{700, 600}, RollPoint{700, 470}}};
    fill_roll_panel(f.canvas, fill.get(), wide);
    EXPECT_EQ(f.at(0, 479), 9);
    EXPECT_EQ(f.at(639, 479), 9);
    EXPECT_EQ(f.at(639, 469), 0);
}

} // namespace
} // namespace varn::frontend
