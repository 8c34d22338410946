#pragma once

#include "app/shell/frontend_port.hpp"
#include "input/input_snapshot.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varn {

class AudioPort;
namespace audio {
class Service;
}
class FrontendPort;
class InputDevices;
class InputState;
struct MusicState;
struct RunFrontend;
struct RunHooks;
struct RunShell;
struct SettingsCounters;

// What the front end's actions count for the traces (the front-end updates and a cancelled load's
// back cue write it).
struct FrontendTally {
    std::uint64_t cues = 0;
    std::uint64_t extras_saves = 0;
    std::uint64_t cheat_announcements = 0; // code announcements heard
    std::uint32_t cheat_sample = 0;        // the last one's sample
};

// How often the front-end music is checked and started again when it has ended.
inline constexpr std::uint64_t frontend_music_period_ns = 2'033'333'333;

// The first music check after `now`: `next` moved on by whole periods. `next` at or before `now`.
std::uint64_t next_music_check(std::uint64_t next, std::uint64_t now) noexcept;

// SDL text input is wanted on the name entry screen or while a Linkup text is edited, and then only
// while the window is focused and no quit is pending.
bool text_input_wanted(frontend::Screen screen, bool linkup_text_entry, bool focused, bool quit) noexcept;

// The settings screens are about to open from the main menu (its row 1 confirmed while focused).
bool display_refresh_due(frontend::Screen screen, std::uint64_t selection,
                         InputSnapshot const& input) noexcept;

// What keeping the automatically chosen device asks for when a race starts loading.
enum class AutoDeviceAction { none, refresh_devices, store_device };

// A race begins loading: scene_loading entered from a screen other than scene_loading and scene.
bool race_begins_loading(frontend::Screen previous_screen, frontend::Screen screen) noexcept;

// With one local player, on entering scene_loading from a screen other than scene_loading and scene:
// a device picked by "auto" (a gamepad or joystick, not the keyboard) is stored unless it already
// is; a stored one only refreshes the device list.
AutoDeviceAction auto_device_action(std::uint32_t players, frontend::Screen previous_screen,
                                    frontend::Screen screen, std::string const& stored_device,
                                    std::optional<std::string> const& active_device) noexcept;

// Player one's device as a race begins loading: `device` is the text to store for store_device.
struct RaceStartDevice {
    AutoDeviceAction action = AutoDeviceAction::none;
    std::string device;
};

// When a race begins loading, the device that confirmed in this pass is claimed for player one
// (consuming the latch) and stored when its text differs from `stored_device`; only when none is
// claimed does auto_device_action decide, with player one's active device. Main thread only.
RaceStartDevice race_start_device(InputDevices& devices, std::uint32_t players,
                                  frontend::Screen previous_screen, frontend::Screen screen,
                                  std::string const& stored_device);

// Before the controller update: the settings screens open with the window's real mode and sizes.
void refresh_display_settings(RunFrontend const& front, RunShell& shell);

// The controller's update with its cues played in the front end's language (none: no sound); each
// cue counts.
void update_frontend(FrontendPort& frontend, AudioPort* audio, InputState const& input, FrontendTally& tally,
                     FrameTiming const& timing);

// After the update, in order: screen-entry hooks (binding capture, championship records), the
// championship and LAN hooks, the Extras save (counted in `tally`), a settings request and the
// automatic device of the next race's `local_players` (both counted in `settings`). `audio` is none
// without sound. Nothing without a controller.
void carry_out_frontend_requests(RunShell const& shell, audio::Service* audio, RunFrontend const& front,
                                 std::uint32_t local_players, FrontendTally& tally,
                                 SettingsCounters& settings, RunHooks const& hooks,
                                 frontend::Screen previous_screen);

// Later in the pass: a quit chosen in the menus, SDL text input and the music upkeep.
// Throws std::runtime_error "Change driver name text input: " + SDL's text.
void frontend_upkeep(RunFrontend const& front, RunShell& shell, audio::Service* audio, MusicState& music,
                     std::uint64_t now);

} // namespace varn
