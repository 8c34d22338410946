// The traces of a running race on the sample track: one full per-step row for every step, and the
// scene block from the session's own state.
#include "app/trace/diagnostic_trace.hpp"
#include "frontend/model/controller.hpp"
#include "race/championship_state.hpp"
#include "race/session.hpp"
#include "session/split_screen_player.hpp"
#include "simulation/motion.hpp"
#include "simulation/persistent_simulation_state.hpp"
#include "tests/app/trace/traced_race.hpp"
#include "tests/support/csv_file.hpp"

#include <gtest/gtest.h>

namespace varn {
namespace {

using test::Row;
using test::split;
using test::step_ns;
using test::TracedRace;

TEST(DiagnosticTraceRace, EveryStepOfARivalRaceWritesOneFullRow)
{
    TracedRace race(test::single_race());
    // The result has the header first and then one row per step, so 50 steps give 51 rows and row
    // k belongs to step k.
    auto const rows = race.run(50);
    ASSERT_EQ(rows.size(), 51u);
    auto const& header = rows[0];
    ASSERT_EQ(header, test::header_row(step_trace_columns()));
    for (std::uint64_t k = 1; k < rows.size(); ++k) {
        ASSERT_EQ(rows[k].size(), header.size()) << "row " << k;
        Row const row{header, rows[k]};
        // No wall clock is involved: the time is exactly the step number times the step length,
        // which makes the rows repeatable.
        EXPECT_EQ(row["timestamp_ns"], std::to_string(k * step_ns));
        EXPECT_EQ(row["step"], std::to_string(k));
        EXPECT_EQ(row["simulation_ns"], std::to_string(k * step_ns));
    }
    // The session still stands where the last step left it, so the last row can be compared with
    // its live state. Earlier rows have no such counterpart.
    Row const last{header, rows.back()};
    SceneSession const& s = *race.session;
    simulation::BodyState const& body = s.probe().player_body().body();
    EXPECT_EQ(last["body_x"], std::to_string(body.pose.position[0]));
    EXPECT_EQ(last["body_z"], std::to_string(body.pose.position[2]));
    EXPECT_EQ(last["speed"], std::to_string(body.speed));
    EXPECT_EQ(last["session_state"],
              std::to_string(static_cast<std::uint32_t>(s.probe().player_session().state())));
    EXPECT_EQ(last["game_mode"], "0");
    EXPECT_EQ(last["local_players"], "1");
    // -1 stands for no championship and no network race, because 0 is a valid value there.
    EXPECT_EQ(last["championship_phase"], "-1");
    EXPECT_EQ(last["network_actor"], "-1");
    // The second player's barriers read 1 even though there is no second player; this is the
    // column's resting value.
    EXPECT_EQ(last["p2_pit_barriers"], "1");
    // The fifteen rivals exclude the local car, while rival_actors below lists sixteen because it
    // includes it.
    EXPECT_EQ(last["rival_count"], "15");
    EXPECT_EQ(last["view1_width"], "640");
    EXPECT_EQ(last["view2_width"], "0");
    // Sixteen actors, seven numbers each; the local one at the local slot with its own position.
    auto const actors = split(last["rival_actors"], '/');
    ASSERT_EQ(actors.size(), 16u);
    for (std::size_t actor = 0; actor < actors.size(); ++actor) {
        auto const fields = split(actors[actor], ':');
        ASSERT_EQ(fields.size(), 7u) << actors[actor];
        // The first number equals the position in the list. The lookup of the local car by its
        // actor number further down relies on that.
        EXPECT_EQ(fields[0], std::to_string(actor));
    }
    auto const own = split(actors.at(race.session->probe().local_actor()), ':');
    // The third number of an actor is its x position.
    EXPECT_EQ(own[2], std::to_string(body.pose.position[0]));
    EXPECT_EQ(last["network_finish_order"], "");
}

TEST(DiagnosticTraceRace, TwoLocalPlayersFillTheSecondPlayersColumns)
{
    // This request gives a race without rivals, hence the empty rival_actors at the end.
    SessionRequest request = test::single_race(0);
    request.setup.players = 2;
    // One car for each player, in player order: p2_car must read 1, the second entry.
    request.cars = {0, 1};
    TracedRace race(request);
    auto const rows = race.run(30);
    ASSERT_EQ(rows.size(), 31u);
    Row const last{rows[0], rows.back()};
    ASSERT_EQ(rows.back().size(), rows[0].size());
    // second_player() gives a pointer, which can be followed here because the request asked for
    // two players.
    SplitScreenPlayer const& p2 = *race.session->probe().second_player();
    EXPECT_EQ(last["local_players"], "2");
    EXPECT_EQ(last["p2_car"], "1");
    EXPECT_EQ(last["p2_x"], std::to_string(p2.body.body().pose.position[0]));
    // The views share the logical height: 480 / 2 = 240 for each.
    EXPECT_EQ(last["view1_height"], "240");
    EXPECT_EQ(last["view2_height"], "240");
    EXPECT_EQ(last["rival_actors"], "");
}

TEST(DiagnosticTraceRace, TheFrameRowReadsTheSessionAndItsChampionship)
{
    // The race receives a pointer to this object, so it is declared first and is destroyed last.
    race::ChampionshipState championship(false, 1, "ME", false);
    championship.race = 1;
    SessionRequest request = test::single_race(1);
    request.setup.mode = race::RaceMode::championship;
    TracedRace race(request, &championship);
    // The returned step rows are not needed; the run brings the session to step 25 for the frame
    // row.
    race.run(25);
    InputSnapshot const input;
    Preferences const preferences = default_preferences();
    // A fresh controller has no championship of its own, which leaves the one given to the race as
    // the sole source for those columns.
    frontend::Controller const controller;
    {
        // Opens the race's own trace path again and starts it afresh, so the file holds one header
        // and one row. The inner block ends the trace before the file is read.
        DiagnosticTrace trace(race.file, race.persistent);
        FrameTraceInput row;
        row.input = &input;
        row.preferences = &preferences;
        row.controller = &controller;
        // A plain pointer: the race keeps the session and must outlive the call to write_frame.
        row.session = race.session.get();
        trace.write_frame(row);
    }
    auto const rows = test::read_csv(race.file);
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[0], test::header_row(frame_trace_columns()));
    ASSERT_EQ(rows[1].size(), rows[0].size());
    Row const frame{rows[0], rows[1]};
    SceneSession const& s = *race.session;
    EXPECT_EQ(frame["simulation_steps"], "25");
    EXPECT_EQ(frame["scene_detail"], "2");
    EXPECT_EQ(frame["scene_active"], "1");
    EXPECT_EQ(frame["body_x"], std::to_string(s.probe().player_body().body().pose.position[0]));
    EXPECT_EQ(frame["session_state"],
              std::to_string(static_cast<std::uint32_t>(s.probe().player_session().state())));
    EXPECT_EQ(frame["rival_count"], "15");
    // The front end runs no championship here: the race's own one fills the columns.
    EXPECT_EQ(frame["championship_phase"],
              std::to_string(race::championship_phase_number(championship.phase)));
    EXPECT_EQ(frame["championship_race"], "1");
    // Championship mode is written as 1, where the single race above gives 0.
    EXPECT_EQ(frame["game_mode"], "1");
}

} // namespace
} // namespace varn
