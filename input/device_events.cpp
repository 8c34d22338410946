/*
 * Turns SDL events into per-key and per-device state and rebuilds both players' controls from it.
 * handle_event passes an event to the method for its kind, then calls update_controls, and returns
 * a binding when the event was a fresh press or push that a controls screen could assign. Input
 * that was down or pushed while inactive is held off by the latched and usable flags until it is
 * released. The armed flags make one push of an axis offer one binding.
 */
#include "input/control_bits.hpp"
#include "input/input_devices_impl.hpp"
#include "input/profile_evaluation.hpp"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_scancode.h>
#include <algorithm>
#include <cstdlib>

namespace varn {
namespace {

// A scaled gamepad axis must go beyond this to act as a press: 0x7fff does not count, 0x8000 does.
constexpr std::int32_t half = 0x7fff;

// The fixed limits are the full signed 16-bit axis range. Keys and buttons keep the default
// direction and rest; axes pass their own.
constexpr InputBinding candidate(InputBindingKind kind, int code, int direction = 1, int rest = 0)
{
    return {kind, code, direction, -32768, rest, 32767};
}

} // namespace

// Serves the rest tests that are made once per device, without asking which player it belongs to.
std::int32_t InputDevices::Impl::smaller_deadzone() const
{
    return std::min(profiles[0].input_deadzone, profiles[1].input_deadzone);
}

bool InputDevices::Impl::axis_released(SDL_JoystickID id, DeviceEntry const& entry, int axis) const
{
    // A bound axis is released when none of its bindings reads as pushed; an unbound one near rest.
    bool bound = false;
    // A device may serve more than one player, so one player's pushed binding is enough to keep
    // the axis unreleased.
    for (std::size_t player = 0; player < local_players; ++player) {
        if (device_for_player(player) != id)
            continue;
        InputProfile const& profile = profiles[player];
        for (InputBinding const& binding : profile.pad) {
            if (binding.kind != InputBindingKind::joystick_axis || binding.code != axis)
                continue;
            bound = true;
            if (evaluate_joystick_axis(entry.axis_value[axis], binding, profile.input_deadzone) != 0)
                return false;
        }
    }
    // The distance is taken from the recorded rest, not from zero: with a rest of -32768, a value
    // of -30720 is still released and -30719 is not.
    return bound || std::abs(entry.axis_value[axis] - entry.axis_rest[axis]) <= 2048;
}

void InputDevices::Impl::stop_rumble(DeviceEntry& entry)
{
    if (entry.rumble_active && entry.gamepad)
        SDL_RumbleGamepad(entry.gamepad.get(), 0, 0, 0);
    entry.rumble_active = false;
}

void InputDevices::Impl::stop_feedback(DeviceEntry& entry)
{
    stop_rumble(entry);
    if (entry.haptics)
        entry.haptics->stop();
}

// Going inactive turns everything held into something that must be let go first, so a key or
// button kept down across the switch does nothing on return. Going active leaves those latches in
// place and only rebuilds the controls.
void InputDevices::Impl::set_active(bool on)
{
    if (on) {
        active = true;
        update_controls();
        return;
    }
    confirm_device.reset();
    keyboard_confirm = false;
    for (auto& [id, entry] : devices)
        stop_feedback(entry);
    for (int code = 0; code < scancode_count; ++code) {
        if (key_held[code]) {
            key_held[code] = false;
            // The key's up event clears the latch; until then key_event ignores its down events.
            key_latched[code] = true;
        }
    }
    std::int32_t const deadzone = smaller_deadzone();
    for (auto& [id, entry] : devices) {
        for (int axis = 0; axis < entry.axis_count; ++axis) {
            // An axis away from rest becomes unusable and unarmed. Later motion events make it
            // usable again once it has come back.
            bool const rested = entry.is_gamepad() ? scale_gamepad_axis(entry.axis_value[axis], deadzone) == 0
                                                   : axis_released(id, entry, axis);
            entry.axis_usable[axis] = rested;
            entry.axis_armed[axis] = rested;
        }
        // Merged rather than assigned, so buttons latched earlier and still down stay latched.
        entry.button_latched |= entry.button_held;
        entry.button_held.reset();
    }
    active = false;
    // With `active` already false this leaves both players' controls empty, so nothing stays
    // pressed.
    update_controls();
}

// Rebuilds the controls from nothing each time, so a released input needs no clearing of its own.
// Menu and pause bits go to player one only, from the keyboard and from every device; driving
// values come from each local player's own profile and device.
void InputDevices::Impl::update_controls()
{
    pin_pass();
    for (std::size_t player = 0; player < 2; ++player) {
        controls[player] = PlayerControls{};
        // Set before the inactive return, so even empty controls carry the player's sensitivity.
        controls[player].analog.sensitivity = profiles[player].input_sensitivity;
    }
    if (!active)
        return;

    PlayerControls& one = controls[0];
    auto key = [&](int code) { return key_held[code]; };
    if (key(SDL_SCANCODE_UP))
        one.menu |= control_up;
    if (key(SDL_SCANCODE_DOWN))
        one.menu |= control_down;
    if (key(SDL_SCANCODE_LEFT))
        one.menu |= control_left;
    if (key(SDL_SCANCODE_RIGHT))
        one.menu |= control_right;
    if (key(SDL_SCANCODE_RETURN) || key(SDL_SCANCODE_KP_ENTER))
        one.menu |= control_confirm;
    if (key(SDL_SCANCODE_ESCAPE)) {
        one.menu |= control_back;
        one.pause |= control_back;
    }
    if (key(SDL_SCANCODE_BACKSPACE))
        one.menu |= control_erase;
    if (key(SDL_SCANCODE_F5))
        one.driving |= control_trackside_camera;
    if (local_players == 2 && key(SDL_SCANCODE_F6))
        controls[1].driving |= control_trackside_camera;

    // Every device can work the menus, whichever player it serves.
    for (auto const& item : devices) {
        auto const& entry = item.second; // a plain reference: lambdas below capture it
        // A plain joystick works the menus with its first two buttons only; its axes and other
        // buttons are left out.
        if (!entry.is_gamepad()) {
            if (entry.button_count > 0 && entry.button_held[0])
                one.menu |= control_confirm;
            if (entry.button_count > 1 && entry.button_held[1])
                one.menu |= control_back;
            continue;
        }
        auto held = [&](SDL_GamepadButton button) { return entry.button_held[button]; };
        if (held(SDL_GAMEPAD_BUTTON_DPAD_UP))
            one.menu |= control_up;
        if (held(SDL_GAMEPAD_BUTTON_DPAD_DOWN))
            one.menu |= control_down;
        if (held(SDL_GAMEPAD_BUTTON_DPAD_LEFT))
            one.menu |= control_left;
        if (held(SDL_GAMEPAD_BUTTON_DPAD_RIGHT))
            one.menu |= control_right;
        if (held(SDL_GAMEPAD_BUTTON_SOUTH))
            one.menu |= control_confirm;
        if (held(SDL_GAMEPAD_BUTTON_EAST))
            one.menu |= control_back;
        if (held(SDL_GAMEPAD_BUTTON_START)) {
            one.menu |= control_back;
            one.pause |= control_back;
        }
        // Player one's deadzone applies to every device here, even one that serves player two.
        std::int32_t const deadzone = profiles[0].input_deadzone;
        if (entry.axis_usable[SDL_GAMEPAD_AXIS_LEFTX]) {
            std::int32_t const m = scale_gamepad_axis(entry.axis_value[SDL_GAMEPAD_AXIS_LEFTX], deadzone);
            // Bits are only added, so two devices pushed opposite ways set left and right
            // together.
            one.menu |= m < -half ? control_left : m > half ? control_right : 0u;
        }
        if (entry.axis_usable[SDL_GAMEPAD_AXIS_LEFTY]) {
            std::int32_t const m = scale_gamepad_axis(entry.axis_value[SDL_GAMEPAD_AXIS_LEFTY], deadzone);
            // SDL's vertical stick axis is negative upwards.
            one.menu |= m < -half ? control_up : m > half ? control_down : 0u;
        }
    }

    for (std::size_t player = 0; player < local_players; ++player) {
        InputProfile const& profile = profiles[player];
        DeviceEntry const* entry = entry_for_player(player);
        DeviceReading reading;
        reading.device = entry != nullptr ? entry->kind() : DeviceKind::none;
        for (std::size_t action = 0; action < input_action_count; ++action) {
            std::int32_t const scancode = profile.key[action].code;
            // The range check lets a negative or oversized code read as not held instead of
            // indexing outside `key_held`.
            reading.key_held[action] = scancode >= 0 && scancode < scancode_count && key_held[scancode];
            // Without a device the pad readings keep their defaults, and the player can still
            // drive by keyboard.
            if (entry == nullptr)
                continue;
            std::int32_t const code = profile.pad[action].code;
            DeviceReading::Pad& pad = reading.pad[action];
            // The binding's kind is not looked at here: a code of 1 fills in both button 1 and
            // axis 1 where the device has them.
            if (code >= 0 && code < entry->button_count)
                pad.button_held = entry->button_held[code];
            if (code >= 0 && code < entry->axis_count) {
                pad.axis_value = entry->axis_value[code];
                pad.axis_usable = entry->axis_usable[code];
            }
        }
        ProfileEvaluation const result = evaluate_profile(profile, reading);
        // Merged, because F5 and F6 may already have set the trackside camera bit; the analog
        // values have no earlier source and are replaced.
        controls[player].driving |= result.mask;
        controls[player].analog = result.analog;
    }
}

bool InputDevices::Impl::is_configured_device(SDL_JoystickID id) const
{
    return device_for_player(configured_player) == id;
}

std::optional<InputBinding> InputDevices::Impl::key_event(SDL_KeyboardEvent const& key)
{
    int const code = static_cast<int>(key.scancode);
    // Auto-repeat is dropped, so a held key counts as one press.
    if (code < 0 || code >= scancode_count || key.repeat)
        return std::nullopt;
    if (!key.down) {
        key_held[code] = false;
        key_latched[code] = false;
    } else if (!active) {
        // Pressed while inactive: the key must go up before it can count, even if input becomes
        // active in between.
        key_latched[code] = true;
    } else if (!key_latched[code] && !key_held[code]) {
        key_held[code] = true;
        if (code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER) {
            // The latest Enter press takes the confirm over from a device; button_event does not
            // take it back while this flag is set.
            keyboard_confirm = true;
            confirm_device.reset();
        }
        return candidate(InputBindingKind::keyboard, code);
    }
    return std::nullopt;
}

std::optional<InputBinding> InputDevices::Impl::button_event(SDL_JoystickID id, int button, bool down,
                                                             bool gamepad_event)
{
    auto const it = devices.find(id);
    // SDL reports a gamepad's buttons as joystick events too. Accepting only the kind the device
    // was opened as keeps one press from being handled twice with different button numbers.
    if (it == devices.end() || it->second.is_gamepad() != gamepad_event || button >= it->second.button_count)
        return std::nullopt;
    DeviceEntry& entry = it->second;
    if (!down) {
        entry.button_held[button] = false;
        entry.button_latched[button] = false;
    } else if (!active) {
        entry.button_latched[button] = true;
    } else if (!entry.button_latched[button] && !entry.button_held[button]) {
        entry.button_held[button] = true;
        // update_controls has not run for this press yet, so the mask shows whether a confirm was
        // already held before it.
        bool const menu_confirm_held = gamepad_event && (controls[0].menu & control_confirm) != 0;
        if (button == 0 && !keyboard_confirm && !confirm_device && !menu_confirm_held)
            confirm_device = id;
        // The press is recorded for any device, but only the configured player's device may offer
        // it as a binding.
        if (is_configured_device(id)) {
            return candidate(
                gamepad_event ? InputBindingKind::gamepad_button : InputBindingKind::joystick_button, button);
        }
    }
    return std::nullopt;
}

// Offers a binding once per push. From rest, scaled values 0x9000, 0xC000, 0x7000, 0x9000 offer at
// the first, not at the second, rearm at the third and offer again at the fourth.
std::optional<InputBinding> InputDevices::Impl::gamepad_axis_event(SDL_GamepadAxisEvent const& motion)
{
    auto const it = devices.find(motion.which);
    int const axis = motion.axis;
    if (it == devices.end() || !it->second.is_gamepad() || axis >= it->second.axis_count)
        return std::nullopt;
    DeviceEntry& entry = it->second;
    entry.axis_value[axis] = motion.value;
    std::int32_t const m = scale_gamepad_axis(motion.value, smaller_deadzone());
    if (m == 0) {
        entry.axis_usable[axis] = true;
        entry.axis_armed[axis] = true;
    } else if (std::abs(m) <= half) {
        entry.axis_armed[axis] = true;
    }
    if (!active) {
        // Pushed while inactive: only a return to zero makes the axis usable again, not merely
        // falling below half.
        if (m != 0)
            entry.axis_usable[axis] = false;
        return std::nullopt;
    }
    std::optional<InputBinding> offered;
    if (entry.axis_usable[axis] && entry.axis_armed[axis] && std::abs(m) > half) {
        if (is_configured_device(it->first))
            offered = candidate(InputBindingKind::gamepad_axis, axis, m < 0 ? -1 : 1);
        // Disarmed even when nothing was offered, so a push on another device is used up as well.
        entry.axis_armed[axis] = false;
    }
    return offered;
}

// Like gamepad_axis_event, but measured from the recorded rest, as a pedal may rest at one end of
// its range.
std::optional<InputBinding> InputDevices::Impl::joystick_axis_event(SDL_JoyAxisEvent const& motion)
{
    auto const it = devices.find(motion.which);
    int const axis = motion.axis;
    if (it == devices.end() || it->second.is_gamepad() || axis >= it->second.axis_count)
        return std::nullopt;
    DeviceEntry& entry = it->second;
    entry.axis_value[axis] = motion.value;
    int const d = motion.value - entry.axis_rest[axis];
    // Must follow the store above, since axis_released reads the axis's current value.
    bool const released = axis_released(it->first, entry, axis);
    if (released)
        entry.axis_usable[axis] = true;
    // Rearming at 8191 and offering beyond 16383 leaves a gap in which jitter changes nothing.
    // With a rest of -32768, an armed axis offers from -16384 upwards and rearms at -24577 or
    // below.
    if (std::abs(d) <= 8191)
        entry.axis_armed[axis] = true;
    if (!active) {
        if (!released)
            entry.axis_usable[axis] = false;
        return std::nullopt;
    }
    std::optional<InputBinding> offered;
    if (entry.axis_usable[axis] && entry.axis_armed[axis] && std::abs(d) > 16383) {
        // The rest goes into the binding, so later readings can be judged against it.
        if (is_configured_device(it->first))
            offered = candidate(InputBindingKind::joystick_axis, axis, d < 0 ? -1 : 1, entry.axis_rest[axis]);
        entry.axis_armed[axis] = false;
    }
    return offered;
}

void InputDevices::Impl::device_removed(SDL_JoystickID id, bool gamepad_event)
{
    auto const it = devices.find(id);
    // A gamepad also sends the joystick removal; that one is ignored and the gamepad's own event
    // closes it.
    if (it == devices.end() || (!gamepad_event && it->second.is_gamepad()))
        return;
    if (confirm_device == id)
        confirm_device.reset();
    close_device(id);
}

std::optional<InputBinding> InputDevices::Impl::handle_event(SDL_Event const& event)
{
    std::optional<InputBinding> offered;
    switch (event.type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
        offered = key_event(event.key);
        break;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
        offered = button_event(event.gbutton.which, event.gbutton.button, event.gbutton.down, true);
        break;
    case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
    case SDL_EVENT_JOYSTICK_BUTTON_UP:
        offered = button_event(event.jbutton.which, event.jbutton.button, event.jbutton.down, false);
        break;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
        offered = gamepad_axis_event(event.gaxis);
        break;
    case SDL_EVENT_JOYSTICK_AXIS_MOTION:
        offered = joystick_axis_event(event.jaxis);
        break;
    case SDL_EVENT_JOYSTICK_ADDED:
        // A gamepad also announces itself as a gamepad; it is opened on that event.
        if (!SDL_IsGamepad(event.jdevice.which))
            open_device(event.jdevice.which);
        break;
    case SDL_EVENT_GAMEPAD_ADDED:
        open_device(event.gdevice.which);
        break;
    case SDL_EVENT_GAMEPAD_REMAPPED:
        close_device(event.gdevice.which);
        open_device(event.gdevice.which);
        break;
    case SDL_EVENT_JOYSTICK_REMOVED:
        device_removed(event.jdevice.which, false);
        break;
    case SDL_EVENT_GAMEPAD_REMOVED:
        device_removed(event.gdevice.which, true);
        break;
    default:
        break;
    }
    // Runs after the dispatch and for every event type, so the controls match the new state before
    // the caller sees the result.
    update_controls();
    return offered;
}

} // namespace varn
