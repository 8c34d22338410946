// Name entry, car and track selection and the Linkup screens.
#include "frontend/model/controller.hpp"
#include "frontend/model/lap_count.hpp"
#include "frontend/model/menu_input.hpp"
#include "text/ascii_case.hpp"

#include <algorithm>

namespace varn::frontend {
namespace {

LinkupRequest leave_request()
{
    LinkupRequest leave;
    leave.kind = 2;
    return leave;
}

} // namespace

void Controller::enter_track_selection()
{
    track_ = stored_track_ > highest_track() ? 0 : stored_track_;
    rotation_steps_ = 0;
    rotation_remainder_ = 0;
    enter_screen(Screen::track_selection, 0);
}

void Controller::commit_linkup_choices()
{
    submit_linkup_car();
}

void Controller::name_entry_menu(InputSnapshot const& input, std::uint64_t elapsed_ns, Cues& cues)
{
    MenuKeys const keys{input.pressed};
    std::uint64_t const ticks = name_cursor_ticks_ + advance_tick_clock(name_cursor_remainder_, elapsed_ns);
    if (ticks >= 10) {
        if ((ticks / 10) % 2 == 1) {
            name_cursor_phase_ = !name_cursor_phase_;
        }
        name_cursor_visible_ = name_cursor_phase_;
    }
    name_cursor_ticks_ = static_cast<std::uint32_t>(ticks % 10);

    std::uint64_t const p = selection_player_;
    if (keys.back()) {
        if (race_setup_.mode == 3) {
            queue_linkup_request(leave_request());
            linkup_join_pending_ = false;
            linkup_ready_pending_ = false;
            if (linkup_menu_) {
                linkup_menu_->back_to_entry();
            }
            enter_screen(Screen::network_linkup, linkup_menu_ ? linkup_menu_->selection() : 0);
        } else if (p == 1) {
            selection_player_ = 0;
            selected_car_[0] = stored_car_[0];
            enter_screen(Screen::car_selection, 0);
        } else if (race_setup_.mode == 1) {
            enter_screen(Screen::championship_options, 1);
        } else if (race_setup_.mode == 2) {
            enter_screen(Screen::time_trial_options, 2);
        } else {
            enter_screen(Screen::difficulty, race_setup_.difficulty);
        }
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.confirm()) {
        ExtrasChange const code = extras_.enter_code(name_buffer_, race_setup_.mode);
        if (code.applied) {
            player_names_[p].clear();
            name_buffer_.clear();
            extras_save_requested_ = extras_save_requested_ || code.changed;
            name_edited_ = true;
            name_cursor_visible_ = true;
            extras_error_.clear();
            cues.push_back(code.enabled ? MenuCue::code_accepted : MenuCue::option);
            return;
        }
        if (race_setup_.mode == 0) {
            race_setup_.difficulty = pending_difficulty_;
        }
        player_names_[p] = name_buffer_.empty() ? default_player_names_[language_] : name_buffer_;
        name_buffer_ = player_names_[p];
        selected_car_[p] = stored_car_[p];
        if (race_setup_.mode != 3) {
            enter_screen(Screen::car_selection, 0);
        } else {
            network::SessionState const& lobby = linkup_lobby_;
            bool const already_joined =
                lobby.phase == 2 &&
                std::any_of(lobby.roster.begin(), lobby.roster.end(), [&](auto const& entry) {
                    return entry.player_id == lobby.local_player && entry.name == name_buffer_;
                });
            if (already_joined) {
                if (linkup_hosting()) {
                    enter_screen(Screen::network_options, 4);
                } else {
                    enter_screen(Screen::car_selection, 0);
                }
            } else {
                if (lobby.phase != 0) {
                    queue_linkup_request(leave_request());
                }
                if (linkup_menu_) {
                    queue_linkup_request(linkup_menu_->confirm_entry(
                        name_buffer_, static_cast<std::uint8_t>(selected_car_[0]), manual_transmission_[0]));
                }
                linkup_join_pending_ = true;
                enter_screen(Screen::network_linkup, 0);
            }
        }
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.erase()) {
        name_edited_ = true;
        name_cursor_visible_ = true;
        if (!name_buffer_.empty()) {
            name_buffer_.pop_back();
            cues.push_back(MenuCue::typing);
        }
        return;
    }
    for (char c : input.text) {
        c = text::ascii_upper(c);
        if (!(c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) {
            continue;
        }
        if (!name_edited_) {
            name_buffer_.clear();
            name_edited_ = true;
            name_cursor_ticks_ = 0;
            name_cursor_remainder_ = 0;
        }
        name_cursor_visible_ = true;
        if (name_buffer_.size() < 9) {
            name_buffer_.push_back(c);
            cues.push_back(MenuCue::typing);
        }
    }
}

void Controller::car_menu(InputSnapshot const& input, Cues& cues)
{
    MenuKeys const keys{input.pressed};
    std::uint64_t const p = selection_player_;
    if (keys.confirm()) {
        if (!car_available()) {
            cues.push_back(MenuCue::refused);
            return;
        }
        stored_car_[p] = selected_car_[p];
        if (race_setup_.mode == 1) {
            championship_request_ = ChampionshipRequest::start;
        } else if (race_setup_.players == 2 && p == 0) {
            selection_player_ = 1;
            begin_name_entry();
        } else {
            selection_player_ = 0;
            name_buffer_ = player_names_[0];
            if (race_setup_.mode == 3 && !linkup_hosting()) {
                commit_linkup_choices();
            } else {
                enter_track_selection();
            }
        }
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.back()) {
        if (race_setup_.mode == 3 && linkup_hosting()) {
            enter_screen(Screen::network_options, 4);
        } else {
            begin_name_entry();
        }
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.directions() != 1) {
        return;
    }
    if (keys.left() && selected_car_[p] > 0) {
        --selected_car_[p];
        cues.push_back(MenuCue::move);
    } else if (keys.right() && selected_car_[p] <= 8) {
        ++selected_car_[p];
        cues.push_back(MenuCue::move);
    } else if (keys.up() || keys.down()) {
        manual_transmission_[p] = !manual_transmission_[p];
        cues.push_back(MenuCue::move);
    }
}

void Controller::track_menu(InputSnapshot const& input, std::uint64_t elapsed_ns, Cues& cues)
{
    MenuKeys const keys{input.pressed};
    std::uint64_t const ticks = advance_tick_clock(rotation_remainder_, elapsed_ns);
    rotation_steps_ = static_cast<std::int32_t>((static_cast<std::uint64_t>(rotation_steps_) + ticks) % 2048);
    if (keys.confirm()) {
        if (!track_available()) {
            cues.push_back(MenuCue::refused);
            return;
        }
        stored_track_ = track_;
        if (race_setup_.mode == 3) {
            commit_linkup_choices();
        } else {
            enter_screen(Screen::scene_loading, 0);
        }
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.back()) {
        stored_track_ = track_;
        std::uint64_t const p = race_setup_.players >= 2 ? 1 : 0;
        selection_player_ = p;
        selected_car_[p] = stored_car_[p];
        enter_screen(Screen::car_selection, 0);
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.directions() != 1) {
        return;
    }
    if (keys.left() && track_ > 0) {
        --track_;
        cues.push_back(MenuCue::move);
    } else if (keys.right() && track_ < highest_track()) {
        ++track_;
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
    if (keys.confirm() && selection_ == 4) {
        selected_car_[0] = stored_car_[0];
        enter_screen(Screen::car_selection, 0);
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.confirm() || (keys.directions() == 1 && (keys.left() || keys.right()))) {
        bool const increase = keys.confirm() || keys.right();
        RaceSetup& setup = race_setup_;
        switch (selection_) {
        case 0:
            setup.laps_index = (setup.laps_index + (increase ? 1 : 6)) % 7;
            setup.laps = laps_of_index(setup.laps_index);
            break;
        case 1:
            setup.weather = (setup.weather + (increase ? 1 : 5)) % 6;
            break;
        case 2:
            setup.car_boost = !setup.car_boost;
            break;
        default:
            linkup_computer_cars_ = !linkup_computer_cars_;
            break;
        }
        selection_blink_ns_ = 0;
        cues.push_back(MenuCue::option);
        return;
    }
    if (keys.directions() == 1 && (keys.up() || keys.down())) {
        step_selection(5, keys.up(), cues);
    }
}

void Controller::network_linkup_menu(InputSnapshot const& input, Cues& cues)
{
    if (!linkup_menu_) {
        // Without LAN play the screen only leads back.
        if (MenuKeys{input.pressed}.back()) {
            linkup_active_ = false;
            enter_screen(Screen::race_menu, 3);
            cues.push_back(MenuCue::forward);
        }
        return;
    }
    LinkupInputResult result = linkup_menu_->handle_input(input, linkup_lobby_);
    selection_ = linkup_menu_->selection();
    if (result.request) {
        bool const leave = result.request->kind == 2;
        queue_linkup_request(std::move(*result.request));
        if (leave) {
            linkup_ready_pending_ = false;
            linkup_active_ = false;
        }
    }
    if (result.to_name_entry) {
        linkup_active_ = true;
        begin_name_entry();
    } else if (result.change_race) {
        linkup_ready_pending_ = false;
        LinkupRequest change;
        change.kind = 4;
        queue_linkup_request(std::move(change));
        if (linkup_hosting()) {
            enter_track_selection();
        } else {
            selected_car_[0] = stored_car_[0];
            enter_screen(Screen::car_selection, 0);
        }
    } else if (result.to_race_menu) {
        linkup_active_ = false;
        enter_screen(Screen::race_menu, 3);
    }
    if (result.play_sound) {
        cues.push_back(static_cast<MenuCue>(result.sound));
    }
}

} // namespace varn::frontend
