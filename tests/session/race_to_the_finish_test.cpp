// Whole races on the sample track, every car driven by its computer driver: a cold-start race and
// a qualifying session followed by its race run the full field of rivals to the finish, where the
// race progression classifies all sixteen.
#include "race/championship_state.hpp"
#include "race/race_progression.hpp"
#include "race/race_results.hpp"
#include "race/session.hpp"
#include "session/scene_session.hpp"
#include "session/session_trace_view.hpp"
#include "simulation/motion.hpp"
#include "simulation/qualifying_classification.hpp"
#include "simulation/rival_fleet.hpp"
#include "tests/session/scene_session_fixture.hpp"
#include "tests/support/clock_values.hpp"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace varn {
namespace {

using test::step_ns;

// A race switched on as activation does; the player's car is handed to its computer driver.
struct DrivenRace {
    explicit DrivenRace(SessionRequest const& request, race::ChampionshipState* championship = nullptr)
        : session(borrowed.build(data, request, championship))
    {
        test::switch_on(*session);
    }

    SessionTraceView s() const { return session->probe().trace_view(); }

    // Steps a second at a time until `done` holds or `seconds` have passed; the seconds taken.
    template <typename Done> int run_until(Done done, int seconds)
    {
        int taken = 0;
        for (; taken < seconds && !done(); ++taken) {
            if (!session->probe().player_body().ai_controlled()) {
                SessionArrangement::player_body(*session).hand_over_to_ai(0);
            }
            now += 25 * step_ns;
            session->loop().advance(now, {});
            leave_requested = leave_requested || session->outcome().take_leave_request();
            season_saved = season_saved || session->outcome().take_championship_save_request();
        }
        return taken;
    }

    bool over() const
    {
        return session->probe().player_session().state() == race::SessionState::race_finish_view;
    }

    // Fifteen rivals, none left out of the field.
    void expect_full_grid()
    {
        for (std::uint32_t actor = 0; actor < 16; ++actor) {
            if (actor != session->probe().local_actor()) {
                EXPECT_NE(session->probe().rival_fleet()->body_mode(actor), simulation::BodyMode::absent)
                    << "car " << actor;
            }
        }
    }

    // The race ran to its finish: all sixteen classified, none out of the race, the cars over the
    // line ahead of the rest with their laps done, times in finishing order.
    void expect_full_field_classified(std::uint32_t laps)
    {
        race::RaceProgression const& progression = *session->probe().progression();
        EXPECT_TRUE(progression.classified());
        EXPECT_TRUE(progression.finished(session->probe().local_actor()));
        race::RaceResults const results = session->outcome().race_results();
        ASSERT_EQ(results.actor_count, 16u);
        std::array<bool, 16> placed{};
        std::string order;
        bool finishers = true;
        for (std::uint32_t row = 0; row < 16; ++row) {
            race::RaceResultRow const& r = results.rows[row];
            order += std::to_string(r.actor) + (r.finished != 0 ? "F " : " ");
            ASSERT_LT(r.actor, 16u);
            EXPECT_FALSE(placed[r.actor]) << "car " << r.actor << " placed twice";
            placed[r.actor] = true;
            EXPECT_EQ(r.did_not_finish, 0) << "car " << r.actor;
            EXPECT_EQ(progression.race_position(r.actor), row + 1) << "car " << r.actor;
            EXPECT_FALSE(r.finished != 0 && !finishers) << "a finisher behind a car still running: " << order;
            finishers = finishers && r.finished != 0;
            if (r.finished != 0) {
                EXPECT_GE(r.completed_laps, laps) << "car " << r.actor;
            }
            if (row > 0) {
                EXPECT_GE(r.finish_ms, results.rows[row - 1].finish_ms) << order;
            }
        }
        EXPECT_EQ(results.rows[results.local_place].actor, session->probe().local_actor()) << order;
        EXPECT_EQ(results.rows[results.local_place].finished, 1) << order;
    }

    test::SessionData data;
    test::Borrowed borrowed;
    std::unique_ptr<SceneSession> session;
    std::uint64_t now = 0;
    bool leave_requested = false; // what the session asked of the application so far
    bool season_saved = false;
};

TEST(RaceToTheFinish, AColdStartRaceRunsTheFullFieldToTheFinish)
{
    SessionRequest request = test::single_race();
    request.setup.laps = 2;
    DrivenRace race(request);
    ASSERT_NE(race.session->probe().rival_fleet(), nullptr);
    ASSERT_NE(race.session->probe().progression(), nullptr);
    race.expect_full_grid();
    int const seconds = race.run_until([&] { return race.over(); }, 600);
    ASSERT_TRUE(race.over()) << "the race is still running after " << seconds << " s";
    EXPECT_TRUE(race.session->probe().race_over());
    race.expect_full_field_classified(2);
    // The result view stays up for its 40 s, then the session asks to be left.
    EXPECT_FALSE(race.leave_requested);
    int const shown = race.run_until([&] { return race.leave_requested; }, 60);
    EXPECT_TRUE(race.leave_requested);
    EXPECT_GE(shown, 39) << "the results are shown before the race is left";
}

TEST(RaceToTheFinish, AChampionshipRaceMarksItsSeasonChangedAndAsksToBeLeftAfterTheResults)
{
    race::ChampionshipState championship(false, 0, "ME", false);
    championship.phase = race::ChampionshipPhase::race_pending; // qualified, the race pending
    championship.grid = {5, 7, 9, 2, 0, 1, 3, 4, 6, 8, 10, 11, 12, 13, 14, 15};
    SessionRequest request = test::single_race();
    request.setup.mode = race::RaceMode::championship;
    request.setup.laps = 1;
    DrivenRace race(request, &championship);
    race.run_until([&] { return race.over() || race.season_saved; }, 300);
    EXPECT_FALSE(race.leave_requested);
    ASSERT_TRUE(race.season_saved) << "the finish is taken into the season";
    EXPECT_FALSE(race.session->outcome().take_championship_save_request()) << "asked once";
    EXPECT_EQ(championship.phase, race::ChampionshipPhase::race_consumed);
    race.run_until([&] { return race.leave_requested; }, 90);
    EXPECT_TRUE(race.leave_requested);
}

TEST(RaceToTheFinish, AQualifyingSessionClassifiesTheFieldAndItsRaceRunsToTheFinish)
{
    SessionRequest request = test::single_race();
    request.setup.laps = 1;
    request.setup.qualifying = true;
    DrivenRace race(request);
    SceneSession const& s = *race.session;
    ASSERT_NE(s.probe().rival_fleet(), nullptr);
    ASSERT_TRUE(race.s().options.qualifying);
    int const qualifying = race.run_until([&] { return race.s().classification != nullptr; }, 300);
    ASSERT_NE(race.s().classification, nullptr) << "no qualifying lap within " << qualifying << " s";
    EXPECT_EQ(race.s().classification->local_actor, s.probe().local_actor());
    std::uint32_t const slot = race.s().classification->local_row;
    // The qualifying view ends and the race starts with the classified grid.
    int const view = race.run_until([&] { return !race.s().options.qualifying; }, 60);
    ASSERT_FALSE(race.s().options.qualifying) << "no race within " << view << " s of the qualifying view";
    ASSERT_NE(s.probe().progression(), nullptr);
    ASSERT_NE(s.probe().rival_fleet(), nullptr);
    race.expect_full_grid();
    EXPECT_EQ(s.probe().rival_fleet()->grid().position_of(s.probe().local_actor()), slot)
        << "the player starts where he qualified";
    int const seconds = race.run_until([&] { return race.over(); }, 400);
    ASSERT_TRUE(race.over()) << "the race is still running after " << seconds << " s";
    race.expect_full_field_classified(1);
}

} // namespace
} // namespace varn
