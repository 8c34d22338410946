// What the program keeps across runs, driven through its menus on a display of the test's own: a
// Time Trial lap's record and ghost, a championship saved to a slot, and the saves shutdown writes
// when the screenshot fails as well.
#include "race/championship_save.hpp"
#include "race/championship_state.hpp"
#include "tests/support/keyed_run.hpp"
#include "tests/support/lap_script.hpp"
#include "tests/support/trace_watch.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace varn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::shows;

struct SavesRun : test::KeyedRun {
    // Detail 0 and 20 frames a second keep the menus light on a loaded machine.
    std::unique_ptr<test::InteractiveProcess> launch(std::vector<std::string> extra = {})
    {
        fs::remove(trace);
        extra.insert(extra.end(), {"--graphics-detail", "0", "--fps-limit", "20", "--audio-offline"});
        return start(extra);
    }

    // False, with the screens shown so far, when the program never showed `until`.
    bool press(test::TraceWatch& watch, char const* keysym,
               std::function<bool(test::TraceRow const&)> const& until)
    {
        if (test::press_until(display, watch, keysym, until)) {
            return true;
        }
        ADD_FAILURE() << keysym << " did not lead on from " << watch.newest()["screen"] << " row "
                      << watch.newest().number("selection") << "; screens: "
                      << test::joined(test::screen_stretches(test::trace_column(trace, "screen")));
        return false;
    }

    // From the title onto the race menu's row `row`.
    void onto_race_menu_row(test::TraceWatch& watch, std::int64_t row)
    {
        ASSERT_TRUE(press(watch, "Return", shows("screen", "race_menu")));
        ASSERT_TRUE(press(watch, "Down", shows("selection", row)));
    }

    // From the title into a Time Trial on the sample track; with `ghost`, the best lap's ghost on.
    void into_a_time_trial(test::TraceWatch& watch, bool ghost)
    {
        onto_race_menu_row(watch, 2);
        ASSERT_TRUE(press(watch, "Return", shows("screen", "time_trial_options")));
        if (ghost) {
            ASSERT_TRUE(press(watch, "Up", shows("selection", 1)));
            // The ghost switch: the trace has no column of its own for it, but its cue counts. The
            // next key waits for it, since two directions in one frame are refused.
            std::int64_t const cues = watch.newest().number("frontend_cues");
            auto const answered = [cues](test::TraceRow const& row) {
                return row.number("frontend_cues") > cues;
            };
            display.press("Right");
            ASSERT_TRUE(watch.wait_for(answered, 180s)) << "the ghost switch did not answer";
            ASSERT_TRUE(press(watch, "Down", shows("selection", 2)));
        }
        ASSERT_TRUE(press(watch, "Return", shows("screen", "scene_loading")));
        ASSERT_TRUE(watch.wait_for(shows("screen", "scene"), 180s));
    }
};

bool lap_done(test::TraceRow const& row)
{
    return row.number("completed_laps") >= 1;
}

// A Time Trial lap driven by the frame trace, then the race handed back to the clock.
std::int64_t drive_a_lap(test::InteractiveProcess& program, test::TraceWatch& watch)
{
    std::vector<test::TraceRow> const rows = test::drive_by_trace(program, watch, lap_done);
    EXPECT_FALSE(rows.empty());
    if (rows.empty() || !lap_done(rows.back())) {
        ADD_FAILURE() << "no lap within " << rows.size() << " steps";
        return -1;
    }
    EXPECT_TRUE(program.write("live\n"));
    return rows.back().number("best_lap_ms");
}

TEST(Saves, ATimeTrialLapKeepsItsRecordAndGhostForTheNextRun)
{
    SavesRun run;
    std::int64_t lap = 0;
    {
        auto program = run.launch({"--step-input"});
        test::TraceWatch watch(run.trace);
        run.into_a_time_trial(watch, false);
        lap = drive_a_lap(*program, watch);
        ASSERT_GT(lap, 0);
        run.display.close_windows(); // shutdown saves the pending result
        test::ProcessResult const result = program->finish(120s);
        ASSERT_EQ(result.exit_code, 0) << result.err;
    }
    EXPECT_TRUE(fs::is_regular_file(run.state / "time-trial" / "records.dat"));
    EXPECT_TRUE(fs::is_regular_file(run.state / "time-trial" / "track-0.ghost"));
    EXPECT_EQ(test::trace_column(run.trace, "record_lap_ms").back(), std::to_string(lap));

    // The next run starts with the record and races against the lap's ghost.
    auto program = run.launch();
    test::TraceWatch watch(run.trace);
    ASSERT_TRUE(watch.wait_for([](test::TraceRow const& row) { return !row.empty(); }, 120s));
    EXPECT_EQ(watch.newest().number("record_lap_ms"), lap) << "read at start-up";
    run.into_a_time_trial(watch, true);
    EXPECT_TRUE(watch.wait_for(shows("ghost_visible", 1), 180s)) << "the ghost drives once the lap starts";
    EXPECT_EQ(watch.newest().number("ghost_best_ms"), lap);
    run.display.close_windows();
    test::ProcessResult const result = program->finish(120s);
    EXPECT_EQ(result.exit_code, 0) << result.err;
}

// A termination signal while the scripted race waits for its next command ends the run as closing
// the window does: exit 0, and the lap's record and ghost are saved.
TEST(Saves, ATerminationWhileStepInputWaitsEndsTheRunAsAClosedWindowDoes)
{
    SavesRun run;
    auto program = run.launch({"--step-input"});
    test::TraceWatch watch(run.trace);
    run.into_a_time_trial(watch, false);
    std::vector<test::TraceRow> const rows = test::drive_by_trace(*program, watch, lap_done);
    ASSERT_FALSE(rows.empty());
    ASSERT_TRUE(lap_done(rows.back())) << "no lap within " << rows.size() << " steps";
    program->terminate(); // the program waits for the command of the step after the lap
    test::ProcessResult const result = program->finish(120s);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err.find("VARN: "), std::string::npos) << result.err;
    EXPECT_TRUE(fs::is_regular_file(run.state / "time-trial" / "records.dat"));
    EXPECT_TRUE(fs::is_regular_file(run.state / "time-trial" / "track-0.ghost"));
}

// A damaged ghost cannot race, and the player is told: the Time Trial starts paused with the
// session's notice on the pause page, and runs once resumed.
TEST(Saves, ADamagedGhostStartsTheTimeTrialPausedWithItsNotice)
{
    SavesRun run;
    fs::create_directories(run.state / "time-trial");
    {
        std::ofstream damaged(run.state / "time-trial" / "track-0.ghost", std::ios::binary);
        damaged << "VNTT"; // cut short after its tag
    }
    auto program = run.launch();
    test::TraceWatch watch(run.trace);
    run.into_a_time_trial(watch, true);
    ASSERT_TRUE(watch.wait_for(shows("pause_active", 1), 180s)) << "the race starts paused";
    EXPECT_EQ(watch.newest().number("ghost_error"), 1) << "with the notice";
    EXPECT_EQ(watch.newest().number("scene_active"), 0);
    ASSERT_TRUE(run.press(watch, "Return", shows("pause_active", 0)));
    EXPECT_TRUE(watch.wait_for(shows("scene_active", 1), 180s));
    run.display.close_windows();
    test::ProcessResult const result = program->finish(120s);
    EXPECT_EQ(result.exit_code, 0) << result.err;
}

TEST(Saves, AChampionshipSavedToASlotIsLoadedByTheNextRun)
{
    SavesRun run;
    // A season whose first round has had both its races: the next advance completes the round.
    race::ChampionshipState season(false, 0, "ANNA", false);
    season.race = 1;
    season.phase = race::ChampionshipPhase::race_consumed;
    season.points[season.player_actor] = 30;
    season.wins = 2;
    race::save_championship(run.state, 0, season);
    {
        auto program = run.launch();
        test::TraceWatch watch(run.trace);
        run.onto_race_menu_row(watch, 1);
        ASSERT_TRUE(run.press(watch, "Return", shows("screen", "championship_menu")));
        ASSERT_TRUE(run.press(watch, "Down", shows("selection", 1)));
        ASSERT_TRUE(run.press(watch, "Return", shows("screen", "championship_load_slots")));
        ASSERT_TRUE(run.press(watch, "Return", shows("screen", "championship_overview")));
        EXPECT_EQ(watch.newest().number("championship_points"), 30);
        ASSERT_TRUE(run.press(watch, "Return", shows("screen", "championship_save_prompt")));
        ASSERT_TRUE(run.press(watch, "Return", shows("screen", "championship_save_slots")));
        ASSERT_TRUE(run.press(watch, "Down", shows("selection", 1)));
        ASSERT_TRUE(run.press(watch, "Return", shows("screen", "championship_save_feedback")));
        run.display.close_windows();
        test::ProcessResult const result = program->finish(120s);
        ASSERT_EQ(result.exit_code, 0) << result.err;
    }
    auto const slots = race::load_championship_slots(run.state, false);
    ASSERT_TRUE(slots[1].state.has_value()) << slots[1].error;
    EXPECT_EQ(slots[1].state->round, 1u) << "saved after the round";
    EXPECT_EQ(slots[1].state->phase, race::ChampionshipPhase::awaiting_qualifying);
    EXPECT_EQ(slots[1].state->player_name, "ANNA");
    EXPECT_EQ(slots[0].state, season) << "the loaded slot is kept";

    // The next run offers the newest slot first and loads it: the second round is next.
    auto program = run.launch();
    test::TraceWatch watch(run.trace);
    run.onto_race_menu_row(watch, 1);
    ASSERT_TRUE(run.press(watch, "Return", shows("screen", "championship_menu")));
    ASSERT_TRUE(run.press(watch, "Down", shows("selection", 1)));
    ASSERT_TRUE(run.press(watch, "Return", shows("screen", "championship_load_slots")));
    EXPECT_EQ(watch.newest().number("selection"), 1);
    EXPECT_EQ(watch.newest().number("championship_phase"), -1) << "no championship runs yet";
    ASSERT_TRUE(run.press(watch, "Return", shows("championship_target", 40)));
    test::TraceRow const loaded = watch.newest();
    EXPECT_EQ(loaded.number("championship_phase"), 0);
    EXPECT_EQ(loaded.number("championship_race"), 0);
    EXPECT_EQ(loaded.number("championship_points"), 30);
    run.display.close_windows();
    test::ProcessResult const result = program->finish(120s);
    EXPECT_EQ(result.exit_code, 0) << result.err;
}

TEST(Saves, AFailedScreenshotAndAFailedShutdownSaveBothReachTheErrorLine)
{
    SavesRun run;
    // The screenshot's name is taken by a directory, and so is the ghost file of the track.
    fs::create_directories(run.temp / "shot.png");
    fs::create_directories(run.state / "time-trial" / "track-0.ghost");
    auto program = run.launch({"--step-input", "--screenshot", (run.temp / "shot.png").string()});
    test::TraceWatch watch(run.trace);
    run.into_a_time_trial(watch, false);
    // The ghost cannot be read either: the race starts paused with its notice until resumed.
    ASSERT_TRUE(watch.wait_for(shows("pause_active", 1), 180s));
    ASSERT_TRUE(run.press(watch, "Return", shows("pause_active", 0)));
    ASSERT_GT(drive_a_lap(*program, watch), 0);
    run.display.close_windows();
    test::ProcessResult const result = program->finish(120s);
    EXPECT_EQ(result.exit_code, 1);
    std::string const reasons =
        "VARN: --screenshot " + (run.temp / "shot.png").string() + ": Save window readback: ";
    std::size_t const line = result.err.find(reasons);
    ASSERT_NE(line, std::string::npos) << result.err;
    std::string const error_line = result.err.substr(line, result.err.find('\n', line) - line);
    // The exit line gives the failed save's own reason, the ghost file's, not the pause view's notice.
    EXPECT_EQ(error_line.find("Time Trial could not be saved"), std::string::npos) << error_line;
    std::size_t const save_reason = error_line.find("; ");
    ASSERT_NE(save_reason, std::string::npos) << error_line;
    EXPECT_NE(error_line.find("track-0.ghost", save_reason), std::string::npos) << error_line;
    EXPECT_NE(result.err.find("Time Trial: "), std::string::npos) << "the save's own reason is logged";
    EXPECT_TRUE(fs::is_regular_file(run.state / "time-trial" / "records.dat"))
        << "the record outlives its ghost";
}

} // namespace
} // namespace varn
