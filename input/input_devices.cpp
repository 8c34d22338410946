/*
 * Keeps the open devices in a map by SDL instance id and works out which of them serves each of
 * two players. open() starts the subsystems, opens what SDL lists and refreshes the controls;
 * opening a device stores its entry, hands lost pins to it and then fills empty pins.
 * device_for_player derives the assignment anew on each call from the profile texts, the pins and
 * the player count, so nothing cached needs refreshing. Changes to profiles or player count pass
 * through an inactive state, so that held controls wait for a release.
 */
#include "input/input_devices.hpp"

#include "input/input_devices_impl.hpp"
#include "input/profile_evaluation.hpp"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_guid.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_stdinc.h>
#include <algorithm>
#include <stdexcept>

namespace varn {
namespace {

// Call directly after the failing SDL function: SDL_GetError reports the latest error, which
// another SDL call may replace.
std::runtime_error sdl_failure(char const* step)
{
    return std::runtime_error(std::string(step) + ": " + SDL_GetError());
}

std::size_t checked_player(std::uint64_t player)
{
    if (player > 1)
        throw std::out_of_range("Input player");
    return static_cast<std::size_t>(player);
}

std::string guid_text(SDL_GUID guid)
{
    // 32 hex digits for the 16-byte GUID plus the terminating zero.
    char text[33] = {};
    SDL_GUIDToString(guid, text, sizeof text);
    return text;
}

std::string name_or(char const* name, char const* fallback)
{
    return name != nullptr && *name != '\0' ? name : fallback;
}

} // namespace

InputDevices::Impl::~Impl()
{
    // Devices go before the subsystems they belong to, and effects stop while the handle is still
    // open. Left to the map's own destructor, closing would happen after the SDL_QuitSubSystem
    // calls below.
    while (!devices.empty()) {
        auto first = devices.begin();
        stop_feedback(first->second);
        devices.erase(first);
    }
    if (haptic_initialised)
        SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    if (gamepad_initialised)
        SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
}

bool InputDevices::Impl::matches(DeviceEntry const& entry, std::string const& text) const
{
    // "auto" never picks a joystick or wheel: their bindings are calibrated per device.
    return entry.id == text || (text == "auto" && entry.is_gamepad());
}

// A pin is binding: its player gets that device or nothing, even when another open device would
// match. Without a pin the lowest instance id that matches and is not excluded wins, since the map
// is ordered by id.
std::optional<SDL_JoystickID> InputDevices::Impl::device_for_player(std::size_t player) const
{
    std::string const& text0 = profiles[0].input_device;
    std::string const& text1 = profiles[1].input_device;
    bool const two = local_players == 2;

    auto first_matching = [&](std::string const& text, auto&& excluded) -> std::optional<SDL_JoystickID> {
        for (auto const& [id, entry] : devices) {
            if (matches(entry, text) && !excluded(id))
                return id;
        }
        return std::nullopt;
    };
    // Requires pins[p] to be set. Presence and match are both checked, because a pin can outlive
    // the device or the text it was made for.
    auto pinned_matching = [&](std::size_t p, std::string const& text) -> std::optional<SDL_JoystickID> {
        auto const it = devices.find(*pins[p]);
        if (it == devices.end() || !matches(it->second, text))
            return std::nullopt;
        return it->first;
    };

    if (two && text0 == "auto") {
        // Player two has precedence over the automatic choice.
        std::optional<SDL_JoystickID> second;
        if (!text1.empty()) {
            second = pins[1] ? pinned_matching(1, text1)
                             : first_matching(text1, [](SDL_JoystickID) { return false; });
        }
        if (player == 1)
            return second;
        if (pins[0]) {
            auto const it = devices.find(*pins[0]);
            if (it == devices.end() || !it->second.is_gamepad() || it->first == second)
                return std::nullopt;
            return it->first;
        }
        // With pads 3 and 5 open, both texts "auto" and no pins, player two's choice is 3, so
        // player one gets 5. An empty second equals no id and excludes nothing.
        return first_matching("auto", [&](SDL_JoystickID id) { return id == second || id == pins[1]; });
    }

    std::optional<SDL_JoystickID> first;
    if (!text0.empty()) {
        // Player two's pin is respected only while two play; alone, player one may use that
        // device.
        first = pins[0] ? pinned_matching(0, text0)
                        : first_matching(text0, [&](SDL_JoystickID id) { return two && id == pins[1]; });
    }
    if (player == 0)
        return first;
    if (text1.empty())
        return std::nullopt;
    if (pins[1]) {
        auto const id = pinned_matching(1, text1);
        // Player one wins a clash here, the reverse of the automatic case above.
        return id == first ? std::nullopt : id;
    }
    return first_matching(text1, [&](SDL_JoystickID id) { return id == first; });
}

DeviceEntry const* InputDevices::Impl::entry_for_player(std::size_t player) const
{
    auto const id = device_for_player(player);
    return id ? &devices.at(*id) : nullptr;
}

void InputDevices::Impl::pin_pass()
{
    bool const auto_mode = profiles[0].input_device == "auto";
    if (local_players != 2 && !auto_mode)
        return;
    // The pin set first is seen by device_for_player when it picks for the other player, so this
    // order decides who wins a device both could use. It follows the precedence there: player two
    // first with "auto", player one first with a fixed text.
    std::array<std::size_t, 2> const order = (local_players == 1 || auto_mode)
                                                 ? std::array<std::size_t, 2>{1, 0}
                                                 : std::array<std::size_t, 2>{0, 1};
    for (std::size_t const player : order) {
        // Two players never share a pad: player one gives way to player two's choice.
        if (player == 0 && auto_mode && pins[0] && pins[0] == pins[1])
            pins[0].reset();
        // Only an empty pin is filled. One whose device has gone is kept, reserving the place for
        // its return.
        if (!pins[player])
            pins[player] = device_for_player(player);
    }
}

// A reconnected device arrives under a new instance id, so its old pin points at nothing. If pin 4
// is no longer open and a device with the player's exact id text arrives as 7, the pin moves to 7.
// Pins that were never set are left to pin_pass.
void InputDevices::Impl::repin_after_open(SDL_JoystickID id)
{
    DeviceEntry const& entry = devices.at(id);
    auto lost = [&](std::size_t p) { return pins[p] && !is_open(*pins[p]); };
    auto repin_by_text = [&](std::size_t p) {
        std::size_t const other = 1 - p;
        if (lost(p) && entry.id == profiles[p].input_device && pins[other] != id)
            pins[p] = id;
    };
    if (profiles[0].input_device != "auto") {
        repin_by_text(0);
        repin_by_text(1);
        return;
    }
    repin_by_text(1);
    // pin_pass has not run yet, so player two may be entitled to this pad without holding a pin on
    // it; hence the extra question to device_for_player.
    if (entry.is_gamepad() && lost(0) && pins[1] != id && !(local_players == 2 && device_for_player(1) == id))
        pins[0] = id;
}

void InputDevices::Impl::open_device(SDL_JoystickID id)
{
    // A second report of an open device must not open it again or reset its axis and button state.
    if (is_open(id))
        return;
    // Stays local until it is complete, so an early return after a failed open leaves the map and
    // the pins untouched.
    DeviceEntry entry;
    if (SDL_IsGamepad(id)) {
        entry.gamepad.reset(SDL_OpenGamepad(id));
        if (!entry.gamepad)
            return;
        entry.id = guid_text(SDL_GetGamepadGUIDForID(id));
        entry.name = name_or(SDL_GetGamepadName(entry.gamepad.get()), "Gamepad");
        entry.axis_count = gamepad_axis_count;
        entry.button_count = gamepad_button_count;
    } else {
        entry.joystick.reset(SDL_OpenJoystick(id));
        if (!entry.joystick)
            return;
        entry.id = "joystick:" + guid_text(SDL_GetJoystickGUID(entry.joystick.get()));
        entry.name = name_or(SDL_GetJoystickName(entry.joystick.get()), "Joystick / Wheel");
        // A negative count, SDL's sign of failure, becomes 0; the upper limit keeps indices inside
        // the fixed arrays.
        entry.axis_count = std::clamp(SDL_GetNumJoystickAxes(entry.joystick.get()), 0, max_joystick_axes);
        entry.button_count =
            std::clamp(SDL_GetNumJoystickButtons(entry.joystick.get()), 0, max_joystick_buttons);
    }

    std::int32_t const deadzone = smaller_deadzone();
    for (int axis = 0; axis < entry.axis_count; ++axis) {
        std::int16_t const value =
            entry.is_gamepad() ? SDL_GetGamepadAxis(entry.gamepad.get(), static_cast<SDL_GamepadAxis>(axis))
                               : SDL_GetJoystickAxis(entry.joystick.get(), axis);
        entry.axis_value[axis] = value;
        entry.axis_rest[axis] = value;
        if (entry.is_gamepad()) {
            // An axis that does not scale to 0 on arrival, such as a stick held over, starts
            // neither usable nor armed.
            bool const centred = scale_gamepad_axis(value, deadzone) == 0;
            entry.axis_usable[axis] = centred;
            entry.axis_armed[axis] = centred;
        }
    }
    // A button held while the device arrives must be released before it counts.
    for (int button = 0; button < entry.button_count; ++button) {
        entry.button_latched[button] =
            entry.is_gamepad()
                ? SDL_GetGamepadButton(entry.gamepad.get(), static_cast<SDL_GamepadButton>(button))
                : SDL_GetJoystickButton(entry.joystick.get(), button);
    }

    DeviceEntry& stored = devices.emplace(id, std::move(entry)).first->second;
    repin_after_open(id);
    pin_pass();
    // Joystick axes are judged only now because axis_released is given the device id, and the
    // entry has to be stored and the pins settled first. Until then their flags are false.
    if (!stored.is_gamepad()) {
        for (int axis = 0; axis < stored.axis_count; ++axis) {
            bool const released = axis_released(id, stored, axis);
            stored.axis_usable[axis] = released;
            stored.axis_armed[axis] = released;
        }
    }
}

void InputDevices::Impl::close_device(SDL_JoystickID id)
{
    auto const it = devices.find(id);
    if (it == devices.end())
        return;
    // The pins stay as they are: a pin on a closed id is how repin_after_open recognises a player
    // waiting for a device.
    stop_feedback(it->second);
    devices.erase(it);
}

// The delegated constructor has finished before open() runs, so if open() throws, the destructor
// still runs and quits what was started.
InputDevices::InputDevices(InputProfile const& player_one) : InputDevices(player_one, Closed{})
{
    open();
}

InputDevices::InputDevices(InputProfile const& player_one, Closed) : impl_(std::make_unique<Impl>())
{
    Impl& impl = *impl_;
    impl.profiles[0] = player_one;
    impl.profiles[1] = default_player_two_profile();
    impl.profiles[0].validate();
}

bool InputDevices::is_open() const noexcept
{
    return impl_->gamepad_initialised;
}

void InputDevices::open()
{
    Impl& impl = *impl_;
    if (impl.gamepad_initialised)
        return;
    if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD))
        throw sdl_failure("Initialize gamepad input");
    // Recorded before the enumeration, which may throw, so that the destructor still quits the
    // subsystem.
    impl.gamepad_initialised = true;
    // Without haptics there are simply no wheel effects.
    impl.haptic_initialised = SDL_InitSubSystem(SDL_INIT_HAPTIC);

    int count = 0;
    SDL_JoystickID* ids = SDL_GetJoysticks(&count);
    // Null means failure. With nothing attached SDL returns an empty list, and the loop below
    // simply does not run.
    if (ids == nullptr)
        throw sdl_failure("Enumerate input devices");
    std::unique_ptr<SDL_JoystickID, decltype(&SDL_free)> const list(ids, &SDL_free);
    for (int i = 0; i < count; ++i)
        impl.open_device(ids[i]);
    impl.update_controls();
}

InputDevices::~InputDevices() = default;

void InputDevices::apply_profiles(InputProfile const& player_one, InputProfile const& player_two)
{
    player_one.validate();
    player_two.validate();
    Impl& impl = *impl_;
    // The pin was chosen for the old text. Kept, it could block the new one, since a pinned device
    // that no longer matches yields no device at all.
    if (impl.profiles[0].input_device != player_one.input_device)
        impl.pins[0].reset();
    if (impl.profiles[1].input_device != player_two.input_device)
        impl.pins[1].reset();
    impl.profiles[0] = player_one;
    impl.profiles[1] = player_two;
    bool const was_active = impl.active;
    // Passing through the inactive state latches what is held, so a key held under the old
    // bindings does not act under the new ones. Input that was inactive stays so.
    impl.set_active(false);
    impl.set_active(was_active);
}

void InputDevices::set_local_players(std::uint32_t count)
{
    if (count != 1 && count != 2)
        throw std::runtime_error("Local input supports one or two players");
    Impl& impl = *impl_;
    // Repeating the current count returns here, so it does not interrupt held controls.
    if (count == impl.local_players)
        return;
    bool const was_active = impl.active;
    impl.set_active(false);
    impl.local_players = count;
    impl.set_active(was_active);
}

void InputDevices::set_configured_player(std::uint64_t player)
{
    impl_->configured_player = checked_player(player);
}

// Returns a reference into the shared state, not a snapshot; a caller that needs the values beyond
// later events must copy them.
PlayerControls const& InputDevices::player_controls(std::uint64_t player) const
{
    return impl_->controls[checked_player(player)];
}

std::optional<DeviceDescription> InputDevices::active_device(std::uint64_t player) const
{
    DeviceEntry const* entry = impl_->entry_for_player(checked_player(player));
    if (entry == nullptr)
        return std::nullopt;
    return DeviceDescription{entry->id, entry->name, !entry->is_gamepad()};
}

std::vector<DeviceDescription> InputDevices::device_list() const
{
    std::vector<DeviceDescription> list{{"", "Keyboard", false}};
    for (auto const& item : impl_->devices) {
        auto const& entry = item.second; // a plain reference: the lambda below captures it
        // Pads of one model can share a GUID and hence an id. A profile text could not tell them
        // apart, so one line stands for both.
        bool const listed = std::any_of(list.begin(), list.end(),
                                        [&](DeviceDescription const& d) { return d.id == entry.id; });
        if (!listed)
            list.push_back({entry.id, entry.name, !entry.is_gamepad()});
    }
    return list;
}

std::optional<std::string> InputDevices::claim_confirming_device(std::uint64_t player)
{
    std::size_t const p = checked_player(player);
    Impl& impl = *impl_;
    // Taken and cleared before the checks, so a refused claim uses up the confirmation as well.
    std::optional<SDL_JoystickID> const latched = impl.confirm_device;
    impl.confirm_device.reset();
    if (!latched || !impl.active || impl.devices.empty())
        return std::nullopt;

    auto const it = impl.devices.find(*latched);
    if (it == impl.devices.end())
        return std::nullopt;
    DeviceEntry const& entry = it->second;
    bool const connected = entry.is_gamepad() ? SDL_GamepadConnected(entry.gamepad.get())
                                              : SDL_JoystickConnected(entry.joystick.get());
    if (!connected)
        return std::nullopt;
    if (impl.local_players == 2 && impl.device_for_player(1 - p) == *latched)
        return std::nullopt;
    // A wheel keeps its calibrated bindings: it is only confirmed where it is already chosen.
    if (!entry.is_gamepad() && entry.id != impl.profiles[p].input_device)
        return std::nullopt;

    // An "auto" profile keeps its text, and the pin alone records the pick: confirming pad 5
    // leaves "auto" with pin 5.
    std::string const text = impl.profiles[p].input_device == "auto" ? "auto" : entry.id;
    bool const was_active = impl.active;
    impl.set_active(false);
    impl.profiles[p].input_device = text;
    impl.pins[p] = *latched;
    // The other player may hold a pin on this device without being served by it. Two pins on one
    // device would leave one of them without any once both play.
    if (impl.pins[1 - p] == *latched)
        impl.pins[1 - p].reset();
    impl.set_active(was_active);
    return text;
}

std::optional<InputBinding> InputDevices::handle_event(SDL_Event const& event)
{
    return impl_->handle_event(event);
}

void InputDevices::set_active(bool active)
{
    impl_->set_active(active);
}

void InputDevices::clear_confirm_latch() noexcept
{
    impl_->confirm_device.reset();
    impl_->keyboard_confirm = false;
}

void InputDevices::begin_binding_capture()
{
    Impl& impl = *impl_;
    auto const id = impl.device_for_player(impl.configured_player);
    if (!id)
        return;
    DeviceEntry& entry = impl.devices.at(*id);
    if (entry.is_gamepad())
        return;
    // The present position becomes the rest, so a pedal idling at 32767 is measured from there and
    // not from 0. Marking the axes usable and armed lets the next push count without a prior
    // release.
    for (int axis = 0; axis < entry.axis_count; ++axis) {
        entry.axis_rest[axis] = entry.axis_value[axis];
        entry.axis_usable[axis] = true;
        entry.axis_armed[axis] = true;
    }
}

} // namespace varn
