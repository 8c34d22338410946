#include "app/frontend/championship_requests.hpp"
#include "app/saves/championship_persistence.hpp"
#include "data/source_random.hpp"
#include "frontend/model/controller.hpp"
#include "race/championship_records.hpp"
#include "tests/support/temp_dir.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace varn {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

struct Fixture {
    TempDir temp;
    fs::path save = temp / "saves";
    std::ostringstream errors;
    ChampionshipPersistence files{ChampionshipFiles{save, temp / "game", {}, save / "extras.cfg"}, errors};
    ChampionshipRequests requests{files};
    frontend::Controller controller;
    std::optional<race::ChampionshipState> running;
    SourceRandom random;
    std::uint16_t heading = 77;
    RaceCameraView view = RaceCameraView::near;
    ChampionshipPass pass{controller, running, random, heading, view, {}, true};

    // The controller holds a championship and asks for `request` (through its own load path).
    void ask(frontend::ChampionshipRequest request, race::ChampionshipState const& state)
    {
        controller.set_championship(state, "");
        controller.show_championship_standings();
        running = state;
        if (request == frontend::ChampionshipRequest::advance) {
            controller.continue_after_save(); // no honors: the controller asks to advance
        }
    }
    auto screen() const { return controller.screen(); }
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
    EXPECT_EQ(f.running->race, 1u);
    EXPECT_EQ(f.running->phase, race::ChampionshipPhase::awaiting_qualifying);
    EXPECT_EQ(*f.controller.championship(), *f.running);
    EXPECT_EQ(f.controller.race_setup().mode, race::RaceMode::championship);
    EXPECT_TRUE(f.controller.race_setup().qualifying);
    EXPECT_EQ(f.controller.stored_track(), f.running->current_track());
}

TEST(ChampionshipRequests, ContinuingAfterARoundMetLeadsToTheSavePrompt)
{
    Fixture f;
    race::ChampionshipState state(true, 0, "ANA", false);
    state.phase = race::ChampionshipPhase::race_consumed;
    state.race = 1;
    state.points[state.player_actor] = 30;
    f.ask(frontend::ChampionshipRequest::advance, state);
    f.requests.carry_out(f.pass, frontend::Screen::championship_overview);
    EXPECT_EQ(f.running->round, 1u);
    EXPECT_EQ(f.screen(), frontend::Screen::championship_save_prompt);
    EXPECT_FALSE(f.controller.honors());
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
    std::ofstream(f.save / "championship") << "x"; // the records table cannot be written
    f.ask(frontend::ChampionshipRequest::advance, state);
    f.requests.carry_out(f.pass, frontend::Screen::championship_overview);
    ASSERT_TRUE(f.running);
    EXPECT_EQ(*f.running, state);
    EXPECT_EQ(*f.controller.championship(), state);
    EXPECT_EQ(f.controller.championship_error(),
              "Championship high scores could not be saved. Check storage and try again.");
    // Storage fixed, the same request goes through.
    fs::remove(f.save / "championship");
    f.controller.continue_after_save();
    f.requests.carry_out(f.pass, frontend::Screen::championship_overview);
    EXPECT_EQ(f.running->phase, race::ChampionshipPhase::out);
    EXPECT_TRUE(f.files.records_saved());
}

} // namespace
} // namespace varn
