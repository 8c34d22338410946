// Name entry, car and track selection and the Linkup screens.
#include "frontend/model/controller.hpp"
#include "frontend/model/player_codes.hpp"
#include "tests/frontend/model/controller_driver.hpp"
#include "tests/frontend/model/fake_linkup_screen.hpp"

#include <gtest/gtest.h>

namespace varn::frontend {
namespace {

using namespace frontend::test;

// The four confirms pass the main menu, the race menu, the single race options and the difficulty.
// Each of those screens opens on a row that leads onward, so no direction key is needed.
std::vector<std::uint32_t> const to_name = {confirm, confirm, confirm, confirm};

// The proposed name counts as untouched until the first character arrives, which is also when the
// cursor appears. From then on typing appends, up to nine characters.
TEST(NameEntry, TypingReplacesTheProposedName)
{
    Controller c = at(to_name);
    ASSERT_EQ(c.view().player_name(0), "PLAYER 1");
    EXPECT_FALSE(c.view().name_cursor_visible());
    // Four characters give three cues: the hyphen is not accepted and makes no sound, and the
    // letters are raised to capitals. "PLAYER 1" is replaced, not extended.
    EXPECT_EQ(type(c, "ab-c"), (Cues{MenuCue::typing, MenuCue::typing, MenuCue::typing}));
    EXPECT_EQ(c.view().player_name(0), "ABC");
    EXPECT_TRUE(c.view().name_cursor_visible());
    type(c, "defghijkl");
    EXPECT_EQ(c.view().player_name(0), "ABCDEFGHI"); // the tenth is dropped without a sound
    EXPECT_EQ(press(c, erase), (Cues{MenuCue::typing}));
    EXPECT_EQ(c.view().player_name(0), "ABCDEFGH");
    // Eight erases empty the eight letters left. One more has nothing to remove and must stay
    // silent.
    for (int i = 0; i < 8; ++i) {
        press(c, erase);
    }
    EXPECT_TRUE(press(c, erase).empty());
    press(c, confirm); // an empty name commits the default
    EXPECT_EQ(c.view().screen(), Screen::car_selection);
    EXPECT_EQ(c.view().player_name(0), "PLAYER 1");
}

// A tick is a thirtieth of a second, so ten ticks last 333,333,333.3 ns. The phase has to come
// from the elapsed time, not from the number of frames, because one long frame may span several
// flips.
TEST(NameEntry, CursorBlinksEveryTenTicks)
{
    Controller c = at(to_name);
    type(c, "A");
    EXPECT_TRUE(c.view().name_cursor_visible());
    // The division rounds down to 333,333,333, just short of ten ticks, and the added 1 carries it
    // over. The next frame needs no extra: the sum is 666,666,667 ns, just past twenty ticks.
    press(c, 0, 1'000'000'000 / 3 + 1); // ten ticks
    EXPECT_FALSE(c.view().name_cursor_visible());
    press(c, 0, 1'000'000'000 / 3);
    EXPECT_TRUE(c.view().name_cursor_visible());
    press(c, 0, 2'000'000'000 / 3 + 1); // twenty ticks: an even number of tens leaves the phase
    EXPECT_TRUE(c.view().name_cursor_visible());
}

// A code is looked up when the name is confirmed. If the current mode allows it, the code is
// switched and the field is cleared for a real name, so the player stays on this screen. Entering
// it again switches it off, with a different cue.
TEST(NameEntry, AnAllowedCodeIsTakenInsteadOfTheName)
{
    Controller c = at(to_name);
    std::string const code(player_code_text(17)); // double game speed, allowed in a single race
    type(c, code);
    EXPECT_EQ(press(c, confirm), (Cues{MenuCue::code_accepted}));
    EXPECT_EQ(c.view().screen(), Screen::name_entry);
    EXPECT_EQ(c.view().player_name(0), "");
    EXPECT_TRUE(c.view().extras().code_active(17));
    EXPECT_TRUE(c.saves().take_extras_save_request());
    type(c, code);
    EXPECT_EQ(press(c, confirm), (Cues{MenuCue::option})); // switched off again
    EXPECT_FALSE(c.view().extras().code_active(17));

    // In a championship the same code is only a name.
    Controller championship = at({confirm, down, confirm, confirm, confirm});
    ASSERT_EQ(championship.view().screen(), Screen::name_entry);
    type(championship, code);
    press(championship, confirm);
    EXPECT_EQ(championship.view().screen(), Screen::car_selection);
    // The text is committed like any other name, cut to the nine characters a name may have.
    EXPECT_EQ(championship.view().player_name(0), code.substr(0, 9));
}

// Name and car are chosen by one player after the other, then the track once for both. The opening
// keys wrap from the continue row down to the players row, set two players, and wrap back up to
// continue.
TEST(NameEntry, TwoPlayersChooseNameCarNameCarTrack)
{
    Controller c = at({confirm, confirm, down, right, up, confirm, confirm});
    ASSERT_EQ(c.view().screen(), Screen::name_entry);
    press(c, confirm);
    press(c, right); // player one takes car 1
    press(c, confirm);
    EXPECT_EQ(c.view().screen(), Screen::name_entry);
    EXPECT_EQ(c.view().selection_player(), 1u);
    EXPECT_EQ(c.view().player_name(1), "PLAYER 2");
    // Going back from player two's name must undo the change of player as well as the screen, and
    // must keep car 1 as player one's choice.
    press(c, back); // back to player one's car
    EXPECT_EQ(c.view().screen(), Screen::car_selection);
    EXPECT_EQ(c.view().selection_player(), 0u);
    EXPECT_EQ(c.view().selected_car(0), 1u);
    // The first confirm takes player one's car again and the second commits player two's name,
    // which leads to player two's car.
    press(c, confirm);
    press(c, confirm);
    EXPECT_EQ(c.view().screen(), Screen::car_selection);
    press(c, left); // car 0 is the first
    EXPECT_EQ(c.view().selected_car(1), 0u);
    EXPECT_TRUE(press(c, left).empty());
    press(c, up);
    EXPECT_TRUE(c.view().manual_transmission(1));
    press(c, confirm);
    EXPECT_EQ(c.view().screen(), Screen::track_selection);
    // The player index returns to 0 for the shared track choice, so going back has to set it to
    // the last player again.
    EXPECT_EQ(c.view().selection_player(), 0u);
    EXPECT_EQ(c.view().player_name(0), "PLAYER 1");
    press(c, back); // back to the last player's car
    EXPECT_EQ(c.view().screen(), Screen::car_selection);
    EXPECT_EQ(c.view().selection_player(), 1u);
}

// A locked car or track can be looked at but not confirmed. The twelve presses are more than
// either list holds, so a list that wrapped would end somewhere else.
TEST(CarAndTrack, EndsDoNotWrapAndLockedChoicesAreRefused)
{
    Controller c = at({confirm, confirm, confirm, confirm, confirm});
    ASSERT_EQ(c.view().screen(), Screen::car_selection);
    for (int i = 0; i < 12; ++i) {
        press(c, right);
    }
    EXPECT_EQ(c.view().selected_car(0), 9u);
    EXPECT_EQ(press(c, confirm), (Cues{MenuCue::refused})); // car 9 is not earned
    // Two steps down from 9 reach car 7, which is open from the start, and the flow can go on to
    // the track.
    press(c, left);
    press(c, left);
    EXPECT_EQ(c.view().selected_car(0), 7u);
    press(c, confirm);
    ASSERT_EQ(c.view().screen(), Screen::track_selection);
    for (int i = 0; i < 12; ++i) {
        press(c, right);
    }
    EXPECT_EQ(c.view().track(), 8u); // the highest reachable track
    EXPECT_EQ(press(c, confirm), (Cues{MenuCue::refused}));
    for (int i = 0; i < 12; ++i) {
        press(c, left);
    }
    EXPECT_EQ(c.view().track(), 0u);
    press(c, right);
    press(c, confirm);
    EXPECT_EQ(c.view().screen(), Screen::scene_loading);
    // The stored choices are what the coming race uses. They are checked after the confirm, once
    // loading has begun: track 1 and car 7.
    EXPECT_EQ(c.view().stored_track(), 1u);
    EXPECT_EQ(c.view().stored_car(0), 7u);
}

// A championship races on tracks a single race may not have opened yet: the track screen after it
// opens on one it lets the player take, and keeps an open track it was left on.
TEST(CarAndTrack, ATrackKeptFromAChampionshipOpensOnlyWhenThisModeHasIt)
{
    // Each case pairs the track the championship was left on with the track the single race screen
    // should show. Tracks 6 and 9 are not open there and fall back to 0, while track 1 is open and
    // stays.
    struct Case {
        std::uint32_t championship_track;
        std::uint32_t shown;
    };
    for (auto const [championship_track, shown] : {Case{6, 0}, Case{9, 0}, Case{1, 1}}) {
        Controller c = at_main_menu();
        race::ChampionshipState season(false, 0, "PAT", false);
        // Starting the race is what writes the stored track. The track screen later takes its
        // first choice from that value, so the next line makes sure it was really set.
        c.championship_flow().start_next_championship_race(season, championship_track, 3, false);
        ASSERT_EQ(c.view().stored_track(), championship_track);
        // With the season in this phase, confirming the standings leads to the main menu. That
        // confirm also ends the championship flow before the single race is set up.
        season.phase = race::ChampionshipPhase::out;
        c.saves().set_championship(season, "");
        c.championship_flow().show_championship_standings();
        press(c, confirm);
        ASSERT_EQ(c.view().screen(), Screen::main_menu);
        // The race menu opens on the championship's row: up to single race, then its options,
        // the difficulty, the name and the car.
        for (std::uint32_t const key : {confirm, up, confirm, confirm, confirm, confirm, confirm}) {
            press(c, key);
        }
        ASSERT_EQ(c.view().screen(), Screen::track_selection);
        EXPECT_EQ(c.view().track(), shown) << "after a championship on track " << championship_track;
        EXPECT_TRUE(c.view().track_available());
        EXPECT_EQ(press(c, confirm), (Cues{MenuCue::forward}));
        EXPECT_EQ(c.view().screen(), Screen::scene_loading);
    }
}

// Confirming the car does not change the screen here. It leaves a request for the application,
// which has to create the championship first. Taking the request removes it, so the second take
// finds nothing and the championship cannot be started twice.
TEST(CarAndTrack, ChampionshipCarAsksForTheNewChampionship)
{
    Controller c = at({confirm, down, confirm, confirm, confirm, confirm});
    ASSERT_EQ(c.view().screen(), Screen::car_selection);
    press(c, confirm);
    EXPECT_EQ(c.view().screen(), Screen::car_selection);
    EXPECT_EQ(c.championship_flow().take_championship_request(), ChampionshipRequest::start);
    EXPECT_FALSE(c.championship_flow().take_championship_request());
}

// Each test starts on the Linkup screen, with a fake in place of the real one. The fake supplies
// what the screen would report and records what the controller tells it, while the requests meant
// for the network are read from the controller's queue.
class LinkupFlow : public ::testing::Test {
  protected:
    void SetUp() override
    {
        c = at_main_menu();
        auto screen = std::make_unique<FakeLinkupScreen>();
        // The plain pointer has to be taken before the move, because afterwards the unique_ptr
        // here is empty. The controller owns the fake from then on, so the pointer is good only
        // while the controller keeps that screen.
        fake = screen.get();
        c.linkup().set_linkup_screen(std::move(screen));
        press(c, confirm);
        // Up from row 0 wraps to row 3, the Linkup row, which now opens because a screen has been
        // set.
        press(c, up);
        press(c, confirm);
        ASSERT_EQ(c.view().screen(), Screen::network_linkup);
        // Entering the screen resets it once. Later tests count further resets from this 1.
        ASSERT_EQ(fake->resets_, 1);
    }

    // Empties the queue in the order of sending, so a second call returns just what was added
    // since the first. The tests rely on this to check one step at a time.
    std::vector<LinkupRequest> requests()
    {
        std::vector<LinkupRequest> all;
        while (auto request = c.linkup().take_linkup_request()) {
            all.push_back(*request);
        }
        return all;
    }

    // Builds a session with a single player whose roster entry matches local_player. The hosting
    // flag is copied from the fake at the time of the call, so a test must set hosting_ first.
    network::SessionState lobby(std::string const& name, std::uint8_t car = 0)
    {
        network::SessionState state;
        state.phase = network::SessionPhase::lobby;
        state.local_player = 1;
        state.hosting = fake->hosting_;
        state.roster = {network::RosterEntry{1, name, car, false, false, 0}};
        return state;
    }

    Controller c;
    FakeLinkupScreen* fake = nullptr;
};

// Follows a host from the name to a loading race. Edits to the settings stay local until the track
// is confirmed, and the host becomes ready only when the session shows the same car and settings
// back.
TEST_F(LinkupFlow, HostSettingsCarAndReady)
{
    fake->hosting_ = true;
    press(c, confirm); // the fake asks for name entry
    ASSERT_EQ(c.view().screen(), Screen::name_entry);
    press(c, confirm);
    std::vector<LinkupRequest> const joined = requests();
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].kind, LinkupRequestKind::host);
    EXPECT_EQ(joined[0].player_name, "PLAYER 1");
    c.linkup().update_linkup_lobby(lobby("PLAYER 1"));
    ASSERT_EQ(c.view().screen(), Screen::network_options);
    EXPECT_EQ(c.view().selection(), 4u);
    // The cursor opens on row 4. One up reaches computer cars on row 3, three more reach laps on
    // row 0, and a last one wraps to row 4 again for the car.
    press(c, up);
    press(c, confirm); // computer cars on
    EXPECT_TRUE(c.view().linkup_computer_cars());
    press(c, up);
    press(c, up);
    press(c, up);
    press(c, left); // laps 2
    press(c, up);
    press(c, confirm); // change car
    ASSERT_EQ(c.view().screen(), Screen::car_selection);
    press(c, right);
    press(c, confirm);
    ASSERT_EQ(c.view().screen(), Screen::track_selection);
    press(c, right);
    press(c, confirm);
    EXPECT_EQ(c.view().screen(), Screen::network_linkup);
    EXPECT_TRUE(fake->waiting_);
    std::vector<LinkupRequest> const sent = requests();
    // Two requests cover the whole visit: the laps and computer cars edits sent nothing by
    // themselves and travel with the track in one set_settings.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].kind, LinkupRequestKind::select_car);
    EXPECT_EQ(sent[0].car, 1);
    EXPECT_EQ(sent[1].kind, LinkupRequestKind::set_settings);
    EXPECT_EQ(sent[1].settings.laps, 2);
    EXPECT_EQ(sent[1].settings.track, 1);
    EXPECT_TRUE(sent[1].settings.ai);

    c.linkup().update_linkup_lobby(lobby("PLAYER 1", 0)); // the car choice has not arrived
    EXPECT_TRUE(requests().empty());
    // Now the roster shows car 1 and the settings match the host's own. The revision of 9 must not
    // stand in the way, since it numbers the settings and is not one of the choices.
    network::SessionState shown = lobby("PLAYER 1", 1);
    shown.settings = c.probe().linkup_settings();
    shown.settings.revision = 9;
    c.linkup().update_linkup_lobby(shown);
    std::vector<LinkupRequest> const ready = requests();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].kind, LinkupRequestKind::set_ready);
    EXPECT_TRUE(ready[0].ready);

    // A generation that differs from the session's is refused by an exception, before the race
    // setup is touched. The call below with the matching generation starts loading.
    EXPECT_THROW(c.linkup().start_linkup_race(shown, shown.generation + 1, false), std::logic_error);
    EXPECT_EQ(c.view().race_setup().laps, 2u);
    c.linkup().start_linkup_race(shown, shown.generation, false);
    EXPECT_EQ(c.view().screen(), Screen::scene_loading);
    EXPECT_EQ(c.view().stored_car(0), 1u);
    press(c, back); // a loading Linkup race can be cancelled
    ASSERT_EQ(requests().size(), 1u);
    // The failure text goes to the Linkup screen, but the screen on show does not change here.
    c.linkup().fail_linkup("Race loading cancelled");
    EXPECT_EQ(c.view().screen(), Screen::scene_loading);
    EXPECT_EQ(fake->error_, "Race loading cancelled");
}

// Time Trial forces one lap, and the Linkup laps must survive that. The probe jumps straight to
// the rows needed, so no session has to be set up.
TEST_F(LinkupFlow, AVisitToTimeTrialKeepsTheLapsChosenForLinkup)
{
    c.probe().enter_screen(Screen::network_options, 0);
    press(c, left); // laps 2
    ASSERT_EQ(c.view().race_setup().laps, 2u);
    c.probe().enter_screen(Screen::race_menu, 2);
    press(c, confirm);
    ASSERT_EQ(c.view().screen(), Screen::time_trial_options);
    EXPECT_EQ(c.view().race_setup().laps, 1u);
    press(c, back);
    press(c, down);
    press(c, confirm);
    ASSERT_EQ(c.view().screen(), Screen::network_linkup);
    EXPECT_EQ(c.view().race_setup().laps, 2u);
    // 2 is the second entry of the laps list, hence index 1. The value, the index and the settings
    // for the network must agree, or the next step in the list would start from the wrong place.
    EXPECT_EQ(c.view().race_setup().laps_index, 1u);
    EXPECT_EQ(c.probe().linkup_settings().laps, 2);
}

// With hosting_ left unset, the same two confirms send join instead of host. A joiner has no
// options or track to choose, so the lobby leads directly to the car.
TEST_F(LinkupFlow, JoinerFailuresAndTheSameNameAgain)
{
    press(c, confirm);
    press(c, confirm);
    EXPECT_EQ(requests().at(0).kind, LinkupRequestKind::join);
    network::SessionState connecting;
    connecting.phase = network::SessionPhase::connecting;
    // A session that is still connecting must not move the screen. Only reaching the lobby opens
    // the car selection.
    c.linkup().update_linkup_lobby(connecting);
    EXPECT_EQ(c.view().screen(), Screen::network_linkup);
    c.linkup().update_linkup_lobby(lobby("PLAYER 1"));
    ASSERT_EQ(c.view().screen(), Screen::car_selection);
    press(c, back); // back to the name; confirming the same name sends nothing
    ASSERT_EQ(c.view().screen(), Screen::name_entry);
    press(c, confirm);
    EXPECT_EQ(c.view().screen(), Screen::car_selection);
    EXPECT_TRUE(requests().empty());
    press(c, confirm); // a joiner's car goes straight to the waiting room
    EXPECT_EQ(c.view().screen(), Screen::network_linkup);
    // Using at(0) makes a missing request throw and fail the test, where plain indexing would read
    // past the end.
    EXPECT_EQ(requests().at(0).kind, LinkupRequestKind::select_car);
    network::SessionState failed;
    failed.phase = network::SessionPhase::failed;
    failed.error = "Host left the session";
    // A failed session hands its text to the screen and ends the Linkup. No request may remain
    // queued, as there is no session left to receive it.
    c.linkup().update_linkup_lobby(failed);
    EXPECT_EQ(fake->error_, "Host left the session");
    EXPECT_FALSE(c.probe().linkup_active());
    EXPECT_TRUE(requests().empty());
}

// The controller passes these questions on to the Linkup screen: whether a row can be used, and
// whether text is being typed.
TEST_F(LinkupFlow, TheScreenDecidesItsRowsAndTextEntry)
{
    EXPECT_TRUE(c.view().item_available(0));
    EXPECT_FALSE(c.view().item_available(9));
    EXPECT_FALSE(c.view().linkup_text_entry());
    fake->editing_ = true;
    EXPECT_TRUE(c.view().linkup_text_entry());
    fake->next_.change_race = true;
    fake->hosting_ = true;
    // No key is pressed. The frame just lets the screen report its change_race result, which takes
    // the host to the track and queues a set_ready request. Text entry ends with the screen,
    // though the test leaves editing_ set.
    press(c, 0);
    EXPECT_EQ(c.view().screen(), Screen::track_selection);
    EXPECT_FALSE(c.view().linkup_text_entry());
    EXPECT_EQ(requests().at(0).kind, LinkupRequestKind::set_ready);
    c.linkup().discard_linkup_requests();
    EXPECT_EQ(c.view().screen(), Screen::main_menu);
    // Dropping the requests also leaves the Linkup, which resets the screen a second time after
    // the one in SetUp.
    EXPECT_EQ(fake->resets_, 2);
}

} // namespace
} // namespace varn::frontend
