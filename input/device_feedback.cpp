/*
 * Carries rumble and wheel effects from the public calls to the device serving a player. A request
 * first resolves its player through feedback_entry, which yields an entry only while feedback is
 * permitted and otherwise quietens the device. Rumble then goes straight to SDL, while wheel
 * commands pass through haptics_for, which opens the haptics on demand and keeps them in the
 * DeviceEntry. A missing device gives false; a player number above 1 throws.
 */
#include "input/input_devices_impl.hpp"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_properties.h>
#include <algorithm>
#include <stdexcept>

namespace varn {
namespace {

std::size_t feedback_player(std::uint64_t player)
{
    if (player > 1)
        throw std::out_of_range("Input player");
    return static_cast<std::size_t>(player);
}

bool connected(DeviceEntry const& entry)
{
    return entry.is_gamepad() ? SDL_GamepadConnected(entry.gamepad.get())
                              : SDL_JoystickConnected(entry.joystick.get());
}

} // namespace

bool InputDevices::Impl::feedback_allowed(std::size_t player) const
{
    return active && feedback_active && profiles[player].input_rumble;
}

DeviceEntry* InputDevices::Impl::feedback_entry(std::size_t player, bool all)
{
    auto const id = device_for_player(player);
    if (!id)
        return nullptr;
    DeviceEntry& entry = devices.at(*id);
    if (!feedback_allowed(player)) {
        // Rumble requests pass false and cut only the rumble; the wheel calls pass true and
        // quieten the wheel effects too.
        if (all)
            stop_feedback(entry);
        else
            stop_rumble(entry);
        return nullptr;
    }
    return &entry;
}

WheelHaptics* InputDevices::Impl::haptics_for(DeviceEntry& entry)
{
    if (!haptic_initialised || !connected(entry))
        return nullptr;
    if (!entry.haptics_tried) {
        // Set before the attempt, so a null result from open is remembered as well: later calls
        // return the stored null instead of trying the device again.
        entry.haptics_tried = true;
        SDL_Joystick* const joystick =
            entry.is_gamepad() ? SDL_GetGamepadJoystick(entry.gamepad.get()) : entry.joystick.get();
        entry.haptics = WheelHaptics::open(joystick);
    }
    return entry.haptics.get();
}

bool InputDevices::rumble(std::uint16_t low, std::uint16_t high, std::uint32_t duration_ms,
                          std::uint64_t player)
{
    Impl& impl = *impl_;
    DeviceEntry* const found = impl.feedback_entry(feedback_player(player), false);
    if (found == nullptr)
        return false;
    DeviceEntry& entry = *found;
    bool const capable = entry.is_gamepad() && SDL_GamepadConnected(entry.gamepad.get()) &&
                         SDL_GetBooleanProperty(SDL_GetGamepadProperties(entry.gamepad.get()),
                                                SDL_PROP_GAMEPAD_CAP_RUMBLE_BOOLEAN, false);
    if (!capable) {
        impl.stop_rumble(entry);
        return false;
    }
    // Tested after the capability check, so a stop request to a device without rumble gives false,
    // not true.
    if ((low == 0 && high == 0) || duration_ms == 0) {
        impl.stop_rumble(entry);
        return true;
    }
    // Longer requests are cut to 250 ms (1000 becomes 250), so a caller wanting a longer rumble
    // must keep calling.
    if (!SDL_RumbleGamepad(entry.gamepad.get(), low, high, std::min<std::uint32_t>(duration_ms, 250))) {
        impl.stop_rumble(entry);
        return false;
    }
    entry.rumble_active = true;
    return true;
}

bool InputDevices::prepare_wheel_haptics(std::uint64_t player)
{
    Impl& impl = *impl_;
    DeviceEntry* const entry = impl.feedback_entry(feedback_player(player), true);
    WheelHaptics* const haptics = entry != nullptr ? impl.haptics_for(*entry) : nullptr;
    if (haptics == nullptr)
        return false;
    haptics->start();
    return true;
}

bool InputDevices::apply_wheel_haptic(WheelHapticCommand const& command, std::uint64_t player)
{
    Impl& impl = *impl_;
    DeviceEntry* const entry = impl.feedback_entry(feedback_player(player), true);
    WheelHaptics* const haptics = entry != nullptr ? impl.haptics_for(*entry) : nullptr;
    return haptics != nullptr && haptics->apply(command);
}

void InputDevices::set_feedback_active(bool active)
{
    // Turning feedback on only sets the flag: nothing stopped earlier resumes until a caller sends
    // it again.
    impl_->feedback_active = active;
    if (!active)
        stop_all_feedback();
}

void InputDevices::stop_all_feedback()
{
    for (auto& [id, entry] : impl_->devices)
        impl_->stop_feedback(entry);
}

} // namespace varn
