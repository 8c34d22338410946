/*
 * Checks how a championship request raised by the front-end controller is carried out: what
 * becomes of the running championship, which screen follows and whether the records reach the
 * disk. Each test sets up a state by hand, gives it to the controller and to the running
 * championship, lets the controller ask to advance and then calls carry_out. The outcome is read
 * from both copies, which must agree after a success as well as after a rollback. The last test
 * follows the result further, into the captions of the honors screen.
 */
#include "app/frontend/championship_requests.hpp"
#include "app/saves/championship_persistence.hpp"
#include "data/asset_store.hpp"
#include "data/source_random.hpp"
#include "frontend/model/controller.hpp"
#include "frontend/view/championship_honors.hpp"
#include "race/championship_records.hpp"
#include "tests/support/sample_root.hpp"
#include "tests/support/temp_dir.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace varn {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// The order of the members matters, as they are initialized from top to bottom: files needs the
// save path and the error stream, requests needs files, and pass comes last because it takes the
// controller, the running championship and the values above it.
struct Fixture {
    TempDir temp;
    // This is just a path; the folder is not created here, so a test that puts something in it
    // must make it first.
    fs::path save = temp / "saves";
    std::ostringstream errors;
    ChampionshipPersistence files{ChampionshipFiles{save, temp / "game", {}, save / "extras.cfg"}, errors};
    ChampionshipRequests requests{files};
    frontend::Controller controller;
    std::optional<race::ChampionshipState> running;
    SourceRandom random;
    std::uint16_t heading = 77;
    RaceCameraView view = RaceCameraView::near;
    ChampionshipPass pass{controller, controller, running, random, heading, view, {}, true};

    // The controller holds a championship and asks for `request` (through its own load path).
    void ask(frontend::ChampionshipRequest request, race::ChampionshipState const& state)
    {
        controller.saves().set_championship(state, "");
        controller.championship_flow().show_championship_standings();
        // The running championship starts equal to the controller's, so a later difference between
        // them comes from carry_out.
        running = state;
        if (request == frontend::ChampionshipRequest::advance) {
            controller.probe().continue_after_save(); // no honors: the controller asks to advance
        }
    }
    auto screen() const { return controller.view().screen(); }
};

TEST(ChampionshipRequests, ContinuingAfterTheFirstRaceStartsTheSecond)
{
    Fixture f;
    race::ChampionshipState state(true, 0, "ANA", false);
    state.phase = race::ChampionshipPhase::race_consumed;
    state.points[state.player_actor] = 15;
    f.ask(frontend::ChampionshipRequest::advance, state);
    f.requests.carry_out(f.pass, frontend::Screen::championship_overview);
    ASSERT_TRUE(f.running);
    // Races count from zero: the state began at race 0, so 1 is the second race.
    EXPECT_EQ(f.running->race, 1u);
    EXPECT_EQ(f.running->phase, race::ChampionshipPhase::awaiting_qualifying);
    // The controller keeps its own copy of the championship, which has to be updated together with
    // the running one or the menus would show the old race.
    EXPECT_EQ(*f.controller.view().championship(), *f.running);
    EXPECT_EQ(f.controller.view().race_setup().mode, race::RaceMode::championship);
    EXPECT_TRUE(f.controller.view().race_setup().qualifying);
    EXPECT_EQ(f.controller.view().stored_track(), f.running->current_track());
}

TEST(ChampionshipRequests, ContinuingAfterARoundMetLeadsToTheSavePrompt)
{
    Fixture f;
    race::ChampionshipState state(true, 0, "ANA", false);
    state.phase = race::ChampionshipPhase::race_consumed;
    state.race = 1;
    // With race 1, the second, the round is decided. 30 points meet the target here, while the 19
    // in the next test miss it.
    state.points[state.player_actor] = 30;
    f.ask(frontend::ChampionshipRequest::advance, state);
    f.requests.carry_out(f.pass, frontend::Screen::championship_overview);
    EXPECT_EQ(f.running->round, 1u);
    EXPECT_EQ(f.screen(), frontend::Screen::championship_save_prompt);
    // Honors belong to the end of a meeting, and this one goes on to its next round.
    EXPECT_FALSE(f.controller.view().honors());
}

TEST(ChampionshipRequests, AMissedTargetWritesTheRecordsBeforeTheStandings)
{
    Fixture f;
    race::ChampionshipState state(true, 0, "ANA", false);
    state.phase = race::ChampionshipPhase::race_consumed;
    state.race = 1;
    state.points[state.player_actor] = 19;
    f.ask(frontend::ChampionshipRequest::advance, state);
    f.requests.carry_out(f.pass, frontend::Screen::championship_overview);
    EXPECT_EQ(f.running->phase, race::ChampionshipPhase::out);
    EXPECT_TRUE(f.files.records_saved());
    EXPECT_EQ(f.screen(), frontend::Screen::championship_overview);
}

TEST(ChampionshipRequests, AFailedSaveRestoresTheChampionshipFromBeforeTheResult)
{
    Fixture f;
    race::ChampionshipState state(true, 0, "ANA", false);
    state.phase = race::ChampionshipPhase::race_consumed;
    state.race = 1;
    state.points[state.player_actor] = 19;
    fs::create_directories(f.save);
    // A plain file takes the name the records need for their folder. The save folder is made first
    // because ofstream creates none, and the temporary stream closes at the end of the statement,
    // so the file is in place before carry_out.
    std::ofstream(f.save / "championship") << "x"; // the records table cannot be written
    f.ask(frontend::ChampionshipRequest::advance, state);
    f.requests.carry_out(f.pass, frontend::Screen::championship_overview);
    ASSERT_TRUE(f.running);
    // Restoring the whole state, its race_consumed phase included, lets the same result be handled
    // again. Had the phase stayed at out, the retry below would start from a championship already
    // ended.
    EXPECT_EQ(*f.running, state);
    EXPECT_EQ(*f.controller.view().championship(), state);
    EXPECT_EQ(f.controller.view().championship_error(),
              "Championship high scores could not be saved. Check storage and try again.");
    // Storage fixed, the same request goes through.
    fs::remove(f.save / "championship");
    // The request is raised again without ask(), so the retry works on what the rollback left and
    // not on a freshly set state.
    f.controller.probe().continue_after_save();
    f.requests.carry_out(f.pass, frontend::Screen::championship_overview);
    EXPECT_EQ(f.running->phase, race::ChampionshipPhase::out);
    EXPECT_TRUE(f.files.records_saved());
}

// The end of a meeting through the rules, the honors record and the sample data's texts: the
// screen names the medal the places earned and the counters in their order.
TEST(ChampionshipRequests, TheHonorsOfAMeetingReadAsItsPlacesWithTheSampleTexts)
{
    frontend::HonorsLabels const labels =
        frontend::load_honors_labels(AssetStore(test::sample_data_root(), {}));
    struct Case {
        bool showdown;
        std::uint32_t wins, seconds, thirds;
        std::string medal;
    };
    // Six wins earn gold, and one win with three seconds and two thirds earns silver. Four thirds
    // alone earn bronze, while one second with two thirds earns nothing. The last row repeats the
    // six wins with the showdown flag, which changes the wording of the medal.
    for (auto const& c : std::vector<Case>{{false, 6, 0, 0, "GOLD MEDAL IN QUARTER 1"},
                                           {false, 1, 3, 2, "SILVER MEDAL IN QUARTER 1"},
                                           {false, 0, 0, 4, "BRONZE MEDAL IN QUARTER 1"},
                                           {false, 0, 1, 2, "NO MEDAL THIS TIME"},
                                           {true, 6, 0, 0, "SHOWDOWN GOLD IN QUARTER 1"}}) {
        // A new fixture for each row keeps the controller, the running championship and the saved
        // records of one case out of the next.
        Fixture f;
        race::ChampionshipState state(true, 0, "ANA", c.showdown);
        state.phase = race::ChampionshipPhase::race_consumed;
        // Round 2 and race 1, both counted from zero, are the last race of the third round, after
        // which the meeting ends. The 90 points are the same in each row, so the medal can differ
        // only through the counters and the showdown flag.
        state.round = 2;
        state.race = 1;
        state.points[state.player_actor] = 90;
        state.wins = c.wins, state.seconds = c.seconds, state.thirds = c.thirds;
        f.ask(frontend::ChampionshipRequest::advance, state);
        f.requests.carry_out(f.pass, frontend::Screen::championship_overview);
        ASSERT_TRUE(f.controller.view().honors()) << c.medal;
        std::vector<frontend::HonorsCaption> const captions =
            frontend::build_honors_captions(labels, *f.controller.view().honors(), 0);
        // Captions 0 to 4 are read below, so fewer must stop the test; more are allowed.
        ASSERT_GE(captions.size(), 5u);
        EXPECT_EQ(captions[0].text, "QUARTER 1 COMPLETE");
        EXPECT_EQ(captions[1].text, "RACES WON: " + std::to_string(c.wins)) << c.medal;
        EXPECT_EQ(captions[2].text, "SECOND PLACES: " + std::to_string(c.seconds)) << c.medal;
        EXPECT_EQ(captions[3].text, "THIRD PLACES: " + std::to_string(c.thirds)) << c.medal;
        EXPECT_EQ(captions[4].text, c.medal);
    }
}

} // namespace
} // namespace varn
