/*
 * Holds the state behind the menus and moves between screens, with enter_screen as the one place
 * that sets the screen and restarts its timing. Work for the application is left as a pending
 * championship, settings, extras or linkup request, which a take call hands out once; the outcome
 * returns through calls such as finish_settings_apply or complete_championship_save. Championship
 * and linkup races both copy their setup, player and track values before they enter the scene
 * loading screen. From there enter_scene, restart_scene and return_from_scene each demand the
 * screen that must come before them and throw otherwise.
 */
#include "frontend/model/controller.hpp"

#include "simulation/car_roster.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace varn::frontend {
namespace {

// The frame limits offered in every case; set_preferences merges the current preference into a
// copy of them.
constexpr std::array<std::uint32_t, 9> base_fps_choices = {0, 30, 60, 90, 120, 144, 165, 240, 360};

TrackRecords const& empty_track_records()
{
    // A static object, so the getter can return a reference that stays valid when no records have
    // been set.
    static TrackRecords const records{};
    return records;
}

race::ChampionshipRecords const& empty_championship_records()
{
    static race::ChampionshipRecords const records{};
    return records;
}

} // namespace

// One controller fills all six roles, so callers holding different roles work on the same state.
// The result holds pointers and must not outlive the controller.
ControllerRoles roles_of(Controller& controller) noexcept
{
    return {&controller, &controller, &controller, &controller, &controller, &controller};
}

Controller::Controller()
{
    Preferences const defaults;
    settings_.preferences = defaults;
    settings_.draft = defaults;
    // A single mode keeps the list from being empty until set_preferences supplies the real ones.
    settings_.display_modes = {DisplayMode{640, 480}};
    settings_.fps_choices.assign(base_fps_choices.begin(), base_fps_choices.end());
}

ChampionshipSlots const& Controller::championship_slots() const noexcept
{
    // The variant chosen in the race setup selects the set, and any nonzero variant means set 1.
    // The held championship's own showdown flag is not consulted here.
    return season_.slots[race_.setup.championship_variant != 0 ? 1 : 0];
}

ChampionshipSlots& Controller::slots_of_variant() noexcept
{
    return season_.slots[race_.setup.championship_variant != 0 ? 1 : 0];
}

// Tells whether the held championship is stored exactly as it stands: the whole state is compared,
// so one changed field makes it count as unsaved.
bool Controller::championship_in_a_slot() const noexcept
{
    if (!season_.state) {
        return false;
    }
    // The set follows the championship itself, not the setup's variant, which the menus can point
    // at the other set.
    ChampionshipSlots const& slots = season_.slots[season_.state->showdown ? 1 : 0];
    // The held state is present here, so an empty slot cannot compare equal.
    return std::any_of(slots.begin(), slots.end(),
                       [this](ChampionshipSlot const& slot) { return slot.state == season_.state; });
}

TrackRecords const& Controller::time_trial_records() const noexcept
{
    return records_.time_trial ? *records_.time_trial : empty_track_records();
}

race::ChampionshipRecords const& Controller::championship_records() const noexcept
{
    return records_.championship ? *records_.championship : empty_championship_records();
}

// The player being edited gets the live name buffer, the other one the committed name. The view
// points into the controller's strings, so it must not be kept across a change of names.
std::string_view Controller::player_name(std::uint64_t player) const
{
    // Looked up first, so an index out of range throws even before the buffer is considered.
    std::string const& committed = players_.names.at(player);
    return player == players_.selection_player ? std::string_view(name_.buffer) : std::string_view(committed);
}

// Reads the draft, so the controller screens show edits that have not been applied yet. Any
// controller_player other than 0 means player two.
InputProfile const& Controller::configured_player_input() const noexcept
{
    return players_.controller_player == 0 ? settings_.draft.player_one : settings_.draft.player_two;
}

InputProfile& Controller::configured_profile() noexcept
{
    return players_.controller_player == 0 ? settings_.draft.player_one : settings_.draft.player_two;
}

bool Controller::linkup_hosting() const noexcept
{
    return linkup_.screen && linkup_.screen->hosting();
}

// The lobby goes along because the linkup screen decides from it whether a text field is being
// edited; without a linkup screen the answer is false.
bool Controller::linkup_text_entry() const noexcept
{
    return nav_.screen == Screen::network_linkup && linkup_.screen &&
           linkup_.screen->editing_text(linkup_.lobby);
}

std::uint8_t Controller::selection_colour() const noexcept
{
    // enter_screen sets the blink clock to 0, so a new screen starts with colour 97; it turns to
    // 144 only past 266,666,666 ns.
    return nav_.selection_blink_ns > 266'666'666 ? 144 : 97;
}

std::uint32_t Controller::track_rotation() const noexcept
{
    // Each step turns back by 34 of the 4096 units in a full turn, starting from 2048. The mask
    // wraps negative values: 61 steps give 2048 - 2074 = -26, which becomes 4070.
    return static_cast<std::uint32_t>(2048 - 34 * tracks_.rotation_steps) & 0xFFFu;
}

// Refines track_rotation with the part of the next step already elapsed, counted in billionths, so
// the preview turns smoothly between steps.
float Controller::track_preview_angle() const noexcept
{
    double angle =
        static_cast<double>(track_rotation()) - 34.0 * static_cast<double>(tracks_.rotation_remainder) / 1e9;
    // The subtraction can pass below zero after the whole steps were wrapped: rotation 10 with a
    // remainder of 500,000,000 gives 10 - 17 = -7, shown as 4089.
    if (angle < 0.0) {
        angle += 4096.0;
    }
    return static_cast<float>(angle);
}

// --- Transitions ---

void Controller::enter_screen(Screen screen, std::uint64_t selection)
{
    // The selection is stored unchecked, so the caller must pass an index that exists on the new
    // screen.
    nav_.screen = screen;
    nav_.selection = selection;
    nav_.roll_direction = nav_.navigation_direction;
    nav_.selection_blink_ns = 0;
    // Time spent on the screen is measured from this reading of the menu clock.
    nav_.screen_entered_ns = nav_.menu_clock_ns;
    if (screen == Screen::championship_records) {
        records_.highlight_colour = 97;
    }
}

void Controller::initialize()
{
    if (nav_.screen != Screen::copyright) {
        throw std::logic_error("Frontend initialization must follow the copyright loading frame");
    }
    enter_screen(Screen::language, nav_.language);
    nav_.selection = nav_.language;
}

void Controller::enter_scene()
{
    if (nav_.screen != Screen::scene_loading) {
        throw std::logic_error("Scene entry must follow resource loading");
    }
    enter_screen(Screen::scene, 0);
}

void Controller::restart_scene()
{
    if (nav_.screen != Screen::scene) {
        throw std::logic_error("Scene restart requires an active scene");
    }
    enter_screen(Screen::scene_loading, 0);
}

void Controller::return_from_scene(bool show_standings)
{
    // Checked before anything is written, so a call outside a scene changes nothing.
    if (nav_.screen != Screen::scene) {
        throw std::logic_error("Scene return requires an active scene");
    }
    records_.return_selection = 0;
    // Remembered for the records screens, since the setup's mode may have changed by the time they
    // are left.
    records_.after_time_trial = race_.setup.mode == race::RaceMode::time_trial;
    // A championship scene left without standings falls through to the main menu; show_standings
    // has no effect in the other modes.
    if (race_.setup.mode == race::RaceMode::championship && show_standings) {
        enter_screen(Screen::championship_overview, 0);
    } else if (race_.setup.mode == race::RaceMode::time_trial) {
        enter_screen(Screen::time_trial_records, 0);
    } else {
        enter_screen(Screen::main_menu, 0);
    }
}

void Controller::set_championship(std::optional<race::ChampionshipState> state, std::string error)
{
    season_.state = std::move(state);
    season_.error = std::move(error);
}

std::optional<ChampionshipRequest> Controller::take_championship_request()
{
    // The exchange empties the request while returning it, so a second call gets nothing until a
    // menu raises another.
    return std::exchange(season_.request, std::nullopt);
}

void Controller::show_championship_standings()
{
    if (!season_.state) {
        throw std::logic_error("Championship standings require a saved championship");
    }
    // The mode is set here because the standings can be shown without a championship race having
    // just been run.
    race_.setup.mode = race::RaceMode::championship;
    enter_screen(Screen::championship_overview, 0);
}

void Controller::begin_championship_finale()
{
    if (!season_.state || season_.state->phase != race::ChampionshipPhase::complete) {
        throw std::logic_error("Championship finale requires a completed season");
    }
    enter_screen(Screen::championship_finale_loading, 0);
}

void Controller::finish_finale_loading()
{
    if (nav_.screen != Screen::championship_finale_loading) {
        throw std::logic_error("Championship finale is not loading");
    }
    enter_screen(Screen::championship_finale, 0);
}

void Controller::end_championship_finale()
{
    if (nav_.screen != Screen::championship_finale) {
        throw std::logic_error("Championship finale is not active");
    }
    enter_screen(Screen::main_menu, 0);
}

void Controller::set_championship_slots(std::uint8_t variant, ChampionshipSlots slots)
{
    season_.slots[variant != 0 ? 1 : 0] = std::move(slots);
}

void Controller::prompt_championship_save(std::optional<ChampionshipHonors> honors)
{
    if (!season_.state) {
        throw std::logic_error("Championship save prompt requires an active championship");
    }
    // Selects the slot set of this championship's own kind, so that complete_championship_save
    // writes into the set championship_in_a_slot searches.
    race_.setup.championship_variant = season_.state->showdown ? 1 : 0;
    // Kept through the save screens: continue_after_save shows the honors if there are any and
    // otherwise asks for the next step.
    season_.honors = std::move(honors);
    season_.error.clear();
    season_.leave_after_save = false;
    enter_screen(Screen::championship_save_prompt, 0);
}

// Decides where the save screens lead. Leaving for the main menu comes first, then waiting honors,
// and only without either is an advance requested.
void Controller::continue_after_save()
{
    // Reading the flag also clears it, so one decision to leave cannot carry over to a later save.
    if (std::exchange(season_.leave_after_save, false)) {
        enter_screen(Screen::main_menu, 0);
    } else if (season_.honors) {
        enter_screen(Screen::championship_honors, 0);
    } else {
        // No screen is entered here; the current one stays until the application takes the request
        // and answers it.
        season_.request = ChampionshipRequest::advance;
    }
}

void Controller::show_championship_honors(ChampionshipHonors honors)
{
    season_.honors = std::move(honors);
    enter_screen(Screen::championship_honors, 0);
}

// Takes the outcome of a save: an empty string means success, anything else is the text of the
// failure.
void Controller::complete_championship_save(std::string error)
{
    season_.error = std::move(error);
    if (!season_.error.empty()) {
        // Returns to the slot that failed, with the error kept for display, so the player can
        // retry or pick another.
        enter_screen(Screen::championship_save_slots, season_.slot);
        return;
    }
    // Mirrors the saved state in memory, with no error, so the slot screens are right without
    // reading the saves again.
    slots_of_variant()[season_.slot] = ChampionshipSlot{season_.state, {}};
    season_.save_feedback_active = true;
    season_.save_feedback_ns = 0;
    enter_screen(Screen::championship_save_feedback, 0);
}

void Controller::start_next_championship_race(race::ChampionshipState const& state, std::uint32_t track,
                                              std::uint32_t laps, bool qualifying)
{
    // The state is copied, so the caller's object need not outlive the call.
    season_.state = state;
    players_.selection_player = 0;
    race_.setup.mode = race::RaceMode::championship;
    race_.setup.full_championship = state.full_length;
    race_.setup.championship_variant = state.showdown ? 1 : 0;
    race_.setup.players = 1;
    race_.setup.laps = laps;
    race_.setup.weather = 0;
    race_.setup.load_best_lap = false;
    race_.setup.qualifying = qualifying;
    race_.setup.difficulty = 0;
    // Player 0 is the selected player, whose name is read from the buffer; buffer and committed
    // name must therefore be set together.
    name_.buffer = state.player_name;
    players_.names[0] = state.player_name;
    // Both the selected and the stored car are set, as are both track values below, so no earlier
    // menu choice survives into the race.
    players_.selected_car[0] = state.player_car;
    players_.stored_car[0] = state.player_car;
    players_.manual_transmission[0] = state.manual_transmission;
    tracks_.track = track;
    tracks_.stored = track;
    enter_screen(Screen::scene_loading, 0);
}

void Controller::set_time_trial_records(TrackRecords records, std::optional<std::uint32_t> improved)
{
    // All checks come before the first assignment, so a rejected table leaves the previous records
    // and highlight in place.
    if (improved && *improved > 9) {
        throw std::runtime_error("Improved Time Trial record track is outside0..9");
    }
    for (TrackRecord const& record : records) {
        // Accepts times of 1..999,998 ms, driver names of up to 11 bytes and codes of up to 15;
        // one bad record rejects the whole table.
        if (record.time_ms < 1 || record.time_ms > 999'998 || record.driver.size() > 11 ||
            !simulation::is_car(record.car) || record.code.size() > 15) {
            throw std::runtime_error("Invalid Time Trial frontend record");
        }
    }
    records_.time_trial = std::move(records);
    records_.highlight = improved;
}

void Controller::set_championship_records(race::ChampionshipRecords records, std::string error)
{
    records_.championship = std::move(records);
    records_.championship_error = std::move(error);
}

void Controller::set_extras(ExtrasState extras)
{
    extras_.state = extras;
    // The new state replaces the old one entirely, so a save request or error that belonged to the
    // old one is dropped.
    extras_.save_requested = false;
    extras_.error.clear();
}

bool Controller::take_extras_save_request()
{
    return std::exchange(extras_.save_requested, false);
}

void Controller::set_extras_error(std::string error)
{
    extras_.error = std::move(error);
}

// Makes `preferences` both the committed settings and the draft, which discards unsaved edits;
// finish_settings_apply puts some of them back.
void Controller::set_preferences(Preferences const& preferences, std::vector<DisplayMode> modes)
{
    settings_.draft = preferences;
    settings_.preferences = preferences;
    // The current size joins the list even if the display did not report it, so the menu can
    // always show it as a choice.
    modes.push_back(DisplayMode{static_cast<std::int32_t>(preferences.video.width),
                                static_cast<std::int32_t>(preferences.video.height)});
    // unique removes only neighbouring duplicates, so the sort has to come first.
    std::sort(modes.begin(), modes.end());
    modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
    settings_.display_modes = std::move(modes);
    settings_.fps_choices.assign(base_fps_choices.begin(), base_fps_choices.end());
    // A limit of 75 lands between 60 and 90, while 60 is already there and its duplicate is
    // removed.
    settings_.fps_choices.push_back(preferences.video.fps_limit);
    std::sort(settings_.fps_choices.begin(), settings_.fps_choices.end());
    settings_.fps_choices.erase(std::unique(settings_.fps_choices.begin(), settings_.fps_choices.end()),
                                settings_.fps_choices.end());
}

void Controller::request_settings_apply(bool detail_only)
{
    if (detail_only) {
        // Starts from the committed preferences and takes only the detail level from the draft, so
        // other unapplied edits stay out of the request.
        Preferences request = settings_.preferences;
        request.graphics_detail = settings_.draft.graphics_detail;
        settings_.request = std::move(request);
    } else {
        settings_.request = settings_.draft;
    }
    // Tells finish_settings_apply which kind of request it is completing.
    settings_.detail_pending = detail_only;
}

std::optional<Preferences> Controller::take_settings_request()
{
    return std::exchange(settings_.request, std::nullopt);
}

void Controller::finish_settings_apply(Preferences const& applied, std::string error)
{
    // These values are saved first because set_preferences overwrites the draft. Display edits
    // survive only a detail-only apply that ends while the graphics screen is still open.
    bool const keep_display = settings_.detail_pending && nav_.screen == Screen::graphics_options;
    VideoSettings const kept_video = settings_.draft.video;
    bool const kept_split = settings_.draft.split_vertical;
    std::vector<DisplayMode> modes = settings_.display_modes;
    set_preferences(applied, std::move(modes));
    if (keep_display) {
        settings_.draft.video = kept_video;
        settings_.draft.split_vertical = kept_split;
    }
    if (!error.empty()) {
        // A failed detail change marks a retry, and the mark outlasts later failures until an
        // apply succeeds. It must be worked out before detail_pending is cleared.
        settings_.detail_retry = settings_.detail_pending || settings_.detail_retry;
        settings_.detail_pending = false;
        settings_.saved = false;
        settings_.error = std::move(error);
    } else {
        settings_.saved = true;
        settings_.detail_pending = false;
        settings_.detail_retry = false;
        settings_.error.clear();
    }
}

void Controller::set_controller_devices(std::vector<ControllerDevice> devices,
                                        std::optional<ControllerDevice> active)
{
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // Compares only with earlier entries, so a device never matches itself and the first one
        // passes.
        bool const repeated =
            std::any_of(devices.begin(), devices.begin() + static_cast<std::ptrdiff_t>(i),
                        [&](ControllerDevice const& earlier) { return earlier.id == devices[i].id; });
        if (devices[i].name.empty() || repeated) {
            throw std::runtime_error("Controller devices require unique IDs and nonempty names");
        }
    }
    devices_.list = std::move(devices);
    devices_.active = std::move(active);
    // Runs after the new list is stored. If the device being configured has gone, a capture in
    // progress is dropped and the screen it was opened from returns.
    if (nav_.screen == Screen::controller_gamepad_bindings && !configured_device_connected()) {
        devices_.duplicate = false;
        devices_.capture_delay_ns = 0;
        enter_screen(devices_.return_screen, devices_.return_selection);
    }
}

void Controller::set_default_player_names(std::array<std::string, 5> names)
{
    for (std::string const& name : names) {
        // The limit of 9 bytes is what lets begin_name_entry form a second player's name of the
        // same length.
        if (name.empty() || name.size() > 9) {
            throw std::runtime_error("Invalid localized default player name");
        }
    }
    players_.default_names = std::move(names);
}

void Controller::begin_name_entry()
{
    std::string const& committed = players_.names[players_.selection_player];
    // Without a committed name the default of the current language is offered, so the language
    // index must be within the five names.
    std::string text = committed.empty() ? players_.default_names[nav_.language] : committed;
    // Keeps the two defaults apart: "PLAYER 1" becomes "PLAYER 2", and "ABCDEFGHI" is cut to 8
    // bytes and becomes "ABCDEFGH2".
    if (players_.selection_player == 1 && committed.empty()) {
        if (!text.empty() && text.back() == '1') {
            text.back() = '2';
        } else {
            text = text.substr(0, 8) + "2";
        }
    }
    name_.buffer = std::move(text);
    name_.edited = false;
    name_.cursor_visible = false;
    name_.cursor_ticks = 0;
    name_.cursor_remainder = 0;
    enter_screen(Screen::name_entry, 0);
}

// --- Linkup ---

void Controller::set_linkup_screen(std::unique_ptr<LinkupScreen> screen)
{
    linkup_.screen = std::move(screen);
}

void Controller::queue_linkup_request(LinkupRequest request)
{
    linkup_.requests.push_back(std::move(request));
}

// Hands out the oldest request first, so the session sees a car choice before the settings and
// readiness queued after it.
std::optional<LinkupRequest> Controller::take_linkup_request()
{
    if (linkup_.requests.empty()) {
        return std::nullopt;
    }
    LinkupRequest request = std::move(linkup_.requests.front());
    linkup_.requests.pop_front();
    return request;
}

void Controller::discard_linkup_requests()
{
    linkup_.requests.clear();
    if (linkup_.screen) {
        linkup_.screen->reset();
    }
    linkup_.ready_pending = false;
    linkup_.active = false;
    enter_screen(Screen::main_menu, 0);
}

void Controller::fail_linkup(std::string message)
{
    linkup_.requests.clear();
    linkup_.ready_pending = false;
    // With active cleared, further lobby states in the failed phase no longer reach this function
    // from update_linkup_lobby.
    linkup_.active = false;
    if (linkup_.screen) {
        linkup_.screen->show_error(std::move(message));
    }
    // A race that is loading or running keeps its screen; elsewhere in linkup mode the player is
    // taken to the linkup screen, where the error was set.
    if (race_.setup.mode == race::RaceMode::linkup && nav_.screen != Screen::scene_loading &&
        nav_.screen != Screen::scene) {
        enter_screen(Screen::network_linkup, 0);
    }
}

// Stores the newest lobby state and moves the linkup menus on. A pending join or readiness that is
// not yet satisfied stays pending and is tried again with the next state.
void Controller::update_linkup_lobby(network::SessionState state)
{
    linkup_.lobby = std::move(state);
    if (linkup_.active && linkup_.lobby.phase == network::SessionPhase::failed) {
        fail_linkup(linkup_.lobby.error);
        return;
    }
    if (linkup_.join_pending) {
        if (linkup_.lobby.phase != network::SessionPhase::lobby) {
            return;
        }
        linkup_.join_pending = false;
        // The host goes on to choose the race options, a guest directly to the car.
        if (linkup_hosting()) {
            enter_screen(Screen::network_options, 4);
        } else {
            enter_screen(Screen::car_selection, 0);
        }
    }
    // Readiness is sent only once the lobby shows this player's own car and transmission, and for
    // the host also the wanted settings. Announcing it earlier could commit the player to values
    // the lobby has not taken over.
    if (linkup_.ready_pending && linkup_.lobby.phase == network::SessionPhase::lobby) {
        auto const entry = std::find_if(
            linkup_.lobby.roster.begin(), linkup_.lobby.roster.end(),
            [&](network::RosterEntry const& e) { return e.player_id == linkup_.lobby.local_player; });
        if (entry == linkup_.lobby.roster.end() || entry->car != players_.stored_car[0] ||
            entry->manual != players_.manual_transmission[0]) {
            return;
        }
        if (linkup_hosting()) {
            network::LobbySettings const wanted = linkup_settings();
            network::LobbySettings const& shown = linkup_.lobby.settings;
            // The revision is left out of the comparison because linkup_settings copies it from
            // this same lobby state.
            if (shown.track != wanted.track || shown.weather != wanted.weather || shown.laps != wanted.laps ||
                shown.ai != wanted.ai || shown.car_boost != wanted.car_boost) {
                return;
            }
        }
        LinkupRequest ready;
        ready.kind = LinkupRequestKind::set_ready;
        ready.ready = true;
        queue_linkup_request(std::move(ready));
        // Cleared once queued, so later lobby states do not send readiness again.
        linkup_.ready_pending = false;
    }
}

void Controller::submit_linkup_car()
{
    LinkupRequest car;
    car.kind = LinkupRequestKind::select_car;
    car.car = static_cast<std::uint8_t>(players_.stored_car[0]);
    car.manual = players_.manual_transmission[0];
    queue_linkup_request(std::move(car));
    if (linkup_hosting()) {
        LinkupRequest settings;
        settings.kind = LinkupRequestKind::set_settings;
        settings.settings = linkup_settings();
        queue_linkup_request(std::move(settings));
    }
    // No ready request is queued yet: update_linkup_lobby sends it when the lobby reflects the
    // choices above.
    linkup_.ready_pending = true;
    if (linkup_.screen) {
        linkup_.screen->enter_waiting_room();
    }
    enter_screen(Screen::network_linkup, 0);
}

network::LobbySettings Controller::linkup_settings() const
{
    network::LobbySettings settings;
    // Carries the revision last seen in the lobby, so the settings are tied to the state they were
    // based on.
    settings.revision = linkup_.lobby.settings.revision;
    settings.track = static_cast<std::uint8_t>(tracks_.stored);
    settings.weather = static_cast<std::uint8_t>(race_.setup.weather);
    settings.laps = static_cast<std::uint8_t>(race_.setup.laps);
    settings.ai = linkup_.computer_cars;
    settings.car_boost = race_.setup.car_boost;
    return settings;
}

MenuPage Controller::build_linkup_page(std::array<LinkupTexts, 5> const& texts) const
{
    // The language is checked before the screen, so an index outside the five texts throws
    // std::out_of_range.
    LinkupTexts const& language_texts = texts.at(nav_.language);
    if (!linkup_.screen) {
        throw std::logic_error("Linkup is not available in this build");
    }
    return linkup_.screen->build_page(nav_.language, linkup_.lobby, language_texts);
}

// Sets up the race from the session's state rather than the local menus, so settings chosen by the
// host replace whatever this player had selected.
void Controller::start_linkup_race(network::SessionState const& state, std::uint32_t race_generation,
                                   bool grid_empty)
{
    auto const entry =
        std::find_if(state.roster.begin(), state.roster.end(),
                     [&](network::RosterEntry const& e) { return e.player_id == state.local_player; });
    // Requires the local player in the roster, the generation the caller expects and a grid with
    // cars; it throws before any setup is changed.
    if (entry == state.roster.end() || state.generation != race_generation || grid_empty) {
        throw std::logic_error("Linkup start requires the committed local roster and race generation");
    }
    race_.setup.mode = race::RaceMode::linkup;
    race_.setup.players = 1;
    race_.setup.qualifying = false;
    race_.setup.difficulty = 1;
    race_.setup.weather = state.settings.weather;
    race_.setup.laps = state.settings.laps;
    race_.setup.car_boost = state.settings.car_boost;
    players_.selection_player = 0;
    // As for a championship race, buffer and committed name are set together because player 0
    // becomes the selected player.
    name_.buffer = entry->name;
    players_.names[0] = entry->name;
    players_.selected_car[0] = entry->car;
    players_.stored_car[0] = entry->car;
    players_.manual_transmission[0] = entry->manual;
    tracks_.track = state.settings.track;
    tracks_.stored = state.settings.track;
    enter_screen(Screen::scene_loading, 0);
}

} // namespace varn::frontend
