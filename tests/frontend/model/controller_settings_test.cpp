// Settings editing, devices, availability and the settings and controller screens.
#include "frontend/model/binding_text.hpp"
#include "frontend/model/controller.hpp"
#include "tests/frontend/model/controller_driver.hpp"

#include <SDL3/SDL_keyboard.h>
#include <gtest/gtest.h>

namespace varn::frontend {
namespace {

using namespace frontend::test;

// Each path starts at row 0 of the main menu. Down and confirm open the settings, whose rows 0, 1
// and 2 are sound, graphics and controllers; the last confirm of the third path picks player one.
std::vector<std::uint32_t> const to_sound = {down, confirm, confirm};
std::vector<std::uint32_t> const to_graphics = {down, confirm, down, confirm};
std::vector<std::uint32_t> const to_controller_options = {down, confirm, down, down, confirm, confirm};

// A volume that is not a multiple of ten counts as the ten below it before the step. So 47 is
// taken as 40 and goes to 30 or 50, and 95 is taken as 90 and goes to 100. Left and right stop at
// 0 and 100, and confirm wraps from 100 to 0.
TEST(SettingsEditing, VolumesStepByTenAndConfirmWrapsAFullVolume)
{
    struct Case {
        std::uint32_t volume;
        std::uint32_t keys;
        std::uint32_t expected;
        // True when the press changes the value. The same flag then decides both the cue and
        // whether a settings request appears, since a press at the end of the range must do
        // neither.
        bool sound;
    };
    for (Case const& k : {Case{100, right, 100, false}, Case{100, confirm, 0, true}, Case{5, left, 0, true},
                          Case{5, right, 10, true}, Case{0, left, 0, false}, Case{47, left, 30, true},
                          Case{47, right, 50, true}, Case{95, right, 100, true}}) {
        Preferences prefs;
        prefs.audio.effects_volume = k.volume;
        Controller c = at(to_sound, prefs);
        ASSERT_EQ(c.view().screen(), Screen::sound_options);
        Cues const cues = press(c, k.keys);
        EXPECT_EQ(c.view().draft_preferences().audio.effects_volume, k.expected) << k.volume;
        EXPECT_EQ(cues.empty(), !k.sound) << k.volume;
        // Sound changes are applied at once.
        EXPECT_EQ(c.saves().take_settings_request().has_value(), k.sound);
    }
}

// GAME MUSIC and STEREO SFX take Right, Left and Confirm as every option row does, each change
// applied at once; the application's answer comes between the presses, as in the program.
TEST(SettingsEditing, TheSoundSwitchesTakeRightLeftAndConfirm)
{
    for (std::uint32_t const row : {2u, 3u}) {
        Controller c = at(to_sound);
        for (std::uint32_t i = 0; i < row; ++i) {
            press(c, down);
        }
        // Reads the draft afresh on each call, because finishing a settings request may change it
        // between the presses.
        auto const value = [&] {
            audio::Settings const& audio = c.view().draft_preferences().audio;
            return row == 2 ? audio.game_music : audio.stereo_effects;
        };
        bool expected = value();
        // Two presses of right in a row must flip the switch twice. That tells a toggle apart from
        // a row where right means on, as the codes in Extras have it.
        for (std::uint32_t const key : {right, right, left, confirm}) {
            Cues const cues = press(c, key);
            expected = !expected;
            EXPECT_EQ(value(), expected) << row << ' ' << key;
            EXPECT_EQ(cues, Cues{MenuCue::option}) << row << ' ' << key;
            std::optional<Preferences> const request = c.saves().take_settings_request();
            ASSERT_TRUE(request.has_value()) << row << ' ' << key;
            // Answers with the same preferences that were asked for, so the next press starts from
            // a settled state and not from a request still under way.
            c.saves().finish_settings_apply(*request, "");
        }
    }
}

// Two kinds of row share one draft. Display rows wait until apply is confirmed, while detail is
// requested at once, so a detail request must not carry the waiting display edits along or lose
// them.
TEST(SettingsEditing, GraphicsRowsStepThroughTheirLists)
{
    Preferences prefs;
    prefs.video.width = 1920;
    prefs.video.height = 1080;
    prefs.video.fps_limit = 0;
    prefs.graphics_detail = 0;
    Controller c = at(to_graphics, prefs, {{640, 480}, {1280, 720}});
    press(c, right);
    EXPECT_EQ(c.view().draft_preferences().video.width, 640u);
    // With just the two given modes, two presses of left from 640 would pass 1280 and end on 640
    // again. Ending on 1280 shows that the cycle has a further stop besides them.
    press(c, left);
    press(c, left);
    EXPECT_EQ(c.view().draft_preferences().video.width, 1280u);
    EXPECT_FALSE(c.saves().take_settings_request()); // display rows wait for apply
    press(c, up);
    press(c, up);
    press(c, up);
    press(c, up);
    press(c, up); // row 3: FPS limit
    ASSERT_EQ(c.view().selection(), 3u);
    // The FPS list wraps as well: left from 0 goes to its last entry, 360.
    press(c, left);
    EXPECT_EQ(c.view().draft_preferences().video.fps_limit, 360u);
    press(c, down);
    press(c, down); // row 5: detail applies at once, keeping the pending display edits
    press(c, left);
    EXPECT_EQ(c.view().draft_preferences().graphics_detail, 4u);
    std::optional<Preferences> const detail = c.saves().take_settings_request();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->graphics_detail, 4u);
    // The request combines the new detail with the saved width of 1920, not the 1280 waiting in
    // the draft.
    EXPECT_EQ(detail->video.width, 1920u);
    Preferences applied = prefs;
    applied.graphics_detail = 4;
    // The applied preferences still hold the old width and FPS limit. Finishing must take over the
    // detail without copying those two over the draft, which would throw away what the player has
    // just set.
    c.saves().finish_settings_apply(applied, "");
    EXPECT_EQ(c.view().draft_preferences().video.width, 1280u);
    EXPECT_EQ(c.view().draft_preferences().video.fps_limit, 360u);
    press(c, right);
    EXPECT_EQ(c.view().draft_preferences().graphics_detail, 0u);
    // Collects the request made by the detail row, so that the next one read is the one from
    // apply.
    c.saves().take_settings_request();
    press(c, up); // apply
    EXPECT_EQ(press(c, confirm), (Cues{MenuCue::forward}));
    std::optional<Preferences> const all = c.saves().take_settings_request();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->video.width, 1280u);
    EXPECT_EQ(c.view().screen(), Screen::graphics_options);
    press(c, back);
    EXPECT_EQ(c.view().screen(), Screen::settings);
    EXPECT_EQ(c.view().selection(), 1u);
}

// The choice is a walk through a list that does not wrap, built from the connected devices with
// the automatic choice last. Picking a device can also replace the pad bindings, depending on the
// device and on the direction of the step.
TEST(SettingsEditing, DeviceChoicesAndConnection)
{
    Controller c = at(to_controller_options);
    ASSERT_EQ(c.view().screen(), Screen::controller_options);
    EXPECT_FALSE(c.view().configured_device_connected()); // the keyboard never counts
    EXPECT_EQ(c.view().input_device_choices(), (std::vector<std::string>{"", "auto"}));
    c.loop().set_controller_devices(
        {{"", "Keyboard", false}, {"pad", "Pad", false}, {"joystick:w", "Wheel", true}}, std::nullopt);
    EXPECT_EQ(c.view().input_device_choices(), (std::vector<std::string>{"", "pad", "joystick:w", "auto"}));
    press(c, right);
    EXPECT_EQ(c.view().configured_player_input().input_device, "pad");
    EXPECT_TRUE(c.view().configured_device_connected());
    EXPECT_EQ(c.view().configured_device_name(), "Pad");
    press(c, right);
    EXPECT_EQ(c.view().configured_player_input().input_device, "joystick:w");
    // Stepping right onto the joystick brings in a table of its own, whose first entry is an axis
    // that rests at 32767 and not at the centre.
    EXPECT_EQ(c.view().configured_player_input().pad[0].kind, InputBindingKind::joystick_axis);
    EXPECT_EQ(c.view().configured_player_input().pad[0].rest, 32767);
    press(c, right);
    EXPECT_EQ(c.view().configured_player_input().input_device, "auto");
    EXPECT_FALSE(c.view().configured_device_connected()); // no active device
    EXPECT_TRUE(press(c, right).empty());                 // the end of the list
    // The device list is the same as before and only the active device is new. That alone makes
    // the automatic choice count as connected.
    c.loop().set_controller_devices(c.probe().controller_devices(), ControllerDevice{"pad", "Pad", false});
    EXPECT_TRUE(c.view().configured_device_connected());
    EXPECT_EQ(c.view().configured_device_name(), "");
    press(c, left);
    press(c, left); // back onto the pad keeps the joystick table
    EXPECT_EQ(c.view().configured_player_input().input_device, "pad");
    EXPECT_EQ(c.view().configured_player_input().pad[0].kind, InputBindingKind::joystick_axis);
    // Goes down to the keyboard and up again. Reaching the pad from the left this time replaces
    // the joystick table, which the two lefts before had kept.
    press(c, left);
    press(c, right); // forward onto the pad takes the standard pad bindings
    EXPECT_EQ(c.view().configured_player_input().pad, InputProfile{}.pad);
    // The pad is still the configured device, but connection is judged by the current list, so
    // losing the pad shows at once.
    c.loop().set_controller_devices({{"", "Keyboard", false}}, std::nullopt);
    EXPECT_FALSE(c.view().configured_device_connected()); // it has gone
    EXPECT_TRUE(c.saves().take_settings_request());

    // Player two has no automatic choice.
    Controller two = at({down, confirm, down, down, confirm, down, confirm});
    ASSERT_EQ(two.view().controller_player(), 1u);
    EXPECT_EQ(two.view().input_device_choices(), (std::vector<std::string>{""}));
}

// The main menu's rows end at 4, so row 5 is not available. On the load screen it depends on the
// slot: an empty one or one with an error cannot be chosen, one that holds a championship can.
TEST(SettingsEditing, AvailabilityOfItems)
{
    Controller main = at_main_menu();
    EXPECT_TRUE(main.view().item_available(4));
    EXPECT_FALSE(main.view().item_available(5));

    Controller load = at({confirm, down, confirm, down, confirm});
    ASSERT_EQ(load.view().screen(), Screen::championship_load_slots);
    EXPECT_FALSE(load.view().item_available(0));
    ChampionshipSlots slots;
    slots[2].state = race::ChampionshipState(false, 0, "ANNA", false);
    slots[3].error = "damaged";
    load.saves().set_championship_slots(0, slots);
    EXPECT_TRUE(load.view().item_available(2));
    EXPECT_FALSE(load.view().item_available(3));
}

// The binding screen can be opened from two places, and back has to return to the right one. With
// the keyboard configured it opens directly from the options; with the automatic choice the auto
// configure screen comes between.
TEST(SettingsEditing, BindingEditReturnsWhereItBegan)
{
    Controller c = at(to_controller_options);
    press(c, down);
    press(c, confirm);
    EXPECT_EQ(c.view().screen(), Screen::controller_keyboard_bindings);
    press(c, back);
    EXPECT_EQ(c.view().screen(), Screen::controller_options);
    EXPECT_EQ(c.view().selection(), 1u);
    press(c, up);
    // With no devices set the list holds just the keyboard and the automatic choice. The first
    // press reaches the end and the second does nothing.
    press(c, right);
    press(c, right); // auto
    press(c, down);
    press(c, confirm);
    ASSERT_EQ(c.view().screen(), Screen::controller_auto_configure);
    press(c, confirm);
    EXPECT_EQ(c.view().screen(), Screen::controller_keyboard_bindings);
    press(c, back);
    EXPECT_EQ(c.view().screen(), Screen::controller_auto_configure);
    EXPECT_EQ(c.view().selection(), 0u);
    press(c, down);
    EXPECT_EQ(press(c, confirm), (Cues{MenuCue::refused})); // no gamepad connected
}

// Nine keys are captured in turn, and a refused one leaves the same action waiting for another
// key. The duplicate mark is set by a refusal and cleared by the next accepted key.
TEST(BindingCapture, KeysAreCheckedAndCommittedAfterTheNinth)
{
    Controller c = at(to_controller_options);
    press(c, down);
    press(c, confirm);
    ASSERT_EQ(c.view().screen(), Screen::controller_keyboard_bindings);
    EXPECT_EQ(capture(c, key_binding(81)), (Cues{MenuCue::refused})); // Down may not accelerate
    EXPECT_TRUE(c.view().binding_duplicate());
    EXPECT_EQ(capture(c, key_binding(41)), (Cues{MenuCue::refused})); // Escape is reserved
    EXPECT_EQ(capture(c, key_binding(82)), (Cues{MenuCue::forward}));
    EXPECT_FALSE(c.view().binding_duplicate());
    EXPECT_TRUE(c.view().binding_capture_waiting());
    EXPECT_EQ(capture(c, key_binding(82)), (Cues{MenuCue::refused})); // used by throttle already
    EXPECT_FALSE(c.view().binding_capture_waiting());                 // an input ends the wait
    // These follow the throttle key accepted above, which makes nine. The first can be captured at
    // once, because the refused key has already ended the wait.
    std::int32_t const keys[] = {22, 4, 7, 21, 8, 20, 43, 31};
    for (std::int32_t key : keys) {
        EXPECT_EQ(capture(c, key_binding(key)), (Cues{MenuCue::forward})) << key;
        // Lets the wait after an accepted key run out. It lasts seven ticks of a thirtieth of a
        // second, 233,333,333.3 ns, rounded up here. After the ninth key this same frame is what
        // closes the screen.
        press(c, 0, 233'333'334);
    }
    EXPECT_EQ(c.view().screen(), Screen::controller_options);
    // The captured keys are stored in order. Index 0 is the throttle key from before the loop, so
    // the loop's first key, 22, lands at index 1 and its last, 31, at index 8.
    EXPECT_EQ(c.view().draft_preferences().player_one.key[1], key_binding(22));
    EXPECT_EQ(c.view().draft_preferences().player_one.key[8], key_binding(31));
    EXPECT_TRUE(c.saves().take_settings_request());
}

// The first action takes an axis in one direction but not in the other, and refuses button 6. The
// eight buttons after it complete the nine, and the screen stays up until the last wait is over.
TEST(BindingCapture, PadBindingsAndTheLastWait)
{
    Controller c = at(to_controller_options);
    c.loop().set_controller_devices({{"", "Keyboard", false}, {"pad", "Pad", false}}, std::nullopt);
    press(c, right);
    press(c, down);
    press(c, confirm);
    ASSERT_EQ(c.view().screen(), Screen::controller_gamepad_bindings);
    EXPECT_EQ(capture(c, gamepad_button_binding(6)), (Cues{MenuCue::refused}));
    EXPECT_EQ(capture(c, joystick_axis_binding(1, 1, -32768, 32767, 32767)), (Cues{MenuCue::refused}));
    EXPECT_EQ(capture(c, joystick_axis_binding(1, -1, -32768, 32767, 32767)), (Cues{MenuCue::forward}));
    for (std::int32_t button = 0; button < 8; ++button) {
        press(c, 0, 233'333'334);
        EXPECT_EQ(capture(c, gamepad_button_binding(button + 10)), (Cues{MenuCue::forward}));
    }
    EXPECT_EQ(c.view().screen(), Screen::controller_gamepad_bindings);
    // 200,000,000 ns is six ticks, one too few. The next 33,333,334 ns bring the total to
    // 233,333,334, just past the seventh, and the screen closes.
    press(c, 0, 200'000'000);
    EXPECT_EQ(c.view().screen(), Screen::controller_gamepad_bindings);
    press(c, 0, 33'333'334);
    EXPECT_EQ(c.view().screen(), Screen::controller_options);
    // The last pass of the loop binds button 7 + 10 = 17, at index 8.
    EXPECT_EQ(c.view().draft_preferences().player_one.pad[8], gamepad_button_binding(17));

    // Pulling the pad out abandons an edit on the gamepad screen.
    press(c, confirm);
    ASSERT_EQ(c.view().screen(), Screen::controller_gamepad_bindings);
    // The screen changes inside this call, with no frame run after it. Code that sets the device
    // list must therefore expect the current screen to be a different one afterwards.
    c.loop().set_controller_devices({{"", "Keyboard", false}}, std::nullopt);
    EXPECT_EQ(c.view().screen(), Screen::controller_options);
}

// Axes and buttons are stored from 0 but shown from 1, so axis 4 reads as 5 and button 11 as 12. A
// key without a name of its own here falls back to its number, which is not shifted.
TEST(BindingCapture, BindingText)
{
    EXPECT_EQ(binding_text(key_binding(SDL_SCANCODE_A)), "A");
    EXPECT_EQ(binding_text(key_binding(SDL_SCANCODE_UP)), "UP");
    EXPECT_EQ(binding_text(key_binding(SDL_SCANCODE_KP_PLUS)), "KEY " + std::to_string(SDL_SCANCODE_KP_PLUS));
    EXPECT_EQ(binding_text(key_binding(0)), "KEY 0");
    EXPECT_EQ(binding_text(gamepad_axis_binding(4, -1)), "AXIS 5 NEG");
    EXPECT_EQ(binding_text(joystick_axis_binding(0, 1)), "AXIS 1 POS");
    EXPECT_EQ(binding_text(joystick_button_binding(11)), "BUTTON 12");
}

// Changes two values, resets them, and then uses the restored defaults to check the sensitivity.
TEST(ControllerScreens, NativeOptionsAndReset)
{
    Controller c = at(to_controller_options);
    // Up from row 0 wraps to row 4 and then reaches row 3, the row the cursor must return to
    // later.
    press(c, up);
    press(c, up);
    press(c, confirm);
    ASSERT_EQ(c.view().screen(), Screen::controller_native_options);
    press(c, right);
    EXPECT_EQ(c.view().draft_preferences().player_one.input_deadzone, 3);
    press(c, down);
    press(c, down);
    press(c, confirm);
    EXPECT_FALSE(c.view().draft_preferences().player_one.input_rumble);
    // Reset sits on row 1, between the two edited rows. Comparing the whole profile shows that
    // both the dead zone and the rumble went back to their defaults.
    press(c, up);
    press(c, confirm);
    EXPECT_EQ(c.view().draft_preferences().player_one, InputProfile{});
    press(c, back);
    EXPECT_EQ(c.view().screen(), Screen::controller_options);
    EXPECT_EQ(c.view().selection(), 3u);
    press(c, up); // sensitivity cycles 1, 2, 3
    // From the default of 2 the two presses go to 1 and then wrap to 3.
    press(c, left);
    press(c, left);
    EXPECT_EQ(c.view().draft_preferences().player_one.input_sensitivity, 3);
}

// A save that failed is asked for again when the player leaves the screen, and again on entering
// it, without a new edit.
TEST(ControllerScreens, AFailedSaveIsRetriedOnLeaving)
{
    Controller c = at(to_sound);
    press(c, right);
    c.saves().take_settings_request();
    // Reports the draft as applied but the save as failed. The error is not answered again in this
    // test, so it still stands at the second retry below.
    c.saves().finish_settings_apply(c.view().draft_preferences(), "disk full");
    press(c, back);
    EXPECT_TRUE(c.saves().take_settings_request());
    EXPECT_EQ(c.view().screen(), Screen::settings);
    press(c, confirm); // into sound setup again: the failed save is retried
    EXPECT_TRUE(c.saves().take_settings_request());
}

} // namespace
} // namespace varn::frontend
