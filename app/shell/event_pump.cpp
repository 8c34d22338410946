/*
 * Turns SDL events into input state, loop flags, window activity and controls for a running race.
 * The devices see an event first, then the switch updates flags and activity, and last the buttons
 * are published from the resulting device state. What is published depends on the screen, an open
 * pause menu, a second player and scripted step input.
 */
#include "app/shell/event_pump.hpp"

#include "app/shell/application_clock.hpp"
#include "app/shell/audio_events.hpp"
#include "app/shell/frontend_port.hpp"
#include "app/shell/race_port.hpp"
#include "app/shell/step_input.hpp"
#include "audio/event.hpp"
#include "input/control_bits.hpp"
#include "input/input_devices.hpp"
#include "input/input_event_queue.hpp"
#include "input/input_state.hpp"

#include <array>

namespace varn {

namespace {

constexpr int scancode_escape = 41;
// The bits publish_buttons sets or clears; 0x40 is not among them, so that loop leaves it alone.
constexpr std::array<std::uint32_t, 13> published_buttons = {0x1,   0x2,   0x4,   0x8,   0x10,   0x20,  0x80,
                                                             0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000};

} // namespace

frontend::Screen EventPump::screen() const
{
    return c_.frontend != nullptr ? c_.frontend->screen() : frontend::Screen::title;
}

bool EventPump::focused() const
{
    return c_.input.snapshot().focused;
}

void EventPump::pump_events()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        handle_event(event);
    }
}

void EventPump::handle_event(SDL_Event const& event)
{
    // An event without a timestamp gets the present time, which also moves the clock's last time.
    // SDL's own stamp can lie before that last time, so it goes through at, which has no monotonic
    // check.
    std::uint64_t const t =
        event.common.timestamp != 0 ? c_.clock.at(event.common.timestamp) : c_.clock.now(c_.ticks_ns());
    if (auto const binding = c_.devices.handle_event(event)) {
        c_.input.capture_binding(*binding);
        c_.input.note_press();
    }
    switch (event.type) {
    case SDL_EVENT_QUIT:
    case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
        c_.input.request_quit();
        break;
    case SDL_EVENT_WINDOW_MINIMIZED:
        c_.flags.minimised = true;
        c_.devices.set_active(false);
        c_.devices.set_feedback_active(false);
        set_window_active(t, false);
        break;
    case SDL_EVENT_WINDOW_MAXIMIZED:
    case SDL_EVENT_WINDOW_RESTORED:
        // Maximising a window that was not minimised skips this, so its feedback is not restarted.
        if (c_.flags.minimised) {
            c_.flags.minimised = false;
            c_.devices.set_active(focused());
            apply_focus_rumble();
        }
        set_window_active(t, focused());
        break;
    case SDL_EVENT_WINDOW_FOCUS_GAINED:
    case SDL_EVENT_WINDOW_FOCUS_LOST: {
        // Must come first: focused() reads this value back from the input snapshot, here and in
        // the calls below.
        c_.input.set_focus(event.type == SDL_EVENT_WINDOW_FOCUS_GAINED);
        bool const active = focused() && !c_.flags.minimised;
        c_.devices.set_active(active);
        c_.devices.set_feedback_active(active);
        // An Escape held across a focus change no longer counts as back on a binding screen until
        // it is pressed again.
        c_.flags.escape_held = false;
        set_window_active(t, active);
        // Carries the present time, not the event's stamp, and reports focus alone: a focused but
        // minimised window still sends 1.
        c_.audio.send(c_.clock.now(c_.ticks_ns()), audio::event_focus, focused() ? 1 : 0);
        break;
    }
    case SDL_EVENT_KEY_DOWN:
        // Auto-repeat is not a new press.
        if (!event.key.repeat) {
            c_.input.note_press();
            if (event.key.scancode == scancode_escape) {
                c_.flags.escape_held = true;
            }
        }
        break;
    case SDL_EVENT_KEY_UP:
        if (event.key.scancode == scancode_escape) {
            c_.flags.escape_held = false;
        }
        break;
    case SDL_EVENT_TEXT_INPUT:
        if (c_.flags.text_input && event.text.text != nullptr) {
            c_.input.append_text(event.text.text);
        }
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
        if (event.button.button == SDL_BUTTON_LEFT) {
            c_.input.set_key(control_pointer, event.type == SDL_EVENT_MOUSE_BUTTON_DOWN);
        }
        break;
    case SDL_EVENT_JOYSTICK_ADDED:
    case SDL_EVENT_JOYSTICK_REMOVED:
    case SDL_EVENT_GAMEPAD_ADDED:
    case SDL_EVENT_GAMEPAD_REMOVED:
    case SDL_EVENT_GAMEPAD_REMAPPED:
        refresh_controller_devices();
        break;
    default:
        break;
    }
    // Runs for types the switch ignores too, since the devices may have changed their controls on
    // the same event.
    publish_buttons(t);
}

void EventPump::publish_buttons(std::uint64_t time_ns)
{
    PlayerControls const& c0 = c_.devices.player_controls(0);
    frontend::Screen const current = screen();
    bool const race_screen = current == frontend::Screen::scene;
    // Without a race object the scene still counts as race controls; an open pause menu switches
    // back to the menu mask.
    bool const race_controls = race_screen && (c_.race == nullptr || !c_.race->pause_menu_open());
    bool const second_player = race_screen && c_.race != nullptr && c_.race->second_player();
    std::uint32_t mask = c0.menu;
    if (current == frontend::Screen::controller_keyboard_bindings ||
        current == frontend::Screen::controller_gamepad_bindings) {
        // While bindings are captured only Escape can go back.
        mask = c_.flags.escape_held ? control_back : 0;
    } else if (race_controls) {
        // The menu's back bit is removed and the pause bits are added, so the device's menu back
        // does not act during driving. Either player's pause control counts.
        mask = (c0.menu & ~control_back) | c0.pause;
        if (second_player) {
            mask |= c_.devices.player_controls(1).pause;
        }
    }
    // Until "live", the step-input diagnostic drives the six driving keys of a race.
    bool const scripted = c_.step_input && !c_.flags.step_live && race_controls;
    // Buttons absent from the mask are released here. Scripted driving keys are skipped, so this
    // loop does not overwrite their state.
    for (std::uint32_t const button : published_buttons) {
        if (scripted && (button & step_driving_keys) != 0) {
            continue;
        }
        c_.input.set_key(button, (mask & button) != 0);
    }

    if (!race_screen || c_.race == nullptr || !c_.race->running()) {
        return;
    }
    // The snapshot is read after the loop above, so it holds the scripted driving keys together
    // with the buttons just published. No analog value is passed, and player two's controls are
    // not recorded on this path.
    if (scripted) {
        c_.race->record_controls(0, time_ns, (c0.menu & control_confirm) | c_.input.snapshot().held,
                                 std::nullopt);
        return;
    }
    // Confirm travels with player one's driving controls; player two's record has no menu bits.
    c_.race->record_controls(0, time_ns, (c0.menu & control_confirm) | c0.driving, c0.analog);
    if (second_player) {
        PlayerControls const& c1 = c_.devices.player_controls(1);
        c_.race->record_controls(1, time_ns, c1.driving, c1.analog);
    }
}

void EventPump::apply_focus_rumble()
{
    // Only feedback is restarted: a throttle held through the start or a resume keeps counting.
    c_.devices.set_feedback_active(false);
    // Off and then on again restarts feedback only if the window is focused and not minimised.
    c_.devices.set_feedback_active(focused() && !c_.flags.minimised);
    c_.flags.escape_held = false;
}

void EventPump::refresh_controller_devices()
{
    if (c_.frontend != nullptr) {
        c_.frontend->set_controller_devices(c_.devices.device_list(), c_.devices.active_device(0));
    }
}

// The current screen picks the receiver, so the finale and the race are never both notified by one
// call.
void EventPump::set_window_active(std::uint64_t time_ns, bool active)
{
    if (screen() == frontend::Screen::championship_finale && c_.finale_activity) {
        c_.finale_activity(time_ns, active);
    } else if (screen() == frontend::Screen::scene && c_.race != nullptr) {
        c_.race->set_window_active(time_ns, active);
    }
}

} // namespace varn
