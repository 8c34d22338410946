#pragma once

#include "input/device_description.hpp"
#include "input/input_binding.hpp"
#include "input/input_profile.hpp"
#include "input/player_controls.hpp"
#include "input/rumble_mixing.hpp"

#include <SDL3/SDL_events.h>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varn {

// Every gamepad, joystick and wheel SDL reports, the keyboard tables and the two players'
// profiles; decides which device serves which local player and derives each player's controls.
// Create once after SDL is initialised; main thread only.
class InputDevices {
  public:
    // Validates player one's profile (InputProfile::validate messages), gives player two the
    // default, initialises SDL's gamepad (and, when available, haptic) input and opens every device.
    // Throws std::runtime_error "Initialize gamepad input: " or "Enumerate input devices: " + SDL's error.
    explicit InputDevices(InputProfile const& player_one);
    // As above but with no subsystem started and no device open until open(): a program can show
    // its first frame before gamepad input starts.
    struct Closed {};
    InputDevices(InputProfile const& player_one, Closed);
    // Initialises the subsystems and opens every connected device, once; later calls do nothing.
    // Throws as the opening constructor.
    void open();
    bool is_open() const noexcept;
    // Stops rumble, closes every device and quits the subsystems it initialised.
    ~InputDevices();
    InputDevices(InputDevices const&) = delete;
    InputDevices& operator=(InputDevices const&) = delete;

    // Validates both profiles before changing anything (InputProfile::validate messages); a player
    // whose input_device changed loses its pin; everything held must be released to count again.
    void apply_profiles(InputProfile const& player_one, InputProfile const& player_two);
    // 1 or 2, else throws std::runtime_error "Local input supports one or two players".
    void set_local_players(std::uint32_t count);
    // The player (0 or 1) whose device the controller screens configure; else std::out_of_range "Input
    // player".
    void set_configured_player(std::uint64_t player);
    // The player's controls after the last event; player > 1 throws std::out_of_range "Input player".
    PlayerControls const& player_controls(std::uint64_t player) const;
    // The device now serving the player, if any; player > 1 throws std::out_of_range "Input player".
    std::optional<DeviceDescription> active_device(std::uint64_t player) const;
    // "Keyboard" first, then each open device in instance-id order, identical ids listed once.
    std::vector<DeviceDescription> device_list() const;
    // Assigns the device that confirmed with its first button in this pass to the player and returns
    // the player's new input_device text, or nothing; consumes the confirmation.
    // Player > 1 throws std::out_of_range "Input player".
    std::optional<std::string> claim_confirming_device(std::uint64_t player);

    // Takes every SDL event of the pump, in order. Returns a candidate physical binding (a key
    // press, or a press or push on the configured player's device) for the binding screens.
    std::optional<InputBinding> handle_event(SDL_Event const& event);
    // True exactly when the window is focused and not minimised. Deactivating latches everything
    // held, so it counts again only after a release.
    void set_active(bool active);
    // Forgets which device confirmed; call once per loop pass just before pumping events.
    void clear_confirm_latch() noexcept;
    // Takes the current axis positions of the configured player's joystick or wheel as their rest.
    void begin_binding_capture();

    // Force feedback on the player's device; each needs input active and the player's input_rumble on
    // (else the device is quietened and the result is false), and throws std::out_of_range "Input
    // player" above player 1. No failure throws: a missing device, capability or haptic subsystem
    // gives false.
    //
    // Rumbles a connected rumble-capable gamepad for at most 250 ms; both strengths 0 or no duration
    // stop it (true).
    bool rumble(std::uint16_t low, std::uint16_t high, std::uint32_t duration_ms, std::uint64_t player);
    // Opens the device's haptics on first use (never again after a failure) and starts them; true
    // when they run, and the player then gets no gamepad rumble.
    bool prepare_wheel_haptics(std::uint64_t player);
    bool apply_wheel_haptic(WheelHapticCommand const& command, std::uint64_t player);
    // Stops every running rumble and haptic effect.
    void stop_all_feedback();
    // Off stops every rumble and wheel effect and keeps them off until it is on again; held keys
    // and buttons are left as they are.
    void set_feedback_active(bool active);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace varn
