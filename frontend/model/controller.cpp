#include "frontend/model/controller.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace varn::frontend {
namespace {

constexpr std::array<std::uint32_t, 9> base_fps_choices = {0, 30, 60, 90, 120, 144, 165, 240, 360};

TrackRecords const& empty_track_records()
{
    static TrackRecords const records{};
    return records;
}

race::ChampionshipRecords const& empty_championship_records()
{
    static race::ChampionshipRecords const records{};
    return records;
}

} // namespace

InputProfile default_player_two_input()
{
    InputProfile profile;
    profile.input_device.clear();
    profile.key = {key_binding(26), key_binding(22), key_binding(4),  key_binding(7), key_binding(21),
                   key_binding(8),  key_binding(20), key_binding(43), key_binding(31)};
    profile.pad = {gamepad_axis_binding(5, 1), gamepad_axis_binding(4, 1), gamepad_axis_binding(0, -1),
                   gamepad_axis_binding(0, 1), gamepad_button_binding(10), gamepad_button_binding(9),
                   gamepad_button_binding(3),  gamepad_button_binding(2),  gamepad_button_binding(1)};
    profile.input_sensitivity = 2;
    profile.input_deadzone = 2;
    profile.input_rumble = true;
    return profile;
}

bool starts_with(std::string_view text, char const* prefix) noexcept
{
    return text.starts_with(std::string_view(prefix));
}

ExtrasState effective_extras(Controller const& controller)
{
    return extras_for_race_mode(controller.extras(), controller.race_setup().mode);
}

int icon_menu_row_y(int rows, int row) noexcept
{
    return 239 + 68 * row - ((68 * rows - 14) >> 1);
}

int option_row_y(int row) noexcept
{
    return 88 + 38 * row;
}

Controller::Controller()
{
    Preferences defaults;
    defaults.player_two = default_player_two_input();
    preferences_ = defaults;
    draft_preferences_ = defaults;
    display_modes_ = {DisplayMode{640, 480}};
    fps_choices_.assign(base_fps_choices.begin(), base_fps_choices.end());
}

ChampionshipSlots const& Controller::championship_slots() const noexcept
{
    return championship_slots_[race_setup_.championship_variant != 0 ? 1 : 0];
}

ChampionshipSlots& Controller::slots_of_variant() noexcept
{
    return championship_slots_[race_setup_.championship_variant != 0 ? 1 : 0];
}

bool Controller::championship_in_a_slot() const noexcept
{
    if (!championship_) {
        return false;
    }
    ChampionshipSlots const& slots = championship_slots_[championship_->showdown ? 1 : 0];
    return std::any_of(slots.begin(), slots.end(),
                       [this](ChampionshipSlot const& slot) { return slot.state == championship_; });
}

TrackRecords const& Controller::time_trial_records() const noexcept
{
    return time_trial_records_ ? *time_trial_records_ : empty_track_records();
}

race::ChampionshipRecords const& Controller::championship_records() const noexcept
{
    return championship_records_ ? *championship_records_ : empty_championship_records();
}

std::string_view Controller::player_name(std::uint64_t player) const
{
    std::string const& committed = player_names_.at(player);
    return player == selection_player_ ? std::string_view(name_buffer_) : std::string_view(committed);
}

InputProfile const& Controller::configured_player_input() const noexcept
{
    return controller_player_ == 0 ? draft_preferences_.player_one : draft_preferences_.player_two;
}

InputProfile& Controller::configured_profile() noexcept
{
    return controller_player_ == 0 ? draft_preferences_.player_one : draft_preferences_.player_two;
}

bool Controller::linkup_hosting() const noexcept
{
    return linkup_menu_ && linkup_menu_->hosting();
}

bool Controller::linkup_text_entry() const noexcept
{
    return screen_ == Screen::network_linkup && linkup_menu_ && linkup_menu_->editing_text(linkup_lobby_);
}

std::uint8_t Controller::selection_colour() const noexcept
{
    return selection_blink_ns_ > 266'666'666 ? 144 : 97;
}

std::uint32_t Controller::track_rotation() const noexcept
{
    return static_cast<std::uint32_t>(2048 - 34 * rotation_steps_) & 0xFFFu;
}

float Controller::track_preview_angle() const noexcept
{
    double angle =
        static_cast<double>(track_rotation()) - 34.0 * static_cast<double>(rotation_remainder_) / 1e9;
    if (angle < 0.0) {
        angle += 4096.0;
    }
    return static_cast<float>(angle);
}

// --- Transitions ---

void Controller::enter_screen(Screen screen, std::uint64_t selection)
{
    screen_ = screen;
    selection_ = selection;
    roll_direction_ = navigation_direction_;
    selection_blink_ns_ = 0;
    screen_entered_ns_ = menu_clock_ns_;
    if (screen == Screen::championship_records) {
        records_highlight_colour_ = 97;
    }
}

void Controller::initialize()
{
    if (screen_ != Screen::copyright) {
        throw std::logic_error("Frontend initialization must follow the copyright loading frame");
    }
    enter_screen(Screen::language, language_);
    selection_ = language_;
}

void Controller::enter_scene()
{
    if (screen_ != Screen::scene_loading) {
        throw std::logic_error("Scene entry must follow resource loading");
    }
    enter_screen(Screen::scene, 0);
}

void Controller::restart_scene()
{
    if (screen_ != Screen::scene) {
        throw std::logic_error("Scene restart requires an active scene");
    }
    enter_screen(Screen::scene_loading, 0);
}

void Controller::return_from_scene(bool show_standings)
{
    if (screen_ != Screen::scene) {
        throw std::logic_error("Scene return requires an active scene");
    }
    records_return_selection_ = 0;
    records_after_time_trial_ = race_setup_.mode == 2;
    if (race_setup_.mode == 1 && show_standings) {
        enter_screen(Screen::championship_overview, 0);
    } else if (race_setup_.mode == 2) {
        enter_screen(Screen::time_trial_records, 0);
    } else {
        enter_screen(Screen::main_menu, 0);
    }
}

void Controller::set_championship(std::optional<race::ChampionshipState> state, std::string error)
{
    championship_ = std::move(state);
    championship_error_ = std::move(error);
}

std::optional<ChampionshipRequest> Controller::take_championship_request()
{
    return std::exchange(championship_request_, std::nullopt);
}

void Controller::show_championship_standings()
{
    if (!championship_) {
        throw std::logic_error("Championship standings require a saved championship");
    }
    race_setup_.mode = 1;
    enter_screen(Screen::championship_overview, 0);
}

void Controller::begin_championship_finale()
{
    if (!championship_ || championship_->phase != 4) {
        throw std::logic_error("Championship finale requires a completed season");
    }
    enter_screen(Screen::championship_finale_loading, 0);
}

void Controller::finish_finale_loading()
{
    if (screen_ != Screen::championship_finale_loading) {
        throw std::logic_error("Championship finale is not loading");
    }
    enter_screen(Screen::championship_finale, 0);
}

void Controller::end_championship_finale()
{
    if (screen_ != Screen::championship_finale) {
        throw std::logic_error("Championship finale is not active");
    }
    enter_screen(Screen::main_menu, 0);
}

void Controller::set_championship_slots(std::uint8_t variant, ChampionshipSlots slots)
{
    championship_slots_[variant != 0 ? 1 : 0] = std::move(slots);
}

void Controller::prompt_championship_save(std::optional<ChampionshipHonors> honors)
{
    if (!championship_) {
        throw std::logic_error("Championship save prompt requires an active championship");
    }
    race_setup_.championship_variant = championship_->showdown ? 1 : 0;
    honors_ = std::move(honors);
    championship_error_.clear();
    leave_after_save_ = false;
    enter_screen(Screen::championship_save_prompt, 0);
}

void Controller::continue_after_save()
{
    if (std::exchange(leave_after_save_, false)) {
        enter_screen(Screen::main_menu, 0);
    } else if (honors_) {
        enter_screen(Screen::championship_honors, 0);
    } else {
        championship_request_ = ChampionshipRequest::advance;
    }
}

void Controller::show_championship_honors(ChampionshipHonors honors)
{
    honors_ = std::move(honors);
    enter_screen(Screen::championship_honors, 0);
}

void Controller::complete_championship_save(std::string error)
{
    championship_error_ = std::move(error);
    if (!championship_error_.empty()) {
        enter_screen(Screen::championship_save_slots, championship_slot_);
        return;
    }
    slots_of_variant()[championship_slot_] = ChampionshipSlot{championship_, {}};
    save_feedback_active_ = true;
    save_feedback_ns_ = 0;
    enter_screen(Screen::championship_save_feedback, 0);
}

void Controller::start_next_championship_race(race::ChampionshipState const& state, std::uint32_t track,
                                              std::uint32_t laps, bool qualifying)
{
    championship_ = state;
    selection_player_ = 0;
    race_setup_.mode = 1;
    race_setup_.full_championship = state.full_length;
    race_setup_.championship_variant = state.showdown ? 1 : 0;
    race_setup_.players = 1;
    race_setup_.laps = laps;
    race_setup_.weather = 0;
    race_setup_.load_best_lap = false;
    race_setup_.qualifying = qualifying;
    race_setup_.difficulty = 0;
    name_buffer_ = state.player_name;
    player_names_[0] = state.player_name;
    selected_car_[0] = state.player_car;
    stored_car_[0] = state.player_car;
    manual_transmission_[0] = state.manual_transmission;
    track_ = track;
    stored_track_ = track;
    enter_screen(Screen::scene_loading, 0);
}

void Controller::set_time_trial_records(TrackRecords records, std::optional<std::uint32_t> improved)
{
    if (improved && *improved > 9) {
        throw std::runtime_error("Improved Time Trial record track is outside0..9");
    }
    for (TrackRecord const& record : records) {
        if (record.time_ms < 1 || record.time_ms > 999'998 || record.driver.size() > 11 || record.car > 9 ||
            record.code.size() > 15) {
            throw std::runtime_error("Invalid Time Trial frontend record");
        }
    }
    time_trial_records_ = std::move(records);
    record_highlight_ = improved;
}

void Controller::set_championship_records(race::ChampionshipRecords records, std::string error)
{
    championship_records_ = std::move(records);
    championship_records_error_ = std::move(error);
}

void Controller::set_extras(ExtrasState extras)
{
    extras_ = extras;
    extras_save_requested_ = false;
    extras_error_.clear();
}

bool Controller::take_extras_save_request()
{
    return std::exchange(extras_save_requested_, false);
}

void Controller::set_extras_error(std::string error)
{
    extras_error_ = std::move(error);
}

void Controller::set_preferences(Preferences const& preferences, std::vector<DisplayMode> modes)
{
    draft_preferences_ = preferences;
    preferences_ = preferences;
    modes.push_back(DisplayMode{static_cast<std::int32_t>(preferences.video.width),
                                static_cast<std::int32_t>(preferences.video.height)});
    std::sort(modes.begin(), modes.end());
    modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
    display_modes_ = std::move(modes);
    fps_choices_.assign(base_fps_choices.begin(), base_fps_choices.end());
    fps_choices_.push_back(preferences.video.fps_limit);
    std::sort(fps_choices_.begin(), fps_choices_.end());
    fps_choices_.erase(std::unique(fps_choices_.begin(), fps_choices_.end()), fps_choices_.end());
}

void Controller::request_settings_apply(bool detail_only)
{
    if (detail_only) {
        Preferences request = preferences_;
        request.graphics_detail = draft_preferences_.graphics_detail;
        settings_request_ = std::move(request);
    } else {
        settings_request_ = draft_preferences_;
    }
    settings_detail_pending_ = detail_only;
}

std::optional<Preferences> Controller::take_settings_request()
{
    return std::exchange(settings_request_, std::nullopt);
}

void Controller::finish_settings_apply(Preferences const& applied, std::string error)
{
    bool const keep_display = settings_detail_pending_ && screen_ == Screen::graphics_options;
    VideoSettings const kept_video = draft_preferences_.video;
    bool const kept_split = draft_preferences_.split_vertical;
    std::vector<DisplayMode> modes = display_modes_;
    set_preferences(applied, std::move(modes));
    if (keep_display) {
        draft_preferences_.video = kept_video;
        draft_preferences_.split_vertical = kept_split;
    }
    if (!error.empty()) {
        settings_detail_retry_ = settings_detail_pending_ || settings_detail_retry_;
        settings_detail_pending_ = false;
        settings_saved_ = false;
        settings_error_ = std::move(error);
    } else {
        settings_saved_ = true;
        settings_detail_pending_ = false;
        settings_detail_retry_ = false;
        settings_error_.clear();
    }
}

void Controller::set_controller_devices(std::vector<ControllerDevice> devices,
                                        std::optional<ControllerDevice> active)
{
    for (std::size_t i = 0; i < devices.size(); ++i) {
        bool const repeated =
            std::any_of(devices.begin(), devices.begin() + static_cast<std::ptrdiff_t>(i),
                        [&](ControllerDevice const& earlier) { return earlier.id == devices[i].id; });
        if (devices[i].name.empty() || repeated) {
            throw std::runtime_error("Controller devices require unique IDs and nonempty names");
        }
    }
    controller_devices_ = std::move(devices);
    active_device_ = std::move(active);
    if (screen_ == Screen::controller_gamepad_bindings && !configured_device_connected()) {
        binding_duplicate_ = false;
        binding_capture_delay_ns_ = 0;
        enter_screen(binding_return_screen_, binding_return_selection_);
    }
}

void Controller::set_default_player_names(std::array<std::string, 5> names)
{
    for (std::string const& name : names) {
        if (name.empty() || name.size() > 9) {
            throw std::runtime_error("Invalid localized default player name");
        }
    }
    default_player_names_ = std::move(names);
}

void Controller::begin_name_entry()
{
    std::string const& committed = player_names_[selection_player_];
    std::string text = committed.empty() ? default_player_names_[language_] : committed;
    if (selection_player_ == 1 && committed.empty()) {
        if (!text.empty() && text.back() == '1') {
            text.back() = '2';
        } else {
            text = text.substr(0, 8) + "2";
        }
    }
    name_buffer_ = std::move(text);
    name_edited_ = false;
    name_cursor_visible_ = false;
    name_cursor_ticks_ = 0;
    name_cursor_remainder_ = 0;
    enter_screen(Screen::name_entry, 0);
}

// --- Linkup ---

void Controller::set_linkup_screen(std::unique_ptr<LinkupScreen> screen)
{
    linkup_menu_ = std::move(screen);
}

void Controller::queue_linkup_request(LinkupRequest request)
{
    linkup_requests_.push_back(std::move(request));
}

std::optional<LinkupRequest> Controller::take_linkup_request()
{
    if (linkup_requests_.empty()) {
        return std::nullopt;
    }
    LinkupRequest request = std::move(linkup_requests_.front());
    linkup_requests_.pop_front();
    return request;
}

void Controller::discard_linkup_requests()
{
    linkup_requests_.clear();
    if (linkup_menu_) {
        linkup_menu_->reset();
    }
    linkup_ready_pending_ = false;
    linkup_active_ = false;
    enter_screen(Screen::main_menu, 0);
}

void Controller::fail_linkup(std::string message)
{
    linkup_requests_.clear();
    linkup_ready_pending_ = false;
    linkup_active_ = false;
    if (linkup_menu_) {
        linkup_menu_->show_error(std::move(message));
    }
    if (race_setup_.mode == 3 && screen_ != Screen::scene_loading && screen_ != Screen::scene) {
        enter_screen(Screen::network_linkup, 0);
    }
}

void Controller::update_linkup_lobby(network::SessionState state)
{
    linkup_lobby_ = std::move(state);
    if (linkup_active_ && linkup_lobby_.phase == 7) {
        fail_linkup(linkup_lobby_.error);
        return;
    }
    if (linkup_join_pending_) {
        if (linkup_lobby_.phase != 2) {
            return;
        }
        linkup_join_pending_ = false;
        if (linkup_hosting()) {
            enter_screen(Screen::network_options, 4);
        } else {
            enter_screen(Screen::car_selection, 0);
        }
    }
    if (linkup_ready_pending_ && linkup_lobby_.phase == 2) {
        auto const entry =
            std::find_if(linkup_lobby_.roster.begin(), linkup_lobby_.roster.end(),
                         [&](network::RosterEntry const& e) { return e.player_id == linkup_lobby_.local_player; });
        if (entry == linkup_lobby_.roster.end() || entry->car != stored_car_[0] ||
            entry->manual != manual_transmission_[0]) {
            return;
        }
        if (linkup_hosting()) {
            network::LobbySettings const wanted = linkup_settings();
            network::LobbySettings const& shown = linkup_lobby_.settings;
            if (shown.track != wanted.track || shown.weather != wanted.weather || shown.laps != wanted.laps ||
                shown.ai != wanted.ai || shown.car_boost != wanted.car_boost) {
                return;
            }
        }
        LinkupRequest ready;
        ready.kind = 4;
        ready.ready = true;
        queue_linkup_request(std::move(ready));
        linkup_ready_pending_ = false;
    }
}

void Controller::submit_linkup_car()
{
    LinkupRequest car;
    car.kind = 3;
    car.car = static_cast<std::uint8_t>(stored_car_[0]);
    car.manual = manual_transmission_[0];
    queue_linkup_request(std::move(car));
    if (linkup_hosting()) {
        LinkupRequest settings;
        settings.kind = 5;
        settings.settings = linkup_settings();
        queue_linkup_request(std::move(settings));
    }
    linkup_ready_pending_ = true;
    if (linkup_menu_) {
        linkup_menu_->enter_waiting_room();
    }
    enter_screen(Screen::network_linkup, 0);
}

network::LobbySettings Controller::linkup_settings() const
{
    network::LobbySettings settings;
    settings.revision = linkup_lobby_.settings.revision;
    settings.track = static_cast<std::uint8_t>(stored_track_);
    settings.weather = static_cast<std::uint8_t>(race_setup_.weather);
    settings.laps = static_cast<std::uint8_t>(race_setup_.laps);
    settings.ai = linkup_computer_cars_;
    settings.car_boost = race_setup_.car_boost;
    return settings;
}

MenuPage Controller::build_linkup_page(std::array<LinkupTexts, 5> const& texts) const
{
    LinkupTexts const& language_texts = texts.at(language_);
    if (!linkup_menu_) {
        throw std::logic_error("Linkup is not available in this build");
    }
    return linkup_menu_->build_page(language_, linkup_lobby_, language_texts);
}

void Controller::start_linkup_race(network::SessionState const& state, std::uint32_t race_generation,
                                   bool grid_empty)
{
    auto const entry =
        std::find_if(state.roster.begin(), state.roster.end(),
                     [&](network::RosterEntry const& e) { return e.player_id == state.local_player; });
    if (entry == state.roster.end() || state.generation != race_generation || grid_empty) {
        throw std::logic_error("Linkup start requires the committed local roster and race generation");
    }
    race_setup_.mode = 3;
    race_setup_.players = 1;
    race_setup_.qualifying = false;
    race_setup_.difficulty = 1;
    race_setup_.weather = state.settings.weather;
    race_setup_.laps = state.settings.laps;
    race_setup_.car_boost = state.settings.car_boost;
    selection_player_ = 0;
    name_buffer_ = entry->name;
    player_names_[0] = entry->name;
    selected_car_[0] = entry->car;
    stored_car_[0] = entry->car;
    manual_transmission_[0] = entry->manual;
    track_ = state.settings.track;
    stored_track_ = state.settings.track;
    enter_screen(Screen::scene_loading, 0);
}

} // namespace varn::frontend
