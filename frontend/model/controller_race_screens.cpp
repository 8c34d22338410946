// Name entry, car and track selection and the Linkup screens.
#include "frontend/model/controller.hpp"
#include "frontend/model/lap_count.hpp"
#include "frontend/model/menu_input.hpp"
#include "text/ascii_case.hpp"

#include <algorithm>

namespace varn::frontend {
namespace {

// Only the kind is set; the other fields keep the defaults of LinkupRequest. Backing out of name
// entry and rejoining under a new name both send it.
LinkupRequest leave_request()
{
    LinkupRequest leave;
    leave.kind = LinkupRequestKind::leave;
    return leave;
}

} // namespace

// Opens the screen on the last stored track if the mode allows it, else on the first open one.
// Also used when a Linkup host changes the race.
void Controller::enter_track_selection()
{
    // The stored track can lie above the limit of the present mode: with a limit of 5, a stored 7
    // becomes 0 and a stored 5 stays.
    tracks_.track = tracks_.stored > highest_track() ? 0 : tracks_.stored;
    // A track kept from another mode (a championship's round, say) may be closed in this one: the
    // screen then opens on the first track Confirm takes.
    if (!track_available()) {
        ExtrasState const extras = extras_for_race_mode(extras_.state, race_.setup.mode);
        // The limit itself is a track, so the bound is inclusive. If no track is open the choice
        // stays as it was, and track_menu() refuses Confirm on it.
        for (std::uint32_t track = 0; track <= highest_track(); ++track) {
            if (extras.track_available(track)) {
                tracks_.track = track;
                break;
            }
        }
    }
    tracks_.rotation_steps = 0;
    tracks_.rotation_remainder = 0;
    enter_screen(Screen::track_selection, 0);
}

// Reached from car_menu() by a guest, who picks no track, and from track_menu() in a Linkup game.
void Controller::commit_linkup_choices()
{
    submit_linkup_car();
}

// Back, Confirm and erase are tested in that order and each returns, so text typed in the same
// snapshot as one of them is dropped. Confirm first tries the text as a code and only then takes
// it as a name.
void Controller::name_entry_menu(InputSnapshot const& input, std::uint64_t elapsed_ns, Cues& cues)
{
    MenuKeys const keys{input.pressed};
    std::uint64_t const ticks = name_.cursor_ticks + advance_tick_clock(name_.cursor_remainder, elapsed_ns);
    if (ticks >= 10) {
        // The phase flips once for each ten ticks, so only an odd number of flips matters: 27
        // ticks make two flips, which cancel, and 7 ticks carry over.
        if ((ticks / 10) % 2 == 1) {
            name_.cursor_phase = !name_.cursor_phase;
        }
        // Copied only at a ten-tick border. A key that forces the cursor visible below therefore
        // keeps it on until the next border.
        name_.cursor_visible = name_.cursor_phase;
    }
    name_.cursor_ticks = static_cast<std::uint32_t>(ticks % 10);

    std::uint64_t const p = players_.selection_player;
    if (keys.back()) {
        if (race_.setup.mode == race::RaceMode::linkup) {
            // Backing out drops the session as well as the screen, so neither a join nor a ready
            // state may stay pending.
            queue_linkup_request(leave_request());
            linkup_.join_pending = false;
            linkup_.ready_pending = false;
            if (linkup_.screen) {
                linkup_.screen->back_to_entry();
            }
            // Read after back_to_entry(), so the controller shows the row which that call leaves
            // selected.
            enter_screen(Screen::network_linkup, linkup_.screen ? linkup_.screen->selection() : 0);
        } else if (p == 1) {
            // The second player steps back to the first player's car. The index must change before
            // the car screen runs, because car_menu() edits the car of selection_player.
            players_.selection_player = 0;
            players_.selected_car[0] = players_.stored_car[0];
            enter_screen(Screen::car_selection, 0);
        } else if (race_.setup.mode == race::RaceMode::championship) {
            enter_screen(Screen::championship_options, 1);
        } else if (race_.setup.mode == race::RaceMode::time_trial) {
            enter_screen(Screen::time_trial_options, 2);
        } else {
            enter_screen(Screen::difficulty, race_.setup.difficulty);
        }
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.confirm()) {
        // An applied code is not kept as a name: name and buffer are emptied and the screen stays
        // open for the real name.
        ExtrasChange const code = extras_.state.enter_code(name_.buffer, race_.setup.mode);
        if (code.applied) {
            players_.names[p].clear();
            name_.buffer.clear();
            // The old value is kept in the sum, so a code that changes nothing cannot cancel a
            // save already asked for.
            extras_.save_requested = extras_.save_requested || code.changed;
            name_.edited = true;
            name_.cursor_visible = true;
            extras_.error.clear();
            cues.push_back(code.enabled ? MenuCue::code_accepted : MenuCue::option);
            return;
        }
        if (race_.setup.mode == race::RaceMode::single_race) {
            // The pending difficulty enters the race setup here, once the text has turned out to
            // be a name and not a code.
            race_.setup.difficulty = players_.pending_difficulty;
        }
        // An empty entry takes the default name of the current language.
        players_.names[p] = name_.buffer.empty() ? players_.default_names[nav_.language] : name_.buffer;
        // The chosen name goes back into the buffer because the roster check and the Linkup entry
        // below read it from there.
        name_.buffer = players_.names[p];
        players_.selected_car[p] = players_.stored_car[p];
        if (race_.setup.mode != race::RaceMode::linkup) {
            enter_screen(Screen::car_selection, 0);
        } else {
            network::SessionState const& lobby = linkup_.lobby;
            // Joined means that the roster lists the local player under exactly this name. A
            // changed name fails the test, so the player leaves and enters again under the new
            // one.
            bool const already_joined =
                lobby.phase == network::SessionPhase::lobby &&
                std::any_of(lobby.roster.begin(), lobby.roster.end(), [&](auto const& entry) {
                    return entry.player_id == lobby.local_player && entry.name == name_.buffer;
                });
            if (already_joined) {
                if (linkup_hosting()) {
                    // Row 4 is the row of network_options_menu() on which Confirm leads on to car
                    // selection.
                    enter_screen(Screen::network_options, 4);
                } else {
                    enter_screen(Screen::car_selection, 0);
                }
            } else {
                if (lobby.phase != network::SessionPhase::idle) {
                    // The old session is left before the new entry is requested; in the other
                    // order the leave would follow the entry it makes room for.
                    queue_linkup_request(leave_request());
                }
                if (linkup_.screen) {
                    // A Linkup entry uses the car and transmission of player 0, whichever player
                    // index the screen is on.
                    queue_linkup_request(linkup_.screen->confirm_entry(
                        name_.buffer, static_cast<std::uint8_t>(players_.selected_car[0]),
                        players_.manual_transmission[0]));
                }
                linkup_.join_pending = true;
                enter_screen(Screen::network_linkup, 0);
            }
        }
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.erase()) {
        // Marking the name as edited lets the player correct the offered one: erasing from ANNA
        // gives ANN, and a typed E then gives ANNE instead of replacing it all.
        name_.edited = true;
        name_.cursor_visible = true;
        if (!name_.buffer.empty()) {
            name_.buffer.pop_back();
            cues.push_back(MenuCue::typing);
        }
        return;
    }
    for (char c : input.text) {
        c = ascii_upper(c);
        // Tested after the change to upper case, so lower-case letters pass. Other characters are
        // skipped without a sound and the rest of the text is still read.
        if (!(c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) {
            continue;
        }
        // The first accepted character replaces the offered name and restarts the blink clock;
        // later ones are appended.
        if (!name_.edited) {
            name_.buffer.clear();
            name_.edited = true;
            name_.cursor_ticks = 0;
            name_.cursor_remainder = 0;
        }
        name_.cursor_visible = true;
        // A name holds at most 9 characters. Further ones are dropped without a sound.
        if (name_.buffer.size() < 9) {
            name_.buffer.push_back(c);
            cues.push_back(MenuCue::typing);
        }
    }
}

// Edits the car of selection_player. The choice moves to stored_car on Confirm only, so name entry
// and the other screens that copy stored_car back undo mere browsing.
void Controller::car_menu(InputSnapshot const& input, Cues& cues)
{
    MenuKeys const keys{input.pressed};
    std::uint64_t const p = players_.selection_player;
    if (keys.confirm()) {
        if (!car_available()) {
            cues.push_back(MenuCue::refused);
            return;
        }
        players_.stored_car[p] = players_.selected_car[p];
        if (race_.setup.mode == race::RaceMode::championship) {
            // No screen is entered here; the start is left as a request in season_.
            season_.request = ChampionshipRequest::start;
        } else if (race_.setup.players == 2 && p == 0) {
            // Name entry and car selection now serve the second player, until Confirm there or
            // Back from name entry sets the index to 0 again.
            players_.selection_player = 1;
            begin_name_entry();
        } else {
            players_.selection_player = 0;
            name_.buffer = players_.names[0];
            // A Linkup guest is done after the car, while the host goes on to choose the track and
            // commits from track_menu().
            if (race_.setup.mode == race::RaceMode::linkup && !linkup_hosting()) {
                commit_linkup_choices();
            } else {
                enter_track_selection();
            }
        }
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.back()) {
        if (race_.setup.mode == race::RaceMode::linkup && linkup_hosting()) {
            enter_screen(Screen::network_options, 4);
        } else {
            begin_name_entry();
        }
        cues.push_back(MenuCue::forward);
        return;
    }
    // Moves need exactly one direction, so Left together with Up does nothing.
    if (keys.directions() != 1) {
        return;
    }
    if (keys.left() && players_.selected_car[p] > 0) {
        --players_.selected_car[p];
        // The ends do not wrap, and a press against them is silent. Closed cars can be browsed too
        // and are refused on Confirm.
        cues.push_back(MenuCue::move);
    } else if (keys.right() && players_.selected_car[p] <= 8) {
        // The test lets 8 step to 9, which is the highest car.
        ++players_.selected_car[p];
        cues.push_back(MenuCue::move);
    } else if (keys.up() || keys.down()) {
        // Up and Down both flip the transmission, as there are just two states.
        players_.manual_transmission[p] = !players_.manual_transmission[p];
        cues.push_back(MenuCue::move);
    }
}

// The rotation clock advances first, before any key can return, so it loses no time on a frame
// with a key press.
void Controller::track_menu(InputSnapshot const& input, std::uint64_t elapsed_ns, Cues& cues)
{
    MenuKeys const keys{input.pressed};
    std::uint64_t const ticks = advance_tick_clock(tracks_.rotation_remainder, elapsed_ns);
    // One turn is 2048 steps: 2040 plus 20 ticks gives 12. The value stays in 0 to 2047, which
    // keeps the cast to unsigned lossless.
    tracks_.rotation_steps =
        static_cast<std::int32_t>((static_cast<std::uint64_t>(tracks_.rotation_steps) + ticks) % 2048);
    if (keys.confirm()) {
        if (!track_available()) {
            cues.push_back(MenuCue::refused);
            return;
        }
        tracks_.stored = tracks_.track;
        if (race_.setup.mode == race::RaceMode::linkup) {
            // A Linkup host submits the choices here instead of entering scene loading directly.
            commit_linkup_choices();
        } else {
            enter_screen(Screen::scene_loading, 0);
        }
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.back()) {
        // Back keeps the track too, without asking whether it is open; enter_track_selection()
        // moves off a closed one when the screen is next opened.
        tracks_.stored = tracks_.track;
        // With two players the second chose last, so Back leads to that player's car.
        std::uint64_t const p = race_.setup.players >= 2 ? 1 : 0;
        players_.selection_player = p;
        players_.selected_car[p] = players_.stored_car[p];
        enter_screen(Screen::car_selection, 0);
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.directions() != 1) {
        return;
    }
    if (keys.left() && tracks_.track > 0) {
        --tracks_.track;
        cues.push_back(MenuCue::move);
    } else if (keys.right() && tracks_.track < highest_track()) {
        ++tracks_.track;
        cues.push_back(MenuCue::move);
    }
}

void Controller::network_options_menu(InputSnapshot const& input, Cues& cues)
{
    MenuKeys const keys{input.pressed};
    if (keys.back()) {
        begin_name_entry();
        cues.push_back(MenuCue::forward);
        return;
    }
    // Tested before the value rows, because Confirm on those counts as a change.
    if (keys.confirm() && nav_.selection == 4) {
        players_.selected_car[0] = players_.stored_car[0];
        enter_screen(Screen::car_selection, 0);
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.confirm() || (keys.directions() == 1 && (keys.left() || keys.right()))) {
        // Confirm steps forward like Right.
        bool const increase = keys.confirm() || keys.right();
        RaceSetup& setup = race_.setup;
        switch (nav_.selection) {
        case 0:
            // Adding 6 modulo 7 is one step back without going below zero: index 0 becomes 6.
            setup.laps_index = (setup.laps_index + (increase ? 1 : 6)) % 7;
            // The lap count is derived from the index, so both must change together.
            setup.laps = laps_of_index(setup.laps_index);
            break;
        case 1:
            // Six kinds in a ring: one step back from 0 is (0 + 5) % 6 = 5.
            setup.weather = (setup.weather + (increase ? 1 : 5)) % 6;
            break;
        case 2:
            setup.car_boost = !setup.car_boost;
            break;
        default:
            linkup_.computer_cars = !linkup_.computer_cars;
            break;
        }
        nav_.selection_blink_ns = 0;
        cues.push_back(MenuCue::option);
        return;
    }
    if (keys.directions() == 1 && (keys.up() || keys.down())) {
        step_selection(5, keys.up(), cues);
    }
}

// The Linkup screen handles the input itself and returns a result. That is carried out in a fixed
// order: the request, then at most one change of screen, then the sound.
void Controller::network_linkup_menu(InputSnapshot const& input, Cues& cues)
{
    if (!linkup_.screen) {
        // Without LAN play the screen only leads back.
        if (MenuKeys{input.pressed}.back()) {
            linkup_.active = false;
            enter_screen(Screen::race_menu, 3);
            cues.push_back(MenuCue::forward);
        }
        return;
    }
    LinkupInputResult result = linkup_.screen->handle_input(input, linkup_.lobby);
    // Copied before the result is carried out, so that a change of screen below can still set its
    // own row.
    nav_.selection = linkup_.screen->selection();
    if (result.request) {
        // The kind must be read before the request is moved from.
        bool const leave = result.request->kind == LinkupRequestKind::leave;
        queue_linkup_request(std::move(*result.request));
        if (leave) {
            linkup_.ready_pending = false;
            linkup_.active = false;
        }
    }
    if (result.to_name_entry) {
        linkup_.active = true;
        begin_name_entry();
    } else if (result.change_race) {
        // Changing the race withdraws the ready state first, by a set_ready request whose other
        // fields keep their defaults. The host then picks the track again, a guest the car.
        linkup_.ready_pending = false;
        LinkupRequest change;
        change.kind = LinkupRequestKind::set_ready;
        queue_linkup_request(std::move(change));
        if (linkup_hosting()) {
            enter_track_selection();
        } else {
            players_.selected_car[0] = players_.stored_car[0];
            enter_screen(Screen::car_selection, 0);
        }
    } else if (result.to_race_menu) {
        linkup_.active = false;
        enter_screen(Screen::race_menu, 3);
    }
    if (result.play_sound) {
        // The sound arrives as the numeric value of a MenuCue.
        cues.push_back(static_cast<MenuCue>(result.sound));
    }
}

} // namespace varn::frontend
