// The frame skeleton, the list menus, the race options and the Extras pages.
#include "frontend/model/controller.hpp"
#include "frontend/model/lap_count.hpp"
#include "frontend/model/menu_input.hpp"
#include "frontend/model/player_codes.hpp"

#include <stdexcept>

namespace varn::frontend {
namespace {

// One full cycle of the selection highlight; update keeps selection_blink_ns below this value.
constexpr std::uint64_t blink_period_ns = 533'333'334;
// Time after which the title gives way by itself. It also caps what a single frame may add to the
// title clock.
constexpr std::uint64_t title_duration_ns = 5'000'000'000;

} // namespace

// Runs one frame and returns its sounds. The early exits are ordered: quitting comes first, then
// the title and loading screens, which check focus themselves, and then the menus. A quit request
// is latched in nav_, so each later call returns no cues and changes nothing.
std::vector<MenuCue> Controller::update(InputSnapshot const& input, FrameTime const& time)
{
    Cues cues;
    std::uint64_t const elapsed = time.elapsed_ns;
    if (input.quit_requested) {
        nav_.quit_requested = true;
        return cues;
    }
    if (nav_.quit_requested) {
        return cues;
    }
    if (nav_.screen == Screen::title) {
        title_screen(input, elapsed);
        return cues;
    }
    if (nav_.screen == Screen::scene_loading) {
        scene_loading_screen(input);
        return cues;
    }
    // Without focus the menu clock and the blink stand still as well, because they advance below
    // this exit.
    if (!screen_has_menu(nav_.screen) || !input.focused) {
        return cues;
    }
    nav_.menu_clock_ns += elapsed;
    // Set before the screen handler runs, so a screen change in this frame already has its
    // direction. Only the back key gives -1; confirming a row that leads back still counts as 1.
    nav_.navigation_direction = MenuKeys{input.pressed}.back() ? -1 : 1;
    // Reducing elapsed first keeps the sum below two periods, so a huge frame time cannot overflow
    // it. From a phase of 500,000,000, a frame of 1,200,000,000 ns adds 133,333,332 and wraps to
    // 99,999,998.
    nav_.selection_blink_ns = (nav_.selection_blink_ns + elapsed % blink_period_ns) % blink_period_ns;
    // Runs after the blink has advanced, so a handler that sets the blink to 0 leaves it at
    // exactly 0 for this frame.
    screen_menu(input, elapsed, cues);
    return cues;
}

// The title gives way to the copyright screen on a key or after its time.
void Controller::title_screen(InputSnapshot const& input, std::uint64_t elapsed)
{
    // The inner minimum bounds the sum at ten seconds, which rules out overflow; the outer one
    // holds the clock at five.
    nav_.title_clock_ns =
        std::min(nav_.title_clock_ns + std::min(elapsed, title_duration_ns), title_duration_ns);
    // Keys count only with focus, while the timer above runs without it. The pointer bit is masked
    // out of pressed, so on its own it does not skip the title.
    bool const key = input.focused && (input.any_press || (input.pressed & ~control_pointer) != 0);
    if (key || nav_.title_clock_ns >= title_duration_ns) {
        nav_.screen = Screen::copyright;
    }
}

// Behind a Linkup loading screen, back leaves the race.
void Controller::scene_loading_screen(InputSnapshot const& input)
{
    // The other race modes ignore back while loading. This method sets no screen itself; it only
    // queues the request.
    if (race_.setup.mode == race::RaceMode::linkup && input.focused && MenuKeys{input.pressed}.back()) {
        LinkupRequest leave;
        leave.kind = LinkupRequestKind::leave;
        queue_linkup_request(std::move(leave));
    }
}

// Sends the frame to the handler of the current screen. Handlers that need frame time get elapsed
// as well.
void Controller::screen_menu(InputSnapshot const& input, std::uint64_t elapsed, Cues& cues)
{
    MenuKeys const keys{input.pressed};
    switch (nav_.screen) {
    case Screen::language:
    case Screen::main_menu:
    case Screen::race_menu:
    case Screen::single_options:
    case Screen::time_trial_options:
    case Screen::championship_menu:
    case Screen::championship_options:
    case Screen::difficulty:
        list_menu(input, cues);
        break;
    case Screen::extras:
        extras_menu(input, cues);
        break;
    case Screen::extras_unlocks:
    case Screen::extras_camera:
    case Screen::extras_effects:
    case Screen::extras_racing:
        extras_page(input, cues);
        break;
    case Screen::settings:
        settings_menu(input, cues);
        break;
    case Screen::sound_options:
        sound_menu(input, cues);
        break;
    case Screen::graphics_options:
        graphics_menu(input, cues);
        break;
    case Screen::controller_players:
        controller_players_menu(input, cues);
        break;
    case Screen::controller_auto_configure:
        auto_configure_menu(input, cues);
        break;
    case Screen::controller_options:
    case Screen::controller_native_options:
        controller_options_menu(input, cues);
        break;
    case Screen::controller_keyboard_bindings:
    case Screen::controller_gamepad_bindings:
        binding_menu(input, elapsed, cues);
        break;
    case Screen::name_entry:
        name_entry_menu(input, elapsed, cues);
        break;
    case Screen::car_selection:
        car_menu(input, cues);
        break;
    case Screen::track_selection:
        track_menu(input, elapsed, cues);
        break;
    case Screen::network_options:
        network_options_menu(input, cues);
        break;
    case Screen::network_linkup:
        network_linkup_menu(input, cues);
        break;
    case Screen::championship_overview:
        overview_menu(input, cues);
        break;
    case Screen::championship_load_slots:
        load_slots_menu(input, cues);
        break;
    case Screen::championship_save_prompt:
    case Screen::championship_save_overwrite:
        save_question_menu(input, cues);
        break;
    case Screen::championship_save_slots:
        save_slots_menu(input, cues);
        break;
    case Screen::championship_save_feedback:
        // Gets neither the input nor the cues: this screen runs on time alone, and keys cannot
        // shorten it.
        save_feedback_menu(elapsed);
        break;
    case Screen::championship_honors:
        // Confirm and back do the same here. The next step is asked for through season_.request
        // instead of a direct screen change.
        if (keys.confirm() || keys.back()) {
            season_.request = ChampionshipRequest::advance;
            cues.push_back(MenuCue::forward);
        }
        break;
    case Screen::time_trial_records:
        time_trial_records_menu(input, cues);
        break;
    case Screen::championship_records:
        championship_records_menu(input, elapsed, cues);
        break;
    // A screen without a case ignores its input, although update has already advanced its clocks.
    default:
        break;
    }
}

// The race menu row that belongs to the current mode, so the menu opens on the last choice. It is
// the reverse of the switch in race_menu_confirm, and the two must agree.
std::uint32_t Controller::race_menu_row() const noexcept
{
    switch (race_.setup.mode) {
    case race::RaceMode::championship:
        // Row 4 exists only while the special championship is available. Otherwise a remembered
        // variant falls back to row 1, since 4 would lie outside the four-row menu that list_menu
        // then uses.
        return race_.setup.championship_variant != 0 && extras_.state.special_championship_available() ? 4
                                                                                                       : 1;
    case race::RaceMode::time_trial:
        return 2;
    case race::RaceMode::linkup:
        return 3;
    default:
        return 0;
    }
}

// Shared handler of the plain list screens. It acts on one thing per frame, in the order confirm,
// back, left or right, up or down, so confirm wins when several keys arrive together.
void Controller::list_menu(InputSnapshot const& input, Cues& cues)
{
    MenuKeys const keys{input.pressed};
    bool const option_screen = nav_.screen == Screen::single_options ||
                               nav_.screen == Screen::time_trial_options ||
                               nav_.screen == Screen::championship_options;
    if (keys.confirm()) {
        // Checked before options and navigation alike, so list_confirm never sees an unavailable
        // row.
        if (!item_available(nav_.selection)) {
            cues.push_back(MenuCue::refused);
            return;
        }
        // On these rows confirm steps the value forward just as right does. The rows after them,
        // such as row 4 of single_options, go on to list_confirm.
        bool const option_row = (nav_.screen == Screen::single_options && nav_.selection <= 3) ||
                                (nav_.screen == Screen::time_trial_options && nav_.selection <= 1) ||
                                (nav_.screen == Screen::championship_options && nav_.selection == 0);
        if (option_row) {
            change_race_option(true, cues);
            return;
        }
        list_confirm();
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.back()) {
        // These two screens have no parent in list_back, so back is swallowed without a sound.
        if (nav_.screen == Screen::language || nav_.screen == Screen::main_menu) {
            return;
        }
        list_back();
        cues.push_back(MenuCue::forward);
        return;
    }
    // Opposite or diagonal directions pressed together are ambiguous and do nothing.
    if (keys.directions() > 1) {
        return;
    }
    if (keys.left() || keys.right()) {
        if (option_screen) {
            // keys.right() doubles as the increase flag, so left passes false. On a row that is
            // not an option the call changes nothing and stays silent.
            change_race_option(keys.right(), cues);
        } else if (!item_available(nav_.selection)) {
            cues.push_back(MenuCue::refused);
        }
        return;
    }
    if (keys.up() || keys.down()) {
        // The row count must match the rows that list_confirm and race_menu_confirm handle. The
        // screens that screen_menu sends here each have a case below; the 4 covers a screen
        // without one.
        std::uint64_t n = 4;
        switch (nav_.screen) {
        case Screen::championship_menu:
        case Screen::championship_options:
            n = 2;
            break;
        case Screen::language:
        case Screen::time_trial_options:
        case Screen::difficulty:
            n = 3;
            break;
        case Screen::main_menu:
        case Screen::single_options:
            n = 5;
            break;
        case Screen::race_menu:
            // The fifth row appears under the same condition that lets race_menu_row return 4.
            n = extras_.state.special_championship_available() ? 5 : 4;
            break;
        default:
            break;
        }
        step_selection(n, keys.up(), cues);
    }
}

// Carries out the chosen row of a list screen. list_menu has already checked that the row is
// available and adds the forward cue afterwards, so nothing here makes a sound.
void Controller::list_confirm()
{
    std::uint64_t const row = nav_.selection;
    switch (nav_.screen) {
    case Screen::language:
        // The row number itself becomes the language index, so the order of the rows on this
        // screen fixes the numbering.
        nav_.language = static_cast<std::uint32_t>(row);
        enter_screen(Screen::main_menu, 0);
        return;
    case Screen::main_menu:
        switch (row) {
        case 0:
            enter_screen(Screen::race_menu, race_menu_row());
            return;
        case 1:
            enter_screen(Screen::settings, 0);
            return;
        case 2:
            // Records this main menu row as the return selection and clears what an earlier visit
            // to the table may have left, so no old entry stays highlighted.
            records_.return_selection = 2;
            records_.after_time_trial = false;
            records_.highlight.reset();
            enter_screen(Screen::time_trial_records, 0);
            return;
        case 3:
            enter_screen(Screen::extras, 0);
            return;
        default:
            // The cue of this confirmation is still returned; from the next frame on, update exits
            // early.
            nav_.quit_requested = true;
            return;
        }
    case Screen::race_menu:
        race_menu_confirm();
        return;
    case Screen::single_options:
        enter_screen(Screen::difficulty, race_.setup.difficulty);
        return;
    case Screen::time_trial_options:
        begin_name_entry();
        return;
    case Screen::championship_menu: {
        // Row 0 starts a new championship, with the cursor past the option row; row 1 opens the
        // saved ones.
        if (row == 0) {
            enter_screen(Screen::championship_options, 1);
            return;
        }
        // Finds the highest-numbered occupied slot for the cursor. If the last filled slot is
        // number 2 the screen opens there; with no filled slot it opens on slot 0.
        std::uint64_t highest = 0;
        ChampionshipSlots const& slots = championship_slots();
        for (std::uint64_t i = 0; i < slots.size(); ++i) {
            if (slots[i].state) {
                highest = i;
            }
        }
        enter_screen(Screen::championship_load_slots, highest);
        return;
    }
    case Screen::championship_options:
        begin_name_entry();
        return;
    case Screen::difficulty:
        // Kept as pending only: race_.setup.difficulty is not touched here.
        players_.pending_difficulty = static_cast<std::uint32_t>(row);
        begin_name_entry();
        return;
    default:
        // Reached when a screen is sent to list_menu without a case here; a new list screen needs
        // one in both places.
        throw std::logic_error("Unhandled frontend confirmation");
    }
}

// Returns to the parent screen with the cursor on the row that led here, as with row 4 of
// single_options for difficulty. Opening the main menu on row 0 follows the same rule.
void Controller::list_back()
{
    switch (nav_.screen) {
    case Screen::race_menu:
        enter_screen(Screen::main_menu, 0);
        return;
    case Screen::single_options:
    case Screen::time_trial_options:
        enter_screen(Screen::race_menu, race_menu_row());
        return;
    case Screen::championship_menu:
        // Makes the same choice as the championship case of race_menu_row, but without looking at
        // the mode.
        enter_screen(
            Screen::race_menu,
            race_.setup.championship_variant != 0 && extras_.state.special_championship_available() ? 4 : 1);
        return;
    case Screen::championship_options:
        enter_screen(Screen::championship_menu, 0);
        return;
    case Screen::difficulty:
        enter_screen(Screen::single_options, 4);
        return;
    default:
        return;
    }
}

// Switches the race mode. The options of the mode being left are saved or restored first, because
// the switch below overwrites both the mode and those options.
void Controller::race_menu_confirm()
{
    std::uint64_t const row = nav_.selection;
    players_.selection_player = 0;
    // Saves only when single race is the mode being left. Going from championship to Time Trial
    // therefore cannot replace the player's choices with the values that championship forces.
    if (row != 0 && race_.setup.mode == race::RaceMode::single_race) {
        race_.setup.saved_laps_index = race_.setup.laps_index;
        race_.setup.saved_qualifying = race_.setup.qualifying;
    }
    // Time Trial's single lap is its own: the laps chosen before it come back when it is left.
    if (row == 2 && race_.setup.mode != race::RaceMode::time_trial) {
        // Saved only on entry from another mode, since choosing Time Trial again would store its
        // own single lap. With lap index 3, 3 and 5 laps are saved, and leaving puts both back.
        race_.laps_index_before_time_trial = race_.setup.laps_index;
        race_.laps_before_time_trial = race_.setup.laps;
    } else if (row != 2 && race_.setup.mode == race::RaceMode::time_trial) {
        race_.setup.laps_index = race_.laps_index_before_time_trial;
        race_.setup.laps = race_.laps_before_time_trial;
    }
    switch (row) {
    case 1:
    case 4:
        // Rows 1 and 4 differ only in the variant; players, qualifying and weather are fixed for
        // both.
        race_.setup.championship_variant = row == 4 ? 1 : 0;
        race_.setup.mode = race::RaceMode::championship;
        race_.setup.players = 1;
        race_.setup.qualifying = true;
        race_.setup.weather = 0;
        enter_screen(Screen::championship_menu, 0);
        return;
    case 2:
        race_.setup.mode = race::RaceMode::time_trial;
        race_.setup.players = 1;
        // Index and count are set together and must agree: laps_of_index(0) is 1.
        race_.setup.laps_index = 0;
        race_.setup.laps = 1;
        race_.setup.qualifying = false;
        // Opens past the two option rows, on the row that continues to name entry.
        enter_screen(Screen::time_trial_options, 2);
        return;
    case 3:
        // The Linkup screen is optional, so it is reset only if one has been set.
        if (linkup_.screen) {
            linkup_.screen->reset();
        }
        linkup_.ready_pending = false;
        linkup_.active = true;
        race_.setup.mode = race::RaceMode::linkup;
        race_.setup.players = 1;
        race_.setup.qualifying = false;
        enter_screen(Screen::network_linkup, 0);
        return;
    default:
        // Restores the saved options only when coming from another mode; choosing single race
        // again keeps the current ones. The count is worked out anew from the index, so index 4
        // gives 10 laps.
        if (race_.setup.mode != race::RaceMode::single_race) {
            race_.setup.laps_index = race_.setup.saved_laps_index;
            race_.setup.laps = laps_of_index(race_.setup.laps_index);
            race_.setup.qualifying = race_.setup.saved_qualifying;
        }
        race_.setup.mode = race::RaceMode::single_race;
        enter_screen(Screen::single_options, 4);
        return;
    }
}

// Changes the option under the cursor. The direction matters only for weather and laps; the
// two-valued options flip either way.
void Controller::change_race_option(bool increase, Cues& cues)
{
    RaceSetup& setup = race_.setup;
    bool changed = true;
    if (nav_.screen == Screen::championship_options && nav_.selection == 0) {
        setup.full_championship = !setup.full_championship;
    } else if (nav_.screen == Screen::time_trial_options && nav_.selection == 0) {
        // Adding 5 modulo 6 steps back by one without going below zero, so left on 0 gives 5.
        setup.weather = (setup.weather + (increase ? 1 : 5)) % 6;
    } else if (nav_.screen == Screen::time_trial_options && nav_.selection == 1) {
        setup.load_best_lap = !setup.load_best_lap;
    } else if (nav_.screen == Screen::single_options && nav_.selection == 0) {
        // Two players race without qualifying. The one-player choice is set aside first and comes
        // back when the second player is removed.
        if (setup.players == 1) {
            setup.players = 2;
            players_.one_player_qualifying = setup.qualifying;
            setup.qualifying = false;
        } else {
            setup.players = 1;
            setup.qualifying = players_.one_player_qualifying;
        }
    } else if (nav_.screen == Screen::single_options && nav_.selection == 1) {
        // Seven lap choices wrap the same way: left on index 0 gives 6, which is 20 laps.
        setup.laps_index = (setup.laps_index + (increase ? 1 : 6)) % 7;
        setup.laps = laps_of_index(setup.laps_index);
    } else if (nav_.screen == Screen::single_options && nav_.selection == 2) {
        // The same row holds qualifying for one player and car boost for two.
        if (setup.players == 1) {
            setup.qualifying = !setup.qualifying;
        } else {
            setup.car_boost = !setup.car_boost;
        }
    } else if (nav_.screen == Screen::single_options && nav_.selection == 3) {
        setup.weather = (setup.weather + (increase ? 1 : 5)) % 6;
    } else {
        changed = false;
    }
    if (changed) {
        // Restarts the blink so that the changed value begins a fresh cycle.
        nav_.selection_blink_ns = 0;
        cues.push_back(MenuCue::option);
    }
}

void Controller::extras_menu(InputSnapshot const& input, Cues& cues)
{
    MenuKeys const keys{input.pressed};
    // Row 4 is the way back; the rows before it index extras_group_screens.
    if (keys.back() || (keys.confirm() && nav_.selection == 4)) {
        // A remaining error asks for another save on the way out. The OR keeps a request that is
        // already pending.
        extras_.save_requested = extras_.save_requested || !extras_.error.empty();
        enter_screen(Screen::main_menu, 3);
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.confirm()) {
        enter_screen(extras_group_screens.at(nav_.selection), 0);
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.directions() == 1 && (keys.up() || keys.down())) {
        step_selection(5, keys.up(), cues);
    }
}

// One page of codes. The rows below count are the codes in the order of extras_menu_codes, and the
// row at count leads back.
void Controller::extras_page(InputSnapshot const& input, Cues& cues)
{
    MenuKeys const keys{input.pressed};
    std::uint32_t const group = extras_group(nav_.screen);
    auto const codes = extras_menu_codes(group);
    std::uint64_t const count = codes.size();
    if (keys.back() || (keys.confirm() && nav_.selection >= count)) {
        extras_.save_requested = extras_.save_requested || !extras_.error.empty();
        // The group number is also the row of this page in the Extras menu, so the cursor returns
        // to it.
        enter_screen(Screen::extras, group);
        cues.push_back(MenuCue::forward);
        return;
    }
    if (nav_.selection < count &&
        (keys.confirm() || ((keys.left() || keys.right()) && keys.directions() == 1))) {
        auto const code = static_cast<std::uint32_t>(codes[nav_.selection]);
        if (!item_available(nav_.selection)) {
            cues.push_back(MenuCue::refused);
            return;
        }
        // Confirm flips the code, while right always asks for on and left for off.
        bool const on = keys.confirm() ? !extras_.state.code_active(code) : keys.right();
        ExtrasChange const change = extras_.state.set_menu_code(code, on);
        // A rejected change is refused aloud. An accepted one that alters nothing, such as right
        // on an active code, makes no sound and requests no save.
        if (!change.applied) {
            cues.push_back(MenuCue::refused);
        } else if (change.changed) {
            extras_.save_requested = true;
            extras_.error.clear();
            nav_.selection_blink_ns = 0;
            cues.push_back(MenuCue::option);
        }
        return;
    }
    if (keys.directions() == 1 && (keys.up() || keys.down())) {
        // The extra row is the way back.
        step_selection(count + 1, keys.up(), cues);
    }
}

} // namespace varn::frontend
