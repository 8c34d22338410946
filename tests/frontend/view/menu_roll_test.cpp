/*
 * Checks the timing and geometry of the menu roll as plain calculations, with no window:
 * roll_frame turns elapsed nanoseconds into two neighbouring frames and a blend fraction, and
 * trapezoid_point maps unit coordinates into a quad.
 */
#include "frontend/view/menu_roll.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace varn::frontend {
namespace {

TEST(MenuRoll, FramesFollowTheClockAndTheDirection)
{
    struct Case {
        std::uint64_t ns;
        int direction;
        bool intro;
        RollFrame expected;
    } const cases[] = {
        {0, -1, false, {0, 13, 0.0f, true}},
        {0, 1, false, {0, 1, 0.0f, true}},
        {50'000'000, 1, false, {1, 2, 0.5f, true}},
        {50'000'000, -1, false, {13, 12, 0.5f, true}},
        {466'666'666, 1, false, {13, 0, 0.99999998f, true}},
        {466'666'667, 1, false, {0, 0, 0.0f, false}},
        {0, 1, true, {5, 6, 0.0f, true}},
        {299'999'999, 1, true, {13, 0, 0.99999997f, true}},
        {300'000'000, 1, true, {0, 0, 0.0f, false}},
    };
    // The expected values fit 14 frames at 30 a second, wrapping between 13 and 0: 50,000,000 ns
    // is 1.5 frames, so frames 1 and 2 at 0.5. An intro starts at frame 5 and so ends after 9
    // frames, at 300 ms.
    for (Case const& c : cases) {
        RollFrame const r = roll_frame(c.ns, c.direction, c.intro);
        EXPECT_EQ(r.frame, c.expected.frame) << c.ns;
        EXPECT_EQ(r.next, c.expected.next) << c.ns;
        EXPECT_NEAR(r.fraction, c.expected.fraction, 1e-6f) << c.ns;
        EXPECT_EQ(r.active, c.expected.active) << c.ns;
    }
}

TEST(MenuRoll, RefusesOtherDirectionsAndBackwardIntros)
{
    for (auto const& [direction, intro] : {std::pair{-1, true}, std::pair{0, false}, std::pair{2, false}}) {
        EXPECT_EQ(varn::test::error_text<std::invalid_argument>([&] { roll_frame(0, direction, intro); }),
                  "Frontend roll direction must be +1 or -1; startup rolls forward");
    }
}

TEST(MenuRoll, TrapezoidPointsFollowTheLeftEdgeForY)
{
    RollQuad const q{{RollPoint{10, 20}, RollPoint{0, 120}, RollPoint{200, 130}, RollPoint{110, 20}}};
    // The left edge runs from y 20 to 120 and gives 70 halfway; averaging in the right edge, which
    // ends at 130, would give 72.5.
    RollPoint const p = trapezoid_point(q, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(p.x, (5.0f + 155.0f) / 2.0f);
    EXPECT_FLOAT_EQ(p.y, 70.0f);
    EXPECT_EQ(trapezoid_point(q, 1, 1), (RollPoint{200, 120}));
    RollKeyframes const frames = copy_roll_keyframes();
    EXPECT_EQ(frames[0][0].corners[0], (RollPoint{33, 61}));
    EXPECT_EQ(frames[0][0].corners[3], (RollPoint{607, 60}));
}

} // namespace
} // namespace varn::frontend
