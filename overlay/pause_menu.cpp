/*
 * Runs the pause menu as a small state machine of page, selection and a working set of audio
 * settings. open() or open_confirmation() must come first; after that handle_input() turns key
 * presses into moves, setting changes or an action for the caller to carry out. The menu performs
 * no action itself: it reports the action, the sound cues and whether settings changed, and closes
 * as soon as it reports an action.
 */
#include "overlay/pause_menu.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn::race {
namespace {

constexpr std::uint32_t key_lower = 0x01;
constexpr std::uint32_t key_raise = 0x02;
constexpr std::uint32_t key_previous = 0x04;
constexpr std::uint32_t key_next = 0x08;
constexpr std::uint32_t key_select = 0x10;
constexpr std::uint32_t key_back = 0x20;

constexpr std::uint32_t cue_move = 78;
constexpr std::uint32_t cue_select = 79;
constexpr std::uint32_t cue_setting = 80;

void step_volume(std::uint32_t& value, bool lower)
{
    // The value is unsigned, so it is raised to at least 10 before the subtraction: 5 goes to 0
    // instead of wrapping. Going up, 95 stops at 100.
    value = lower ? std::max<std::uint32_t>(value, 10) - 10 : std::min<std::uint32_t>(value + 10, 100);
}

// The back key resumes the race from the main and sound pages, not from a question's page.
bool back_resumes(PauseMenuPage page) noexcept
{
    switch (page) {
    case PauseMenuPage::restart_question:
    case PauseMenuPage::leave_time_trial:
    case PauseMenuPage::leave_championship:
        return false;
    case PauseMenuPage::main:
    case PauseMenuPage::sound:
        break;
    }
    return true;
}

} // namespace

void PauseMenu::open(bool allow_end_qualifying, audio::Settings const& settings, RaceMode context)
{
    // Checked before any member is written, so a throw leaves the menu as it was.
    if (settings.effects_volume > 100 || settings.music_volume > 100) {
        throw std::runtime_error("Pause audio volume must be within0..100");
    }
    context_ = context;
    open_ = true;
    end_qualifying_allowed_ =
        allow_end_qualifying && context != RaceMode::time_trial && context != RaceMode::linkup;
    settings_ = settings;
    page_ = PauseMenuPage::main;
    selection_ = 0;
}

void PauseMenu::open_confirmation(audio::Settings const& settings)
{
    open(false, settings, RaceMode::single_race);
    // Has to follow open(), which resets the page to main. Both answers on this page end in an
    // action and the back key does nothing, so the player must choose.
    page_ = PauseMenuPage::restart_question;
}

std::size_t PauseMenu::item_count() const
{
    // The wrap-around in handle_input divides by this count, so it must match the items
    // pause_page_text lists for the same page.
    if (page_ == PauseMenuPage::main) {
        return end_qualifying_allowed_ ? 4 : 3;
    }
    return page_ == PauseMenuPage::sound ? 4 : 2;
}

void PauseMenu::go_to(PauseMenuPage page, std::uint64_t selection)
{
    page_ = page;
    selection_ = selection;
}

PauseMenuResult PauseMenu::handle_input(InputSnapshot const& input)
{
    PauseMenuResult result;
    if (!open_ || !input.focused) {
        return result;
    }
    // One key acts per call. When several are pressed, next wins over previous, then come lower
    // and raise, select, and back.
    std::uint32_t const keys = input.pressed;
    std::uint64_t const count = item_count();
    if (keys & key_next) {
        selection_ = (selection_ + 1) % count;
        result.cues.push_back(cue_move);
    } else if (keys & key_previous) {
        // Adding the count first keeps the unsigned value from dropping below zero: from 0 of 4
        // this gives 3.
        selection_ = (selection_ + count - 1) % count;
        result.cues.push_back(cue_move);
    } else if (keys & (key_lower | key_raise)) {
        // Items 0 to 2 are the settings; item 3 leads back to the main page. Either key flips the
        // music switch, and lower wins if both are pressed.
        if (page_ == PauseMenuPage::sound && selection_ <= 2) {
            audio::Settings const before = settings_;
            bool const lower = (keys & key_lower) != 0;
            if (selection_ == 0) {
                step_volume(settings_.effects_volume, lower);
            } else if (selection_ == 1) {
                step_volume(settings_.music_volume, lower);
            } else {
                settings_.game_music = !settings_.game_music;
            }
            // A volume already at its end does not change, so it gives neither a cue nor a report.
            if (!(settings_ == before)) {
                result.settings_changed = true;
                result.cues.push_back(cue_setting);
            }
        }
    } else if (keys & key_select) {
        result.cues.push_back(cue_select);
        switch (page_) {
        case PauseMenuPage::main:
            // Item 2 ends qualifying when that is offered. Otherwise it falls through to the
            // leaving branches, which item 3 reaches when it is.
            if (selection_ == 0) {
                result.action = PauseAction::resume;
            } else if (selection_ == 1) {
                go_to(PauseMenuPage::sound, 0);
            } else if (selection_ == 2 && end_qualifying_allowed_) {
                result.action = PauseAction::end_qualifying;
            } else if (context_ == RaceMode::linkup) {
                result.action = PauseAction::leave;
            } else if (context_ == RaceMode::championship) {
                // Selection 1 is preset on the leave questions, so a second press of select
                // returns to the main page instead of leaving.
                go_to(PauseMenuPage::leave_championship, 1);
            } else if (context_ == RaceMode::time_trial) {
                go_to(PauseMenuPage::leave_time_trial, 1);
            } else {
                // Here the preset answer is 0, which restarts the race; the other answer leaves
                // it.
                go_to(PauseMenuPage::restart_question, 0);
            }
            break;
        case PauseMenuPage::sound:
            if (selection_ == 3) {
                go_to(PauseMenuPage::main, 0);
            }
            break;
        case PauseMenuPage::restart_question:
            result.action = selection_ == 0 ? PauseAction::restart : PauseAction::leave;
            break;
        case PauseMenuPage::leave_time_trial:
        case PauseMenuPage::leave_championship:
            if (selection_ == 0) {
                result.action = page_ == PauseMenuPage::leave_time_trial ? PauseAction::leave_time_trial
                                                                         : PauseAction::leave_championship;
            } else {
                go_to(PauseMenuPage::main, 0);
            }
            break;
        default:
            break;
        }
    } else if (keys & key_back) {
        if (back_resumes(page_)) {
            result.action = PauseAction::resume;
        }
    }
    // Page changes carry no action and keep the menu open. Once closed, input is ignored until the
    // next open().
    if (result.action != PauseAction::none) {
        open_ = false;
    }
    return result;
}

} // namespace varn::race
