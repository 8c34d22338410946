// The end of a championship in the real program: a saved season after its last race is loaded
// through the menus, the standings speak, the honors follow, the finale loads in three presented
// stages, runs until its credits allow leaving, and a key returns to the main menu.
#include "race/championship_save.hpp"
#include "race/championship_state.hpp"
#include "tests/support/keyed_run.hpp"
#include "tests/support/trace_watch.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace varn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::shows;

// The last race of a full season has just been run (round 11, race 1, result taken in).
race::ChampionshipState season_after_its_last_race()
{
    // The constructor gives a season in its opening state, and the lines below overwrite just the
    // fields that place it after the last race.
    race::ChampionshipState state(true, 0, "FINALE", false);
    state.round = 11;
    state.race = 1;
    state.phase = race::ChampionshipPhase::race_consumed;
    for (std::uint32_t actor = 0; actor < 16; ++actor) {
        // Actor 0 gets 150 points and actor 15 gets 150 - 75 = 75, so the unsigned values stay
        // above zero and no two of these totals tie.
        state.points[actor] = 150 - 5 * actor;
    }
    // This must come after the loop, which also writes the player's entry. With 260 against at
    // most 150 for the others, the player leads the table whichever actor index is theirs.
    state.points[state.player_actor] = 260;
    return state;
}

// Reduces a trace column to its peak. An empty cell counts as 0, and so does an empty list, so a
// check for more than 0 also fails when the screen in question never appeared. A cell that does
// not begin with a number makes std::stoull throw.
std::uint64_t largest(std::vector<std::string> const& cells)
{
    std::uint64_t most = 0;
    for (std::string const& cell : cells) {
        most = std::max<std::uint64_t>(most, cell.empty() ? 0 : std::stoull(cell));
    }
    return most;
}

TEST(ChampionshipFinale, TheLastRoundEndsInCommentaryTheFinaleAndTheMainMenu)
{
    test::KeyedRun run;
    // The save has to be in the state directory before the program starts, since the menus below
    // load it from there.
    race::save_championship(run.state, 0, season_after_its_last_race());
    auto program = run.start({"--audio-offline"});
    test::TraceWatch trace(run.trace);
    auto const press = [&](char const* keysym, std::function<bool(test::TraceRow const&)> const& until) {
        return test::press_until(run.display, trace, keysym, until);
    };
    ASSERT_TRUE(press("Return", shows("screen", "main_menu")));
    ASSERT_TRUE(press("Return", shows("screen", "race_menu")));
    ASSERT_TRUE(press("Down", shows("selection", 1))); // championship
    ASSERT_TRUE(press("Return", shows("screen", "championship_menu")));
    ASSERT_TRUE(press("Down", shows("selection", 1))); // load a championship
    ASSERT_TRUE(press("Return", shows("screen", "championship_load_slots")));
    ASSERT_TRUE(press("Return", shows("screen", "championship_overview")));
    ASSERT_TRUE(press("Return", shows("screen", "championship_honors")));
    // Either screen will do here, because loading may already be over when the trace is read. The
    // order of the two is checked later on the whole trace.
    ASSERT_TRUE(press("Return", [](test::TraceRow const& row) {
        return row["screen"] == "championship_finale_loading" || row["screen"] == "championship_finale";
    }));
    // One whole cycle of credits, then any key leaves ("m" drives no menu, so a press that lands
    // after the finale has gone changes nothing).
    ASSERT_TRUE(trace.wait_for(
        [](test::TraceRow const& row) { return row.number("finale_credit_page") >= 3; }, 180s));
    ASSERT_TRUE(press("m", shows("screen", "main_menu")));
    ASSERT_TRUE(press("Up", shows("selection", 4))); // quit
    // Sent straight to the display and not through press: this key ends the program, so there is
    // no trace row to wait for.
    run.display.press("Return");
    // The trace columns are read only after the program has ended, when no more rows can be added.
    test::ProcessResult const result = program->finish(60s);
    ASSERT_EQ(result.exit_code, 0) << result.err;

    std::vector<std::string> const screens = test::trace_column(run.trace, "screen");
    std::vector<std::string> const stretches = test::screen_stretches(screens);
    EXPECT_TRUE(test::follows(stretches, {"championship_overview", "championship_honors",
                                          "championship_finale_loading", "championship_finale", "main_menu"}))
        << test::joined(stretches);

    std::vector<std::string> const presented = test::trace_column(run.trace, "presented");
    std::vector<std::string> const stage = test::trace_column(run.trace, "loading_step");
    std::vector<std::string> const speech = test::trace_column(run.trace, "championship_speech_plays");
    std::vector<std::string> const active = test::trace_column(run.trace, "finale_active_ms");
    std::vector<std::string> const can_exit = test::trace_column(run.trace, "finale_can_exit");
    std::vector<std::string> const triangles = test::trace_column(run.trace, "finale_model_triangles");
    // The loop uses one row index for all these columns, so they must line up. This stops the test
    // before a stage column of another length is indexed.
    ASSERT_EQ(stage.size(), screens.size());
    std::vector<std::string> overview_speech;
    // Being a set, it counts a stage once however many rows presented it. The check below wants 0,
    // 1 and 2 to be there and nothing else.
    std::set<std::string> presented_stages;
    std::vector<std::string> finale_active;
    std::vector<std::string> finale_triangles;
    bool could_leave = false;
    std::size_t last_finale_row = 0;
    for (std::size_t row = 0; row < screens.size(); ++row) {
        if (screens[row] == "championship_overview") {
            overview_speech.push_back(speech[row]);
        } else if (screens[row] == "championship_finale_loading" && presented[row] == "1") {
            presented_stages.insert(stage[row]);
        } else if (screens[row] == "championship_finale") {
            finale_active.push_back(active[row]);
            finale_triangles.push_back(triangles[row]);
            // Latched: a single finale row that allowed leaving is enough.
            could_leave = could_leave || can_exit[row] == "1";
            last_finale_row = row;
        }
    }
    EXPECT_GT(largest(overview_speech), 0u) << "the standings after the last race are spoken";
    EXPECT_EQ(presented_stages, (std::set<std::string>{"0", "1", "2"})) << "one presented frame per stage";
    EXPECT_GT(largest(finale_active), 8000u) << "the finale ran through its credits";
    EXPECT_GT(largest(finale_triangles), 0u) << "the finale's scene was drawn";
    EXPECT_TRUE(could_leave);
    // The next two checks index the row after the last finale row, so that row has to exist.
    ASSERT_LT(last_finale_row + 1, screens.size());
    EXPECT_EQ(active[last_finale_row + 1], "0") << "the finale is gone on the main menu";
    EXPECT_EQ(stage[last_finale_row + 1], "0");
    EXPECT_TRUE(fs::exists(run.state / "championship" / "records.dat")) << "the records table was written";
}

} // namespace
} // namespace varn
