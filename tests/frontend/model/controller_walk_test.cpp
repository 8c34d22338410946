// Every screen reached by input alone (and the application's calls where the application leads),
// and left again.
#include "frontend/model/controller.hpp"
#include "tests/frontend/model/controller_driver.hpp"
#include "tests/frontend/model/fake_linkup_screen.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace varn::frontend {
namespace {

using namespace frontend::test;

// One recipe for reaching a screen: the keys are pressed first, then the optional function makes
// the calls that input alone cannot.
struct Path {
    Screen screen;
    std::vector<std::uint32_t> keys;                  // from the main menu
    std::function<void(Controller&)> after = nullptr; // the application's part, if any
};

// The probe only gives const access, so the const is cast away to let a test set the fake's
// fields. The static_cast is unchecked: the controller must hold a FakeLinkupScreen, which walked
// installs.
FakeLinkupScreen& fake_of(Controller& c)
{
    return static_cast<FakeLinkupScreen&>(const_cast<LinkupScreen&>(*c.probe().linkup_screen()));
}

race::ChampionshipState walk_season()
{
    return race::ChampionshipState(false, 1, "ANNA", false);
}

// Lists a route to every screen except the three before the main menu and the four that follow
// from a save prompt or a loading finale. Up on the first row wraps to the last, which is how the
// short routes to the Linkup and extras screens work. A change in the order of menu rows breaks
// the routes here.
std::vector<Path> paths()
{
    std::vector<std::uint32_t> const to_track = {confirm, confirm, confirm, confirm, confirm, confirm};
    // Takes the key list by value, so to_track itself is never extended and can be used by several
    // routes.
    auto with = [](std::vector<std::uint32_t> keys, std::vector<std::uint32_t> more) {
        keys.insert(keys.end(), more.begin(), more.end());
        return keys;
    };
    return {
        {Screen::main_menu, {}},
        {Screen::race_menu, {confirm}},
        {Screen::single_options, {confirm, confirm}},
        {Screen::difficulty, {confirm, confirm, confirm}},
        {Screen::name_entry, {confirm, confirm, confirm, confirm}},
        {Screen::car_selection, {confirm, confirm, confirm, confirm, confirm}},
        {Screen::track_selection, to_track},
        {Screen::scene_loading, with(to_track, {confirm})},
        {Screen::scene, with(to_track, {confirm}), [](Controller& c) { c.loop().enter_scene(); }},
        {Screen::time_trial_options, {confirm, down, down, confirm}},
        {Screen::championship_menu, {confirm, down, confirm}},
        {Screen::championship_options, {confirm, down, confirm, confirm}},
        {Screen::championship_load_slots, {confirm, down, confirm, down, confirm}},
        {Screen::network_linkup, {confirm, up, confirm}},
        {Screen::network_options,
         {confirm, up, confirm},
         [](Controller& c) {
             // Has to be set before the name is committed, because confirm_entry reads it then to
             // choose between a host and a join request.
             fake_of(c).hosting_ = true;
             InputSnapshot input;
             input.pressed = confirm;
             c.loop().update(input, FrameTime{1}); // the fake screen asks for name entry
             c.loop().update(input, FrameTime{1}); // the name is committed, the host request queued
             network::SessionState lobby;
             lobby.phase = network::SessionPhase::lobby;
             lobby.hosting = true;
             // The options screen opens when the session reports a lobby that this side is
             // hosting; no real network session is involved.
             c.linkup().update_linkup_lobby(lobby);
         }},
        {Screen::settings, {down, confirm}},
        {Screen::sound_options, {down, confirm, confirm}},
        {Screen::graphics_options, {down, confirm, down, confirm}},
        {Screen::controller_players, {down, confirm, down, down, confirm}},
        {Screen::controller_options, {down, confirm, down, down, confirm, confirm}},
        {Screen::controller_native_options, {down, confirm, down, down, confirm, confirm, up, up, confirm}},
        {Screen::controller_keyboard_bindings, {down, confirm, down, down, confirm, confirm, down, confirm}},
        {Screen::controller_auto_configure,
         {down, confirm, down, down, confirm, confirm, right, right, down, confirm}},
        {Screen::controller_gamepad_bindings,
         {down, confirm, down, down, confirm, confirm, right, right, down, confirm, down, confirm}},
        {Screen::extras, {up, up, confirm}},
        {Screen::extras_unlocks, {up, up, confirm, confirm}},
        {Screen::extras_camera, {up, up, confirm, down, confirm}},
        {Screen::extras_effects, {up, up, confirm, down, down, confirm}},
        {Screen::extras_racing, {up, up, confirm, up, up, confirm}},
        {Screen::time_trial_records, {down, down, confirm}},
        {Screen::championship_records, {down, down, confirm, confirm, confirm}},
        {Screen::championship_overview,
         {},
         [](Controller& c) {
             // The standings refuse to open without a saved championship, so the season is stored
             // first.
             c.saves().set_championship(walk_season(), "");
             c.championship_flow().show_championship_standings();
         }},
        {Screen::championship_save_prompt,
         {},
         [](Controller& c) {
             c.saves().set_championship(walk_season(), "");
             c.championship_flow().prompt_championship_save(std::nullopt);
         }},
        {Screen::championship_honors,
         {},
         [](Controller& c) { c.championship_flow().show_championship_honors({}); }},
        {Screen::championship_finale_loading,
         {},
         [](Controller& c) {
             race::ChampionshipState done = walk_season();
             // The finale accepts only a completed season, so the phase is set by hand instead of
             // running the races.
             done.phase = race::ChampionshipPhase::complete;
             c.saves().set_championship(done, "");
             c.championship_flow().begin_championship_finale();
         }},
    };
}

Path const& path_to(Screen screen)
{
    // Built once and kept until the program ends, so the returned reference stays valid for the
    // caller.
    static std::vector<Path> const all = paths();
    for (Path const& path : all) {
        if (path.screen == screen) {
            return path;
        }
    }
    throw std::logic_error("no path");
}

// Starts a fresh controller for each route, so no state carries over from one walk to the next.
// The fake Linkup screen and the devices must be in place before the keys are pressed, since some
// routes go through them, and the application's part comes last because it continues from the
// screen the keys reached.
Controller walked(Path const& path)
{
    Controller c = at_main_menu();
    c.linkup().set_linkup_screen(std::make_unique<FakeLinkupScreen>());
    // A gamepad beside the keyboard, so the gamepad screens can be reached.
    c.loop().set_controller_devices({{"", "Keyboard", false}, {"pad-1", "Pad", false}},
                                    ControllerDevice{"pad-1", "Pad", false});
    for (std::uint32_t keys : path.keys) {
        press(c, keys);
    }
    if (path.after) {
        path.after(c);
    }
    return c;
}

// Collects the screens seen and compares their number with screen_count: 3 seeded, 35 from the
// routes and 4 reached by hand make 42. A new screen without a route fails the final check.
TEST(ControllerWalk, EveryScreenIsReached)
{
    std::set<Screen> reached = {Screen::title, Screen::copyright, Screen::language};
    for (Path const& path : paths()) {
        Controller const c = walked(path);
        EXPECT_EQ(c.view().screen(), path.screen) << screen_name(path.screen);
        reached.insert(c.view().screen());
    }
    // The save screens follow from the prompt, the finale from its loading.
    Controller c = walked(path_to(Screen::championship_save_prompt));
    ASSERT_EQ(c.view().screen(), Screen::championship_save_prompt);
    EXPECT_EQ(press(c, confirm), (Cues{MenuCue::forward}));
    reached.insert(c.view().screen());
    EXPECT_EQ(c.view().screen(), Screen::championship_save_slots);
    ChampionshipSlots slots;
    // A slot that holds only an error still counts as occupied, so confirming it asks about
    // overwriting instead of saving at once.
    slots[0].error = "damaged";
    c.saves().set_championship_slots(0, slots);
    press(c, confirm);
    reached.insert(c.view().screen());
    EXPECT_EQ(c.view().screen(), Screen::championship_save_overwrite);
    // Declining the overwrite leads to the feedback screen, not back to the slots.
    press(c, back);
    reached.insert(c.view().screen());
    EXPECT_EQ(c.view().screen(), Screen::championship_save_feedback);
    Controller finale = walked(path_to(Screen::championship_finale_loading));
    finale.loop().finish_finale_loading();
    reached.insert(finale.view().screen());
    finale.loop().end_championship_finale();
    EXPECT_EQ(finale.view().screen(), Screen::main_menu);
    EXPECT_EQ(reached.size(), screen_count);
}

TEST(ControllerWalk, BackLeadsToTheMainMenuFromEveryMenuScreen)
{
    // These screens wait for the application or for a decision, so pressing back does not walk
    // them up the menu tree.
    std::set<Screen> const waiting = {Screen::scene_loading, Screen::scene, Screen::championship_save_prompt,
                                      Screen::championship_honors, Screen::championship_finale_loading};
    for (Path const& path : paths()) {
        if (waiting.contains(path.screen)) {
            continue;
        }
        Controller c = walked(path);
        std::vector<Screen> trail{c.view().screen()};
        // The limit of 12 presses turns a loop between screens into a failed check instead of a
        // test that never ends.
        for (int i = 0; i < 12 && c.view().screen() != Screen::main_menu; ++i) {
            if (c.view().screen() == Screen::network_linkup) {
                // The Linkup screen leaves for the race menu on its own back.
                fake_of(c).next_ = LinkupInputResult{2, true, std::nullopt, false, false, true};
            }
            Cues const cues = press(c, back);
            // Each back must give exactly one forward cue; on failure the message names the screen
            // on which it was pressed.
            EXPECT_EQ(cues, (Cues{MenuCue::forward})) << screen_name(trail.back());
            trail.push_back(c.view().screen());
        }
        EXPECT_EQ(c.view().screen(), Screen::main_menu) << screen_name(path.screen);
        // Going back turns the roll to -1. The route that is already at the main menu presses
        // nothing and keeps the initial 1.
        EXPECT_EQ(c.view().roll_direction(), path.screen == Screen::main_menu ? 1 : -1);
    }
}

// Leaving the save prompt or the honors screen by back queues an advance request for the
// application to take. The loading screen ignores back: no cue, no change of screen and no
// request.
TEST(ControllerWalk, TheWaitingScreensAnswerTheApplication)
{
    Controller c = walked(path_to(Screen::championship_save_prompt));
    press(c, back); // no save: continue
    EXPECT_EQ(c.championship_flow().take_championship_request(), ChampionshipRequest::advance);
    Controller honors = walked(path_to(Screen::championship_honors));
    EXPECT_EQ(press(honors, back), (Cues{MenuCue::forward}));
    EXPECT_EQ(honors.championship_flow().take_championship_request(), ChampionshipRequest::advance);
    Controller loading = walked(path_to(Screen::scene_loading));
    EXPECT_TRUE(press(loading, back).empty());
    EXPECT_EQ(loading.view().screen(), Screen::scene_loading);
    EXPECT_FALSE(loading.linkup().take_linkup_request()); // only a Linkup race is left from loading
}

} // namespace
} // namespace varn::frontend
