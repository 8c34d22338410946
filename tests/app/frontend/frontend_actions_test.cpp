// The decisions of the front-end actions: music checks, text input, the settings refresh and the
// automatically chosen device.
#include "app/frontend/frontend_actions.hpp"

#include <gtest/gtest.h>

namespace varn {
namespace {

TEST(FrontendActions, MusicChecksMoveOnByWholePeriodsPastNow)
{
    constexpr std::uint64_t p = frontend_music_period_ns;
    EXPECT_EQ(next_music_check(1000, 1000), 1000 + p);                 // due exactly now
    EXPECT_EQ(next_music_check(1000, 1000 + p - 1), 1000 + p);         // still within the first period
    EXPECT_EQ(next_music_check(1000, 1000 + p), 1000 + 2 * p);         // never lands on now itself
    EXPECT_EQ(next_music_check(1000, 1000 + 5 * p + 7), 1000 + 6 * p); // a long stall skips periods
}

TEST(FrontendActions, TextInputOnlyWhileANameOrAddressIsEditedWithFocus)
{
    struct Case {
        std::uint32_t screen;
        bool linkup_text;
        bool focused;
        bool quit;
        bool wanted;
    };
    for (Case const c : {Case{37, false, true, false, true}, Case{37, false, false, false, false},
                         Case{37, false, true, true, false}, Case{19, true, true, false, true},
                         Case{19, false, true, false, false}, Case{3, false, true, false, false}}) {
        EXPECT_EQ(text_input_wanted(c.screen, c.linkup_text, c.focused, c.quit), c.wanted) << c.screen;
    }
}

TEST(FrontendActions, DisplaySettingsRefreshWhenTheMainMenuOpensTheSettings)
{
    InputSnapshot input;
    input.focused = true;
    input.pressed = 0x10;
    EXPECT_TRUE(display_refresh_due(3, 1, input));
    EXPECT_FALSE(display_refresh_due(3, 0, input)); // another row
    EXPECT_FALSE(display_refresh_due(4, 1, input)); // another screen
    input.pressed = 0x20;
    EXPECT_FALSE(display_refresh_due(3, 1, input)); // back, not confirm
    input.pressed = 0x10;
    input.focused = false;
    EXPECT_FALSE(display_refresh_due(3, 1, input));
}

TEST(FrontendActions, AutomaticDeviceIsKeptWhenARaceStartsLoading)
{
    using A = AutoDeviceAction;
    std::optional<std::string> const pad = "0300f00d";
    EXPECT_EQ(auto_device_action(1, 9, 40, "auto", pad), A::store_device);
    EXPECT_EQ(auto_device_action(1, 9, 40, "0300f00d", pad), A::refresh_devices); // already stored
    EXPECT_EQ(auto_device_action(1, 9, 40, "auto", std::string{}), A::none);      // the keyboard stays "auto"
    EXPECT_EQ(auto_device_action(1, 9, 40, "auto", std::nullopt), A::none);       // nothing resolved
    EXPECT_EQ(auto_device_action(2, 9, 40, "auto", pad), A::none);                // two players
    EXPECT_EQ(auto_device_action(1, 40, 40, "auto", pad), A::none);               // not just entered
    EXPECT_EQ(auto_device_action(1, 41, 40, "auto", pad), A::none);               // a restart
    EXPECT_EQ(auto_device_action(1, 9, 3, "auto", pad), A::none);                 // not loading a race
}

} // namespace
} // namespace varn
