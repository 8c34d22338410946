/*
 * Drives a Controller through key presses and application calls, then checks what its views
 * report: initial values, screen properties, clocks, stored records, settings and names. Tests
 * that need a menu start from at_main_menu and press their way on, so the key lists depend on the
 * row order of the menus. ASSERT_EQ on the screen guards the checks that need one particular
 * screen to be open. The refusal tests compare the whole error text and, where state could have
 * changed, read it back to show the rejected call left it alone.
 */
#include "frontend/model/controller.hpp"
#include "frontend/model/menu_rows.hpp"
#include "tests/frontend/model/controller_driver.hpp"
#include "tests/support/error_text.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>

namespace varn::frontend {
namespace {

using namespace frontend::test;
using varn::test::error_text;

race::ChampionshipState championship_of(std::string name, bool showdown = false)
{
    return race::ChampionshipState(false, 2, std::move(name), showdown);
}

TEST(ControllerState, NewControllerHoldsTheInitialValues)
{
    Controller const c;
    EXPECT_EQ(c.view().screen(), Screen::title);
    EXPECT_EQ(c.view().selection(), 0u);
    EXPECT_EQ(c.view().language(), 0u);
    EXPECT_EQ(c.view().race_setup(), RaceSetup{});
    // The lap count and its index are separate fields that must agree: index 2 goes with 3 laps.
    EXPECT_EQ(c.view().race_setup().laps, 3u);
    EXPECT_EQ(c.view().race_setup().laps_index, 2u);
    EXPECT_TRUE(c.view().race_setup().qualifying && c.view().race_setup().car_boost);
    EXPECT_EQ(c.view().race_setup().difficulty, 1u);
    EXPECT_EQ(c.view().records_highlight_colour(), 97);
    EXPECT_EQ(c.probe().display_modes(), (std::vector<DisplayMode>{{640, 480}}));
    // The leading 0 is a choice of its own and sorts before the real rates; the list stays
    // ascending when a custom limit is added later.
    EXPECT_EQ(c.probe().fps_choices(), (std::vector<std::uint32_t>{0, 30, 60, 90, 120, 144, 165, 240, 360}));
    EXPECT_EQ(c.view().draft_preferences().video.width, 1280u);
    EXPECT_EQ(c.view().draft_preferences().graphics_detail, 4u);
    EXPECT_EQ(c.view().draft_preferences().player_one.key[0], key_binding(82));
    EXPECT_EQ(c.view().draft_preferences().player_two, default_player_two_profile());
    EXPECT_EQ(c.view().draft_preferences().player_two.key[7], key_binding(43));
    EXPECT_EQ(c.view().roll_direction(), 1);
    EXPECT_FALSE(c.loop().quit_requested());
}

TEST(ControllerState, ScreenNames)
{
    EXPECT_EQ(screen_name(Screen::title), "title");
    EXPECT_EQ(screen_name(Screen::championship_save_overwrite), "championship_save_overwrite");
    EXPECT_EQ(screen_name(Screen::scene), "scene");
    // The screens run from 0 to 41, so 42 is the first value past the end. The lookup has to throw
    // there rather than return some text.
    EXPECT_EQ(error_text<std::logic_error>([] { screen_name(static_cast<Screen>(42)); }),
              "Unknown frontend screen");
}

// The menu clocks and keys run on every screen but the title, copyright, finale and race ones; the
// menu panel (the roll and the kept menu frame) is on all of those but the honors screen.
TEST(ControllerState, WhichScreensHaveAMenuAndWhichThePanel)
{
    // Only the exceptions are listed. A screen added to the enum is expected to have both menu and
    // panel until it is entered here or in the honors condition below.
    std::set<Screen> const without_menu{Screen::title,
                                        Screen::copyright,
                                        Screen::championship_finale_loading,
                                        Screen::championship_finale,
                                        Screen::scene_loading,
                                        Screen::scene};
    // Casting each index requires the enum values to run from 0 without gaps up to screen_count.
    for (std::uint32_t i = 0; i < screen_count; ++i) {
        auto const screen = static_cast<Screen>(i);
        bool const menu = !without_menu.contains(screen);
        EXPECT_EQ(screen_has_menu(screen), menu) << screen_name(screen);
        EXPECT_EQ(screen_has_menu_panel(screen), menu && screen != Screen::championship_honors)
            << screen_name(screen);
    }
    EXPECT_TRUE(screen_has_menu(Screen::championship_honors));
    EXPECT_FALSE(screen_has_menu_panel(Screen::championship_honors));
}

// The selection colour changes after 266,666,667 ns and returns at 533,333,334 ns. The three
// presses bring the clock to 266,666,666, then 266,666,667, then 533,333,334, so both edges are
// tested to the nanosecond.
TEST(ControllerState, ColoursRotationAndGeometry)
{
    Controller c = at_main_menu();
    // The blink clock advances on focused menu frames.
    press(c, 0, 266'666'666);
    EXPECT_EQ(c.view().selection_colour(), 97);
    press(c, 0, 1);
    EXPECT_EQ(c.view().selection_colour(), 144);
    press(c, 0, 266'666'667); // wraps at 533,333,334
    EXPECT_EQ(c.view().selection_colour(), 97);

    // Rows are centred on 212 and stand 68 apart. Five rows therefore start at 212 - 2 * 68 = 76
    // and end at 212 + 2 * 68 = 348, while a single row sits on the centre.
    EXPECT_EQ(icon_menu_row_y(1, 0), 212);
    EXPECT_EQ(icon_menu_row_y(5, 0), 76);
    EXPECT_EQ(icon_menu_row_y(5, 4), 348);
    EXPECT_EQ(option_row_y(0), 88);
    EXPECT_EQ(Controller{}.view().track_rotation(), 2048u);
}

// The preview runs at 30 ticks a second and loses 34 units per tick on a circle of 4096.
// track_rotation moves by whole ticks, while track_preview_angle also includes the part of the
// tick that has passed.
TEST(ControllerState, TrackPreviewTurnsThirtyFourUnitsPerTick)
{
    Controller c = at_main_menu();
    for (std::uint32_t keys : {confirm, confirm, confirm, confirm, confirm, confirm}) {
        press(c, keys); // race menu, single options, difficulty, name entry, car, track
    }
    ASSERT_EQ(c.view().screen(), Screen::track_selection);
    EXPECT_EQ(c.view().track_rotation(), 2048u);
    // Integer division gives 33,333,333 ns, slightly less than a tick, so one more nanosecond is
    // needed to complete it: 2048 - 34 = 2014.
    press(c, 0, 1'000'000'000 / 30 + 1);
    EXPECT_EQ(c.view().track_rotation(), 2014u);
    // The two presses add up to exactly 2 s, which is 60 ticks: 2048 - 60 * 34 = 8.
    press(c, 0, 2'000'000'000 - 1'000'000'000 / 30 - 1); // 60 ticks in all
    EXPECT_EQ(c.view().track_rotation(), 8u);
    press(c, 0, 1'000'000'000 / 30 - 1); // just short of the next tick: below zero wraps once
    EXPECT_NEAR(c.view().track_preview_angle(), 4096.0 + 8.0 - 34.0 * 0.99999996, 1e-2);
    // This makes 66,666,666 ns since the 2 s mark, still just under two ticks, so only one more
    // whole tick counts: 8 - 34 + 4096 = 4070.
    press(c, 0, 1'000'000'000 / 30 + 1);
    EXPECT_EQ(c.view().track_rotation(), 4070u);
}

// Typed letters are stored in upper case in the buffer of the player now choosing, and the other
// buffer stays empty. Players are numbered 0 and 1, so index 2 throws in each of the per-player
// getters checked here.
TEST(ControllerState, PlayerNameReadsTheBufferOfTheChoosingPlayer)
{
    Controller c = at_main_menu();
    for (std::uint32_t keys : {confirm, confirm, confirm, confirm}) {
        press(c, keys);
    }
    ASSERT_EQ(c.view().screen(), Screen::name_entry);
    type(c, "al");
    EXPECT_EQ(c.view().player_name(0), "AL");
    EXPECT_EQ(c.view().player_name(1), "");
    EXPECT_THROW((void)c.view().player_name(2), std::out_of_range);
    EXPECT_THROW((void)c.view().selected_car(2), std::out_of_range);
    EXPECT_THROW((void)c.view().manual_transmission(2), std::out_of_range);
}

// Two slot lists are kept side by side, and the view returns the one belonging to the current
// variant. Each list is marked in a different slot, so a mix-up could not compare equal.
TEST(ControllerState, SlotsAreThoseOfTheVariant)
{
    Controller c = at_main_menu();
    ChampionshipSlots normal;
    normal[1].state = championship_of("NORMAL");
    ChampionshipSlots showdown;
    showdown[2].error = "broken";
    c.saves().set_championship_slots(0, normal);
    // The showdown list is stored under 7 but read back while the variant is 1, so the two numbers
    // need not be the same.
    c.saves().set_championship_slots(7, showdown);
    EXPECT_EQ(c.view().championship_slots(), normal);
    // The prompt needs an active championship, so the season is set first. Its showdown flag is
    // what the variant is expected to follow.
    c.saves().set_championship(championship_of("X", true), "");
    c.championship_flow().prompt_championship_save(std::nullopt);
    EXPECT_EQ(c.view().race_setup().championship_variant, 1);
    EXPECT_EQ(c.view().championship_slots(), showdown);
}

// All calls share one controller that is still on the title screen and has no championship. Each
// guard must throw before it changes the screen, or the calls after it would start from a
// different state; the last line confirms that the title is still shown.
TEST(ControllerTransitions, SceneTransitionsRefuseTheWrongScreen)
{
    Controller c;
    EXPECT_EQ(error_text<std::logic_error>([&] { c.loop().initialize(); }),
              "Frontend initialization must follow the copyright loading frame");
    EXPECT_EQ(c.view().screen(), Screen::title);
    EXPECT_EQ(error_text<std::logic_error>([&] { c.loop().enter_scene(); }),
              "Scene entry must follow resource loading");
    EXPECT_EQ(error_text<std::logic_error>([&] { c.loop().restart_scene(); }),
              "Scene restart requires an active scene");
    EXPECT_EQ(error_text<std::logic_error>([&] { c.loop().return_from_scene(true); }),
              "Scene return requires an active scene");
    EXPECT_EQ(error_text<std::logic_error>([&] { c.championship_flow().show_championship_standings(); }),
              "Championship standings require a saved championship");
    EXPECT_EQ(error_text<std::logic_error>([&] { c.championship_flow().begin_championship_finale(); }),
              "Championship finale requires a completed season");
    EXPECT_EQ(error_text<std::logic_error>([&] { c.loop().finish_finale_loading(); }),
              "Championship finale is not loading");
    EXPECT_EQ(error_text<std::logic_error>([&] { c.loop().end_championship_finale(); }),
              "Championship finale is not active");
    EXPECT_EQ(
        error_text<std::logic_error>([&] { c.championship_flow().prompt_championship_save(std::nullopt); }),
        "Championship save prompt requires an active championship");
    EXPECT_EQ(c.view().screen(), Screen::title);
}

// The way out of a scene depends on the race mode and on the flag given to return_from_scene. With
// the flag set, a single race leads to the main menu, a time trial to its records and a
// championship to its overview; a championship with the flag clear goes to the main menu.
TEST(ControllerTransitions, ReturnFromSceneByRaceMode)
{
    struct Case {
        std::vector<std::uint32_t> keys; // from the main menu to the loading screen
        bool championship;
        bool standings;
        Screen expected;
    };
    std::vector<std::uint32_t> const single = {confirm, confirm, confirm, confirm, confirm, confirm, confirm};
    std::vector<std::uint32_t> const trial = {confirm, down,    down,    confirm,
                                              confirm, confirm, confirm, confirm};
    for (Case const& k :
         {Case{single, false, true, Screen::main_menu}, Case{trial, false, true, Screen::time_trial_records},
          Case{{}, true, true, Screen::championship_overview}, Case{{}, true, false, Screen::main_menu}}) {
        Controller c = at_main_menu();
        for (std::uint32_t keys : k.keys) {
            press(c, keys);
        }
        // These cases have no keys: the application starts the race straight from the main menu,
        // and the season supplies the mode and the player name.
        if (k.championship) {
            c.championship_flow().start_next_championship_race(
                race::ChampionshipState(false, 1, "ANNA", false), 3, 2, true);
            EXPECT_EQ(c.view().race_setup().mode, race::RaceMode::championship);
            EXPECT_EQ(c.view().stored_track(), 3u);
            EXPECT_EQ(c.view().player_name(0), "ANNA");
        }
        ASSERT_EQ(c.view().screen(), Screen::scene_loading);
        c.loop().enter_scene();
        // A restart goes back to the loading screen, which is why enter_scene must be called a
        // second time before the return.
        c.loop().restart_scene();
        c.loop().enter_scene();
        c.loop().return_from_scene(k.standings);
        EXPECT_EQ(c.view().screen(), k.expected);
    }
}

TEST(ControllerTransitions, InitializeSelectsTheLanguageRow)
{
    Controller c;
    press(c, confirm);
    ASSERT_EQ(c.view().screen(), Screen::copyright);
    c.loop().initialize();
    EXPECT_EQ(c.view().screen(), Screen::language);
    EXPECT_EQ(c.view().selection(), 0u);
}

// A record set is accepted or refused as a whole: one bad entry among good ones rejects all of it,
// and the earlier records and highlight stay in place.
TEST(ControllerTransitions, TimeTrialRecordsAreCheckedWhole)
{
    Controller c;
    TrackRecords good;
    for (TrackRecord& r : good) {
        r = TrackRecord{599990, "ULKE", 0, ""};
    }
    c.saves().set_time_trial_records(good, 4);
    EXPECT_EQ(c.view().record_highlight(), 4u);
    // Copies the good set, spoils only entry 7 and returns the error text, so each message comes
    // from a single changed field. Entry 7 also shows that the check goes past the first record.
    auto bad = [&](auto change) {
        TrackRecords records = good;
        change(records[7]);
        return error_text<std::runtime_error>(
            [&] { c.saves().set_time_trial_records(records, std::nullopt); });
    };
    for (auto const& message :
         {bad([](TrackRecord& r) { r.time_ms = 0; }), bad([](TrackRecord& r) { r.time_ms = 999'999; }),
          bad([](TrackRecord& r) { r.driver = "TWELVE CHARS"; }), bad([](TrackRecord& r) { r.car = 10; }),
          bad([](TrackRecord& r) { r.code = std::string(16, 'A'); })}) {
        EXPECT_EQ(message, "Invalid Time Trial frontend record");
    }
    TrackRecords broken = good;
    broken[0].car = 10;
    // Both arguments are bad here, a car of 10 and a track of 10. The message is about the track,
    // so that check comes before the check of the records.
    EXPECT_EQ(error_text<std::runtime_error>([&] { c.saves().set_time_trial_records(broken, 10); }),
              "Improved Time Trial record track is outside0..9");
    EXPECT_EQ(c.view().time_trial_records(), good);
    EXPECT_EQ(c.view().record_highlight(), 4u);
}

TEST(ControllerTransitions, SettingsRequestsAreSingleSlots)
{
    Controller c;
    Preferences applied;
    applied.video.width = 1920;
    applied.video.height = 1080;
    applied.video.fps_limit = 75;
    // The modes arrive unsorted and with 1280x720 twice. The stored list is sorted, has no
    // duplicates and gains the applied 1920x1080; in the same way the limit of 75 is placed
    // between 60 and 90.
    c.saves().set_preferences(applied, {{1280, 720}, {640, 480}, {1280, 720}, {800, 600}});
    EXPECT_EQ(c.probe().display_modes(),
              (std::vector<DisplayMode>{{640, 480}, {800, 600}, {1280, 720}, {1920, 1080}}));
    EXPECT_EQ(c.probe().fps_choices(),
              (std::vector<std::uint32_t>{0, 30, 60, 75, 90, 120, 144, 165, 240, 360}));
    // Two requests in a row leave just one to take, and taking it empties the slot, so the second
    // take finds nothing.
    c.probe().request_settings_apply(false);
    c.probe().request_settings_apply(true);
    std::optional<Preferences> const first = c.saves().take_settings_request();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, applied);
    EXPECT_FALSE(c.saves().take_settings_request());

    // The error text decides the outcome: a nonempty one is kept and means not saved, while an
    // empty one marks the settings as saved and clears the earlier error.
    c.saves().finish_settings_apply(applied, "disk full");
    EXPECT_EQ(c.view().settings_error(), "disk full");
    EXPECT_FALSE(c.view().settings_saved());
    c.saves().finish_settings_apply(applied, "");
    EXPECT_TRUE(c.view().settings_saved());
    EXPECT_TRUE(c.view().settings_error().empty());
}

TEST(ControllerTransitions, DevicesNeedUniqueIdsAndNames)
{
    Controller c;
    // An empty ID is allowed, as the keyboard has one; it is the name that must not be empty. A
    // refused list leaves the last good one in place.
    std::vector<ControllerDevice> const good = {{"", "Keyboard", false}, {"pad-1", "Pad", false}};
    c.loop().set_controller_devices(good, std::nullopt);
    for (auto const& devices : {std::vector<ControllerDevice>{{"a", "A", false}, {"a", "B", false}},
                                std::vector<ControllerDevice>{{"b", "", false}}}) {
        EXPECT_EQ(
            error_text<std::runtime_error>([&] { c.loop().set_controller_devices(devices, std::nullopt); }),
            "Controller devices require unique IDs and nonempty names");
    }
    EXPECT_EQ(c.probe().controller_devices(), good);
}

TEST(ControllerTransitions, DefaultNamesAndSecondPlayerName)
{
    Controller c;
    EXPECT_EQ(error_text<std::runtime_error>([&] {
                  c.loop().set_default_player_names({"A", "B", "", "D", "E"});
              }),
              "Invalid localized default player name");
    EXPECT_EQ(error_text<std::runtime_error>([&] {
                  // Ten letters are refused, while the nine of NINECHARS are accepted below, so
                  // nine is the longest default name.
                  c.loop().set_default_player_names({"A", "B", "C", "D", "TENLETTERS"});
              }),
              "Invalid localized default player name");
    struct Case {
        char const* name;
        char const* second;
    };
    // The second name is made from the first: a final 1 becomes 2, a shorter name gets a 2
    // appended, and a name already nine long gives up its last letter for the 2, so NINECHARS
    // becomes NINECHAR2.
    for (Case const& k :
         {Case{"PLAYER 1", "PLAYER 2"}, Case{"NINECHARS", "NINECHAR2"}, Case{"ANNA", "ANNA2"}}) {
        Controller d = test::at_main_menu();
        d.loop().set_default_player_names({k.name, "B", "C", "D", "E"});
        for (std::uint32_t keys : {confirm, confirm, down, right, up, confirm, confirm, confirm, confirm}) {
            press(d, keys); // two players: race menu, single options (players 2), difficulty, name, car
        }
        ASSERT_EQ(d.view().screen(), Screen::name_entry);
        ASSERT_EQ(d.view().selection_player(), 1u);
        EXPECT_EQ(d.view().player_name(1), k.second);
    }
}

} // namespace
} // namespace varn::frontend

namespace varn::frontend {
namespace {

// Opening the championship menu sets the race mode, and effective_extras then hides flag 17 but
// keeps 19. The stored extras are not changed: the view still reports flag 17 as set.
TEST(ControllerState, EffectiveExtrasFollowTheRaceMode)
{
    Controller c = test::at_main_menu();
    ExtrasState extras;
    extras.code_flags[17] = true; // double speed: not in a championship
    extras.code_flags[19] = true;
    c.saves().set_extras(extras);
    EXPECT_TRUE(effective_extras(c).code_flag(17));
    test::press(c, test::confirm);
    test::press(c, test::down);
    test::press(c, test::confirm);
    ASSERT_EQ(c.view().race_setup().mode, race::RaceMode::championship);
    EXPECT_FALSE(effective_extras(c).code_flag(17));
    EXPECT_TRUE(effective_extras(c).code_flag(19));
    EXPECT_TRUE(c.view().extras().code_flag(17));
}

} // namespace
} // namespace varn::frontend
