// Every race mode entered through the menus on the sample data, on a display of the test's own: a
// single race with and without qualifying, a Time Trial, a championship round and two players on a
// split screen, each driven a few hundred scripted steps, left through the pause menu back into the
// menus, and the program quit from the main menu.
#include "tests/support/keyed_run.hpp"
#include "tests/support/lap_script.hpp"
#include "tests/support/trace_watch.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace varn {
namespace {

using namespace std::chrono_literals;
using test::follows;
using test::joined;
using test::screen_stretches;
using test::shows;
using test::trace_column;

constexpr int scripted_steps = 300;

// A key pressed until the newest trace row's column holds the value.
struct Press {
    char const* keysym;
    char const* column;
    char const* value;
};

struct Mode {
    char const* name;
    std::vector<Press> into_the_race; // from the main menu's first row to the loading screen
    char const* step;                 // the scripted step line
    char const* leave_answer;         // the key that picks "leave" on the pause menu's question
    std::vector<Press> back_to_main;  // from the screen the race returns to
    std::vector<std::string> screens; // the screens shown, in order
    char const* players;              // the race setup's players during the race
    char const* qualifying;           // and its qualifying switch (null: the season's own)
};

void PrintTo(Mode const& mode, std::ostream* out)
{
    *out << mode.name;
}

std::vector<Press> then(std::vector<Press> first, std::vector<Press> const& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Main menu row 0, then the race menu's row.
std::vector<Press> race_menu_row(char const* row)
{
    return {{"Return", "screen", "race_menu"}, {"Down", "selection", row}};
}

// The single race's options: the row set by one confirm, then back to the difficulty row.
std::vector<Press> single_option(char const* row, char const* column, char const* value)
{
    return {{"Return", "screen", "single_options"},
            {"Up", "selection", row},
            {"Return", column, value},
            {"Down", "selection", "4"}};
}

std::vector<Press> const to_the_loading_screen = {{"Return", "screen", "scene_loading"}};

std::vector<Mode> modes()
{
    std::vector<std::string> const single = {
        "main_menu",     "race_menu",       "single_options", "difficulty", "name_entry",
        "car_selection", "track_selection", "scene_loading",  "scene",      "main_menu"};
    // A single race asks whether to restart (Down: leave); a Time Trial and a championship ask
    // whether to leave (Up: the first choice).
    return {
        {"single race with qualifying",
         then(race_menu_row("0"), to_the_loading_screen),
         "step 4",
         "Down",
         {},
         single,
         "1",
         "1"},
        {"single race without qualifying",
         then(then(race_menu_row("0"), single_option("2", "qualifying", "0")), to_the_loading_screen),
         "step 4",
         "Down",
         {},
         single,
         "1",
         "0"},
        {"Time Trial",
         then(race_menu_row("2"), to_the_loading_screen),
         "step 4",
         "Up",
         {{"Return", "screen", "main_menu"}},
         {"main_menu", "race_menu", "time_trial_options", "name_entry", "car_selection", "track_selection",
          "scene_loading", "scene", "time_trial_records", "main_menu"},
         "1",
         "0"},
        {"championship round",
         then(race_menu_row("1"), to_the_loading_screen),
         "step 4",
         "Up",
         {},
         {"main_menu", "race_menu", "championship_menu", "championship_options", "name_entry",
          "car_selection", "scene_loading", "scene", "main_menu"},
         "1",
         nullptr},
        {"two players on a split screen",
         then(then(race_menu_row("0"), single_option("0", "players", "2")), to_the_loading_screen),
         "step 4 4",
         "Down",
         {},
         {"main_menu", "race_menu", "single_options", "difficulty", "name_entry", "car_selection",
          "name_entry", "car_selection", "track_selection", "scene_loading", "scene", "main_menu"},
         "2",
         "0"},
    };
}

class RaceModes : public testing::TestWithParam<Mode> {};

TEST_P(RaceModes, TheMenusLeadIntoTheRaceAndBackOut)
{
    Mode const& mode = GetParam();
    test::KeyedRun run;
    // The frame limit only ends a run whose keys went astray.
    auto program = run.start({"--step-input", "--audio-offline", "--fps-limit", "20", "--frames", "4000"});
    test::TraceWatch trace(run.trace);
    auto const press = [&](char const* keysym, auto const& condition) {
        return test::press_until(run.display, trace, keysym, condition);
    };
    // A key on the pause menu, which the trace does not show: taken once the program has drawn a
    // few frames after it.
    auto const tap = [&](char const* keysym) {
        run.display.press(keysym);
        std::size_t const at = trace.rows();
        return trace.wait_for([&](test::TraceRow const&) { return trace.rows() >= at + 3; }, 180s);
    };

    ASSERT_TRUE(press("Return", shows("screen", "main_menu")));
    for (Press const& step : mode.into_the_race) {
        ASSERT_TRUE(press(step.keysym, shows(step.column, step.value)))
            << step.keysym << " until " << step.column << " " << step.value;
    }
    // The race's steps, one scripted deadline each, then the race runs on its own.
    std::optional<std::uint64_t> first = program->next_step(180s);
    ASSERT_TRUE(first.has_value()) << "no scripted step";
    std::uint64_t last = *first;
    for (int i = 0; i < scripted_steps; ++i) {
        ASSERT_TRUE(program->write(std::string(mode.step) + "\n"));
        std::optional<std::uint64_t> const next = program->next_step(180s);
        ASSERT_TRUE(next.has_value()) << "after " << i << " steps";
        ASSERT_EQ(*next, last + 1);
        last = *next;
    }
    ASSERT_TRUE(program->write("live\n"));
    ASSERT_TRUE(trace.wait_for(
        [](test::TraceRow const& row) { return row.number("simulation_steps") >= scripted_steps; }, 180s));
    EXPECT_EQ(trace.newest().number("scene_active"), 1);

    // Paused, then the pause menu's last item (quit) and the leave answer.
    ASSERT_TRUE(press("Escape", shows("scene_active", 0)));
    for (char const* keysym : {"Up", "Return", mode.leave_answer}) {
        ASSERT_TRUE(tap(keysym));
    }
    run.display.press("Return");
    ASSERT_TRUE(trace.wait_for([](test::TraceRow const& row) { return row["screen"] != "scene"; }, 180s));
    for (Press const& step : mode.back_to_main) {
        ASSERT_TRUE(press(step.keysym, shows(step.column, step.value)));
    }
    ASSERT_TRUE(trace.wait_for(shows("screen", "main_menu"), 180s));
    ASSERT_TRUE(press("Up", shows("selection", 4)));
    run.display.press("Return");
    test::ProcessResult const result = program->finish(60s);
    ASSERT_EQ(result.exit_code, 0) << result.err;

    std::vector<std::string> const screens = trace_column(run.trace, "screen");
    std::vector<std::string> const stretches = screen_stretches(screens);
    EXPECT_TRUE(follows(stretches, mode.screens)) << joined(stretches);
    EXPECT_EQ(std::count(stretches.begin(), stretches.end(), "scene"), 1) << joined(stretches);
    // The race set up as chosen in the menus.
    std::vector<std::string> const players = trace_column(run.trace, "players");
    std::vector<std::string> const qualifying = trace_column(run.trace, "qualifying");
    ASSERT_EQ(players.size(), screens.size());
    ASSERT_EQ(qualifying.size(), screens.size());
    auto const race =
        static_cast<std::size_t>(std::find(screens.begin(), screens.end(), "scene") - screens.begin());
    ASSERT_LT(race, screens.size());
    EXPECT_EQ(players[race], mode.players);
    if (mode.qualifying != nullptr) {
        EXPECT_EQ(qualifying[race], mode.qualifying);
    }
}

// A single race of one lap driven to the finish: the result view, skipped with a key, gives way to
// the restart question, and leaving it returns to the main menu.
TEST(RaceModes, AFinishedRaceLeavesThroughItsResultView)
{
    SessionRequest request = test::offered_race(race::RaceMode::single_race, false);
    request.setup.laps = 1;
    test::LapScript const lap = test::drive_laps(request, 1);
    test::KeyedRun run;
    auto program = run.start({"--step-input", "--audio-offline", "--fps-limit", "20", "--frames", "6000"});
    test::TraceWatch trace(run.trace);
    auto const press = [&](char const* keysym, auto const& condition) {
        return test::press_until(run.display, trace, keysym, condition);
    };
    ASSERT_TRUE(press("Return", shows("screen", "main_menu")));
    for (Press const& step : then(race_menu_row("0"), {{"Return", "screen", "single_options"},
                                                       {"Up", "selection", "2"},
                                                       {"Return", "qualifying", "0"},
                                                       {"Up", "selection", "1"},
                                                       {"Return", "laps", "1"},
                                                       {"Down", "selection", "4"},
                                                       {"Return", "screen", "scene_loading"}})) {
        ASSERT_TRUE(press(step.keysym, shows(step.column, step.value)))
            << step.keysym << " until " << step.column << " " << step.value;
    }
    ASSERT_TRUE(program->next_step(180s).has_value()) << "no scripted step";
    ASSERT_TRUE(program->write(lap.lines()));
    // The race runs on by itself to its result view, which a key skips.
    test::TraceWatch steps(run.trace.string() + ".simulation.csv");
    if (!steps.wait_for(shows("session_state", race::SessionState::race_finish_view), 150s)) {
        test::TraceRow const last = steps.newest();
        test::ProcessResult const ended = program->finish(10s);
        FAIL() << "no result view: state " << last["session_state"] << " laps " << last["completed_laps"]
               << " step " << last["step"] << " scripted " << lap.masks.size() << " exit " << ended.exit_code
               << " " << ended.err;
    }
    ASSERT_TRUE(press("Return", shows("scene_active", 0))) << "the restart question did not open";
    std::size_t const at = trace.rows();
    ASSERT_TRUE(trace.wait_for([&](test::TraceRow const&) { return trace.rows() >= at + 3; }, 180s));
    run.display.press("Down"); // leave
    ASSERT_TRUE(trace.wait_for([&](test::TraceRow const&) { return trace.rows() >= at + 6; }, 180s));
    ASSERT_TRUE(press("Return", shows("screen", "main_menu")));
    ASSERT_TRUE(press("Up", shows("selection", 4)));
    run.display.press("Return");
    test::ProcessResult const result = program->finish(60s);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> const stretches = screen_stretches(trace_column(run.trace, "screen"));
    EXPECT_TRUE(follows(stretches, {"scene_loading", "scene", "main_menu"})) << joined(stretches);
    EXPECT_EQ(std::count(stretches.begin(), stretches.end(), "scene"), 1) << joined(stretches);
}

std::string mode_name(testing::TestParamInfo<Mode> const& info)
{
    std::string name;
    bool upper = true;
    for (char const c : std::string(info.param.name)) {
        if (c == ' ') {
            upper = true;
        } else {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            upper = false;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Sample, RaceModes, testing::ValuesIn(modes()), mode_name);

} // namespace
} // namespace varn
