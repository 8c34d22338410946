/*
 * Checks how a drawable size becomes one view or two, and when set reports a change. The tests
 * pass a width, a height, an orientation and a split flag to set, then read back the fields it
 * filled. Its result compares the call with the one before, so each scenario starts from a fresh
 * SessionViewports, whose first accepted call reports true.
 */
#include "session/viewports.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>

namespace varn {
namespace {

using test::error_text;

TEST(SessionViewports, OnePlayerTakesTheWholeDrawable)
{
    SessionViewports v;
    EXPECT_TRUE(v.set(1920, 1080, false, false));
    EXPECT_EQ(v.width, 1920u);
    EXPECT_EQ(v.height, 1080u);
    EXPECT_FALSE(v.set(1920, 1080, false, false));
    EXPECT_TRUE(v.set(1920, 1080, true, false)); // the orientation counts too
    EXPECT_TRUE(v.set(1280, 720, true, false));
    EXPECT_FALSE(v.set(1280, 720, true, false));
    // One player accepts a drawable that split screen refuses.
    EXPECT_TRUE(v.set(1, 1, true, false));
}

TEST(SessionViewports, SplitScreenHalvesTheDrawable)
{
    struct Case {
        std::uint32_t width, height;
        bool vertical;
        std::uint32_t w1, h1, w2, h2;
    };
    // The first view gets half the split side rounded down and the second gets the remainder, so
    // together they cover the drawable: 721 rows give 360 and 361. The other side keeps its full
    // length in both views.
    Case const cases[] = {
        {1281, 721, false, 1281, 360, 1281, 361},
        {1280, 720, false, 1280, 360, 1280, 360},
        {1920, 1080, true, 960, 1080, 960, 1080},
        {1921, 1080, true, 960, 1080, 961, 1080},
        {2, 2, true, 1, 2, 1, 2},
        {640, 3, false, 640, 1, 640, 2},
    };
    for (Case const& c : cases) {
        SessionViewports v;
        EXPECT_TRUE(v.set(c.width, c.height, c.vertical, true));
        EXPECT_EQ(v.width, c.w1) << c.width << "x" << c.height;
        EXPECT_EQ(v.height, c.h1) << c.width << "x" << c.height;
        EXPECT_EQ(v.second_width, c.w2) << c.width << "x" << c.height;
        EXPECT_EQ(v.second_height, c.h2) << c.width << "x" << c.height;
        EXPECT_EQ(v.split_vertical, c.vertical);
        EXPECT_FALSE(v.set(c.width, c.height, c.vertical, true));
    }
    SessionViewports v;
    v.set(1280, 720, false, true);
    EXPECT_TRUE(v.set(1280, 720, true, true)); // only the orientation changed
    EXPECT_EQ(v.width, 640u);
    // The orientation shows in the low byte, while the high byte is 1 either way.
    EXPECT_EQ(split_screen_word(true), 0x0101);
    EXPECT_EQ(split_screen_word(false), 0x0100);
}

TEST(SessionViewports, SplitScreenRefusesTinyAndHugeDrawables)
{
    // The first element names std::pair so that the type of the whole list can be deduced from it.
    for (auto [w, h] :
         {std::pair{1u, 100u}, {100u, 1u}, {0u, 0u}, {2147483648u, 100u}, {100u, 4294967295u}}) {
        SessionViewports v;
        v.set(640, 480, false, true);
        EXPECT_EQ(error_text([&] { v.set(w, h, false, true); }),
                  "Split screen requires at least2x2 drawable pixels")
            << w << "x" << h;
        // A refused size must leave the earlier views in place: 480 rows were halved to 240 before
        // the call that throws.
        EXPECT_EQ(v.width, 640u);
        EXPECT_EQ(v.height, 240u);
    }
}

} // namespace
} // namespace varn
