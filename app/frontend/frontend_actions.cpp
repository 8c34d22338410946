/*
 * Carries out what the menus ask of the rest of the application around each controller update.
 * Display settings are refreshed before the update, update_frontend plays and counts the resulting
 * cues, and carry_out_frontend_requests then handles saves, settings and device choice.
 * frontend_upkeep follows with quit, text input and music. Screen changes are detected by
 * comparing the previous screen, passed in by the caller, with the current one. Small pure
 * functions make the decisions, and the larger ones apply them to the shared shell, tally and
 * music state.
 */
#include "app/frontend/frontend_actions.hpp"

#include "app/frontend/frontend_music.hpp"
#include "app/frontend/settings_application.hpp"
#include "app/saves/extras_file.hpp"
#include "app/shell/application_paths.hpp"
#include "app/shell/audio_port.hpp"
#include "app/shell/display_modes.hpp"
#include "app/shell/event_pump.hpp"
#include "app/shell/run_groups.hpp"
#include "app/shell/window.hpp"
#include "audio/frontend_cues.hpp"
#include "audio/service.hpp"
#include "data/writable_path.hpp"
#include "frontend/model/controller_view.hpp"
#include "frontend/model/save_exchange.hpp"
#include "input/control_bits.hpp"
#include "input/input_devices.hpp"
#include "input/input_state.hpp"

#include <iostream>

namespace varn {

namespace {

// Capturing bindings on the gamepad bindings screen, and reading the records again on the
// championship records screen, as each is entered.
void screen_entry_hooks(frontend::ControllerView const& controller, InputDevices& devices,
                        RunHooks const& hooks, frontend::Screen previous_screen, frontend::Screen screen)
{
    // The hooks belong to the moment of entry; without this test, binding capture would begin
    // again on each pass spent on the screen.
    if (screen == previous_screen) {
        return;
    }
    if (screen == frontend::Screen::controller_gamepad_bindings) {
        devices.set_configured_player(controller.controller_player());
        devices.begin_binding_capture();
    } else if (screen == frontend::Screen::championship_records && hooks.load_championship_records) {
        hooks.load_championship_records();
    }
}

void save_extras_request(ApplicationPaths const& paths, frontend::SaveExchange& controller,
                         FrontendTally& tally)
{
    // Taking the request is also the test for one, and it happens before the save is tried.
    if (!controller.take_extras_save_request()) {
        return;
    }
    std::filesystem::path const path = paths.save_data_root / "extras.cfg";
    std::string error;
    // The tally rises only once save_extras has returned. A failure of the path check or the save
    // is caught here, so it ends up as text on the controller and on stderr instead of ending the
    // run.
    try {
        check_writable_path(path, paths.game_data_root, paths.bundled_data_root);
        save_extras(path, controller.view().extras());
        ++tally.extras_saves;
    } catch (std::exception const& failure) {
        error = failure.what();
        std::cerr << "Extras: " << error << '\n';
    }
    // Reached on success as well, when the text is still empty, so the controller is told the
    // outcome of each attempt.
    controller.set_extras_error(std::move(error));
}

void keep_automatic_device(RunShell const& shell, audio::Service* audio, frontend::SaveExchange& controller,
                           std::uint32_t local_players, SettingsCounters& settings,
                           frontend::Screen previous_screen, frontend::Screen screen)
{
    RaceStartDevice const choice = race_start_device(shell.devices, local_players, previous_screen, screen,
                                                     shell.effective.player_one.input_device);
    switch (choice.action) {
    case AutoDeviceAction::none:
        break;
    case AutoDeviceAction::refresh_devices:
        shell.pump.refresh_controller_devices();
        break;
    case AutoDeviceAction::store_device: {
        // Works on a full copy of the effective preferences with one field replaced, so applying
        // it leaves the player's other settings as they are.
        Preferences kept = shell.effective;
        kept.player_one.input_device = choice.device;
        apply_run_settings(shell, audio, &controller, settings, kept);
        break;
    }
    }
}

} // namespace

std::uint64_t next_music_check(std::uint64_t next, std::uint64_t now) noexcept
{
    // Integer division counts the whole periods already missed, and the extra one moves past now.
    // With now equal to next, the result is one period later; with now 5,000,000,000 ns after
    // next, 5,000,000,000 / 2,033,333,333 is 2, so next moves on by 3 periods. The result stays on
    // the original grid however late the call is. The subtraction is unsigned, so a next later
    // than now would wrap.
    return next + ((now - next) / frontend_music_period_ns + 1) * frontend_music_period_ns;
}

bool text_input_wanted(frontend::Screen screen, bool linkup_text_entry, bool focused, bool quit) noexcept
{
    return (screen == frontend::Screen::name_entry || linkup_text_entry) && focused && !quit;
}

bool display_refresh_due(frontend::Screen screen, std::uint64_t selection,
                         InputSnapshot const& input) noexcept
{
    return screen == frontend::Screen::main_menu && selection == 1 && input.focused &&
           (input.pressed & control_confirm) != 0;
}

bool race_begins_loading(frontend::Screen previous_screen, frontend::Screen screen) noexcept
{
    // Coming from scene is excluded too, so a return from the scene to loading does not choose a
    // device again.
    return screen == frontend::Screen::scene_loading && previous_screen != frontend::Screen::scene_loading &&
           previous_screen != frontend::Screen::scene;
}

AutoDeviceAction auto_device_action(std::uint32_t players, frontend::Screen previous_screen,
                                    frontend::Screen screen, std::string const& stored_device,
                                    std::optional<std::string> const& active_device) noexcept
{
    // An absent active device ends the matter here, which makes the dereferences below valid.
    if (players != 1 || !race_begins_loading(previous_screen, screen) || !active_device) {
        return AutoDeviceAction::none;
    }
    // Equality is tested before "auto", so a stored device that is the active one leads to a
    // refresh. With "auto" stored, a non-empty active id is stored, while an empty one changes
    // nothing.
    if (*active_device == stored_device) {
        return AutoDeviceAction::refresh_devices;
    }
    // Only "auto" hands a device over; the keyboard stays "auto" so a pad plugged in later is taken.
    if (stored_device != "auto" || active_device->empty()) {
        return AutoDeviceAction::none;
    }
    return AutoDeviceAction::store_device;
}

RaceStartDevice race_start_device(InputDevices& devices, std::uint32_t players,
                                  frontend::Screen previous_screen, frontend::Screen screen,
                                  std::string const& stored_device)
{
    // The claim consumes the confirming device, so it is made only at the moment loading begins.
    // Unlike the automatic choice below, it does not depend on the number of players.
    if (race_begins_loading(previous_screen, screen)) {
        // A gamepad that confirmed the race takes player one over; the automatic choice is only
        // asked when none did.
        if (std::optional<std::string> claimed = devices.claim_confirming_device(0)) {
            // An empty result means action none: the claimed device is already stored, and the
            // automatic choice is skipped as well.
            if (*claimed == stored_device) {
                return {};
            }
            return {AutoDeviceAction::store_device, std::move(*claimed)};
        }
    }
    std::optional<DeviceDescription> const active = devices.active_device(0);
    std::optional<std::string> id;
    if (active) {
        id = active->id;
    }
    AutoDeviceAction const action = auto_device_action(players, previous_screen, screen, stored_device, id);
    // The id is dereferenced only for store_device, which auto_device_action returns only when an
    // active device was given.
    return {action, action == AutoDeviceAction::store_device ? *id : std::string{}};
}

void refresh_display_settings(RunFrontend const& front, RunShell& shell)
{
    // The null test comes first because the selection is read through the same pointer.
    if (front.controller.view == nullptr ||
        !display_refresh_due(front.frontend->screen(), front.controller.view->selection(),
                             shell.input.snapshot())) {
        return;
    }
    // The window's settings replace the whole video block, so the vsync preference is set aside
    // and put back afterwards.
    bool const vsync = shell.effective.video.vsync;
    shell.effective.video = shell.window.current_settings();
    shell.effective.video.vsync = vsync;
    front.frontend->set_preferences(shell.effective, display_mode_list(shell.window));
}

void update_frontend(FrontendPort& frontend, AudioPort* audio, InputState const& input, FrontendTally& tally,
                     FrameTiming const& timing)
{
    std::vector<std::uint32_t> const cues = frontend.update(input.snapshot(), timing);
    for (std::uint32_t const cue : cues) {
        // The announcement count and sample change only when play_frontend_cue returns true. The
        // general cue count below rises for each cue, even without audio.
        if (audio != nullptr && audio->play_frontend_cue(cue, frontend.language())) {
            ++tally.cheat_announcements;
            tally.cheat_sample =
                audio::frontend_cue_sample(audio::cue_code_announcement, frontend.language());
        }
        ++tally.cues;
    }
}

void carry_out_frontend_requests(RunShell const& shell, audio::Service* audio, RunFrontend const& front,
                                 std::uint32_t local_players, FrontendTally& tally,
                                 SettingsCounters& settings, RunHooks const& hooks,
                                 frontend::Screen previous_screen)
{
    if (front.controller.saves == nullptr) {
        return;
    }
    frontend::SaveExchange& controller = *front.controller.saves;
    // Read once, before any hook runs, so the later steps compare previous_screen with the same
    // screen even if a hook changes it.
    frontend::Screen const screen = front.frontend->screen();
    screen_entry_hooks(controller.view(), shell.devices, hooks, previous_screen, screen);
    if (hooks.championship_requests) {
        hooks.championship_requests(previous_screen);
    }
    if (hooks.lan_requests) {
        hooks.lan_requests();
    }
    save_extras_request(shell.paths, controller, tally);
    // Requested settings are applied before the automatic device is considered, since that step
    // reads and copies shell.effective.
    if (std::optional<Preferences> const requested = controller.take_settings_request()) {
        apply_run_settings(shell, audio, &controller, settings, *requested);
    }
    keep_automatic_device(shell, audio, controller, local_players, settings, previous_screen, screen);
}

void frontend_upkeep(RunFrontend const& front, RunShell& shell, audio::Service* audio, MusicState& music,
                     std::uint64_t now)
{
    if (front.frontend == nullptr) {
        return;
    }
    if (front.frontend->quit_requested()) {
        shell.input.request_quit();
    }
    bool const focused = shell.input.snapshot().focused;
    frontend::Screen const screen = front.frontend->screen();
    // With a controller view, only the Linkup state is needed here because text_input_wanted tests
    // the name entry screen itself. Without one, the port's combined answer stands in.
    bool const editing = front.controller.view != nullptr ? front.controller.view->linkup_text_entry()
                                                          : front.frontend->text_entry();
    bool const wanted = text_input_wanted(screen, editing, focused, front.frontend->quit_requested());
    // SDL is called only when the wanted state changes. The flag is updated after the check, so if
    // the call fails and throws, the flag still holds the old state.
    if (wanted != shell.flags.text_input) {
        SDL_Window* const window = shell.window.get();
        check_window_sdl(wanted ? SDL_StartTextInput(window) : SDL_StopTextInput(window),
                         "Change driver name text input");
        shell.flags.text_input = wanted;
    }
    // An unfocused window leaves next_check_ns untouched. The first focused pass after a long
    // pause then makes one check, and next_music_check skips the missed periods.
    if (audio == nullptr || !focused) {
        return;
    }
    if (music.next_check_ns != 0 && music.next_check_ns <= now) {
        audio->update_music(now, true);
        music.next_check_ns = next_music_check(music.next_check_ns, now);
    }
    // On these two screens the music is updated on each focused pass, independently of the
    // periodic check above.
    if (screen == frontend::Screen::scene || screen == frontend::Screen::championship_finale) {
        audio->update_music(now, false);
    }
}

} // namespace varn
