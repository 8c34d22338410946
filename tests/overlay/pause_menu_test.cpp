/*
 * Feeds PauseMenu one input snapshot at a time and checks what it returns (action, sound cues,
 * settings flag) and what the menu then holds (page, selection, volumes, open state). State
 * carries over between inputs, so a test opens the menu, walks to a page and checks there. No
 * renderer or label text is involved. In these tests cue 78 goes with a move, 79 with selecting
 * the quit item and 80 with a volume change.
 */
#include "overlay/pause_menu.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace varn::race {
namespace {

using Cues = std::vector<std::uint32_t>;

InputSnapshot keys(std::uint32_t pressed, bool focused = true)
{
    InputSnapshot input;
    input.pressed = pressed;
    input.focused = focused;
    return input;
}

// Bits of InputSnapshot::pressed. Previous and next move the selection, lower and raise change the
// selected item's value; one snapshot can hold several bits.
constexpr std::uint32_t lower = 0x01, raise = 0x02, previous = 0x04, next = 0x08, select = 0x10, back = 0x20;

// allow is only half of the condition for the end-qualifying item, since the context must permit
// it too. Passing false gives three items in each context, with quit at index 2.
PauseMenu opened(RaceMode context, bool allow = true, audio::Settings const& settings = {})
{
    PauseMenu menu;
    menu.open(allow, settings, context);
    return menu;
}

TEST(PauseMenu, MainPageOffersEndQualifyingOnlyOutsideTimeTrialAndLinkup)
{
    for (RaceMode const context :
         {RaceMode::single_race, RaceMode::championship, RaceMode::time_trial, RaceMode::linkup}) {
        bool const offered = context == RaceMode::single_race || context == RaceMode::championship;
        PauseMenu const menu = opened(context);
        EXPECT_TRUE(menu.is_open());
        EXPECT_EQ(menu.end_qualifying_allowed(), offered) << race_mode_number(context);
        EXPECT_EQ(menu.item_count(), offered ? 4u : 3u) << race_mode_number(context);
        EXPECT_EQ(opened(context, false).item_count(), 3u);
    }
}

// From item 0 of three, previous wraps to 2, and next from 2 wraps to 0. The second input also
// holds lower, yet the single cue 78 shows that only the move took place.
TEST(PauseMenu, SelectionWrapsBothWaysAndMovingWinsOverLowering)
{
    PauseMenu menu = opened(RaceMode::single_race, false);
    EXPECT_EQ(menu.handle_input(keys(previous)).cues, Cues{78});
    EXPECT_EQ(menu.selection(), 2u);
    auto const result = menu.handle_input(keys(next | lower));
    EXPECT_EQ(result.cues, Cues{78});
    EXPECT_FALSE(result.settings_changed);
    EXPECT_EQ(menu.selection(), 0u);
}

TEST(PauseMenu, SoundPageStepsVolumesAndSwitchWithinBounds)
{
    audio::Settings settings;
    // Both volumes start less than one step of 10 from a bound, so 5 must stop at 0 and 95 at 100
    // instead of going past.
    settings.effects_volume = 5;
    settings.music_volume = 95;
    PauseMenu menu = opened(RaceMode::single_race, false, settings);
    menu.handle_input(keys(next));
    menu.handle_input(keys(select));
    ASSERT_EQ(menu.page(), PauseMenuPage::sound);
    ASSERT_EQ(menu.selection(), 0u);

    auto changed = menu.handle_input(keys(lower));
    EXPECT_TRUE(changed.settings_changed);
    EXPECT_EQ(changed.cues, Cues{80});
    EXPECT_EQ(menu.audio_settings().effects_volume, 0u);
    // At the bound the value can't change, so there is neither a settings flag nor a cue.
    auto silent = menu.handle_input(keys(lower));
    EXPECT_FALSE(silent.settings_changed);
    EXPECT_TRUE(silent.cues.empty());

    menu.handle_input(keys(next));
    EXPECT_TRUE(menu.handle_input(keys(raise)).settings_changed);
    EXPECT_EQ(menu.audio_settings().music_volume, 100u);
    auto const at_top = menu.handle_input(keys(raise));
    EXPECT_FALSE(at_top.settings_changed);
    EXPECT_TRUE(at_top.cues.empty());

    menu.handle_input(keys(next));
    EXPECT_TRUE(menu.handle_input(keys(lower)).settings_changed);
    EXPECT_FALSE(menu.audio_settings().game_music);
    EXPECT_TRUE(menu.handle_input(keys(raise)).settings_changed);
    EXPECT_TRUE(menu.audio_settings().game_music);

    menu.handle_input(keys(next));
    EXPECT_TRUE(menu.handle_input(keys(raise)).cues.empty()); // the back item has no value
    // Going back lands on item 0 of the main page, not on the sound item it was entered from, and
    // reports no action to the caller.
    auto const returned = menu.handle_input(keys(select));
    EXPECT_EQ(returned.action, PauseAction::none);
    EXPECT_EQ(menu.page(), PauseMenuPage::main);
    EXPECT_EQ(menu.selection(), 0u);
}

TEST(PauseMenu, QuitItemLeadsByContext)
{
    struct Case {
        RaceMode context;
        PauseAction action;
        PauseMenuPage page;
        std::size_t selection;
    };
    using enum PauseAction;
    using P = PauseMenuPage;
    // The restart question opens on its first choice, while the leave questions open on the
    // second, which goes back, so a repeated select doesn't leave. Linkup has no question: it
    // leaves at once, and page and selection keep their values after the close.
    for (Case const c : {Case{RaceMode::single_race, none, P::restart_question, 0},
                         Case{RaceMode::championship, none, P::leave_championship, 1},
                         Case{RaceMode::time_trial, none, P::leave_time_trial, 1},
                         Case{RaceMode::linkup, leave, P::main, 2}}) {
        PauseMenu menu = opened(c.context, false);
        menu.handle_input(keys(previous));
        auto const result = menu.handle_input(keys(select));
        EXPECT_EQ(result.action, c.action) << race_mode_number(c.context);
        EXPECT_EQ(result.cues, Cues{79});
        EXPECT_EQ(menu.is_open(), c.action == none);
        EXPECT_EQ(menu.page(), c.page) << race_mode_number(c.context);
        EXPECT_EQ(menu.selection(), c.selection) << race_mode_number(c.context);
    }
}

TEST(PauseMenu, ActionsCloseTheMenu)
{
    struct Case {
        RaceMode context;
        std::vector<std::uint32_t> path;
        PauseAction action;
    };
    using enum PauseAction;
    // With end qualifying allowed, single race and championship hold resume, sound, end qualifying
    // and quit at 0 to 3, so one previous reaches quit. The championship question opens on 1 and
    // next wraps to 0, the leaving choice; in time trial previous gets there as well.
    std::vector<Case> const cases = {
        {RaceMode::single_race, {select}, resume},
        {RaceMode::single_race, {next, next, select}, end_qualifying},
        {RaceMode::single_race, {previous, select, select}, restart},
        {RaceMode::single_race, {previous, select, next, select}, leave},
        {RaceMode::time_trial, {previous, select, previous, select}, leave_time_trial},
        {RaceMode::championship, {previous, select, next, select}, leave_championship},
        {RaceMode::single_race, {back}, resume},
        {RaceMode::single_race, {next, select, back}, resume},
    };
    for (Case const& c : cases) {
        PauseMenu menu = opened(c.context);
        PauseMenuResult result;
        for (std::uint32_t const key : c.path) {
            result = menu.handle_input(keys(key));
        }
        EXPECT_EQ(result.action, c.action) << race_mode_number(c.context);
        EXPECT_FALSE(menu.is_open());
        EXPECT_EQ(menu.handle_input(keys(select)).cues, Cues{}); // closed: nothing
    }
}

TEST(PauseMenu, ConfirmationPagesIgnoreBackAndReturnOnSecondChoice)
{
    PauseMenu menu;
    // This entry point starts on the restart question directly, without a walk through the main
    // page.
    menu.open_confirmation({});
    EXPECT_EQ(menu.page(), PauseMenuPage::restart_question);
    EXPECT_EQ(menu.item_count(), 2u);
    EXPECT_FALSE(menu.end_qualifying_allowed());
    auto const ignored = menu.handle_input(keys(back));
    EXPECT_EQ(ignored.action, PauseAction::none);
    EXPECT_TRUE(menu.is_open());

    PauseMenu championship = opened(RaceMode::championship, false);
    championship.handle_input(keys(previous));
    championship.handle_input(keys(select));
    ASSERT_EQ(championship.page(), PauseMenuPage::leave_championship);
    // The question opened on its second choice, so one select is enough to go back.
    EXPECT_EQ(championship.handle_input(keys(select)).action, PauseAction::none);
    EXPECT_EQ(championship.page(), PauseMenuPage::main);
    EXPECT_EQ(championship.selection(), 0u);
}

// Back resumes the race from the main and sound pages only: every question ignores it.
TEST(PauseMenu, BackIsIgnoredOnEveryQuestion)
{
    // Linkup is absent because its quit item leaves without a question, and the check that a
    // question was reached would fail.
    for (RaceMode const context : {RaceMode::single_race, RaceMode::championship, RaceMode::time_trial}) {
        PauseMenu menu = opened(context, false);
        menu.handle_input(keys(previous));
        menu.handle_input(keys(select));
        PauseMenuPage const question = menu.page();
        ASSERT_NE(question, PauseMenuPage::main) << race_mode_number(context);
        EXPECT_EQ(menu.handle_input(keys(back)).action, PauseAction::none) << race_mode_number(context);
        EXPECT_TRUE(menu.is_open());
        EXPECT_EQ(menu.page(), question);
    }
}

TEST(PauseMenu, UnfocusedInputDoesNothing)
{
    PauseMenu menu = opened(RaceMode::single_race);
    // With focus, select on item 0 would resume and close the menu.
    auto const result = menu.handle_input(keys(select, false));
    EXPECT_EQ(result.action, PauseAction::none);
    EXPECT_TRUE(result.cues.empty());
    EXPECT_TRUE(menu.is_open());
}

TEST(PauseMenu, OpenRefusesVolumesAbove100AndStaysClosed)
{
    for (bool music : {false, true}) {
        // 101 is the first value above the range. Only one volume is wrong in each pass, which
        // shows that both are checked.
        audio::Settings settings;
        (music ? settings.music_volume : settings.effects_volume) = 101;
        PauseMenu menu;
        EXPECT_EQ(
            test::error_text<std::runtime_error>([&] { menu.open(true, settings, RaceMode::single_race); }),
            "Pause audio volume must be within0..100");
        EXPECT_FALSE(menu.is_open());
    }
}

} // namespace
} // namespace varn::race
