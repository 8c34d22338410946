#pragma once

#include "frontend/model/extras_state.hpp"
#include "frontend/model/linkup_screen.hpp"
#include "frontend/model/preferences.hpp"
#include "frontend/model/screen.hpp"
#include "input/device_description.hpp"
#include "input/input_snapshot.hpp"
#include "network/linkup_session.hpp"
#include "race/championship_records.hpp"
#include "race/championship_state.hpp"
#include "race/race_mode.hpp"
#include "race/track_record.hpp"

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

// The race options chosen on the menus.
struct RaceSetup {
    race::RaceMode mode = race::RaceMode::single_race;
    bool load_best_lap = false;
    bool full_championship = false;
    std::uint8_t championship_variant = 0; // 0 normal, 1 showdown
    std::uint32_t players = 1;
    std::uint32_t laps_index = 2; // 0..6
    std::uint32_t laps = 3;       // 1, 2, 3, 5, 10, 15, 20
    std::uint32_t weather = 0;    // 0 the track's own, 1 sunny .. 5 storm
    bool qualifying = true;
    bool car_boost = true;
    std::uint32_t difficulty = 1; // 0 easy, 1 medium, 2 hard
    std::uint32_t saved_laps_index = 2;
    bool saved_qualifying = true;

    bool operator==(RaceSetup const&) const = default;
};

// One championship save slot as the slot screens show it.
struct ChampionshipSlot {
    std::optional<race::ChampionshipState> state; // empty: the slot holds no save
    std::string error;                            // why the slot could not be read

    bool operator==(ChampionshipSlot const&) const = default;
};
using ChampionshipSlots = std::array<ChampionshipSlot, 5>;

struct ChampionshipReward {
    std::string text;
    // A player-name code has the kind's words before the text, the others after it; any other
    // kind reads as the bonus track.
    race::RewardKind kind = race::RewardKind::bonus_track;

    bool operator==(ChampionshipReward const&) const = default;
};

// What the honors screen shows after a quarter of a championship; the controller only stores it.
struct ChampionshipHonors {
    std::uint32_t quarter = 0;    // 0..3
    std::uint32_t medal = 0;      // 0 none, 1..3
    bool alternate_medal = false; // medal 3 takes its other caption; medals 1 and 2 show none
    std::array<std::uint32_t, 3> values{};
    std::vector<ChampionshipReward> rewards; // the screen shows the first three

    bool operator==(ChampionshipHonors const&) const = default;
};
using HonorsRecord = ChampionshipHonors;

// One entry of the controller screens' device list.
using ControllerDevice = DeviceDescription;

struct DisplayMode {
    std::int32_t width = 0;
    std::int32_t height = 0;

    auto operator<=>(DisplayMode const&) const = default;
};

// The pending championship request kinds.
enum class ChampionshipRequest : std::uint32_t { start = 0, load = 1, advance = 2, save = 3 };

// The sounds that update returns.
enum class MenuCue : std::uint32_t {
    move = 0,
    option = 1,
    forward = 2,
    typing = 3,
    refused = 4,
    code_accepted = 5
};

struct FrameTime {
    std::uint64_t elapsed_ns = 0; // since the previous front-end frame
};

// True when `text` begins with `prefix` (an empty prefix always matches).
bool starts_with(std::string_view text, char const* prefix) noexcept;

// The name of a binding as the binding screens show it.
std::string binding_text(InputBinding const& binding);

class Controller;
struct MenuKeys;

// The controller's Extras with the codes that its race mode does not allow switched off.
ExtrasState effective_extras(Controller const& controller);

// Row geometry of the 640x480 menu frame.
int icon_menu_row_y(int rows, int row) noexcept;
int option_row_y(int row) noexcept;

// The whole state of the front end: the screen, selections, clocks, race options, championship,
// records, names and cars, the settings draft, the controller screens, the Extras and the Linkup
// lobby. The application owns one for the whole run. Main thread only. The accessors that return a
// std::string_view (player_name, championship_error, settings_error, extras_error and the records
// error) point into the controller and are valid until the next controller call; callers copy them.
class Controller {
  public:
    Controller();

    // --- Read accessors ---
    Screen screen() const noexcept { return nav_.screen; }
    std::uint64_t selection() const noexcept { return nav_.selection; }
    std::uint32_t language() const noexcept { return nav_.language; }
    std::uint64_t menu_clock_ns() const noexcept { return nav_.menu_clock_ns; }
    std::uint64_t screen_entered_ns() const noexcept { return nav_.screen_entered_ns; }
    std::int32_t roll_direction() const noexcept { return nav_.roll_direction; }
    bool quit_requested() const noexcept { return nav_.quit_requested; }
    RaceSetup const& race_setup() const noexcept { return race_.setup; }
    std::optional<race::ChampionshipState> const& championship() const noexcept { return season_.state; }
    std::string_view championship_error() const noexcept { return season_.error; }
    // The slots of the race setup's variant (any nonzero variant is the showdown set).
    ChampionshipSlots const& championship_slots() const noexcept;
    std::uint32_t championship_slot() const noexcept { return season_.slot; }
    std::optional<ChampionshipHonors> const& honors() const noexcept { return season_.honors; }
    bool save_feedback_active() const noexcept { return season_.save_feedback_active; }
    TrackRecords const& time_trial_records() const noexcept;
    std::optional<std::uint32_t> record_highlight() const noexcept { return records_.highlight; }
    race::ChampionshipRecords const& championship_records() const noexcept;
    std::string_view championship_records_error() const noexcept { return records_.championship_error; }
    std::uint8_t records_highlight_colour() const noexcept { return records_.highlight_colour; }
    // The text being typed while `player` is choosing, else the committed name; throws
    // std::out_of_range for a player above 1.
    std::string_view player_name(std::uint64_t player) const;
    bool name_cursor_visible() const noexcept
    {
        return nav_.screen == Screen::name_entry && name_.cursor_visible;
    }
    // Throw std::out_of_range for a player above 1.
    std::uint32_t selected_car(std::uint64_t player) const { return players_.selected_car.at(player); }
    std::uint32_t stored_car(std::uint64_t player) const { return players_.stored_car.at(player); }
    bool manual_transmission(std::uint64_t player) const { return players_.manual_transmission.at(player); }
    std::uint64_t selection_player() const noexcept { return players_.selection_player; }
    std::uint64_t controller_player() const noexcept { return players_.controller_player; }
    std::uint32_t track() const noexcept { return tracks_.track; }
    std::uint32_t stored_track() const noexcept { return tracks_.stored; }
    Preferences const& preferences() const noexcept { return settings_.preferences; }
    Preferences const& draft_preferences() const noexcept { return settings_.draft; }
    std::vector<DisplayMode> const& display_modes() const noexcept { return settings_.display_modes; }
    std::vector<std::uint32_t> const& fps_choices() const noexcept { return settings_.fps_choices; }
    InputProfile const& configured_player_input() const noexcept;
    bool settings_saved() const noexcept { return settings_.saved; }
    std::string_view settings_error() const noexcept { return settings_.error; }
    std::vector<ControllerDevice> const& controller_devices() const noexcept { return devices_.list; }
    std::optional<ControllerDevice> const& active_device() const noexcept { return devices_.active; }
    std::array<InputBinding, 9> const& binding_edit() const noexcept { return devices_.binding_edit; }
    std::uint64_t binding_capture_index() const noexcept { return devices_.capture_index; }
    bool binding_capture_waiting() const noexcept { return devices_.capture_delay_ns != 0; }
    bool binding_duplicate() const noexcept { return devices_.duplicate; }
    ExtrasState const& extras() const noexcept { return extras_.state; }
    std::string_view extras_error() const noexcept { return extras_.error; }
    bool linkup_hosting() const noexcept;
    // On network_linkup only: the Linkup screen is editing its port or address text.
    bool linkup_text_entry() const noexcept;
    bool linkup_computer_cars() const noexcept { return linkup_.computer_cars; }
    bool linkup_active() const noexcept { return linkup_.active; }
    network::SessionState const& linkup_lobby() const noexcept { return linkup_.lobby; }
    LinkupScreen const* linkup_screen() const noexcept { return linkup_.screen.get(); }

    // 144 in the second half of each blink period, else 97.
    std::uint8_t selection_colour() const noexcept;
    // The preview heading in 4096ths of a turn, whole ticks and between ticks.
    std::uint32_t track_rotation() const noexcept;
    float track_preview_angle() const noexcept;

    // --- Settings editing and availability ---
    void adjust_settings_option(bool increase, bool wrap);
    void begin_binding_edit(bool keyboard);
    bool configured_device_connected() const noexcept;
    std::string configured_device_name() const;
    std::vector<std::string> input_device_choices() const;
    bool car_available() const noexcept;
    std::uint32_t highest_track() const noexcept;
    bool track_available() const noexcept;
    bool item_available(std::uint64_t row) const noexcept;

    // --- Transitions and requests ---
    void enter_screen(Screen screen, std::uint64_t selection);
    // Throw std::logic_error with their sentence when the screen is wrong; nothing changes then.
    void initialize();
    void enter_scene();
    void restart_scene();
    void return_from_scene(bool show_standings);

    void set_championship(std::optional<race::ChampionshipState> state, std::string error);
    std::optional<ChampionshipRequest> take_championship_request();
    void show_championship_standings();
    void begin_championship_finale();
    void finish_finale_loading();
    void end_championship_finale();
    void set_championship_slots(std::uint8_t variant, ChampionshipSlots slots);
    void prompt_championship_save(std::optional<ChampionshipHonors> honors);
    void continue_after_save();
    void show_championship_honors(ChampionshipHonors honors);
    void complete_championship_save(std::string error);
    void start_next_championship_race(race::ChampionshipState const& state, std::uint32_t track,
                                      std::uint32_t laps, bool qualifying);

    // Throws std::runtime_error "Improved Time Trial record track is outside0..9" or "Invalid Time
    // Trial frontend record"; nothing changes then.
    void set_time_trial_records(TrackRecords records, std::optional<std::uint32_t> improved);
    void set_championship_records(race::ChampionshipRecords records, std::string error);

    void set_extras(ExtrasState extras);
    bool take_extras_save_request();
    void set_extras_error(std::string error);

    void set_preferences(Preferences const& preferences, std::vector<DisplayMode> modes);
    void request_settings_apply(bool detail_only);
    std::optional<Preferences> take_settings_request();
    void finish_settings_apply(Preferences const& applied, std::string error);

    // Throws std::runtime_error "Controller devices require unique IDs and nonempty names".
    void set_controller_devices(std::vector<ControllerDevice> devices,
                                std::optional<ControllerDevice> active);

    // Throws std::runtime_error "Invalid localized default player name" unless each has 1..9 characters.
    void set_default_player_names(std::array<std::string, 5> names);
    void begin_name_entry();

    // The Linkup screen of the LAN subsystem; without one the Linkup row cannot be chosen.
    void set_linkup_screen(std::unique_ptr<LinkupScreen> screen);
    void queue_linkup_request(LinkupRequest request);
    std::optional<LinkupRequest> take_linkup_request();
    void discard_linkup_requests();
    void fail_linkup(std::string message);
    void update_linkup_lobby(network::SessionState state);
    void submit_linkup_car();
    network::LobbySettings linkup_settings() const;
    // The network_linkup page; throws std::out_of_range for a language above 4, std::logic_error
    // "Linkup is not available in this build" without a Linkup screen.
    MenuPage build_linkup_page(std::array<LinkupTexts, 5> const& texts) const;
    // Throws std::logic_error "Linkup start requires the committed local roster and race generation"
    // unless the local player is in the roster, the generations agree and the grid is not empty.
    void start_linkup_race(network::SessionState const& state, std::uint32_t race_generation,
                           bool grid_empty);

    // --- The frame ---
    // Throws std::logic_error "Unhandled frontend confirmation" for a confirmation without a handler.
    std::vector<MenuCue> update(InputSnapshot const& input, FrameTime const& time);

  private:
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

} // namespace varn::frontend
