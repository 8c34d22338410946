// The championship file screens and the records screens.
#include "frontend/model/controller.hpp"
#include "tests/frontend/model/controller_driver.hpp"

#include <gtest/gtest.h>

namespace varn::frontend {
namespace {

using namespace frontend::test;

race::ChampionshipState season(std::string name = "ANNA")
{
    return race::ChampionshipState(false, 1, std::move(name), false);
}

Controller at_prompt()
{
    Controller c = at_main_menu();
    // The old error is there to be cleared: opening the save prompt must not show a message left
    // from an earlier attempt.
    c.saves().set_championship(season(), "old error");
    c.championship_flow().prompt_championship_save(std::nullopt);
    return c;
}

TEST(ChampionshipScreens, LoadSlotsSkipEmptySlots)
{
    Controller c = at_main_menu();
    ChampionshipSlots slots;
    // Slot 2 can be loaded while slot 4 holds only an error. The damaged slot is the higher one,
    // so a selection that merely looked for the last used slot would land on 4 instead of 2.
    slots[2].state = season("CARLA");
    slots[4].error = "damaged";
    c.saves().set_championship_slots(0, slots);
    for (std::uint32_t keys : {confirm, down, confirm, down, confirm}) {
        press(c, keys);
    }
    ASSERT_EQ(c.view().screen(), Screen::championship_load_slots);
    EXPECT_EQ(c.view().selection(), 2u); // the highest slot holding a championship
    // The move cue sounds although the selection stays on 2: with a single loadable slot, the
    // search in either direction comes back to where it started.
    EXPECT_EQ(press(c, down), (Cues{MenuCue::move}));
    EXPECT_EQ(c.view().selection(), 2u);
    press(c, up);
    EXPECT_EQ(c.view().selection(), 2u);
    EXPECT_EQ(press(c, confirm), (Cues{MenuCue::forward}));
    EXPECT_EQ(c.championship_flow().take_championship_request(), ChampionshipRequest::load);
    ASSERT_TRUE(c.view().championship());
    EXPECT_EQ(c.view().championship()->player_name, "CARLA");
    EXPECT_EQ(c.view().championship_slot(), 2u);

    Controller empty = at_main_menu();
    for (std::uint32_t keys : {confirm, down, confirm, down, confirm}) {
        press(empty, keys);
    }
    // Without a loadable slot there is nothing to move to, so down gives no cue. Confirm then
    // leads back to the championship menu with entry 1 selected and not to a load.
    EXPECT_TRUE(press(empty, down).empty());
    press(empty, confirm);
    EXPECT_EQ(empty.view().screen(), Screen::championship_menu);
    EXPECT_EQ(empty.view().selection(), 1u);
}

TEST(ChampionshipScreens, SaveSequenceWithAFailureAndASuccess)
{
    Controller c = at_prompt();
    EXPECT_TRUE(c.view().championship_error().empty());
    EXPECT_EQ(press(c, right), (Cues{MenuCue::move})); // any arrow toggles
    EXPECT_EQ(c.view().selection(), 1u);
    press(c, up);
    EXPECT_EQ(c.view().selection(), 0u);
    press(c, confirm);
    ASSERT_EQ(c.view().screen(), Screen::championship_save_slots);
    press(c, down);
    press(c, confirm); // slot 1 is empty: save at once
    EXPECT_EQ(c.championship_flow().take_championship_request(), ChampionshipRequest::save);
    // A failed save keeps the player on the slot screen with the same slot selected and the
    // message shown, so a single confirm tries again.
    c.saves().complete_championship_save("disk full");
    EXPECT_EQ(c.view().screen(), Screen::championship_save_slots);
    EXPECT_EQ(c.view().selection(), 1u);
    EXPECT_EQ(c.view().championship_error(), "disk full");
    press(c, confirm);
    // The request is taken and dropped, standing in for the caller that would do the save. The
    // result is then reported through complete_championship_save, and only success fills the slot
    // and opens the feedback screen.
    c.championship_flow().take_championship_request();
    c.saves().complete_championship_save("");
    EXPECT_EQ(c.view().screen(), Screen::championship_save_feedback);
    EXPECT_TRUE(c.view().save_feedback_active());
    ASSERT_TRUE(c.view().championship_slots()[1].state);
    EXPECT_EQ(c.view().championship_slots()[1].state->player_name, "ANNA");
    // The feedback lasts three seconds. This press stops one nanosecond before the end with
    // confirm held, which must not shorten it, and the next press supplies the missing nanosecond.
    // The prompt came from the end of a round, so the season then advances.
    press(c, confirm, 2'999'999'999); // no input is read here
    EXPECT_EQ(c.view().screen(), Screen::championship_save_feedback);
    press(c, 0, 1);
    EXPECT_EQ(c.championship_flow().take_championship_request(), ChampionshipRequest::advance);
}

TEST(ChampionshipScreens, OverwriteQuestionStartsOnNo)
{
    Controller c = at_prompt();
    ChampionshipSlots slots;
    slots[0].error = "damaged"; // a damaged slot counts as holding something when saving
    c.saves().set_championship_slots(0, slots);
    press(c, confirm);
    press(c, confirm);
    ASSERT_EQ(c.view().screen(), Screen::championship_save_overwrite);
    // Entry 1 is "no", so a second confirm pressed too quickly cannot overwrite a slot.
    EXPECT_EQ(c.view().selection(), 1u);
    press(c, confirm); // no
    EXPECT_EQ(c.view().screen(), Screen::championship_save_feedback);
    EXPECT_FALSE(c.view().save_feedback_active());
    // Declining also passes through the feedback screen, but inactive and for two seconds, and
    // then returns to the prompt. No request may be left behind, since nothing was saved and the
    // question is still open.
    press(c, 0, 2'000'000'000);
    EXPECT_EQ(c.view().screen(), Screen::championship_save_prompt);
    EXPECT_FALSE(c.championship_flow().take_championship_request());
}

TEST(ChampionshipScreens, HonorsComeBeforeTheNextStep)
{
    Controller c = at_main_menu();
    c.saves().set_championship(season(), "");
    ChampionshipHonors honors;
    honors.rewards.push_back({"BONUS CAR"});
    c.championship_flow().prompt_championship_save(honors);
    // Back answers the save question with no. The honors passed to the prompt then come first, and
    // the advance request is held until they are confirmed; taking a request before that yields
    // nothing.
    press(c, back); // no save
    EXPECT_EQ(c.view().screen(), Screen::championship_honors);
    EXPECT_FALSE(c.championship_flow().take_championship_request());
    ASSERT_TRUE(c.view().honors());
    EXPECT_EQ(c.view().honors()->rewards.at(0).text, "BONUS CAR");
    press(c, confirm);
    EXPECT_EQ(c.championship_flow().take_championship_request(), ChampionshipRequest::advance);
}

TEST(ChampionshipScreens, OverviewAdvancesOnlyARunningSeason)
{
    Controller c = at_main_menu();
    c.saves().set_championship(season(), "");
    c.championship_flow().show_championship_standings();
    EXPECT_EQ(press(c, left), (Cues{MenuCue::move}));
    EXPECT_EQ(c.view().selection(), 1u);
    // On this screen left changes the selection, but up does nothing and gives no cue, unlike the
    // save prompt, where any arrow toggles.
    EXPECT_TRUE(press(c, up).empty());
    press(c, confirm);
    EXPECT_EQ(c.championship_flow().take_championship_request(), ChampionshipRequest::advance);
    race::ChampionshipState missed = season();
    // The same confirm on a season whose phase is out leads to the main menu. It must not leave an
    // advance request, because there is no next race to run.
    missed.phase = race::ChampionshipPhase::out;
    c.saves().set_championship(missed, "");
    press(c, confirm);
    EXPECT_EQ(c.view().screen(), Screen::main_menu);
    EXPECT_FALSE(c.championship_flow().take_championship_request());
}

TEST(ChampionshipScreens, BackOnTheStandingsOffersToSaveASeasonNoSlotHolds)
{
    race::ChampionshipState running = season();
    running.phase = race::ChampionshipPhase::race_consumed; // between the races of a round
    // Each call returns a fresh controller on the standings. The slots and the season are set
    // before the screen is shown, so the cases differ only in what the slots hold.
    auto const on_standings = [&](ChampionshipSlots const& slots) {
        Controller c = at_main_menu();
        c.saves().set_championship_slots(0, slots);
        c.saves().set_championship(running, "");
        c.championship_flow().show_championship_standings();
        return c;
    };

    // Saved on the way out: the slot is written and the player lands on the main menu.
    Controller saving = on_standings({});
    EXPECT_EQ(press(saving, back), (Cues{MenuCue::forward}));
    ASSERT_EQ(saving.view().screen(), Screen::championship_save_prompt);
    press(saving, confirm);
    ASSERT_EQ(saving.view().screen(), Screen::championship_save_slots);
    press(saving, confirm);
    EXPECT_EQ(saving.championship_flow().take_championship_request(), ChampionshipRequest::save);
    saving.saves().complete_championship_save("");
    // After the three seconds of feedback the way on depends on how the prompt was opened. Opened
    // by back on the standings it ends at the main menu without a request; opened at the end of a
    // round, as in the save sequence test, it asks to advance.
    press(saving, 0, 3'000'000'000);
    EXPECT_EQ(saving.view().screen(), Screen::main_menu);
    EXPECT_FALSE(saving.championship_flow().take_championship_request())
        << "leaving does not run the season on";
    // The whole state is compared, phase included, so a season saved between two races is stored
    // exactly as it was.
    EXPECT_EQ(saving.view().championship_slots()[0].state, running);

    // Declined: the main menu, nothing saved, nothing advanced.
    Controller declining = on_standings({});
    press(declining, back);
    // The first back opens the save prompt and the second declines it.
    press(declining, back);
    EXPECT_EQ(declining.view().screen(), Screen::main_menu);
    EXPECT_FALSE(declining.championship_flow().take_championship_request());
    EXPECT_FALSE(declining.view().championship_slots()[0].state);

    // A later question at a round's end continues the season as before.
    declining.saves().set_championship(running, "");
    // The same controller is used on purpose: it has just left through the standings, and that
    // must not carry over to a prompt opened in the ordinary way.
    declining.championship_flow().prompt_championship_save(std::nullopt);
    press(declining, back);
    EXPECT_EQ(declining.championship_flow().take_championship_request(), ChampionshipRequest::advance);

    // A season a slot already holds, and one that is over, leave at once.
    ChampionshipSlots held;
    held[3].state = running;
    race::ChampionshipState out = running;
    out.phase = race::ChampionshipPhase::out;
    // Two reasons to skip the question: slot 3 already holds this exact season, or the season is
    // out and no slot holds it. The helper starts with the running season, so the state under test
    // is set again inside the loop.
    for (auto const& [slots, state] : {std::pair{held, running}, std::pair{ChampionshipSlots{}, out}}) {
        Controller c = on_standings(slots);
        c.saves().set_championship(state, "");
        EXPECT_EQ(press(c, back), (Cues{MenuCue::forward}));
        EXPECT_EQ(c.view().screen(), Screen::main_menu);
    }
}

TEST(RecordsScreens, PagesAndTheReturnAfterATimeTrial)
{
    Controller c = at_main_menu();
    for (std::uint32_t keys : {down, down, confirm, confirm}) {
        press(c, keys);
    }
    EXPECT_EQ(c.view().screen(), Screen::time_trial_records);
    EXPECT_EQ(c.view().selection(), 1u);
    EXPECT_TRUE(press(c, left).empty());
    press(c, confirm);
    EXPECT_EQ(c.view().screen(), Screen::championship_records);
    press(c, confirm);
    EXPECT_EQ(c.view().screen(), Screen::main_menu);
    // Leaving the records returns to entry 2 of the main menu, the one they were opened from.
    // After a Time Trial the same pages end at entry 0 instead.
    EXPECT_EQ(c.view().selection(), 2u);

    // After a Time Trial race the second page goes home.
    Controller trial = at_main_menu();
    for (std::uint32_t keys : {confirm, down, down, confirm, confirm, confirm, confirm, confirm}) {
        press(trial, keys);
    }
    trial.loop().enter_scene();
    // Coming back from the race opens the time trial records directly, without passing through the
    // menu. The first confirm turns to the second page and the next one leaves.
    trial.loop().return_from_scene(true);
    ASSERT_EQ(trial.view().screen(), Screen::time_trial_records);
    press(trial, confirm);
    press(trial, confirm);
    EXPECT_EQ(trial.view().screen(), Screen::main_menu);
    EXPECT_EQ(trial.view().selection(), 0u);
}

TEST(RecordsScreens, HighlightCyclesEverySeventeenTicks)
{
    Controller c = at_main_menu();
    for (std::uint32_t keys : {down, down, confirm, confirm, confirm}) {
        press(c, keys);
    }
    ASSERT_EQ(c.view().screen(), Screen::championship_records);
    std::vector<int> colours;
    for (int i = 0; i < 4; ++i) {
        // Seventeen ticks at 30 per second are 566,666,666.67 ns. Integer division drops the
        // fraction, so one is added to make 566,666,667 and complete the interval rather than fall
        // just short of it. Over the samples the colours run 97, 93, 40 and then repeat.
        press(c, 0, 17'000'000'000 / 30 + 1);
        colours.push_back(c.view().records_highlight_colour());
    }
    EXPECT_EQ(colours, (std::vector<int>{97, 93, 40, 97}));
    press(c, 0, 17'000'000'000 / 30 + 1);
    EXPECT_EQ(c.view().records_highlight_colour(), 93);
    // The highlight stands at 93 here and 40 would come next, so the 97 seen after entering again
    // can only come from a restart.
    press(c, back);
    press(c, confirm); // entering again restarts the highlight
    EXPECT_EQ(c.view().records_highlight_colour(), 97);
}

} // namespace
} // namespace varn::frontend
