/*
 * Drives InputDevices with virtual SDL joysticks, virtual gamepads and pushed key events, then
 * checks which devices it lists, which one a player gets and what controls come out. A test
 * attaches devices, applies profiles that name a device, changes the hardware state and calls
 * pump, which hands the events to InputDevices and returns the binding candidates they produced.
 * Results are then read per player, index 0 or 1. A recurring rule is the latch: an input held
 * across a change of state counts again only after it has been released, so many tests release,
 * pump and press once more.
 */
#include "input/control_bits.hpp"
#include "input/input_devices.hpp"
#include "input/input_event_queue.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/virtual_device.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

// SDL reaches the session bus when a display is set; the system's bus library keeps a buffer to exit.
extern "C" char const* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its name, hence the C linkage outside the namespace. The
    // pattern covers only leaks whose stack passes through that library, so leaks elsewhere still
    // fail the run.
    return "leak:libdbus-1.so\n";
}

namespace varn {
namespace {

using test::pump;
using test::push_key;
using test::VirtualDevice;

// SDL scancodes, which stand for key positions rather than characters, so the tests do not depend
// on the keyboard layout.
constexpr int scancode_w = 26;
constexpr int scancode_a = 4;
constexpr int scancode_return = 40;
constexpr int scancode_escape = 41;
constexpr int scancode_up = 82;

std::string guid_of(SDL_JoystickID id)
{
    // A GUID prints as 32 hex digits; the 33rd byte holds the terminator.
    char text[33] = {};
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(id), text, sizeof text);
    return text;
}

// The device string picks the input: a bare GUID names a gamepad, "joystick:" and a GUID a plain
// joystick, "auto" lets InputDevices choose a gamepad, and an empty string chooses no device. The
// other settings keep their defaults.
InputProfile profile_on(std::string device)
{
    InputProfile profile;
    profile.input_device = std::move(device);
    // With no dead zone the expected analog values follow from the raw axis values: 16384 of 32767
    // is half a push, and squared gives a quarter of 0x10000, which is 0x4000.
    profile.input_deadzone = 0;
    return profile;
}

class InputDevicesTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(sdl_.ok());
        // A real joystick would appear in the device lists and could be taken by "auto", so the
        // counts and choices expected below would no longer hold.
        ASSERT_EQ(test::connected_joysticks(), 0) << "these tests need a machine with no joystick connected";
    }

    // Belongs to the fixture, so it outlives the virtual devices and the InputDevices that are
    // local to a test body.
    test::SdlInput sdl_;
};

TEST_F(InputDevicesTest, DeviceListArrivalAndRemoval)
{
    // Built before any device is attached, so the devices below can only come in through arrival
    // events.
    InputDevices devices(InputProfile{});
    EXPECT_EQ(devices.device_list(), (std::vector<DeviceDescription>{{"", "Keyboard", false}}));

    VirtualDevice pad = VirtualDevice::gamepad("Pad");
    // Has the same name and GUID as the first pad. A list entry stands for a model, not for one
    // connected unit.
    VirtualDevice twin = VirtualDevice::gamepad("Pad");
    VirtualDevice wheel = VirtualDevice::joystick(3, 8, "Wheel");
    VirtualDevice nameless = VirtualDevice::joystick(2, 2, nullptr, 0x0303);
    pump(devices);
    std::vector<DeviceDescription> const list = devices.device_list();
    ASSERT_EQ(list.size(), 4u); // the twin pad is listed once
    EXPECT_EQ(list[0], (DeviceDescription{"", "Keyboard", false}));
    EXPECT_EQ(list[1], (DeviceDescription{guid_of(pad.id()), "Pad", false}));
    EXPECT_EQ(list[2], (DeviceDescription{"joystick:" + guid_of(wheel.id()), "Wheel", true}));
    // Only the id and the joystick flag are compared; the name shown for a device without one is
    // left open.
    EXPECT_EQ(list[3].id, "joystick:" + guid_of(nameless.id()));
    EXPECT_TRUE(list[3].joystick);
    EXPECT_EQ(list[1].id.size(), 32u);

    pad.detach();
    wheel.detach();
    pump(devices);
    // The keyboard, the pad model and the nameless joystick. Removing one of two identical pads
    // must not drop their shared entry.
    ASSERT_EQ(devices.device_list().size(), 3u); // the twin remains
    EXPECT_EQ(devices.device_list()[1].id, guid_of(twin.id()));
}

TEST_F(InputDevicesTest, DevicesPresentAtConstructionAreOpened)
{
    VirtualDevice pad = VirtualDevice::gamepad();
    InputDevices devices(profile_on("auto"));
    // Checked before the first pump: the constructor itself has to find and open devices that are
    // already connected.
    EXPECT_EQ(devices.active_device(0), (DeviceDescription{guid_of(pad.id()), "Virtual Pad", false}));
    pump(devices); // the arrival events change nothing
    EXPECT_EQ(devices.device_list().size(), 2u);
}

TEST_F(InputDevicesTest, ClosedDevicesOpenWhenAsked)
{
    VirtualDevice pad = VirtualDevice::gamepad();
    // The Closed tag builds the object without opening anything, so the connected pad stays out of
    // the list until open() is called.
    InputDevices devices(profile_on("auto"), InputDevices::Closed{});
    EXPECT_FALSE(devices.is_open());
    EXPECT_EQ(devices.device_list().size(), 1u); // the keyboard alone
    EXPECT_EQ(devices.active_device(0), std::nullopt);

    devices.open();
    EXPECT_TRUE(devices.is_open());
    EXPECT_EQ(devices.active_device(0), (DeviceDescription{guid_of(pad.id()), "Virtual Pad", false}));
    devices.open(); // once only
    // The arrival event of the pad may still be queued here; handling it after open() must not
    // list the pad twice.
    pump(devices);
    EXPECT_EQ(devices.device_list().size(), 2u);
}

TEST_F(InputDevicesTest, GamepadAndKeyboardDriveTwoPlayers)
{
    VirtualDevice pad = VirtualDevice::gamepad();
    InputDevices devices(InputProfile{});
    pump(devices);
    devices.apply_profiles(profile_on(guid_of(pad.id())), default_player_two_profile());
    devices.set_local_players(2);

    InputEventQueue one, two;
    one.reset(0, true);
    two.reset(0, true);
    std::uint64_t now = 1;
    // Pumps the devices, then records both players' controls at the same time stamp. The stamps
    // are 1 and 2, so the snapshots taken at 40 and 80 come after the records they should show.
    auto publish = [&] {
        pump(devices);
        one.record_controls(now, devices.player_controls(0).driving, devices.player_controls(0).analog);
        two.record_controls(now, devices.player_controls(1).driving, devices.player_controls(1).analog);
    };

    pad.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 16384);
    push_key(scancode_w, true);
    push_key(scancode_a, true);
    push_key(scancode_up, true); // player one's key: ignored for its driving, it uses the pad
    publish();

    PlayerControls const& p1 = devices.player_controls(0);
    PlayerControls const& p2 = devices.player_controls(1);
    EXPECT_EQ(p1.driving, control_up | control_right);
    EXPECT_TRUE(p1.analog.throttle_analog && p1.analog.steering_analog);
    // Full travel is 0x10000; the bound leaves a few units for the scaling of the trigger axis.
    EXPECT_GT(p1.analog.throttle, 0xfff0);
    EXPECT_EQ(p1.analog.steering, 0x4000);          // a squared half push
    EXPECT_EQ(p1.menu, control_up | control_right); // the Up key and the stick work the menus
    EXPECT_EQ(p2.driving, control_up | control_left);
    // A steering key gives full deflection at once, and the cleared analog flag tells it apart
    // from a stick pushed to its end.
    EXPECT_EQ(p2.analog.steering, -0x10000);
    EXPECT_FALSE(p2.analog.steering_analog);
    // Player two's W and A keys drive but do not move the menus, which show up in player one's
    // mask alone.
    EXPECT_EQ(p2.menu, 0u);

    InputSnapshot const s1 = one.snapshot_at(40);
    InputSnapshot const s2 = two.snapshot_at(40);
    EXPECT_EQ(s1.held, control_up | control_right);
    EXPECT_EQ(s1.analog, p1.analog);
    EXPECT_EQ(s2.held, control_up | control_left);

    ++now;
    pad.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 0);
    push_key(scancode_w, false);
    publish();
    // Only the throttle was let go. The stick and the A key are still held, so no steering bit may
    // appear among the released ones.
    EXPECT_EQ(one.snapshot_at(80).released, control_up);
    EXPECT_EQ(two.snapshot_at(80).released, control_up);
}

TEST_F(InputDevicesTest, IdenticalGamepadsStayWithTheirPlayers)
{
    VirtualDevice first = VirtualDevice::gamepad();
    VirtualDevice second = VirtualDevice::gamepad();
    InputDevices devices(InputProfile{});
    pump(devices);
    std::string const guid = guid_of(first.id());
    // The GUID cannot tell the two pads apart, so each player must be tied to one connected unit
    // and not just to the profile's string.
    ASSERT_EQ(guid, guid_of(second.id()));
    devices.apply_profiles(profile_on(guid), profile_on(guid));
    devices.set_local_players(2);

    first.button(SDL_GAMEPAD_BUTTON_NORTH, true); // camera_rear
    second.button(SDL_GAMEPAD_BUTTON_EAST, true); // horn
    pump(devices);
    EXPECT_EQ(devices.player_controls(0).driving, control_camera_rear);
    EXPECT_EQ(devices.player_controls(1).driving, control_horn);

    first.detach();
    pump(devices);
    // Player one is left without a device, although a pad with the GUID in the profile is still
    // connected: that one belongs to player two.
    EXPECT_FALSE(devices.active_device(0));
    EXPECT_EQ(devices.player_controls(0).driving, 0u);
    EXPECT_EQ(devices.player_controls(1).driving, control_horn);

    // The same model plugged in again goes back to player one.
    VirtualDevice again = VirtualDevice::gamepad();
    // The button goes down before the pump that delivers the arrival, so the pad is opened with a
    // button already held.
    again.button(SDL_GAMEPAD_BUTTON_NORTH, true);
    pump(devices);
    again.button(SDL_GAMEPAD_BUTTON_NORTH, false);
    again.button(SDL_GAMEPAD_BUTTON_WEST, true); // camera_next
    pump(devices);
    EXPECT_EQ(devices.player_controls(0).driving, control_camera_next);
    EXPECT_EQ(devices.player_controls(1).driving, control_horn);

    // Changing only player two's device keeps player one's pin: it would otherwise fall back
    // to the lower instance id.
    devices.apply_profiles(profile_on(guid), profile_on(""));
    // Both buttons are released and pumped first, so the presses that follow count even if the
    // profile change latched what was held.
    second.button(SDL_GAMEPAD_BUTTON_EAST, false);
    again.button(SDL_GAMEPAD_BUTTON_WEST, false);
    pump(devices);
    again.button(SDL_GAMEPAD_BUTTON_WEST, true);
    // Pressed on the pad player one must not read. Had player one moved over to it, camera_rear
    // would appear in place of camera_next.
    second.button(SDL_GAMEPAD_BUTTON_NORTH, true);
    pump(devices);
    EXPECT_EQ(devices.player_controls(0).driving, control_camera_next);
    EXPECT_FALSE(devices.active_device(1));
}

TEST_F(InputDevicesTest, AutomaticChoiceSkipsWheelsAndPlayerTwosPad)
{
    VirtualDevice wheel = VirtualDevice::joystick(3, 8);
    VirtualDevice first = VirtualDevice::gamepad("First", 0x0101);
    VirtualDevice second = VirtualDevice::gamepad("Second", 0x0102);
    InputDevices devices(profile_on("auto"));
    pump(devices);
    ASSERT_TRUE(devices.active_device(0));
    EXPECT_EQ(devices.active_device(0)->name, "First");

    // Player two asks for the first pad by GUID, which outranks player one's automatic choice, so
    // that choice has to move to the second pad.
    devices.apply_profiles(profile_on("auto"), profile_on(guid_of(first.id())));
    devices.set_local_players(2);
    pump(devices);
    ASSERT_TRUE(devices.active_device(0) && devices.active_device(1));
    EXPECT_EQ(devices.active_device(1)->name, "First");
    EXPECT_EQ(devices.active_device(0)->name, "Second");

    second.detach();
    pump(devices);
    EXPECT_FALSE(devices.active_device(0)); // neither the wheel nor player two's pad
    ASSERT_TRUE(devices.active_device(1));
    EXPECT_EQ(devices.active_device(1)->name, "First");
}

TEST_F(InputDevicesTest, KeysAndButtonsHeldAcrossDeactivationCountOnlyAfterRelease)
{
    VirtualDevice pad = VirtualDevice::gamepad();
    InputDevices devices(profile_on("auto"));
    pump(devices);
    push_key(scancode_up, true);
    pad.button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, true); // gear_down
    pump(devices);
    EXPECT_EQ(devices.player_controls(0).driving, control_up | control_gear_down);
    devices.set_local_players(1); // unchanged: nothing is latched
    EXPECT_EQ(devices.player_controls(0).driving, control_up | control_gear_down);

    devices.set_active(false);
    EXPECT_EQ(devices.player_controls(0), (PlayerControls{0, 0, 0, AnalogControls{}}));
    // Never seen as pressed while active, yet it must be latched as well: latching goes by what is
    // down on reactivation, not by what was down before.
    pad.button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, true); // pressed while inactive
    pump(devices);
    devices.set_active(true);
    EXPECT_EQ(devices.player_controls(0).driving, 0u);
    EXPECT_EQ(devices.player_controls(0).menu, 0u);

    // Queued key events are handled in order, so the release lifts the latch before the press
    // counts, all in one pump. The left shoulder button is not released in this test, so gear_down
    // stays out of the expected masks to the end.
    push_key(scancode_up, false);
    push_key(scancode_up, true);
    // The pad's release gets a pump of its own before the next press, so that it is seen as a
    // release.
    pad.button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, false);
    pump(devices);
    EXPECT_EQ(devices.player_controls(0).driving, control_up);
    pad.button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, true);
    pump(devices);
    EXPECT_EQ(devices.player_controls(0).driving, control_up | control_gear_up);
}

TEST_F(InputDevicesTest, PedalHeldAcrossDeactivationWaitsForRelease)
{
    VirtualDevice wheel = VirtualDevice::joystick(3, 4);
    wheel.axis(1, 32767); // the pedal rests at its top
    // Makes SDL take in the axis position before InputDevices opens the wheel; otherwise the pedal
    // would seem to start at the centre.
    SDL_UpdateJoysticks();
    InputProfile profile = profile_on("");
    InputDevices devices(profile);
    pump(devices);
    profile.input_device = "joystick:" + guid_of(wheel.id());
    // The arguments are the axis, the direction of travel, the low end, the rest and the high end.
    // This pedal rests at its high end, so the last two are equal and pushing it lowers the value.
    profile.pad[index_of(InputAction::throttle)] = joystick_axis_binding(1, -1, -32768, 32767, 32767);
    devices.apply_profiles(profile, default_player_two_profile());

    wheel.axis(1, -32768);
    pump(devices);
    EXPECT_EQ(devices.player_controls(0).analog.throttle, 0x10000);

    devices.set_active(false);
    devices.set_active(true);
    // Still pushed almost to the floor. Moving a held pedal is not a release, so both the analog
    // value and the driving bit stay at zero.
    wheel.axis(1, -30000);
    pump(devices);
    EXPECT_EQ(devices.player_controls(0).analog.throttle, 0);
    EXPECT_EQ(devices.player_controls(0).driving, 0u);

    wheel.axis(1, 32767); // released once
    pump(devices);
    wheel.axis(1, 0);
    pump(devices);
    // The pedal has moved 32767 units from rest, and 32767 * 65536 / 65535 is just under 32767.5,
    // giving 0x7fff. Unlike the stick's steering, the value is not squared.
    EXPECT_EQ(devices.player_controls(0).analog.throttle, 0x7fff); // half of 65535 units of travel
    EXPECT_EQ(devices.player_controls(0).driving, control_up);
}

TEST_F(InputDevicesTest, BindingCandidates)
{
    VirtualDevice pad = VirtualDevice::gamepad("Pad", 0x0101);
    VirtualDevice other = VirtualDevice::gamepad("Other", 0x0102);
    InputDevices devices(profile_on(""));
    pump(devices);
    devices.apply_profiles(profile_on(guid_of(pad.id())), default_player_two_profile());

    // A key press is offered on any screen, even a reserved key (the screens refuse it).
    push_key(scancode_escape, true);
    EXPECT_EQ(pump(devices), (std::vector<InputBinding>{key_binding(scancode_escape)}));

    // A press on another player's device offers nothing.
    other.button(SDL_GAMEPAD_BUTTON_NORTH, true);
    EXPECT_TRUE(pump(devices).empty());
    pad.button(SDL_GAMEPAD_BUTTON_NORTH, true);
    EXPECT_EQ(pump(devices), (std::vector<InputBinding>{gamepad_button_binding(SDL_GAMEPAD_BUTTON_NORTH)}));

    // A trigger is offered once and again only after coming back within half travel.
    pad.trigger(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767);
    EXPECT_EQ(pump(devices),
              (std::vector<InputBinding>{gamepad_axis_binding(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 1)}));
    // Still beyond half of 32767, so the trigger is not ready to be offered again; the 10000
    // further down is below half and makes it ready.
    pad.trigger(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 20000);
    pump(devices);
    pad.trigger(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767);
    EXPECT_TRUE(pump(devices).empty());
    pad.trigger(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 10000);
    pump(devices);
    pad.trigger(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767);
    EXPECT_EQ(pump(devices).size(), 1u);

    pad.axis(SDL_GAMEPAD_AXIS_LEFTY, -32768);
    EXPECT_EQ(pump(devices), (std::vector<InputBinding>{gamepad_axis_binding(SDL_GAMEPAD_AXIS_LEFTY, -1)}));
}

TEST_F(InputDevicesTest, WheelAxisCandidatesCarryTheCapturedRest)
{
    VirtualDevice wheel = VirtualDevice::joystick(3, 4);
    wheel.axis(2, 30000); // a pedal resting near its top
    SDL_UpdateJoysticks();
    InputDevices devices(profile_on(""));
    pump(devices);
    InputProfile profile = profile_on("joystick:" + guid_of(wheel.id()));
    // Puts the four driving actions on buttons, so the axis moved below is not bound to any of
    // them.
    profile.pad[index_of(InputAction::throttle)] = joystick_button_binding(0);
    profile.pad[index_of(InputAction::brake)] = joystick_button_binding(1);
    profile.pad[index_of(InputAction::left)] = joystick_button_binding(2);
    profile.pad[index_of(InputAction::right)] = joystick_button_binding(3);
    devices.apply_profiles(profile, default_player_two_profile());
    // The capture notes where the axes rest at this moment. It must come before the pedal moves,
    // or the 30000 expected in the binding would be lost.
    devices.begin_binding_capture();

    wheel.axis(2, 0); // pushed down by 30000
    std::vector<InputBinding> const pushed = pump(devices);
    ASSERT_EQ(pushed.size(), 1u);
    // The direction is -1 because the value fell from its rest of 30000, which is stored between
    // the two ends of the axis.
    EXPECT_EQ(pushed[0], joystick_axis_binding(2, -1, -32768, 30000, 32767));

    // Another candidate only after coming back within 8191 of rest.
    wheel.axis(2, 20000);
    pump(devices);
    wheel.axis(2, 0);
    EXPECT_TRUE(pump(devices).empty());
    // 25000 is 5000 away from the rest at 30000 and so within 8191; the 20000 tried before was
    // 10000 away and did not count as coming back.
    wheel.axis(2, 25000);
    pump(devices);
    wheel.axis(2, 0);
    EXPECT_EQ(pump(devices).size(), 1u);

    wheel.button(3, true);
    // Already bound to steering right in this profile, and offered all the same.
    EXPECT_EQ(pump(devices), (std::vector<InputBinding>{joystick_button_binding(3)}));
}

TEST_F(InputDevicesTest, ConfirmingDeviceIsClaimed)
{
    VirtualDevice pad = VirtualDevice::gamepad();
    InputDevices devices(profile_on(""));
    pump(devices);

    // Forgets earlier confirmations, so the claim below can only come from the press that follows.
    devices.clear_confirm_latch();
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    pump(devices);
    EXPECT_EQ(devices.player_controls(0).menu, control_confirm);
    // The profile names no device, so it is the claim that makes this pad player one's active
    // device.
    EXPECT_EQ(devices.claim_confirming_device(0), guid_of(pad.id()));
    ASSERT_TRUE(devices.active_device(0));
    EXPECT_EQ(devices.active_device(0)->name, "Virtual Pad");
    EXPECT_FALSE(devices.claim_confirming_device(0)); // consumed
    // The claim latched the held button: it counts again after a release.
    EXPECT_EQ(devices.player_controls(0).menu, 0u);

    // Return and the south button in one pass, in either order: nobody is latched.
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, false);
    pump(devices);
    // A round runs from clear_confirm_latch to the claim, with both presses in between but in
    // separate pumps. When keyboard and pad have both confirmed, the claim finds no single device
    // and returns nothing.
    for (bool key_first : {true, false}) {
        devices.clear_confirm_latch();
        if (key_first) {
            push_key(scancode_return, true);
            pump(devices);
            pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
        } else {
            pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
            pump(devices);
            push_key(scancode_return, true);
        }
        pump(devices);
        EXPECT_FALSE(devices.claim_confirming_device(0)) << key_first;
        // Both are released before the next round, so its presses are new ones and not inputs
        // still held.
        pad.button(SDL_GAMEPAD_BUTTON_SOUTH, false);
        push_key(scancode_return, false);
        pump(devices);
    }
}

TEST_F(InputDevicesTest, WheelIsClaimedOnlyWhereItIsChosen)
{
    VirtualDevice wheel = VirtualDevice::joystick(2, 4);
    InputDevices devices(profile_on("auto"));
    pump(devices);
    devices.clear_confirm_latch();
    wheel.button(0, true);
    pump(devices);
    // Button 0 of a plain joystick confirms in the menus, but under "auto" that must not turn the
    // wheel into player one's device.
    EXPECT_FALSE(devices.claim_confirming_device(0));
}

TEST_F(InputDevicesTest, RemappedGamepadReopensWithHeldButtonsLatched)
{
    VirtualDevice pad = VirtualDevice::gamepad();
    InputDevices devices(profile_on("auto"));
    pump(devices);
    pad.button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, true);
    pump(devices);
    EXPECT_EQ(devices.player_controls(0).driving, control_gear_up);

    SDL_Event remapped{};
    remapped.type = SDL_EVENT_GAMEPAD_REMAPPED;
    remapped.gdevice.which = pad.id();
    // Handed over directly instead of through the queue, so the checks below see the effect of
    // this one event without a pump.
    devices.handle_event(remapped);
    EXPECT_EQ(devices.player_controls(0).driving, 0u);
    // The pad must remain the active device after the remap; only its held button is ignored until
    // released.
    EXPECT_TRUE(devices.active_device(0));
    pad.button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, false);
    pump(devices);
    pad.button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, true);
    pump(devices);
    EXPECT_EQ(devices.player_controls(0).driving, control_gear_up);
}

TEST_F(InputDevicesTest, MenuMaskFromEveryDevice)
{
    VirtualDevice pad = VirtualDevice::gamepad();
    VirtualDevice stick = VirtualDevice::joystick(2, 2);
    // No device is chosen, so the pad and the stick reach the menus but cannot drive.
    InputDevices devices(profile_on(""));
    pump(devices);
    pad.button(SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);
    pad.button(SDL_GAMEPAD_BUTTON_START, true);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTY, 32767);
    stick.button(0, true);
    push_key(62, true); // F5
    pump(devices);
    PlayerControls const& c = devices.player_controls(0);
    // From the D-pad, the Start button, the stick pulled down and the joystick's button 0, in that
    // order: inputs of different devices are merged into one mask.
    EXPECT_EQ(c.menu, control_left | control_back | control_down | control_confirm);
    // Pausing takes a narrower set than the menus: of all the inputs held here only Start counts.
    EXPECT_EQ(c.pause, control_back);
    EXPECT_EQ(c.driving, control_trackside_camera);
    EXPECT_EQ(devices.player_controls(1).menu, 0u);
}

TEST_F(InputDevicesTest, ArgumentsAndProfilesAreChecked)
{
    InputProfile bad;
    bad.input_deadzone = 31;
    EXPECT_THROW(InputDevices{bad}, std::runtime_error);

    InputDevices devices(InputProfile{});
    EXPECT_EQ(test::error_text([&] { devices.set_local_players(0); }),
              "Local input supports one or two players");
    EXPECT_EQ(test::error_text([&] { devices.set_local_players(3); }),
              "Local input supports one or two players");
    // Players are numbered 0 and 1, so 2 is the first index out of range.
    EXPECT_THROW(devices.player_controls(2), std::out_of_range);
    EXPECT_THROW(devices.active_device(2), std::out_of_range);
    EXPECT_THROW(devices.set_configured_player(2), std::out_of_range);
    EXPECT_THROW(devices.claim_confirming_device(2), std::out_of_range);

    // A valid profile whose sensitivity differs from the default of 2, so that its acceptance can
    // be seen after the refused call.
    InputProfile two = default_player_two_profile();
    two.input_sensitivity = 3;
    bad = InputProfile{};
    // Escape is reserved: it is offered as a candidate when pressed, but a profile that binds it
    // is refused.
    bad.key[0] = key_binding(scancode_escape);
    EXPECT_EQ(test::error_text([&] { devices.apply_profiles(InputProfile{}, bad); }),
              "Input contains an invalid physical binding");
    EXPECT_EQ(devices.player_controls(1).analog.sensitivity, 2); // unchanged
    devices.apply_profiles(InputProfile{}, two);
    EXPECT_EQ(devices.player_controls(1).analog.sensitivity, 3);
}

} // namespace
} // namespace varn
