// The championship overview, load and save screens and the two records screens.
#include "frontend/model/controller.hpp"
#include "frontend/model/menu_input.hpp"

#include <algorithm>

namespace varn::frontend {
namespace {

// championship_records_menu steps through these in order and wraps with a literal 3, so the length
// here and that modulus have to change together.
constexpr std::array<std::uint8_t, 3> records_colours = {40, 97, 93};

// A slot that carries only an error counts as occupied too, so save_slots_menu asks before writing
// over it, although load_slots_menu, which looks at the state alone, skips it.
bool holds_something(ChampionshipSlot const& slot) noexcept
{
    return slot.state.has_value() || !slot.error.empty();
}

} // namespace

void Controller::overview_menu(InputSnapshot const& input, Cues& cues)
{
    MenuKeys const keys{input.pressed};
    // Having no championship counts as over, which also keeps the phase from being read through an
    // empty optional.
    bool const over = !season_.state || season_.state->phase == race::ChampionshipPhase::out ||
                      season_.state->phase == race::ChampionshipPhase::complete;
    // Has to come before the plain Back below, which would take the key and go to the main menu
    // without asking.
    if (keys.back() && !over && !championship_in_a_slot()) {
        // Leaving would throw the season away: offer its save first.
        prompt_championship_save(std::nullopt);
        season_.leave_after_save = true;
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.back() || (keys.confirm() && over)) {
        enter_screen(Screen::main_menu, 0);
        cues.push_back(MenuCue::forward);
        return;
    }
    // Only a running championship gets here, because Confirm on a finished one has already left
    // for the main menu.
    if (keys.confirm()) {
        season_.request = ChampionshipRequest::advance;
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.directions() == 1 && (keys.left() || keys.right())) {
        nav_.selection = 1 - (nav_.selection & 1);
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
    // With five empty slots the search loop below would never end, so the direction keys must not
    // reach it.
    if (!any) {
        return;
    }
    if (keys.confirm()) {
        if (!item_available(nav_.selection)) {
            cues.push_back(MenuCue::refused);
            return;
        }
        // The slot's state is copied, not moved, so the slot still holds its season after the load
        // is requested.
        season_.slot = static_cast<std::uint32_t>(nav_.selection);
        season_.state = slots[nav_.selection].state;
        season_.error.clear();
        season_.request = ChampionshipRequest::load;
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.directions() == 1 && (keys.up() || keys.down())) {
        // Walks past empty slots, wrapping at five; adding 4 steps up without going below zero.
        // With slots 0 and 3 filled, Up from 0 tries 4, then stops at 3. If only one slot is
        // filled, the walk comes back to it.
        std::uint64_t row = nav_.selection % 5;
        do {
            row = keys.up() ? (row + 4) % 5 : (row + 1) % 5;
        } while (!slots[row].state);
        nav_.selection = row;
        nav_.selection_blink_ns = 0;
        cues.push_back(MenuCue::move);
    }
}

// Serves both the save prompt and the overwrite question. Row 0 accepts and row 1 declines, with
// Back counting as a decline.
void Controller::save_question_menu(InputSnapshot const& input, Cues& cues)
{
    MenuKeys const keys{input.pressed};
    bool const prompt = nav_.screen == Screen::championship_save_prompt;
    if (keys.back() || (keys.confirm() && nav_.selection == 1)) {
        if (prompt) {
            continue_after_save();
        } else {
            // With the flag off, save_feedback_menu waits its shorter time and then returns to the
            // save prompt, so declining an overwrite does not drop the save.
            season_.save_feedback_active = false;
            season_.save_feedback_ns = 0;
            enter_screen(Screen::championship_save_feedback, 0);
        }
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.confirm()) {
        if (prompt) {
            enter_screen(Screen::championship_save_slots, season_.slot);
        } else {
            // The request names no slot: save_slots_menu stored it in season_.slot before opening
            // this question.
            season_.request = ChampionshipRequest::save;
        }
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.directions() > 0) {
        nav_.selection = 1 - (nav_.selection & 1);
        cues.push_back(MenuCue::move);
    }
}

// Rows 0 to 4 are the slots and row 5 leaves without saving. The first test therefore also keeps
// the slot lookup below within range.
void Controller::save_slots_menu(InputSnapshot const& input, Cues& cues)
{
    MenuKeys const keys{input.pressed};
    if (keys.back() || (keys.confirm() && nav_.selection >= 5)) {
        season_.save_feedback_active = false;
        season_.save_feedback_ns = 0;
        season_.error.clear();
        enter_screen(Screen::championship_save_feedback, 0);
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.confirm()) {
        season_.slot = static_cast<std::uint32_t>(nav_.selection);
        if (holds_something(championship_slots()[nav_.selection])) {
            // Opens on row 1, the refusal, so pressing Confirm again does not overwrite the slot.
            enter_screen(Screen::championship_save_overwrite, 1);
        } else {
            season_.request = ChampionshipRequest::save;
        }
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.directions() == 1 && (keys.up() || keys.down())) {
        step_selection(6, keys.up(), cues);
    }
}

// Runs on time alone: 3 seconds when the feedback is active, then on through continue_after_save;
// otherwise 2 seconds, then back to the prompt.
void Controller::save_feedback_menu(std::uint64_t elapsed_ns)
{
    std::uint64_t const limit = season_.save_feedback_active ? 3'000'000'000 : 2'000'000'000;
    // Elapsed time is capped before the addition, so a very long frame cannot overflow the sum.
    // With 1.9 s stored and a limit of 2 s, a 0.5 s frame gives exactly 2 s.
    season_.save_feedback_ns = std::min(season_.save_feedback_ns + std::min(elapsed_ns, limit), limit);
    if (season_.save_feedback_ns < limit) {
        return;
    }
    if (season_.save_feedback_active) {
        continue_after_save();
    } else {
        enter_screen(Screen::championship_save_prompt, 0);
    }
}

// The selection is the page, not a row: Confirm goes from page 0 to page 1 and then out, and Back
// retraces those steps.
void Controller::time_trial_records_menu(InputSnapshot const& input, Cues& cues)
{
    MenuKeys const keys{input.pressed};
    if (keys.confirm()) {
        if (nav_.selection == 0) {
            enter_screen(Screen::time_trial_records, 1);
        } else if (records_.after_time_trial) {
            // Cleared on the way out, so a later Confirm on page 1 goes on to the championship
            // records.
            records_.after_time_trial = false;
            enter_screen(Screen::main_menu, records_.return_selection);
        } else {
            enter_screen(Screen::championship_records, 0);
        }
        cues.push_back(MenuCue::forward);
        return;
    }
    if (keys.back()) {
        if (nav_.selection == 1) {
            enter_screen(Screen::time_trial_records, 0);
        } else {
            enter_screen(Screen::main_menu, records_.return_selection);
        }
        cues.push_back(MenuCue::forward);
    }
}

void Controller::championship_records_menu(InputSnapshot const& input, std::uint64_t elapsed_ns, Cues& cues)
{
    MenuKeys const keys{input.pressed};
    // The colour changes once per 17 ticks and leftover ticks carry over. A count of 15 plus 20
    // new ticks makes 35: two steps, 1 tick kept, and index 1 becomes (1 + 2) % 3 = 0.
    std::uint64_t const ticks = static_cast<std::uint64_t>(records_.tick_count) +
                                advance_tick_clock(records_.tick_remainder, elapsed_ns);
    if (ticks >= 17) {
        records_.colour_index =
            static_cast<std::int32_t>((static_cast<std::uint64_t>(records_.colour_index) + ticks / 17) % 3);
        records_.highlight_colour = records_colours[static_cast<std::size_t>(records_.colour_index)];
    }
    records_.tick_count = static_cast<std::int32_t>(ticks % 17);
    if (keys.confirm()) {
        enter_screen(Screen::main_menu, records_.return_selection);
        cues.push_back(MenuCue::forward);
    } else if (keys.back()) {
        enter_screen(Screen::time_trial_records, 1);
        cues.push_back(MenuCue::forward);
    }
}

} // namespace varn::frontend
