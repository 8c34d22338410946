// The decisions of the front-end actions: music checks, text input, the settings refresh and the
// automatically chosen device.
#include "app/frontend/frontend_actions.hpp"
#include "app/shell/frontend_port.hpp"
#include "input/input_devices.hpp"
#include "tests/support/virtual_device.hpp"

#include <gtest/gtest.h>

namespace varn {
namespace {

using S = frontend::Screen;

// The next check is the first point of the grid 1000 + k * p that lies strictly after now. With
// now at 1000 + 5 * p + 7 that is 1000 + 6 * p, so a stall leads to one later check, not one for
// each missed period, and the phase of the grid is kept.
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
        frontend::Screen screen;
        bool linkup_text;
        bool focused;
        bool quit;
        bool wanted;
    };
    // The second and third rows each change one flag of the first, so either lost focus or a quit
    // is enough to stop text input. The two network_linkup rows differ in linkup_text alone: that
    // screen wants text just while the flag is set, whereas name_entry wants it without the flag.
    for (Case const c :
         {Case{S::name_entry, false, true, false, true}, Case{S::name_entry, false, false, false, false},
          Case{S::name_entry, false, true, true, false}, Case{S::network_linkup, true, true, false, true},
          Case{S::network_linkup, false, true, false, false},
          Case{S::main_menu, false, true, false, false}}) {
        EXPECT_EQ(text_input_wanted(c.screen, c.linkup_text, c.focused, c.quit), c.wanted)
            << frontend::screen_name(c.screen);
    }
}

TEST(FrontendActions, DisplaySettingsRefreshWhenTheMainMenuOpensTheSettings)
{
    // Focus, the confirm bit 0x10, the main menu and row 1 must all hold together. Each check
    // after the first breaks one of them.
    InputSnapshot input;
    input.focused = true;
    input.pressed = 0x10;
    EXPECT_TRUE(display_refresh_due(frontend::Screen::main_menu, 1, input));
    EXPECT_FALSE(display_refresh_due(frontend::Screen::main_menu, 0, input)); // another row
    EXPECT_FALSE(display_refresh_due(frontend::Screen::settings, 1, input));  // another screen
    input.pressed = 0x20;
    EXPECT_FALSE(display_refresh_due(frontend::Screen::main_menu, 1, input)); // back, not confirm
    // Confirm is put back so that the missing focus alone explains the last false.
    input.pressed = 0x10;
    input.focused = false;
    EXPECT_FALSE(display_refresh_due(frontend::Screen::main_menu, 1, input));
}

TEST(FrontendActions, AutomaticDeviceIsKeptWhenARaceStartsLoading)
{
    using A = AutoDeviceAction;
    // The resolved device has three states: a GUID names a joystick, an empty string means the
    // keyboard, and nullopt means that nothing was resolved. Only the GUID leads to an action
    // below, and only for one player going from controller_auto_configure to scene_loading.
    std::optional<std::string> const pad = "0300f00d";
    EXPECT_EQ(auto_device_action(1, S::controller_auto_configure, S::scene_loading, "auto", pad),
              A::store_device);
    EXPECT_EQ(auto_device_action(1, S::controller_auto_configure, S::scene_loading, "0300f00d", pad),
              A::refresh_devices); // already stored
    EXPECT_EQ(auto_device_action(1, S::controller_auto_configure, S::scene_loading, "auto", std::string{}),
              A::none); // the keyboard stays "auto"
    EXPECT_EQ(auto_device_action(1, S::controller_auto_configure, S::scene_loading, "auto", std::nullopt),
              A::none); // nothing resolved
    EXPECT_EQ(auto_device_action(2, S::controller_auto_configure, S::scene_loading, "auto", pad),
              A::none); // two players
    EXPECT_EQ(auto_device_action(1, S::scene_loading, S::scene_loading, "auto", pad),
              A::none);                                                                 // not just entered
    EXPECT_EQ(auto_device_action(1, S::scene, S::scene_loading, "auto", pad), A::none); // a restart
    EXPECT_EQ(auto_device_action(1, S::controller_auto_configure, S::main_menu, "auto", pad),
              A::none); // not loading a race
}

std::string guid_text(SDL_JoystickID id)
{
    // A GUID has 16 bytes, so its text takes 32 hex digits and a terminator.
    char text[33] = {};
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(id), text, sizeof text);
    return text;
}

// Each case presses confirm on one device and then asks race_start_device what to store. The
// answer depends on who confirmed, on the stored setting ("" for the keyboard, "auto" for the
// automatic choice) and on the screen the race was started from. A::none goes with an empty
// device.
TEST(FrontendActions, AGamepadThatConfirmedTheRaceTakesPlayerOneOver)
{
    test::SdlInput sdl;
    ASSERT_TRUE(sdl.ok());
    // Another joystick could become the automatic choice in place of the virtual pad, and the
    // expected GUID would then be wrong.
    ASSERT_EQ(test::connected_joysticks(), 0) << "this test needs a machine with no joystick connected";
    test::VirtualDevice pad = test::VirtualDevice::gamepad();
    std::string const id = guid_text(pad.id());
    constexpr int scancode_return = 40;
    using A = AutoDeviceAction;
    struct Case {
        char const* stored;
        bool pad_confirms;
        frontend::Screen previous_screen;
        A action;
        std::string device;
    };
    Case const cases[] = {
        {"", true, S::controller_auto_configure, A::store_device,
         id},                                                   // the keyboard player confirmed with the pad
        {"", false, S::controller_auto_configure, A::none, ""}, // the keyboard confirmed: the keyboard stays
        {"auto", false, S::controller_auto_configure, A::store_device,
         id},                                                      // no claim: the automatic choice is kept
        {"auto", true, S::controller_auto_configure, A::none, ""}, // claimed as "auto", already stored
        {"", true, S::scene, A::none, ""},                         // a restart claims nothing
    };
    for (Case const& c : cases) {
        InputProfile profile;
        profile.input_device = c.stored;
        // Built anew for each case, so that a claim made in one case can't decide the next.
        InputDevices devices(profile);
        test::pump(devices);
        // The pump above lets the new object take in the connected pad first. Clearing the latch
        // afterwards leaves the press below as the one confirm that counts.
        devices.clear_confirm_latch();
        if (c.pad_confirms) {
            pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
        } else {
            test::push_key(scancode_return, true);
        }
        test::pump(devices);
        RaceStartDevice const choice =
            race_start_device(devices, 1, c.previous_screen, frontend::Screen::scene_loading, c.stored);
        EXPECT_EQ(choice.action, c.action)
            << c.stored << ' ' << c.pad_confirms << ' ' << frontend::screen_name(c.previous_screen);
        EXPECT_EQ(choice.device, c.device) << c.stored << ' ' << c.pad_confirms;
        // Both are released, whichever was pressed, because the pad and the SDL state outlive this
        // `devices`. Without the release and the pump, the next case would begin with a button or
        // key still down.
        pad.button(SDL_GAMEPAD_BUTTON_SOUTH, false);
        test::push_key(scancode_return, false);
        test::pump(devices);
    }
}

} // namespace
} // namespace varn
