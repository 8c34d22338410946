#pragma once

#include "frontend/model/championship_flow.hpp"
#include "frontend/model/controller_probe.hpp"
#include "frontend/model/controller_roles.hpp"
#include "frontend/model/controller_view.hpp"
#include "frontend/model/frontend_loop.hpp"
#include "frontend/model/linkup_controls.hpp"
#include "frontend/model/save_exchange.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varn::frontend {

struct MenuKeys;

// The whole state of the front end: the screen, selections, clocks, race options, championship,
// records, names and cars, the settings draft, the controller screens, the Extras and the Linkup
// lobby. The application owns one for the whole run and hands each caller the role it needs (each
// role's header says what its members do). Main thread only.
class Controller final : public ControllerView,
                         public FrontendLoop,
                         public SaveExchange,
                         public ChampionshipFlow,
                         public LinkupControls,
                         public ControllerProbe {
  public:
    Controller();

    // The controller in one of its roles.
    ControllerView const& view() const noexcept override { return *this; }
    FrontendLoop& loop() noexcept { return *this; }
    FrontendLoop const& loop() const noexcept { return *this; }
    SaveExchange& saves() noexcept { return *this; }
    ChampionshipFlow& championship_flow() noexcept { return *this; }
    LinkupControls& linkup() noexcept { return *this; }
    ControllerProbe& probe() noexcept { return *this; }
    ControllerProbe const& probe() const noexcept { return *this; }

  private:
    // ControllerView
    Screen screen() const noexcept override { return nav_.screen; }
    std::uint64_t selection() const noexcept override { return nav_.selection; }
    std::uint32_t language() const noexcept override { return nav_.language; }
    std::uint64_t menu_clock_ns() const noexcept override { return nav_.menu_clock_ns; }
    std::uint64_t screen_entered_ns() const noexcept override { return nav_.screen_entered_ns; }
    std::int32_t roll_direction() const noexcept override { return nav_.roll_direction; }
    std::uint8_t selection_colour() const noexcept override;
    bool item_available(std::uint64_t row) const noexcept override;
    RaceSetup const& race_setup() const noexcept override { return race_.setup; }
    std::string_view player_name(std::uint64_t player) const override;
    bool name_cursor_visible() const noexcept override
    {
        return nav_.screen == Screen::name_entry && name_.cursor_visible;
    }
    std::uint32_t selected_car(std::uint64_t player) const override
    {
        return players_.selected_car.at(player);
    }
    std::uint32_t stored_car(std::uint64_t player) const override { return players_.stored_car.at(player); }
    bool manual_transmission(std::uint64_t player) const override
    {
        return players_.manual_transmission.at(player);
    }
    std::uint64_t selection_player() const noexcept override { return players_.selection_player; }
    bool car_available() const noexcept override;
    std::uint32_t track() const noexcept override { return tracks_.track; }
    std::uint32_t stored_track() const noexcept override { return tracks_.stored; }
    std::uint32_t highest_track() const noexcept override;
    bool track_available() const noexcept override;
    std::uint32_t track_rotation() const noexcept override;
    float track_preview_angle() const noexcept override;
    ExtrasState const& extras() const noexcept override { return extras_.state; }
    std::string_view extras_error() const noexcept override { return extras_.error; }
    std::optional<race::ChampionshipState> const& championship() const noexcept override
    {
        return season_.state;
    }
    std::string_view championship_error() const noexcept override { return season_.error; }
    ChampionshipSlots const& championship_slots() const noexcept override;
    std::uint32_t championship_slot() const noexcept override { return season_.slot; }
    std::optional<ChampionshipHonors> const& honors() const noexcept override { return season_.honors; }
    bool save_feedback_active() const noexcept override { return season_.save_feedback_active; }
    TrackRecords const& time_trial_records() const noexcept override;
    std::optional<std::uint32_t> record_highlight() const noexcept override { return records_.highlight; }
    race::ChampionshipRecords const& championship_records() const noexcept override;
    std::string_view championship_records_error() const noexcept override
    {
        return records_.championship_error;
    }
    std::uint8_t records_highlight_colour() const noexcept override { return records_.highlight_colour; }
    Preferences const& draft_preferences() const noexcept override { return settings_.draft; }
    bool settings_saved() const noexcept override { return settings_.saved; }
    std::string_view settings_error() const noexcept override { return settings_.error; }
    std::uint64_t controller_player() const noexcept override { return players_.controller_player; }
    InputProfile const& configured_player_input() const noexcept override;
    bool configured_device_connected() const noexcept override;
    std::string configured_device_name() const override;
    std::vector<std::string> input_device_choices() const override;
    std::array<InputBinding, 9> const& binding_edit() const noexcept override
    {
        return devices_.binding_edit;
    }
    std::uint64_t binding_capture_index() const noexcept override { return devices_.capture_index; }
    bool binding_capture_waiting() const noexcept override { return devices_.capture_delay_ns != 0; }
    bool binding_duplicate() const noexcept override { return devices_.duplicate; }
    bool linkup_hosting() const noexcept override;
    bool linkup_text_entry() const noexcept override;
    bool linkup_computer_cars() const noexcept override { return linkup_.computer_cars; }
    MenuPage build_linkup_page(std::array<LinkupTexts, 5> const& texts) const override;

    // FrontendLoop
    std::vector<MenuCue> update(InputSnapshot const& input, FrameTime const& time) override;
    bool quit_requested() const noexcept override { return nav_.quit_requested; }
    void set_default_player_names(std::array<std::string, 5> names) override;
    void set_controller_devices(std::vector<ControllerDevice> devices,
                                std::optional<ControllerDevice> active) override;
    void initialize() override;
    void enter_scene() override;
    void restart_scene() override;
    void return_from_scene(bool show_standings) override;
    void finish_finale_loading() override;
    void end_championship_finale() override;

    // SaveExchange
    void set_preferences(Preferences const& preferences, std::vector<DisplayMode> modes) override;
    std::optional<Preferences> take_settings_request() override;
    void finish_settings_apply(Preferences const& applied, std::string error) override;
    void set_extras(ExtrasState extras) override;
    bool take_extras_save_request() override;
    void set_extras_error(std::string error) override;
    void set_time_trial_records(TrackRecords records, std::optional<std::uint32_t> improved) override;
    void set_championship_records(race::ChampionshipRecords records, std::string error) override;
    void set_championship(std::optional<race::ChampionshipState> state, std::string error) override;
    void set_championship_slots(std::uint8_t variant, ChampionshipSlots slots) override;
    void complete_championship_save(std::string error) override;

    // ChampionshipFlow
    std::optional<ChampionshipRequest> take_championship_request() override;
    void show_championship_standings() override;
    void begin_championship_finale() override;
    void prompt_championship_save(std::optional<ChampionshipHonors> honors) override;
    void show_championship_honors(ChampionshipHonors honors) override;
    void start_next_championship_race(race::ChampionshipState const& state, std::uint32_t track,
                                      std::uint32_t laps, bool qualifying) override;

    // LinkupControls
    void set_linkup_screen(std::unique_ptr<LinkupScreen> screen) override;
    std::optional<LinkupRequest> take_linkup_request() override;
    void discard_linkup_requests() override;
    void fail_linkup(std::string message) override;
    void update_linkup_lobby(network::SessionState state) override;
    void start_linkup_race(network::SessionState const& state, std::uint32_t race_generation,
                           bool grid_empty) override;

    // ControllerProbe
    void enter_screen(Screen screen, std::uint64_t selection) override;
    void begin_name_entry() override;
    void request_settings_apply(bool detail_only) override;
    void continue_after_save() override;
    void queue_linkup_request(LinkupRequest request) override;
    std::vector<DisplayMode> const& display_modes() const noexcept override
    {
        return settings_.display_modes;
    }
    std::vector<std::uint32_t> const& fps_choices() const noexcept override { return settings_.fps_choices; }
    std::vector<ControllerDevice> const& controller_devices() const noexcept override
    {
        return devices_.list;
    }
    bool linkup_active() const noexcept override { return linkup_.active; }
    network::SessionState const& linkup_lobby() const noexcept override { return linkup_.lobby; }
    LinkupScreen const* linkup_screen() const noexcept override { return linkup_.screen.get(); }
    network::LobbySettings linkup_settings() const override;

    using Cues = std::vector<MenuCue>;

    ChampionshipSlots& slots_of_variant() noexcept;
    // A slot of the running championship's variant holds it as it stands.
    bool championship_in_a_slot() const noexcept;
    InputProfile& configured_profile() noexcept;
    void enter_track_selection();
    void commit_linkup_choices();
    void retry_failed_save();
    // The selection one row up or down, wrapping among `rows`; its blink restarts and the move cue
    // plays.
    void step_selection(std::uint64_t rows, bool up, Cues& cues);
    std::uint32_t race_menu_row() const noexcept;
    void adjust_settings_option(bool increase, bool wrap);
    void begin_binding_edit(bool keyboard);
    void submit_linkup_car();

    // The steps of update: the screens without a menu, then the menu of the screen shown.
    void title_screen(InputSnapshot const& input, std::uint64_t elapsed);
    void scene_loading_screen(InputSnapshot const& input);
    void screen_menu(InputSnapshot const& input, std::uint64_t elapsed, Cues& cues);

    void list_menu(InputSnapshot const& input, Cues& cues);
    void list_confirm();
    void list_back();
    void race_menu_confirm();
    void change_race_option(bool increase, Cues& cues);
    void extras_menu(InputSnapshot const& input, Cues& cues);
    void extras_page(InputSnapshot const& input, Cues& cues);
    // What one settings page does at each step of the keys every settings page answers alike.
    struct SettingsPage {
        std::uint64_t rows = 0;
        std::function<void()> leave;     // enters the screen above, after what leaving the page does
        std::function<bool()> confirm;   // the page's own Confirm; true when it took the key
        std::function<bool()> value_row; // the selection is a value that Confirm and Left/Right change
        std::function<bool(bool increase, bool confirm)> change; // true when the value changed
        std::function<void()> changed; // what a change does beside marking the draft unsaved
    };
    // The keys of a settings page, in order: Back or Confirm on the last row leaves; then the
    // page's own Confirm; then Confirm or one sideways key on a value row changes it (the draft is
    // unsaved, the blink restarts and the option cue plays when it changed); then Up or Down moves.
    void settings_page(MenuKeys const& keys, SettingsPage const& page, Cues& cues);
    void settings_menu(InputSnapshot const& input, Cues& cues);
    void sound_menu(InputSnapshot const& input, Cues& cues);
    void graphics_menu(InputSnapshot const& input, Cues& cues);
    void controller_players_menu(InputSnapshot const& input, Cues& cues);
    void auto_configure_menu(InputSnapshot const& input, Cues& cues);
    void controller_options_menu(InputSnapshot const& input, Cues& cues);
    void binding_menu(InputSnapshot const& input, std::uint64_t elapsed_ns, Cues& cues);
    bool binding_acceptable(InputBinding const& binding) const noexcept;
    void name_entry_menu(InputSnapshot const& input, std::uint64_t elapsed_ns, Cues& cues);
    void car_menu(InputSnapshot const& input, Cues& cues);
    void track_menu(InputSnapshot const& input, std::uint64_t elapsed_ns, Cues& cues);
    void network_options_menu(InputSnapshot const& input, Cues& cues);
    void network_linkup_menu(InputSnapshot const& input, Cues& cues);
    void overview_menu(InputSnapshot const& input, Cues& cues);
    void load_slots_menu(InputSnapshot const& input, Cues& cues);
    void save_question_menu(InputSnapshot const& input, Cues& cues);
    void save_slots_menu(InputSnapshot const& input, Cues& cues);
    void save_feedback_menu(std::uint64_t elapsed_ns);
    void time_trial_records_menu(InputSnapshot const& input, Cues& cues);
    void championship_records_menu(InputSnapshot const& input, std::uint64_t elapsed_ns, Cues& cues);

    // controller_update.cpp: the frame, the title and the menu clocks.
    struct Navigation {
        Screen screen = Screen::title;
        std::uint64_t selection = 0;
        std::uint32_t language = 0;
        std::uint64_t title_clock_ns = 0;
        std::uint64_t selection_blink_ns = 0;
        std::uint64_t menu_clock_ns = 0;
        std::uint64_t screen_entered_ns = 0;
        std::int32_t navigation_direction = 1;
        std::int32_t roll_direction = 1;
        bool quit_requested = false;
    };
    Navigation nav_;

    // controller_update.cpp: the race menu and its option screens.
    struct RaceOptions {
        RaceSetup setup;
        // The laps in force when Time Trial was chosen.
        std::uint32_t laps_index_before_time_trial = 2;
        std::uint32_t laps_before_time_trial = 3;
    };
    RaceOptions race_;

    // controller_championship_screens.cpp: the standings, slots, saves and honors.
    struct ChampionshipScreens {
        std::optional<race::ChampionshipState> state;
        std::optional<ChampionshipRequest> request;
        std::string error;
        std::array<ChampionshipSlots, 2> slots;
        std::uint32_t slot = 0;
        std::optional<ChampionshipHonors> honors;
        std::uint64_t save_feedback_ns = 0;
        bool save_feedback_active = false;
        // The save question was asked on the way out of the standings: the main menu follows it.
        bool leave_after_save = false;
    };
    ChampionshipScreens season_;

    // controller_championship_screens.cpp: the two records screens.
    struct RecordsScreens {
        std::optional<TrackRecords> time_trial;
        std::optional<std::uint32_t> highlight;
        std::uint64_t return_selection = 0;
        bool after_time_trial = false;
        std::optional<race::ChampionshipRecords> championship;
        std::string championship_error;
        std::uint64_t tick_remainder = 0;
        std::int32_t tick_count = 0;
        std::int32_t colour_index = 0;
        std::uint8_t highlight_colour = 97;
    };
    RecordsScreens records_;

    // controller_race_screens.cpp: the players, their names and cars.
    struct PlayerChoices {
        std::array<std::string, 5> default_names;
        std::array<std::string, 2> names;
        std::uint64_t selection_player = 0;
        std::uint64_t controller_player = 0;
        bool one_player_qualifying = true;
        std::uint32_t pending_difficulty = 1;
        std::array<std::uint32_t, 2> selected_car{};
        std::array<std::uint32_t, 2> stored_car{};
        std::array<bool, 2> manual_transmission{};
    };
    PlayerChoices players_;

    // controller_race_screens.cpp: the name being typed.
    struct NameEntry {
        std::string buffer;
        bool edited = false;
        bool cursor_phase = true;
        bool cursor_visible = false;
        std::uint32_t cursor_ticks = 0;
        std::uint64_t cursor_remainder = 0;
    };
    NameEntry name_;

    // controller_race_screens.cpp: the track selection and its preview.
    struct TrackChoice {
        std::uint32_t track = 0;
        std::uint32_t stored = 0;
        std::int32_t rotation_steps = 0;
        std::uint64_t rotation_remainder = 0;
    };
    TrackChoice tracks_;

    // controller_settings.cpp and controller_settings_screens.cpp: the settings and their draft.
    struct SettingsDraft {
        Preferences preferences;
        Preferences draft;
        std::vector<DisplayMode> display_modes;
        std::vector<std::uint32_t> fps_choices;
        std::optional<Preferences> request;
        bool detail_pending = false;
        bool detail_retry = false;
        bool saved = false;
        std::string error;
    };
    SettingsDraft settings_;

    // controller_settings_screens.cpp: the devices and the binding editor.
    struct ControllerScreens {
        std::vector<ControllerDevice> list;
        std::optional<ControllerDevice> active;
        std::array<InputBinding, 9> binding_edit{};
        std::uint64_t capture_index = 0;
        std::uint64_t capture_delay_ns = 0;
        bool duplicate = false;
        Screen return_screen = Screen::controller_options;
        std::uint64_t return_selection = 1;
    };
    ControllerScreens devices_;

    // controller_update.cpp: the Extras pages.
    struct ExtrasPages {
        ExtrasState state;
        bool save_requested = false;
        std::string error;
    };
    ExtrasPages extras_;

    // controller_race_screens.cpp: the Linkup screens.
    struct LinkupScreens {
        std::unique_ptr<LinkupScreen> screen;
        network::SessionState lobby;
        std::deque<LinkupRequest> requests;
        bool active = false;
        bool join_pending = false;
        bool ready_pending = false;
        bool computer_cars = false;
    };
    LinkupScreens linkup_;
};

// The controller by each of its roles.
ControllerRoles roles_of(Controller& controller) noexcept;

} // namespace varn::frontend
