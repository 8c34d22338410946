#pragma once

// The state behind InputDevices, shared by its two source files; not part of the interface.

#include "input/device_reading.hpp"
#include "input/input_devices.hpp"
#include "input/wheel_haptics.hpp"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_joystick.h>
#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace varn {

inline constexpr int gamepad_axis_count = 6;
inline constexpr int gamepad_button_count = 26;
inline constexpr int max_joystick_axes = 32;
inline constexpr int max_joystick_buttons = 128;
inline constexpr int scancode_count = 512;

// One open gamepad or joystick.
struct DeviceEntry {
    std::unique_ptr<SDL_Gamepad, decltype(&SDL_CloseGamepad)> gamepad{nullptr, &SDL_CloseGamepad};
    std::unique_ptr<SDL_Joystick, decltype(&SDL_CloseJoystick)> joystick{nullptr, &SDL_CloseJoystick};
    std::string id;
    std::string name;
    int axis_count = 0;
    int button_count = 0;
    std::array<std::int16_t, max_joystick_axes> axis_value{};
    std::array<std::int16_t, max_joystick_axes> axis_rest{};
    std::bitset<max_joystick_axes> axis_usable;
    std::bitset<max_joystick_axes> axis_armed;
    std::bitset<max_joystick_buttons> button_held;
    std::bitset<max_joystick_buttons> button_latched;
    bool rumble_active = false;            // a rumble started here has not been stopped yet
    bool haptics_tried = false;            // haptics are opened once, on the first feedback call
    std::unique_ptr<WheelHaptics> haptics; // last: closed before the device

    bool is_gamepad() const noexcept { return gamepad != nullptr; }
    DeviceKind kind() const noexcept { return is_gamepad() ? DeviceKind::gamepad : DeviceKind::joystick; }
};

struct InputDevices::Impl {
    std::array<InputProfile, 2> profiles;
    std::array<PlayerControls, 2> controls;
    std::uint32_t local_players = 1;
    std::size_t configured_player = 0;
    std::array<bool, scancode_count> key_held{};
    std::array<bool, scancode_count> key_latched{};
    bool gamepad_initialised = false;
    bool haptic_initialised = false;
    std::map<SDL_JoystickID, DeviceEntry> devices;
    std::array<std::optional<SDL_JoystickID>, 2> pins;
    std::optional<SDL_JoystickID> confirm_device;
    bool keyboard_confirm = false;
    bool active = true;
    bool feedback_active = true; // rumble and wheel effects may run (the window's say)

    Impl() = default;
    Impl(Impl const&) = delete;
    Impl& operator=(Impl const&) = delete;
    ~Impl();

    // Assignment (input_devices.cpp).
    bool matches(DeviceEntry const& entry, std::string const& text) const;
    bool is_open(SDL_JoystickID id) const { return devices.contains(id); }
    std::optional<SDL_JoystickID> device_for_player(std::size_t player) const;
    void pin_pass();
    void repin_after_open(SDL_JoystickID id);
    void open_device(SDL_JoystickID id);
    void close_device(SDL_JoystickID id);
    DeviceEntry const* entry_for_player(std::size_t player) const;

    // Events and controls (device_events.cpp).
    std::int32_t smaller_deadzone() const;
    bool axis_released(SDL_JoystickID id, DeviceEntry const& entry, int axis) const;
    void stop_feedback(DeviceEntry& entry);
    void stop_rumble(DeviceEntry& entry);

    // Force feedback (device_feedback.cpp).
    bool feedback_allowed(std::size_t player) const;
    // The player's device when feedback may reach it now; null without one. One it may not reach
    // is quietened first: its rumble, or with `all` its wheel effects too.
    DeviceEntry* feedback_entry(std::size_t player, bool all);
    WheelHaptics* haptics_for(DeviceEntry& entry);
    void set_active(bool on);
    void update_controls();
    std::optional<InputBinding> handle_event(SDL_Event const& event);
    // handle_event's kinds of event; each returns the binding the event offers, if any.
    bool is_configured_device(SDL_JoystickID id) const;
    std::optional<InputBinding> key_event(SDL_KeyboardEvent const& key);
    std::optional<InputBinding> button_event(SDL_JoystickID id, int button, bool down, bool gamepad_event);
    std::optional<InputBinding> gamepad_axis_event(SDL_GamepadAxisEvent const& motion);
    std::optional<InputBinding> joystick_axis_event(SDL_JoyAxisEvent const& motion);
    void device_removed(SDL_JoystickID id, bool gamepad_event);
};

} // namespace varn
