/*
 * Drives an EventPump with SDL events and checks what reaches the input state, the loop flags, the
 * audio port, the front end and the race queues. A test queues events, calls frame() to open a new
 * input frame and drain the queue, then reads the snapshot or what the fakes recorded. The front
 * end's current screen and the race given to set_race() affect where a key goes, so race tests set
 * both before their first frame. Each race lives on its test's stack and is taken away from the
 * pump before the test ends.
 */
#include "app/shell/application_clock.hpp"
#include "app/shell/audio_events.hpp"
#include "app/shell/audio_port.hpp"
#include "app/shell/event_pump.hpp"
#include "app/shell/frontend_port.hpp"
#include "app/shell/race_port.hpp"
#include "input/control_bits.hpp"
#include "input/input_devices.hpp"
#include "input/input_event_queue.hpp"
#include "input/input_state.hpp"
#include "tests/support/virtual_device.hpp"

#include <SDL3/SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// SDL reaches the session bus when a display is set; the system's bus library keeps a buffer to exit.
extern "C" char const* __lsan_default_suppressions()
{
    // LeakSanitizer calls this hook by name and reads one pattern per line; a leak: pattern drops
    // reports whose stack passes through the named library.
    return "leak:libdbus-1.so\n";
}

namespace varn {
namespace {

using ::testing::ElementsAre;

// These are SDL's scancode numbers, which follow the USB keyboard usage table.
constexpr int scancode_return = 40;
constexpr int scancode_escape = 41;
constexpr int scancode_left = 80;
constexpr int scancode_up = 82;

class EventsPort final : public AudioPort {
  public:
    bool is_active() const override { return true; }
    bool is_offline() const override { return true; }
    std::vector<float> mix_offline(std::uint32_t) override { return {}; }
    void play_event(audio::Event const& event) override { events.push_back(event); }
    std::vector<audio::Event> events;
};

class ScreenFrontend final : public FrontendPort {
  public:
    frontend::Screen screen() const override { return current; }
    std::uint64_t controller_player() const override { return 0; }
    void set_time_trial_records(TrackRecords const&) override {}
    void set_extras(ExtrasState const&) override {}
    void set_preferences(Preferences const&, DisplaySizes const&) override {}
    void set_controller_devices(std::vector<DeviceDescription> const& list,
                                std::optional<DeviceDescription> const&) override
    {
        device_lists.push_back(list);
    }
    std::vector<std::uint32_t> update(InputSnapshot const&, FrameTiming const&) override { return {}; }
    bool quit_requested() const override { return false; }

    frontend::Screen current = frontend::Screen::title;
    std::vector<std::vector<DeviceDescription>> device_lists;
};

class QueueRace final : public RacePort {
  public:
    bool running() const override { return true; }
    bool pause_menu_open() const override { return paused; }
    bool second_player() const override { return two_players; }
    void record_controls(unsigned player, std::uint64_t time_ns, std::uint32_t mask,
                         std::optional<AnalogControls> const& analog) override
    {
        // player indexes the array directly, so it must be 0 or 1.
        queues[player].record_controls(time_ns, mask, analog);
    }
    void set_window_active(std::uint64_t, bool active) override { activity.push_back(active); }
    void save_time_trial() override {}

    bool paused = false;
    bool two_players = false;
    InputEventQueue queues[2];
    std::vector<bool> activity;
};

void push(SDL_EventType type)
{
    SDL_Event event{};
    event.type = type;
    // ASSERT needs a function that returns void, and on failure it leaves this helper only; the
    // calling test carries on.
    ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
}

void push_text(char const* text)
{
    SDL_Event event{};
    event.type = SDL_EVENT_TEXT_INPUT;
    // SDL's queue copies the event but not the characters behind this pointer, so the text must
    // live until the next frame() has read it. String literals do.
    event.text.text = text;
    ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
}

void push_button(Uint8 button, bool down)
{
    SDL_Event event{};
    event.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    event.button.button = button;
    event.button.down = down;
    ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
}

void push_repeat(int scancode)
{
    SDL_Event event{};
    event.type = SDL_EVENT_KEY_DOWN;
    event.key.scancode = static_cast<SDL_Scancode>(scancode);
    event.key.down = true;
    // This marks a key-down sent again because the key is held, which must not count as a fresh
    // press.
    event.key.repeat = true;
    ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
}

class EventPumpTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // A failed check here skips the rest of SetUp and the test body. TearDown still runs, and
        // resetting an empty optional does nothing.
        ASSERT_TRUE(sdl_.ok());
        // A real joystick would join the device list and upset the sizes and the index [1] that
        // the pad tests rely on.
        ASSERT_EQ(test::connected_joysticks(), 0) << "these tests need a machine with no joystick connected";
        devices_.emplace(InputProfile{});
        // The false leaves step input off; the step input test builds its own pump with true.
        pump_.emplace(EventPumpContext{input_, *devices_, clock_, audio_, flags_,
                                       [] { return SDL_GetTicksNS(); }, false, &frontend_, nullptr});
        // Events raised while SDL and the devices start up are gathered and thrown away, so the
        // first frame() sees what the test itself pushed.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    }
    void TearDown() override
    {
        // The pump was built on *devices_, so it goes before the devices do.
        pump_.reset();
        devices_.reset();
    }
    void frame()
    {
        // The new input frame opens before the queue is drained, so presses and releases land in
        // the frame that the test then inspects.
        input_.begin_frame(SDL_GetTicksNS());
        pump_->pump_events();
    }

    // Declared first so that it is constructed before the other members and destroyed after them.
    test::SdlInput sdl_;
    InputState input_;
    ApplicationClock clock_;
    EventsPort port_;
    AudioEvents audio_{&port_};
    LoopFlags flags_;
    ScreenFrontend frontend_;
    std::optional<InputDevices> devices_;
    std::optional<EventPump> pump_;
};

TEST_F(EventPumpTest, FocusLossReleasesHeldKeysAndSendsOneAudioEventPerChange)
{
    test::push_key(scancode_up, true);
    test::push_key(scancode_escape, true);
    frame();
    EXPECT_EQ(input_.snapshot().held, control_up | control_back);
    EXPECT_TRUE(flags_.escape_held);
    EXPECT_TRUE(input_.snapshot().any_press);

    push(SDL_EVENT_WINDOW_FOCUS_LOST);
    frame();
    EXPECT_FALSE(input_.snapshot().focused);
    EXPECT_EQ(input_.snapshot().held, 0u);
    // Losing focus turns both held keys into releases at once, without a key-up event for either.
    EXPECT_EQ(input_.snapshot().released, control_up | control_back);
    EXPECT_FALSE(flags_.escape_held);
    ASSERT_EQ(port_.events.size(), 1u);
    // Audio events are numbered from 1 in the order they are sent; the value is 0 for focus lost
    // and 1 for focus gained.
    EXPECT_EQ(port_.events[0].sequence, 1u);
    EXPECT_EQ(port_.events[0].kind, audio::event_focus);
    EXPECT_EQ(port_.events[0].value, 0u);

    push(SDL_EVENT_WINDOW_FOCUS_GAINED);
    frame();
    EXPECT_TRUE(input_.snapshot().focused);
    EXPECT_EQ(input_.snapshot().held, 0u); // still down, but latched until released
    ASSERT_EQ(port_.events.size(), 2u);
    EXPECT_EQ(port_.events[1].sequence, 2u);
    EXPECT_EQ(port_.events[1].value, 1u);
    EXPECT_EQ(audio_.count(), 2u);
}

TEST_F(EventPumpTest, RepeatsTextMouseButtonsAndQuit)
{
    // None of these four events counts as a press: a repeat is no new key-down, text is ignored
    // while text_input is off, and neither the right nor the middle button sets control_pointer.
    push_repeat(scancode_escape);
    push_text("dropped");
    push_button(SDL_BUTTON_RIGHT, true);
    push_button(SDL_BUTTON_MIDDLE, true);
    frame();
    EXPECT_FALSE(input_.snapshot().any_press);
    EXPECT_FALSE(flags_.escape_held);
    EXPECT_EQ(input_.snapshot().text, "");
    EXPECT_EQ(input_.snapshot().held & control_pointer, 0u);

    flags_.text_input = true;
    push_text("Ab");
    // One letter in two UTF-8 bytes. Texts that arrive in the same frame are joined in order, and
    // the word dropped earlier does not come back.
    push_text("\xC3\xA9");
    push_button(SDL_BUTTON_LEFT, true);
    frame();
    EXPECT_EQ(input_.snapshot().text, "Ab\xC3\xA9");
    EXPECT_EQ(input_.snapshot().held, control_pointer);
    push_button(SDL_BUTTON_LEFT, false);
    frame();
    EXPECT_EQ(input_.snapshot().released, control_pointer);
    EXPECT_FALSE(input_.snapshot().quit_requested);

    push(SDL_EVENT_WINDOW_CLOSE_REQUESTED);
    frame();
    EXPECT_TRUE(input_.snapshot().quit_requested);
}

TEST_F(EventPumpTest, MinimiseAndRestoreUpdateTheWindowStateAndTheRace)
{
    QueueRace race;
    frontend_.current = frontend::Screen::scene;
    pump_->set_race(&race);
    race.paused = true; // the pause menu keeps Escape as a key, not as the race's pause

    test::push_key(scancode_escape, true);
    push(SDL_EVENT_WINDOW_RESTORED); // never minimised: the race's activity only
    frame();
    EXPECT_TRUE(flags_.escape_held);
    EXPECT_THAT(race.activity, ElementsAre(true));

    push(SDL_EVENT_WINDOW_MINIMIZED);
    frame();
    EXPECT_TRUE(flags_.minimised);
    // Maximising after a minimise clears the minimised flag, drops the held Escape and tells the
    // race that it is active again.
    push(SDL_EVENT_WINDOW_MAXIMIZED);
    frame();
    EXPECT_FALSE(flags_.minimised);
    EXPECT_FALSE(flags_.escape_held);
    EXPECT_THAT(race.activity, ElementsAre(true, false, true));

    frontend_.current = frontend::Screen::title; // outside a race nothing is brought up to date
    push(SDL_EVENT_WINDOW_MINIMIZED);
    frame();
    EXPECT_THAT(race.activity, ElementsAre(true, false, true));
    // The race dies with this scope while the pump lives on until TearDown, so its pointer is
    // cleared first.
    pump_->set_race(nullptr);
}

TEST_F(EventPumpTest, BindingScreensPublishOnlyEscape)
{
    for (frontend::Screen const screen :
         {frontend::Screen::controller_keyboard_bindings, frontend::Screen::controller_gamepad_bindings}) {
        frontend_.current = screen;
        // Both keys go down but publish nothing on a binding screen. They are still down when
        // Escape follows, and even then control_back is the only bit held.
        test::push_key(scancode_up, true);
        test::push_key(scancode_return, true);
        frame();
        EXPECT_EQ(input_.snapshot().held, 0u) << frontend::screen_name(screen);
        test::push_key(scancode_escape, true);
        frame();
        EXPECT_EQ(input_.snapshot().held, control_back) << frontend::screen_name(screen);
        // All three keys are let go so that the next screen in the loop starts with none down.
        test::push_key(scancode_up, false);
        test::push_key(scancode_return, false);
        test::push_key(scancode_escape, false);
        frame();
        EXPECT_EQ(input_.snapshot().held, 0u) << frontend::screen_name(screen);
    }
}

TEST_F(EventPumpTest, RaceButtonsReachTheLiveStateAndThePlayersQueue)
{
    QueueRace race;
    frontend_.current = frontend::Screen::scene;
    pump_->set_race(&race);

    test::push_key(scancode_up, true);     // throttle
    test::push_key(scancode_escape, true); // pause in a race
    frame();
    EXPECT_EQ(input_.snapshot().held & control_back, control_back);
    // A deadline 40 ms ahead lies past the events just recorded, so the step takes them in.
    InputSnapshot const step = race.queues[0].snapshot_at(SDL_GetTicksNS() + 40'000'000);
    EXPECT_NE(step.held & control_up, 0u) << step.held;
    // second_player() is false in this race, so nothing is recorded for the other queue.
    EXPECT_EQ(race.queues[1].pending_events(), 0u);
    test::push_key(scancode_up, false);
    test::push_key(scancode_escape, false);
    frame();
    pump_->set_race(nullptr);
}

TEST_F(EventPumpTest, AGamepadAndTheKeyboardDriveTwoPlayersQueues)
{
    test::VirtualDevice pad = test::VirtualDevice::gamepad("Pad");
    frame(); // its arrival
    // One device is listed even without a pad, and the pad follows it at [1]. The size is checked
    // first because that entry is read next.
    ASSERT_EQ(devices_->device_list().size(), 2u);
    InputProfile two = default_player_two_profile();
    two.input_device = devices_->device_list()[1].id;
    two.input_deadzone = 0;
    devices_->apply_profiles(InputProfile{}, two);
    devices_->set_local_players(2);

    QueueRace race;
    race.two_players = true;
    frontend_.current = frontend::Screen::scene;
    pump_->set_race(&race);

    test::push_key(scancode_up, true); // player one: throttle and left on the keyboard
    test::push_key(scancode_left, true);
    pad.trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767); // player two: throttle and right on the pad
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);
    // SDL applies values set on a virtual device only when it updates its joysticks, so this comes
    // before the events are read.
    SDL_UpdateJoysticks();
    frame();

    std::uint64_t const deadline = SDL_GetTicksNS() + 40'000'000;
    InputSnapshot const one = race.queues[0].snapshot_at(deadline);
    InputSnapshot const other = race.queues[1].snapshot_at(deadline);
    // The mask also covers the direction the other player is steering, so input that strayed into
    // the wrong queue would fail the comparison.
    EXPECT_EQ(one.held & (control_up | control_left | control_right), control_up | control_left) << one.held;
    EXPECT_EQ(other.held & (control_up | control_left | control_right), control_up | control_right)
        << other.held;
    ASSERT_TRUE(other.analog.has_value());
    EXPECT_TRUE(other.analog->throttle_analog);

    test::push_key(scancode_up, false);
    test::push_key(scancode_left, false);
    frame();
    pump_->set_race(nullptr);
}

TEST_F(EventPumpTest, StepInputLeavesTheDrivingKeysToTheScript)
{
    // emplace destroys the fixture's pump before it builds this one, whose true turns step input
    // on.
    pump_.emplace(EventPumpContext{input_, *devices_, clock_, audio_, flags_, [] { return SDL_GetTicksNS(); },
                                   true, &frontend_, nullptr});
    QueueRace race;
    frontend_.current = frontend::Screen::scene;
    pump_->set_race(&race);
    input_.set_key(control_left, true); // held by the script
    test::push_key(scancode_up, true);  // menu up, the same bit as throttle
    frame();
    // With no live step, the pump neither adds the pressed Up key nor clears the bit the script
    // set.
    EXPECT_EQ(input_.snapshot().held, control_left);

    flags_.step_live = true;
    pump_->publish_buttons(SDL_GetTicksNS());
    // Once step_live is set, publishing writes the keyboard's state over the script's: Up, down
    // since the last frame, appears and the scripted left is gone.
    EXPECT_EQ(input_.snapshot().held, control_up);
    test::push_key(scancode_up, false);
    frame();
    pump_->set_race(nullptr);
}

TEST_F(EventPumpTest, DeviceArrivalAndRemovalRefreshTheDeviceList)
{
    {
        // The pad lives only in this inner scope; its end is the removal that the next frame()
        // picks up.
        test::VirtualDevice pad = test::VirtualDevice::gamepad("Pad");
        frame();
        ASSERT_FALSE(frontend_.device_lists.empty());
        EXPECT_EQ(frontend_.device_lists.back().size(), 2u);
        EXPECT_EQ(frontend_.device_lists.back()[1].name, "Pad");
    }
    std::size_t const before = frontend_.device_lists.size();
    frame();
    // Only growth is checked, so a removal may refresh the list more than once.
    EXPECT_GT(frontend_.device_lists.size(), before);
    EXPECT_EQ(frontend_.device_lists.back().size(), 1u);

    std::size_t const refreshes = frontend_.device_lists.size();
    push(SDL_EVENT_GAMEPAD_REMAPPED);
    push(SDL_EVENT_KEYMAP_CHANGED);
    frame();
    // The two events share a frame and together give one new list, not two.
    EXPECT_EQ(frontend_.device_lists.size(), refreshes + 1);
}

} // namespace
} // namespace varn
