// The frame skeleton and the list menus: title, race menu, race options, Extras.
#include "frontend/model/controller.hpp"
#include "frontend/model/player_codes.hpp"
#include "tests/frontend/model/controller_driver.hpp"

#include <gtest/gtest.h>

namespace varn::frontend {
namespace {

using namespace frontend::test;

// Two controllers show the two ways off the title. The first one steers a single input through
// three frames, so each step changes one thing: a pointer press does not count as a key, a confirm
// in an unfocused frame is ignored, and the same confirm with focus moves on. The second sends no
// keys at all.
TEST(ControllerFrame, TitleGivesWayOnAKeyOrAfterFiveSeconds)
{
    Controller pointer;
    InputSnapshot input;
    input.pressed = control_pointer;
    EXPECT_TRUE(pointer.loop().update(input, FrameTime{1}).empty());
    EXPECT_EQ(pointer.view().screen(), Screen::title);
    input.pressed = confirm;
    input.focused = false;
    pointer.loop().update(input, FrameTime{1});
    EXPECT_EQ(pointer.view().screen(), Screen::title);
    input.focused = true;
    pointer.loop().update(input, FrameTime{1});
    EXPECT_EQ(pointer.view().screen(), Screen::copyright);

    Controller timed;
    InputSnapshot unfocused;
    unfocused.focused = false;
    // The title's time also runs while the window is unfocused, unlike its keys. This frame leaves
    // the total at 4,999,999,999 ns, one short, and the next frame of 1 ns brings it to exactly
    // 5,000,000,000.
    timed.loop().update(unfocused, FrameTime{4'999'999'999});
    EXPECT_EQ(timed.view().screen(), Screen::title);
    timed.loop().update(unfocused, FrameTime{1});
    EXPECT_EQ(timed.view().screen(), Screen::copyright);
    // This is why at_main_menu() has to call initialize() between its two confirms: a key press
    // cannot leave this screen.
    EXPECT_TRUE(press(timed, confirm).empty());
    EXPECT_EQ(timed.view().screen(), Screen::copyright); // the application leaves the copyright screen
}

// An unfocused frame must change neither the selection nor the menu clock, while a quit request
// must stick and silence later frames.
TEST(ControllerFrame, QuitAndUnfocusedFrames)
{
    Controller c = at_main_menu();
    std::uint64_t const clock = c.view().menu_clock_ns();
    InputSnapshot input;
    input.focused = false;
    input.pressed = down;
    EXPECT_TRUE(c.loop().update(input, FrameTime{1000}).empty());
    EXPECT_EQ(c.view().selection(), 0u);
    EXPECT_EQ(c.view().menu_clock_ns(), clock);
    // No key is pressed here, so the frame shows the clock alone: it advances by exactly the
    // elapsed 500 ns once focus is back.
    press(c, 0, 500);
    EXPECT_EQ(c.view().menu_clock_ns(), clock + 500);
    InputSnapshot quit;
    quit.quit_requested = true;
    EXPECT_TRUE(c.loop().update(quit, FrameTime{1}).empty());
    EXPECT_TRUE(c.loop().quit_requested());
    // This input carries no quit flag of its own. The press is dropped because the earlier request
    // is remembered, so the selection stays at 0.
    EXPECT_TRUE(press(c, down).empty());
    EXPECT_EQ(c.view().selection(), 0u);

    // The main menu can also quit by choice. Up from row 0 wraps to row 4, the last, and
    // confirming it sets the same quit flag, this time with a forward cue.
    Controller chosen = at({up});
    EXPECT_EQ(chosen.view().selection(), 4u);
    EXPECT_EQ(press(chosen, confirm), (Cues{MenuCue::forward}));
    EXPECT_TRUE(chosen.loop().quit_requested());
}

TEST(ControllerFrame, ListMenusMoveWrapAndIgnoreChords)
{
    Controller c = at({confirm}); // race menu, four rows without the showdown
    // Two direction keys in one frame cancel the whole input, whether they oppose each other or
    // not, so neither chord moves the cursor or makes a sound.
    EXPECT_TRUE(press(c, up | down).empty());
    EXPECT_TRUE(press(c, left | up).empty());
    EXPECT_EQ(c.view().selection(), 0u);
    EXPECT_EQ(press(c, up), (Cues{MenuCue::move}));
    EXPECT_EQ(c.view().selection(), 3u);
    press(c, down);
    EXPECT_EQ(c.view().selection(), 0u);
    ExtrasState extras;
    // Earning the special championship adds a fifth row while the menu is already open. The same
    // press of up from row 0 that reached row 3 before now wraps to row 4, so the wrap has to use
    // the current row count.
    extras.earned_special_championship = true;
    c.saves().set_extras(extras);
    press(c, up);
    EXPECT_EQ(c.view().selection(), 4u);
    EXPECT_EQ(press(c, confirm), (Cues{MenuCue::forward}));
    EXPECT_EQ(c.view().screen(), Screen::championship_menu);
    // The added row shares the championship menu with the ordinary championship, and the variant
    // tells the two apart. Going back must return to row 4, not to the ordinary championship's
    // row.
    EXPECT_EQ(c.view().race_setup().championship_variant, 1);
    press(c, back);
    EXPECT_EQ(c.view().screen(), Screen::race_menu);
    EXPECT_EQ(c.view().selection(), 4u);

    Controller refused = at({confirm});
    press(refused, up); // Linkup without a Linkup screen in this build
    EXPECT_EQ(press(refused, confirm), (Cues{MenuCue::refused}));
    EXPECT_EQ(press(refused, left), (Cues{MenuCue::refused}));
    EXPECT_EQ(refused.view().screen(), Screen::race_menu);
}

// The row meanings depend on the number of players, and some choices are set aside and brought
// back. The test walks one controller through the options, so each step relies on the row where
// the previous one left the cursor.
TEST(ControllerFrame, SingleRaceOptions)
{
    Controller c = at({confirm, confirm});
    ASSERT_EQ(c.view().screen(), Screen::single_options);
    EXPECT_EQ(c.view().selection(), 4u);
    // The screen opens on row 4, its last, so one press of down wraps to row 0.
    press(c, down); // row 0: players
    EXPECT_EQ(press(c, right), (Cues{MenuCue::option}));
    EXPECT_EQ(c.view().race_setup().players, 2u);
    EXPECT_FALSE(c.view().race_setup().qualifying);
    press(c, down);
    press(c, down); // row 2 is car boost with two players
    press(c, left);
    EXPECT_FALSE(c.view().race_setup().car_boost);
    EXPECT_FALSE(c.view().race_setup().qualifying);
    press(c, up);
    press(c, up);
    press(c, confirm); // back to one player restores qualifying
    EXPECT_EQ(c.view().race_setup().players, 1u);
    EXPECT_TRUE(c.view().race_setup().qualifying);

    // The laps list is 1, 2, 3, 5, 10, 15, 20 and the race starts on 3. Seven presses of right go
    // once round it, over the wrap from 20 to 1, and end on 3 again.
    press(c, down); // laps
    std::vector<std::uint32_t> laps;
    for (int i = 0; i < 7; ++i) {
        press(c, right);
        laps.push_back(c.view().race_setup().laps);
    }
    EXPECT_EQ(laps, (std::vector<std::uint32_t>{5, 10, 15, 20, 1, 2, 3}));
    press(c, left);
    EXPECT_EQ(c.view().race_setup().laps, 2u);
    // From 2 the two presses go to 1 and then wrap to 20, which is index 6 in the list. The value
    // and its index must move together.
    press(c, left);
    press(c, left);
    EXPECT_EQ(c.view().race_setup().laps, 20u);
    EXPECT_EQ(c.view().race_setup().laps_index, 6u);
    press(c, down);
    press(c, down); // weather
    // Weather runs from 0 to 5 and wraps both ways: left from 0 gives 5, and right from 5 gives 0.
    press(c, left);
    EXPECT_EQ(c.view().race_setup().weather, 5u);
    press(c, right);
    EXPECT_EQ(c.view().race_setup().weather, 0u);

    // Time Trial runs one lap; coming back restores the single race's choices.
    press(c, back);
    press(c, down);
    press(c, down);
    press(c, confirm);
    EXPECT_EQ(c.view().screen(), Screen::time_trial_options);
    EXPECT_EQ(c.view().race_setup().laps, 1u);
    EXPECT_FALSE(c.view().race_setup().qualifying);
    press(c, back);
    EXPECT_EQ(c.view().selection(), 2u);
    press(c, up);
    press(c, up);
    press(c, confirm);
    EXPECT_EQ(c.view().race_setup().mode, race::RaceMode::single_race);
    EXPECT_EQ(c.view().race_setup().laps, 20u);
    EXPECT_TRUE(c.view().race_setup().qualifying);
}

// Both screens open on their continue row, so the presses of up climb from there to the options.
// The championship goes from its options straight to name entry, without the difficulty screen of
// a single race.
TEST(ControllerFrame, TimeTrialAndChampionshipOptions)
{
    Controller trial = at({confirm, down, down, confirm});
    press(trial, up); // row 1: best lap
    EXPECT_EQ(press(trial, confirm), (Cues{MenuCue::option}));
    EXPECT_TRUE(trial.view().race_setup().load_best_lap);
    press(trial, up);
    press(trial, left);
    EXPECT_EQ(trial.view().race_setup().weather, 5u);

    Controller championship = at({confirm, down, confirm, confirm});
    ASSERT_EQ(championship.view().screen(), Screen::championship_options);
    press(championship, up);
    press(championship, right);
    EXPECT_TRUE(championship.view().race_setup().full_championship);
    press(championship, down);
    press(championship, left); // the continue row has no option
    EXPECT_TRUE(championship.view().race_setup().full_championship);
    press(championship, confirm);
    EXPECT_EQ(championship.view().screen(), Screen::name_entry);
}

// The chosen row is only pending while the name is entered. Difficulty opens on row 1, down and
// confirm pick row 2, yet the race setup still reads 1 on the name screen and turns to 2 with the
// next confirm.
TEST(ControllerFrame, DifficultyIsTakenWhenTheNameIsCommitted)
{
    Controller c = at({confirm, confirm, confirm});
    ASSERT_EQ(c.view().screen(), Screen::difficulty);
    EXPECT_EQ(c.view().selection(), 1u);
    press(c, down);
    press(c, confirm);
    EXPECT_EQ(c.view().race_setup().difficulty, 1u);
    press(c, confirm);
    EXPECT_EQ(c.view().race_setup().difficulty, 2u);
    EXPECT_EQ(c.view().player_name(0), "PLAYER 1");
}

// Confirm toggles a code, while right means on and left means off, so repeating a direction
// changes nothing.
TEST(ControllerFrame, ExtrasPagesSwitchCodes)
{
    Controller c = at({up, up, confirm, down, confirm}); // camera page
    ASSERT_EQ(c.view().screen(), Screen::extras_camera);
    auto const codes = extras_menu_codes(1);
    EXPECT_EQ(press(c, confirm), (Cues{MenuCue::option}));
    EXPECT_TRUE(c.view().extras().code_active(static_cast<std::uint32_t>(codes[0])));
    EXPECT_TRUE(press(c, right).empty()); // already on: no change, no sound
    EXPECT_EQ(press(c, left), (Cues{MenuCue::option}));
    EXPECT_FALSE(c.view().extras().code_active(static_cast<std::uint32_t>(codes[0])));
    EXPECT_TRUE(c.saves().take_extras_save_request());
    // Up from the first code wraps to the row after the last code, whose index equals
    // codes.size(). Confirming that row leaves the page and puts the cursor back on the camera row
    // of Extras.
    press(c, up);
    EXPECT_EQ(c.view().selection(), codes.size());
    press(c, confirm);
    EXPECT_EQ(c.view().screen(), Screen::extras);
    EXPECT_EQ(c.view().selection(), 1u);
    c.saves().set_extras_error("disk full");
    press(c, back);
    EXPECT_EQ(c.view().screen(), Screen::main_menu);
    EXPECT_EQ(c.view().selection(), 3u);
    EXPECT_TRUE(c.saves().take_extras_save_request()); // a failed save is retried on leaving
}

} // namespace
} // namespace varn::frontend
