/*
 * Drives a ControllerPort one input frame at a time and checks the screen it lands on, the cue
 * numbers each update returns, and its text-entry and quit flags. The order of the presses in the
 * first test matters, as each one acts on the screen and row the previous one left. The second
 * test hands a fresh port its display sizes, then a quit request.
 */
#include "app/frontend/controller_port.hpp"
#include "tests/app/frontend/controller_press.hpp"

#include <gtest/gtest.h>

namespace varn {
namespace {

using test::press;

TEST(ControllerPort, RunsTheControllerFromTitleToNameEntry)
{
    ControllerPort port;
    EXPECT_EQ(port.screen(), frontend::Screen::title);
    press(port, 0x10);
    EXPECT_EQ(port.screen(), frontend::Screen::copyright);
    port.initialize();
    EXPECT_EQ(port.controller().view().screen(), frontend::Screen::language);
    port.initialize(); // only the copyright screen is left this way
    EXPECT_EQ(port.controller().view().screen(), frontend::Screen::language);
    EXPECT_EQ(press(port, 0x10), (std::vector<std::uint32_t>{3})); // forward plays cue 3
    EXPECT_EQ(press(port, 0x08), (std::vector<std::uint32_t>{0}));
    // Undoes the 0x08 move: with row 1 still selected, the next confirm would open the settings
    // instead of the race menu.
    press(port, 0x04);
    for (int i = 0; i < 4; ++i) {
        press(port, 0x10); // race menu, single race, difficulty, name entry
    }
    EXPECT_EQ(port.controller().view().screen(), frontend::Screen::name_entry);
    EXPECT_TRUE(port.text_entry());
    EXPECT_EQ(port.controller().view().player_name(0), "PLAYER 1");
    InputSnapshot typed;
    typed.text = "x";
    EXPECT_EQ(port.update(typed, FrameTiming{0, 1}), (std::vector<std::uint32_t>{2}));
    press(port, 0x10);
    EXPECT_FALSE(port.text_entry());
}

TEST(ControllerPort, HandsTheSizesAndQuits)
{
    ControllerPort port;
    Preferences prefs;
    // Two sizes go in, largest first; three come out in ascending order, 1280x720 among them
    // although this list lacks it.
    port.set_preferences(prefs, {{800, 600}, {640, 480}});
    EXPECT_EQ(port.controller().probe().display_modes(),
              (std::vector<frontend::DisplayMode>{{640, 480}, {800, 600}, {1280, 720}}));
    InputSnapshot quit;
    quit.quit_requested = true;
    port.update(quit, FrameTiming{});
    EXPECT_TRUE(port.quit_requested());
}

} // namespace
} // namespace varn
