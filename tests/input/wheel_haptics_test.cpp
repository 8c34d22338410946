/*
 * Checks force feedback at two levels: WheelHaptics on a sink that writes its calls down, and
 * InputDevices on a virtual SDL gamepad that keeps its rumble requests. In the first half a
 * command given to apply() becomes an SDL haptic effect that is created, updated, run or stopped
 * on the sink, and the tests compare call lists and effect fields. In the second half rumble calls
 * pass the activity, profile and capability gates and arrive, or fail to arrive, as pairs of motor
 * strengths. The tests declare each recorder before the object that writes to it, so that it is
 * destroyed after it.
 */
#include "input/input_devices.hpp"
#include "input/wheel_haptics.hpp"
#include "tests/support/virtual_device.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace varn {
namespace {

// Writes down every call; effect ids count from 7.
struct Recording {
    // Reading the features or the axis count leaves no entry here, so a test can compare the whole
    // list without knowing how often they are asked.
    std::vector<std::string> calls;
    // The effect passed to each create and update in call order, including those that are made to
    // fail.
    std::vector<SDL_HapticEffect> effects;
    std::uint32_t features = SDL_HAPTIC_CONSTANT | SDL_HAPTIC_SINE | SDL_HAPTIC_AUTOCENTER;
    int axes = 1;
    bool fail_create = false;
    bool fail_update = false;
    int next_id = 7;
};

// WheelHaptics owns the sink through a unique_ptr, so the record lives outside and is held by
// reference. It can then be read after the sink is gone, and it must outlive the sink, whose
// destructor still writes "close".
class RecordingSink final : public WheelHapticSink {
  public:
    explicit RecordingSink(Recording& r) : r_(r) {}
    ~RecordingSink() override { r_.calls.push_back("close"); }
    std::uint32_t features() const override { return r_.features; }
    int axis_count() const override { return r_.axes; }
    bool set_autocenter(int percent) override
    {
        r_.calls.push_back("autocenter " + std::to_string(percent));
        return true;
    }
    int create_effect(SDL_HapticEffect const& effect) override
    {
        r_.effects.push_back(effect);
        r_.calls.push_back("create");
        // A failure returns -1 and does not use up an id, since next_id moves on only in the other
        // branch.
        return r_.fail_create ? -1 : r_.next_id++;
    }
    bool update_effect(int id, SDL_HapticEffect const& effect) override
    {
        r_.effects.push_back(effect);
        r_.calls.push_back("update " + std::to_string(id));
        return !r_.fail_update;
    }
    bool run_effect(int id) override
    {
        r_.calls.push_back("run " + std::to_string(id));
        return true;
    }
    bool stop_effect(int id) override
    {
        r_.calls.push_back("stop " + std::to_string(id));
        return true;
    }
    void destroy_effect(int id) override { r_.calls.push_back("destroy " + std::to_string(id)); }

  private:
    Recording& r_;
};

using Calls = std::vector<std::string>;

// The length is in microseconds: 50000 becomes 50 in the effect, which SDL counts in milliseconds.
WheelHapticCommand push(std::int32_t x, std::int32_t y, std::int32_t magnitude)
{
    return {WheelHapticKind::push, x, y, magnitude, 50000, 0};
}

// The strength 8192 is on the same scale as a push, where 10000 is full: 8192 * 32767 / 10000
// gives the 26842 expected of the sine.
WheelHapticCommand vibration(std::int32_t period_us, std::uint32_t length_us = wheel_endless)
{
    return {WheelHapticKind::vibration, 0, 0, 8192, length_us, period_us};
}

// Strength 10000 maps to SDL's 32767 with the fraction cut off: 5000 gives 16383, 1000 gives 3276,
// and 20000 is held at 32767. With one axis the sign of x becomes the sign of the level; with two
// axes the level stays positive and the direction carries x and y.
TEST(WheelHaptics, PushesOnAWheelTakeTheSideOfTheirDirection)
{
    Recording r;
    {
        WheelHaptics wheel(std::make_unique<RecordingSink>(r));
        EXPECT_TRUE(wheel.usable());
        EXPECT_TRUE(wheel.apply(push(0, 100, 5000)));
        EXPECT_TRUE(wheel.apply(push(-100, 0, 5000)));
        EXPECT_TRUE(wheel.apply(push(100, 0, 20000)));
        // Stops the test here if an effect is absent, because the lines below index the vector.
        ASSERT_EQ(r.effects.size(), 3u);
        EXPECT_EQ(r.effects[0].constant.level, 0) << "a lengthways push turns no wheel";
        EXPECT_EQ(r.effects[1].constant.level, -16383);
        EXPECT_EQ(r.effects[2].constant.level, 32767);
        for (SDL_HapticEffect const& e : r.effects) {
            EXPECT_EQ(e.type, SDL_HAPTIC_CONSTANT);
            EXPECT_EQ(e.constant.direction.type, SDL_HAPTIC_STEERING_AXIS);
            EXPECT_EQ(e.constant.length, 50u);
        }
        // One constant effect serves all pushes: the first creates it, later ones update it, and
        // each is followed by a run.
        EXPECT_EQ(r.calls, (Calls{"create", "run 7", "update 7", "run 7", "update 7", "run 7"}));
    }
    EXPECT_EQ(r.calls.back(), "close");

    Recording pad;
    pad.axes = 2;
    WheelHaptics joystick(std::make_unique<RecordingSink>(pad));
    // A zero vector has no direction, so x = 1, y = 0 is put in its place.
    EXPECT_TRUE(joystick.apply(push(0, 0, 1000)));
    EXPECT_TRUE(joystick.apply(push(30, -70, 1000)));
    EXPECT_EQ(pad.effects[0].constant.direction.type, SDL_HAPTIC_CARTESIAN);
    EXPECT_EQ(pad.effects[0].constant.direction.dir[0], 1) << "no direction pushes along x";
    EXPECT_EQ(pad.effects[0].constant.direction.dir[1], 0);
    EXPECT_EQ(pad.effects[1].constant.direction.dir[0], 30);
    EXPECT_EQ(pad.effects[1].constant.direction.dir[1], -70);
    EXPECT_EQ(pad.effects[1].constant.level, 3276);
}

// Microseconds are divided by 1000 and cut off, so lengths 1500 and 2500 give 1 and 2. The period
// is also kept within 1 to 65535: 500 would give 0 and is raised to 1, and 100000000 would give
// 100000, too much for SDL's 16-bit field.
TEST(WheelHaptics, VibrationPeriodsAndLengthsInMilliseconds)
{
    Recording r;
    WheelHaptics wheel(std::make_unique<RecordingSink>(r));
    EXPECT_TRUE(wheel.apply(vibration(160000)));
    EXPECT_TRUE(wheel.apply(vibration(500, 1500)));
    EXPECT_TRUE(wheel.apply(vibration(100000000, 2500)));
    ASSERT_EQ(r.effects.size(), 3u);
    EXPECT_EQ(r.effects[0].type, SDL_HAPTIC_SINE);
    EXPECT_EQ(r.effects[0].periodic.period, 160);
    EXPECT_EQ(r.effects[0].periodic.length, SDL_HAPTIC_INFINITY);
    EXPECT_EQ(r.effects[0].periodic.magnitude, 26842);
    EXPECT_EQ(r.effects[0].periodic.direction.type, SDL_HAPTIC_STEERING_AXIS);
    EXPECT_EQ(r.effects[1].periodic.period, 1);
    EXPECT_EQ(r.effects[1].periodic.length, 1u);
    EXPECT_EQ(r.effects[2].periodic.period, 65535);
    EXPECT_EQ(r.effects[2].periodic.length, 2u);
}

// The sine is created first and gets id 7, the push effect gets 8; the expected call lists follow
// from that order.
TEST(WheelHaptics, StopsAndFailuresLeaveTheEffectsForLaterCommands)
{
    Recording r;
    {
        WheelHaptics wheel(std::make_unique<RecordingSink>(r));
        EXPECT_TRUE(wheel.apply({WheelHapticKind::stop_vibration, 0, 0, 0, 0, 0}));
        EXPECT_TRUE(r.calls.empty()) << "no sine yet: nothing to stop";
        // The second start() has no effect: the list below holds "autocenter 100" once.
        wheel.start();
        wheel.start();
        EXPECT_TRUE(wheel.started());
        EXPECT_TRUE(wheel.apply(vibration(100000)));
        EXPECT_TRUE(wheel.apply(push(100, 0, 100)));
        // A failed update returns false and stops the sine, but keeps its id. The next vibration
        // therefore updates and runs 7 again and creates nothing new.
        r.fail_update = true;
        EXPECT_FALSE(wheel.apply(vibration(100000)));
        r.fail_update = false;
        EXPECT_TRUE(wheel.apply(vibration(90000)));
        // Besides stopping both effects this switches the autocentre off and ends the started
        // state.
        EXPECT_TRUE(wheel.apply({WheelHapticKind::stop_all, 0, 0, 0, 0, 0}));
        EXPECT_FALSE(wheel.started());
        EXPECT_EQ(r.calls, (Calls{"autocenter 100", "create", "run 7", "create", "run 8", "update 7",
                                  "stop 7", "update 7", "run 7", "autocenter 0", "stop 8", "stop 7"}));
        r.calls.clear();
    }
    // Destruction stops both effects again, then destroys them, and the sink closes last because
    // the destroy calls still go through it.
    EXPECT_EQ(r.calls, (Calls{"stop 8", "stop 7", "destroy 8", "destroy 7", "close"}));

    Recording failing;
    failing.fail_create = true;
    WheelHaptics broken(std::make_unique<RecordingSink>(failing));
    EXPECT_FALSE(broken.apply(push(100, 0, 100)));
    EXPECT_FALSE(broken.apply(push(100, 0, 100)));
    EXPECT_EQ(failing.calls, (Calls{"create", "create"})) << "a failed creation is tried again";

    Recording sine_only;
    sine_only.features = SDL_HAPTIC_SINE;
    WheelHaptics rumbler(std::make_unique<RecordingSink>(sine_only));
    // A missing constant feature is noticed before the sink is asked to create anything, as the
    // empty call list shows.
    EXPECT_FALSE(rumbler.apply(push(100, 0, 100)));
    rumbler.start();
    EXPECT_TRUE(sine_only.calls.empty()) << "no autocentre to switch on";

    Recording centre_only;
    centre_only.features = SDL_HAPTIC_AUTOCENTER;
    WheelHaptics useless(std::make_unique<RecordingSink>(centre_only));
    // Autocentre alone does not make a wheel usable; the cases above have a constant or a sine
    // effect.
    EXPECT_FALSE(useless.usable());
    EXPECT_FALSE(useless.apply(vibration(100000)));
}

// A virtual gamepad that reports its rumble requests.
class RumblePad {
  public:
    // Needs SDL's joystick support to be running already, which the fixture's sdl_ sees to. With
    // can_rumble false the callback stays null, and SDL then reports a pad without rumble.
    explicit RumblePad(bool can_rumble)
    {
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.vendor_id = 0x1234;
        desc.product_id = 0x0303;
        desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
        desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        desc.name = "Rumble Pad";
        // The callback is a plain function pointer and can capture nothing, so the object reaches
        // it through userdata.
        desc.userdata = this;
        if (can_rumble) {
            desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
                static_cast<RumblePad*>(self)->requests.push_back({low, high});
                return true;
            };
        }
        id_ = SDL_AttachVirtualJoystick(&desc);
        EXPECT_NE(id_, 0u) << SDL_GetError();
    }
    ~RumblePad() { SDL_DetachVirtualJoystick(id_); }
    // SDL holds this object's address until the pad is detached; a copy would also detach the same
    // id twice.
    RumblePad(RumblePad const&) = delete;
    RumblePad& operator=(RumblePad const&) = delete;

    std::vector<std::pair<Uint16, Uint16>> requests;

  private:
    SDL_JoystickID id_ = 0;
};

// Player one on whatever gamepad there is.
InputProfile any_pad(bool rumble = true)
{
    InputProfile profile;
    profile.input_device = "auto";
    profile.input_rumble = rumble;
    return profile;
}

// sdl_ belongs to the fixture, so it is set up before the pads and devices of a test body and goes
// away after them.
class DeviceFeedbackTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(sdl_.ok());
        // With the device set to "auto", a real joystick could be chosen in place of the virtual
        // pad.
        ASSERT_EQ(test::connected_joysticks(), 0) << "these tests need a machine with no joystick connected";
    }
    test::SdlInput sdl_;
};

// A request reaches the pad only while the player has a device, the devices are active and the
// profile allows rumble. Closing one of these gates during a rumble sends a single {0, 0}, and
// calls refused afterwards add no request.
TEST_F(DeviceFeedbackTest, RumbleFollowsTheGateAndTheGamepadsCapability)
{
    using Requests = std::vector<std::pair<Uint16, Uint16>>;
    RumblePad pad(true);
    InputDevices devices(any_pad());
    test::pump(devices);
    ASSERT_TRUE(devices.active_device(0).has_value());
    EXPECT_TRUE(devices.rumble(1000, 2000, 300, 0)) << SDL_GetError();
    EXPECT_TRUE(devices.rumble(0, 0, 80, 0));
    EXPECT_EQ(pad.requests, (Requests{{1000, 2000}, {0, 0}}));
    // Still returns true: a stop with nothing running counts as done, without a request to the
    // pad.
    EXPECT_TRUE(devices.rumble(0, 0, 80, 0));
    EXPECT_EQ(pad.requests.size(), 2u) << "nothing runs: nothing to stop";
    EXPECT_FALSE(devices.rumble(1000, 1000, 80, 1)) << "player two has no device";
    // There are two players, 0 and 1. Player 1 without a device is an ordinary false, while index
    // 2 is a caller's error and throws.
    EXPECT_THROW(devices.rumble(1, 1, 1, 2), std::out_of_range);

    EXPECT_TRUE(devices.rumble(500, 600, 80, 0));
    devices.set_active(false);
    EXPECT_FALSE(devices.rumble(500, 600, 80, 0));
    devices.set_active(true);
    EXPECT_TRUE(devices.rumble(700, 800, 80, 0));
    devices.apply_profiles(any_pad(false), InputProfile{});
    EXPECT_FALSE(devices.rumble(700, 800, 80, 0));
    EXPECT_FALSE(devices.prepare_wheel_haptics(0));
    // The third and last {0, 0} come from set_active(false) and from the profile without rumble,
    // not from a rumble call.
    EXPECT_EQ(pad.requests, (Requests{{1000, 2000}, {0, 0}, {500, 600}, {0, 0}, {700, 800}, {0, 0}}));

    devices.apply_profiles(any_pad(), InputProfile{});
    EXPECT_TRUE(devices.rumble(900, 900, 80, 0));
    devices.stop_all_feedback();
    EXPECT_EQ(pad.requests.back(), (std::pair<Uint16, Uint16>{0, 0}));
    // A virtual pad has no haptic device: no wheel, and no error.
    EXPECT_FALSE(devices.prepare_wheel_haptics(0));
    EXPECT_FALSE(devices.apply_wheel_haptic(vibration(100000), 0));
}

// The window's feedback switch silences the pad and lets it rumble again, while a button held
// through the switch keeps counting (a throttle held across a resume).
TEST_F(DeviceFeedbackTest, TheFeedbackSwitchStopsRumbleAndKeepsHeldButtons)
{
    using Requests = std::vector<std::pair<Uint16, Uint16>>;
    RumblePad pad(true);
    InputDevices devices(any_pad());
    test::pump(devices);
    test::push_key(SDL_SCANCODE_UP, true);
    test::pump(devices);
    // Kept to compare the whole driving word later. No key event is pushed between the two
    // readings, so the held key itself has to survive both switches.
    std::uint32_t const throttle = devices.player_controls(0).driving;
    ASSERT_NE(throttle, 0u);
    EXPECT_TRUE(devices.rumble(500, 600, 80, 0));
    devices.set_feedback_active(false);
    EXPECT_EQ(pad.requests, (Requests{{500, 600}, {0, 0}}));
    EXPECT_FALSE(devices.rumble(500, 600, 80, 0));
    devices.set_feedback_active(true);
    EXPECT_TRUE(devices.rumble(700, 800, 80, 0));
    test::pump(devices);
    EXPECT_EQ(devices.player_controls(0).driving, throttle);
    test::push_key(SDL_SCANCODE_UP, false);
    test::pump(devices);
}

// The pad is the player's active device, so the refusal comes from its lack of rumble and not from
// a missing device.
TEST_F(DeviceFeedbackTest, AGamepadWithoutRumbleNeverRumbles)
{
    RumblePad pad(false);
    InputDevices devices(any_pad());
    test::pump(devices);
    ASSERT_TRUE(devices.active_device(0).has_value());
    EXPECT_FALSE(devices.rumble(1000, 1000, 80, 0));
    EXPECT_TRUE(pad.requests.empty());
}

} // namespace
} // namespace varn
