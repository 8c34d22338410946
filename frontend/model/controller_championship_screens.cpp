// The championship overview, load and save screens and the two records screens.
#include "frontend/model/controller.hpp"
#include "frontend/model/menu_input.hpp"

#include <algorithm>

namespace varn::frontend {
namespace {

constexpr std::array<std::uint8_t, 3> records_colours = {40, 97, 93};

bool holds_something(ChampionshipSlot const& slot) noexcept
{
    return slot.state.has_value() || !slot.error.empty();
}

} // namespace

void Controller::overview_menu(InputSnapshot const& input, Cues& cues)
{
    MenuKeys const keys{input.pressed};
    bool const over = !championship_ || championship_->phase == 3 || championship_->phase == 4;
    if (keys.back() && !over && !championship_in_a_slot()) {
        // Leaving would throw the season away: offer its save first.
        prompt_championship_save(std::nullopt);
        leave_after_save_ = true;
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.back() || (keys.confirm() && over)) {
        enter_screen(Screen::main_menu, 0);
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.confirm()) {
        championship_request_ = ChampionshipRequest::advance;
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.directions() == 1 && (keys.left() || keys.right())) {
        selection_ = 1 - (selection_ & 1);
        cues.push_back(MenuCue::move);
    }
}

void Controller::load_slots_menu(InputSnapshot const& input, Cues& cues)
{
    MenuKeys const keys{input.pressed};
    ChampionshipSlots const& slots = championship_slots();
    bool const any = std::any_of(slots.begin(), slots.end(),
                                 [](ChampionshipSlot const& s) { return s.state.has_value(); });
    if (keys.back() || (!any && keys.confirm())) {
        enter_screen(Screen::championship_menu, 1);
        cues.push_back(MenuCue::forward);
        return;
    }
    if (!any) {
        return;
    }
    if (keys.confirm()) {
        if (!item_available(selection_)) {
            cues.push_back(MenuCue::refused);
            return;
        }
        championship_slot_ = static_cast<std::uint32_t>(selection_);
        championship_ = slots[selection_].state;
        championship_error_.clear();
        championship_request_ = ChampionshipRequest::load;
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.directions() == 1 && (keys.up() || keys.down())) {
        std::uint64_t row = selection_ % 5;
        do {
            row = keys.up() ? (row + 4) % 5 : (row + 1) % 5;
        } while (!slots[row].state);
        selection_ = row;
        selection_blink_ns_ = 0;
        cues.push_back(MenuCue::move);
    }
}

void Controller::save_question_menu(InputSnapshot const& input, Cues& cues)
{
    MenuKeys const keys{input.pressed};
    bool const prompt = screen_ == Screen::championship_save_prompt;
    if (keys.back() || (keys.confirm() && selection_ == 1)) {
        if (prompt) {
            continue_after_save();
        } else {
            save_feedback_active_ = false;
            save_feedback_ns_ = 0;
            enter_screen(Screen::championship_save_feedback, 0);
        }
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.confirm()) {
        if (prompt) {
            enter_screen(Screen::championship_save_slots, championship_slot_);
        } else {
            championship_request_ = ChampionshipRequest::save;
        }
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.directions() > 0) {
        selection_ = 1 - (selection_ & 1);
        cues.push_back(MenuCue::move);
    }
}

void Controller::save_slots_menu(InputSnapshot const& input, Cues& cues)
{
    MenuKeys const keys{input.pressed};
    if (keys.back() || (keys.confirm() && selection_ >= 5)) {
        save_feedback_active_ = false;
        save_feedback_ns_ = 0;
        championship_error_.clear();
        enter_screen(Screen::championship_save_feedback, 0);
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.confirm()) {
        championship_slot_ = static_cast<std::uint32_t>(selection_);
        if (holds_something(championship_slots()[selection_])) {
            enter_screen(Screen::championship_save_overwrite, 1);
        } else {
            championship_request_ = ChampionshipRequest::save;
        }
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.directions() == 1 && (keys.up() || keys.down())) {
        step_selection(6, keys.up(), cues);
    }
}

void Controller::save_feedback_menu(std::uint64_t elapsed_ns)
{
    std::uint64_t const limit = save_feedback_active_ ? 3'000'000'000 : 2'000'000'000;
    save_feedback_ns_ = std::min(save_feedback_ns_ + std::min(elapsed_ns, limit), limit);
    if (save_feedback_ns_ < limit) {
        return;
    }
    if (save_feedback_active_) {
        continue_after_save();
    } else {
        enter_screen(Screen::championship_save_prompt, 0);
    }
}

void Controller::time_trial_records_menu(InputSnapshot const& input, Cues& cues)
{
    MenuKeys const keys{input.pressed};
    if (keys.confirm()) {
        if (selection_ == 0) {
            enter_screen(Screen::time_trial_records, 1);
        } else if (records_after_time_trial_) {
            records_after_time_trial_ = false;
            enter_screen(Screen::main_menu, records_return_selection_);
        } else {
            enter_screen(Screen::championship_records, 0);
        }
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.back()) {
        if (selection_ == 1) {
            enter_screen(Screen::time_trial_records, 0);
        } else {
            enter_screen(Screen::main_menu, records_return_selection_);
        }
        cues.push_back(MenuCue::forward);
    }
}

void Controller::championship_records_menu(InputSnapshot const& input, std::uint64_t elapsed_ns, Cues& cues)
{
    MenuKeys const keys{input.pressed};
    std::uint64_t const ticks = static_cast<std::uint64_t>(records_tick_count_) +
                                advance_tick_clock(records_tick_remainder_, elapsed_ns);
    if (ticks >= 17) {
        records_colour_index_ =
            static_cast<std::int32_t>((static_cast<std::uint64_t>(records_colour_index_) + ticks / 17) % 3);
        records_highlight_colour_ = records_colours[static_cast<std::size_t>(records_colour_index_)];
    }
    records_tick_count_ = static_cast<std::int32_t>(ticks % 17);
    if (keys.confirm()) {
        enter_screen(Screen::main_menu, records_return_selection_);
        cues.push_back(MenuCue::forward);
    } else if (keys.back()) {
        enter_screen(Screen::time_trial_records, 1);
        cues.push_back(MenuCue::forward);
    }
}

} // namespace varn::frontend
