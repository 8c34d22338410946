/*
 * Walks a Controller through the menus with key presses and checks the page that build_menu makes
 * from its current state. The fixed texts come from one label set compiled from made-up game
 * tables; values, arrows and status are filled in from the preferences, saves and devices. A page
 * is a snapshot, so a test builds a new one after each change it wants to see. Key sequences start
 * at the main menu and depend on the row each screen selects on entry. The walk near the end
 * covers many screens in three languages.
 */
#include "frontend/model/menu_builder.hpp"
#include "tests/frontend/model/controller_driver.hpp"
#include "tests/frontend/model/fake_linkup_screen.hpp"
#include "tests/support/byte_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/gstrings_writer.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace varn::frontend {
namespace {

using namespace frontend::test;
using varn::test::error_text;

// Compiling needs a config file on disk, so it runs once and the result is shared by the tests.
// The folder and the store are locals of the lambda and gone when it returns; the labels have to
// stand on their own after that. Each of the five tables has 110 numbered entries, from which
// texts such as "L0 TEXT 93" come: language 0, entry 93.
MenuLabels const& labels()
{
    static MenuLabels const compiled = [] {
        varn::test::TempDir dir;
        std::array<varn::test::Bytes, 5> tables;
        for (std::uint32_t language = 0; language < 5; ++language) {
            std::vector<std::string> entries = varn::test::numbered_gstrings(110, language);
            // The save page fills this entry with values, so it needs real placeholders in place
            // of a numbered text. It yields the "BEA ROUND 3 44 PTS" part checked in the slot
            // test.
            entries[68] = "%s %s ROUND %d %d PTS";
            tables[language] = varn::test::write_gstrings(entries);
        }
        varn::test::write_bytes(dir / "data/config.bfp", varn::test::write_config_bfp(tables));
        AssetStore const store(dir.path(), {});
        return compile_menu_text(store);
    }();
    return compiled;
}

// Starts from a fresh page each time, so no row or status of an earlier build can slip into a
// check.
MenuPage page_of(Controller const& c)
{
    MenuPage page;
    build_menu(page, labels(), c);
    return page;
}

std::vector<std::string> labels_of(MenuPage const& page)
{
    std::vector<std::string> all;
    for (MenuRow const& row : page.rows) {
        all.push_back(row.label);
    }
    return all;
}

TEST(MenuBuilder, MainAndRaceMenus)
{
    Controller c = at({});
    MenuPage const main = page_of(c);
    EXPECT_EQ(labels_of(main),
              (std::vector<std::string>{"START RACE", "GAME OPTIONS", "HIGH SCORES", "EXTRAS", "QUIT"}));
    EXPECT_EQ(main.rows[3].id, 256);
    press(c, confirm);
    EXPECT_EQ(page_of(c).rows.size(), 4u);
    // The fifth race row depends on an earned extra. The flag is set while the menu is open and
    // the next build shows it, without leaving the screen.
    ExtrasState extras;
    extras.earned_special_championship = true;
    c.saves().set_extras(extras);
    MenuPage const race = page_of(c);
    ASSERT_EQ(race.rows.size(), 5u);
    EXPECT_EQ(race.rows[4].label, "VARN SHOWDOWN");
}

TEST(MenuBuilder, GraphicsPageShowsTheAspectAndTheValues)
{
    struct Case {
        std::uint32_t width, height;
        char const* label;
        char const* value;
    };
    // The ratio is not always in lowest terms: 1280 by 800 reduces to 8:5 but is shown as 16:10.
    // 1280 by 1024 divides by 256 to 5:4.
    for (Case const& k : {Case{1920, 1080, "1920X1080", "(16:9)"}, Case{1280, 800, "1280X800", "(16:10)"},
                          Case{1280, 1024, "1280X1024", "(5:4)"}}) {
        Preferences prefs;
        prefs.video.width = k.width;
        prefs.video.height = k.height;
        // A limit of 0 stands for no limit and must read UNCAPPED, not as a number.
        prefs.video.fps_limit = 0;
        Controller const c = at({down, confirm, down, confirm}, prefs);
        MenuPage const page = page_of(c);
        ASSERT_EQ(page.rows.size(), 8u);
        EXPECT_EQ(page.rows[0].label, k.label);
        EXPECT_EQ(page.rows[0].value, k.value);
        EXPECT_EQ(page.rows[1].label, "FULLSCREEN : YES");
        EXPECT_EQ(page.rows[3].label, "FPS LIMIT : UNCAPPED");
        EXPECT_EQ(page.rows[3].id, 259);
        EXPECT_EQ(page.rows[5].label, "MEGA DETAIL");
        EXPECT_EQ(page.rows[6].label, "SPLIT: HORIZONTAL");
        EXPECT_EQ(page.title, "GRAPHICS SETUP");
    }
}

TEST(MenuBuilder, SoundArrowsFollowTheVolume)
{
    Preferences prefs;
    // Volumes are kept as 0 to 100 and shown in steps of ten, so 100 reads 10 and 0 reads OFF. The
    // two ends also test the arrows: at 0 there is nothing further left, at 100 nothing further
    // right.
    prefs.audio.effects_volume = 0;
    prefs.audio.music_volume = 100;
    Controller c = at({down, confirm, confirm}, prefs);
    MenuPage const page = page_of(c);
    EXPECT_EQ(page.rows[0].label, "EFFECTS OFF");
    EXPECT_FALSE(page.rows[0].left_arrow);
    EXPECT_TRUE(page.rows[0].right_arrow);
    EXPECT_EQ(page.rows[1].label, "CD MUSIC VOLUME 10");
    EXPECT_TRUE(page.rows[1].left_arrow);
    EXPECT_FALSE(page.rows[1].right_arrow);
    EXPECT_EQ(page.rows[3].label, "STEREO SFX");
    press(c, right);
    EXPECT_EQ(page_of(c).rows[0].label, "EFFECTS VOLUME 1");
    // The change above left a settings request waiting. It is taken first and then reported as
    // finished with the draft, as the program would do after saving; the status line reflects that
    // result.
    c.saves().take_settings_request();
    c.saves().finish_settings_apply(c.view().draft_preferences(), "");
    EXPECT_EQ(page_of(c).status, "SETTINGS SAVED");
}

TEST(MenuBuilder, ControllerPagesNameTheDevice)
{
    Controller c = at({down, confirm, down, down, confirm, confirm});
    MenuPage page = page_of(c);
    EXPECT_EQ(page.title, "PLAYER 1 CONTROLS");
    EXPECT_EQ(page.rows[0].id, 51);
    EXPECT_FALSE(page.rows[0].left_arrow);
    EXPECT_EQ(page.rows[0].label, "KEYBOARD");
    // The new list replaces the old one while the page is open. The wheel's name is put in
    // capitals and loses its brackets and plus sign before it becomes a label.
    c.loop().set_controller_devices({{"", "Keyboard", false}, {"joystick:w", "Race Wheel (USB) +Pro", true}},
                                    std::nullopt);
    press(c, right);
    page = page_of(c);
    EXPECT_EQ(page.rows[0].label, "RACE WHEEL USB PRO");
    EXPECT_EQ(page.rows[0].id, 21);
    // The wheel lies between the keyboard and the automatic choice, so both arrows are on.
    EXPECT_TRUE(page.rows[0].left_arrow && page.rows[0].right_arrow);
    EXPECT_EQ(page.rows[3].help, "AXIS DEADZONE, FORCE FEEDBACK AND DEFAULTS");
    // The wheel is taken away while selected. The choice is not changed behind the player's back;
    // the page reports it as disconnected until another device is picked.
    c.loop().set_controller_devices({{"", "Keyboard", false}}, std::nullopt);
    EXPECT_EQ(page_of(c).status, "DISCONNECTED");
    press(c, right); // auto
    page = page_of(c);
    // The automatic choice is the last one, hence no right arrow. It can still be reached from a
    // device that is no longer listed.
    EXPECT_EQ(page.rows[0].id, 20);
    EXPECT_FALSE(page.rows[0].right_arrow);
    EXPECT_EQ(page.rows[0].help, "KEYBOARD AND GAMEPAD TOGETHER");
    c.saves().take_settings_request();
    c.saves().finish_settings_apply(c.view().draft_preferences(), "full");
    // Two steps up from row 0 wrap over the last row and stop on row 3, the one whose help speaks
    // of the deadzone.
    press(c, up);
    press(c, up);
    press(c, confirm);
    page = page_of(c);
    EXPECT_EQ(page.title, "PLAYER 1 CONTROLS - GAMEPAD OPTIONS");
    EXPECT_EQ(labels_of(page)[0], "DEADZONE : 2");
    EXPECT_EQ(labels_of(page)[2], "VIBRATION : ON");
}

TEST(MenuBuilder, BindingPageNamesEveryAction)
{
    Controller c = at({down, confirm, down, down, confirm, confirm, down, confirm});
    // Guards the key walk: if a menu gains or loses a row, the test stops here and not at a
    // puzzling label below.
    ASSERT_EQ(c.view().screen(), Screen::controller_keyboard_bindings);
    MenuPage page = page_of(c);
    ASSERT_EQ(page.rows.size(), 9u);
    EXPECT_TRUE(page.text_rows);
    EXPECT_EQ(page.rows[0].label, "ACCELERATE : UP");
    EXPECT_EQ(page.rows[8].label, "PLAY HORN : 1");
    EXPECT_EQ(page.status, "CHOOSE KEY FOR");
    // The same key is captured twice. The first is accepted and the footer offers OK; the second
    // meets a key that is now taken and is turned down with a status text.
    capture(c, key_binding(82));
    page = page_of(c);
    EXPECT_EQ(page.footer, "OK");
    capture(c, key_binding(82));
    EXPECT_EQ(page_of(c).status, "KEY OR INPUT ALREADY USED / RESERVED");
}

TEST(MenuBuilder, RaceOptionPages)
{
    Controller c = at({confirm, confirm});
    MenuPage page = page_of(c);
    EXPECT_EQ(labels_of(page), (std::vector<std::string>{"PLAYERS : 1", "3 LAP RACE", "QUALIFY: YES",
                                                         "WEATHER : DEFAULT", "CONTINUE"}));
    // Changing an option can change which rows exist: after these keys the third row is CAR BOOST
    // where QUALIFY stood before, so a row index alone does not identify an option.
    press(c, down);
    press(c, right);
    page = page_of(c);
    EXPECT_EQ(page.rows[2].label, "CAR BOOST : YES");
    EXPECT_EQ(page.rows[2].help, "SPEED UP SLOW PLAYER CARS?");
    // The race menu keeps its selected row across a visit to a page. Two steps down from row 0
    // open the time trial on row 2, and after the next back one step up reaches the championship
    // on row 1. Had the row been reset, that step up would wrap to the last row, the link-up game.
    press(c, back);
    press(c, down);
    press(c, down);
    press(c, confirm);
    EXPECT_EQ(labels_of(page_of(c)),
              (std::vector<std::string>{"WEATHER : DEFAULT", "LOAD BEST LAP : NO", "CONTINUE"}));
    press(c, back);
    press(c, up);
    press(c, confirm);
    press(c, confirm);
    EXPECT_EQ(page_of(c).rows[0].label, "SHORT CHAMPIONSHIP");
}

TEST(MenuBuilder, SlotPages)
{
    Controller c = at({confirm, down, confirm, down, confirm});
    MenuPage page = page_of(c);
    EXPECT_EQ(page.title, "LOAD GAME");
    EXPECT_EQ(labels_of(page), (std::vector<std::string>{"NO SAVED GAMES"}));
    // A save that could not be read is shown, even when no slot holds a state.
    ChampionshipSlots damaged;
    // Slots are indexed from 0 and numbered from 1 on screen, so index 2 is the row starting with
    // 3. One unreadable slot is enough to replace the "no saved games" row with all five.
    damaged[2].error = "damaged";
    c.saves().set_championship_slots(0, damaged);
    EXPECT_EQ(labels_of(page_of(c)),
              (std::vector<std::string>{"1 L0 TEXT 93", "2 L0 TEXT 93", "3 CHAMPIONSHIP FILE ERROR",
                                        "4 L0 TEXT 93", "5 L0 TEXT 93"}));
    {
        // Nothing there to load: a move stays, a confirm leaves.
        Controller shown = at({confirm, down, confirm, down, confirm});
        shown.saves().set_championship_slots(0, damaged);
        press(shown, down);
        press(shown, confirm);
        EXPECT_EQ(shown.view().screen(), Screen::championship_menu);
    }
    ChampionshipSlots slots;
    race::ChampionshipState state(true, 3, "BEA", false);
    // The round is stored from 0, so 2 is printed as ROUND 3 on the save page. The load page shows
    // ROUND 6 for the same state: the two pages count differently, and both results are pinned
    // here.
    state.round = 2;
    state.race = 1;
    // Points are kept per driver; writing them at the player's own index makes them the total that
    // the slot shows.
    state.points[state.player_actor] = 44;
    slots[1].state = state;
    slots[3].error = "damaged";
    c.saves().set_championship_slots(0, slots);
    page = page_of(c);
    ASSERT_EQ(page.rows.size(), 5u);
    EXPECT_EQ(page.rows[1].label, "2 BEA");
    EXPECT_EQ(page.rows[1].help, "FULL - ROUND 6 - POINTS 44");
    EXPECT_EQ(page.rows[0].label, "1 L0 TEXT 93");
    EXPECT_EQ(page.rows[0].help, "LOAD GAME FROM SLOT 1");
    EXPECT_EQ(page.rows[3].label, "4 CHAMPIONSHIP FILE ERROR");

    // The championship has to be in place before the prompt that offers to save it. Unlike the
    // load page, the save page has a sixth row behind the five slots.
    c.saves().set_championship(state, "");
    c.championship_flow().prompt_championship_save(std::nullopt);
    press(c, confirm);
    page = page_of(c);
    EXPECT_EQ(page.title, "L0 TEXT 43");
    ASSERT_EQ(page.rows.size(), 6u);
    EXPECT_EQ(page.rows[1].label, "2 2 BEA ROUND 3 44 PTS");
    EXPECT_EQ(page.rows[5].label, "L0 TEXT 92");
}

TEST(MenuBuilder, ExtrasPages)
{
    // Two steps up from START RACE wrap over QUIT to EXTRAS, row 3 of five.
    Controller c = at({up, up, confirm});
    MenuPage page = page_of(c);
    EXPECT_EQ(labels_of(page),
              (std::vector<std::string>{"UNLOCKS", "CAMERA", "GRAPHICS AND EFFECTS", "RACING", "BACK"}));
    press(c, confirm);
    page = page_of(c);
    EXPECT_TRUE(page.text_rows);
    EXPECT_EQ(page.rows[0].label, "ALL CIRCUITS : NO");
    EXPECT_EQ(page.rows[0].help, "OPEN EVERY CIRCUIT, INCLUDING LAVALAND");
    // A confirm on this row flips the value in place; the page stays open and the next build reads
    // YES.
    press(c, confirm);
    EXPECT_EQ(page_of(c).rows[0].label, "ALL CIRCUITS : YES");
    EXPECT_EQ(page_of(c).rows.back().label, "BACK");
}

TEST(MenuBuilder, EveryMenuScreenBuildsInEveryLanguage)
{
    // The language screen offers English, French and German.
    std::vector<std::vector<std::uint32_t>> const walks = {
        {},
        {confirm},
        {confirm, confirm},
        {confirm, confirm, confirm},
        {confirm, down, down, confirm},
        {confirm, down, confirm},
        {confirm, down, confirm, confirm},
        {confirm, down, confirm, down, confirm},
        {down, confirm},
        {down, confirm, confirm},
        {down, confirm, down, confirm},
        {down, confirm, down, down, confirm},
        {down, confirm, down, down, confirm, confirm},
        {down, confirm, down, down, confirm, confirm, up, up, confirm},
        {down, confirm, down, down, confirm, confirm, down, confirm},
        {down, confirm, down, down, confirm, confirm, right, down, confirm},
        {up, up, confirm},
        {up, up, confirm, confirm},
        {up, up, confirm, down, confirm},
        {up, up, confirm, down, down, confirm},
        {up, up, confirm, up, up, confirm},
    };
    for (std::uint32_t language = 0; language < 3; ++language) {
        // Each walk begins with a new controller, so no screen depends on settings left by an
        // earlier one. The language is picked by stepping down from the first row of the language
        // screen, and the walk is then replayed from the main menu. The checks ask for at least
        // one row and a label on every row.
        for (auto const& walk : walks) {
            Controller c;
            press(c, confirm);
            c.loop().initialize();
            for (std::uint32_t i = 0; i < language; ++i) {
                press(c, down);
            }
            press(c, confirm);
            for (std::uint32_t k : walk) {
                press(c, k);
            }
            MenuPage const page = page_of(c);
            EXPECT_FALSE(page.rows.empty()) << language << " " << screen_name(c.view().screen());
            for (MenuRow const& row : page.rows) {
                EXPECT_FALSE(row.label.empty()) << language << " " << screen_name(c.view().screen());
            }
        }
    }
    Controller none = at({});
    // Name entry is forced directly because it has no list of rows. Asking for its page is a
    // programming error and must throw, not return an empty page.
    none.probe().enter_screen(Screen::name_entry, 0);
    EXPECT_EQ(error_text<std::logic_error>([&] { page_of(none); }), "Frontend screen has no generic menu");
}

TEST(MenuBuilder, LinkupPagesComeFromTheLinkupScreen)
{
    Controller c = at({});
    // The controller takes ownership of the fake screen, which has to be in place before the row
    // is opened. One step up from the first race row wraps to the link-up row, and the title then
    // comes from the fake, not from the label set.
    c.linkup().set_linkup_screen(std::make_unique<FakeLinkupScreen>());
    press(c, confirm);
    press(c, up);
    press(c, confirm);
    EXPECT_EQ(page_of(c).title, "LINKUP GAME 0");
}

} // namespace
} // namespace varn::frontend
