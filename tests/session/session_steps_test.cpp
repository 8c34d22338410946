// Races stepped headless on the sample track: the stage bodies of one step over a whole session.
#include "race/race_progression.hpp"
#include "race/race_results.hpp"
#include "race/session.hpp"
#include "session/race_awards.hpp"
#include "session/scene_session.hpp"
#include "session/session_trace_view.hpp"
#include "session/split_screen_player.hpp"
#include "simulation/body_pose.hpp"
#include "simulation/motion.hpp"
#include "simulation/motion_impl.hpp"
#include "simulation/start_placement.hpp"
#include "tests/session/scene_session_fixture.hpp"
#include "tests/support/clock_values.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace varn {
namespace {

using test::held_throttle;
using test::step_ns;

// A built race switched on as activation does, its schedule started at 0.
struct SteppedRace {
    // The schedule begins at 0, so the first step falls due at step_ns and step k at k * step_ns.
    // The step counts and deadlines expected in the tests rest on this.
    explicit SteppedRace(SessionRequest const& request) : session(borrowed.build(data, request))
    {
        test::switch_on(*session);
    }

    // Steps up to `seconds` further seconds, one second per call.
    void run_seconds(int seconds)
    {
        // One second is 25 steps. Since `now` keeps its value between calls, run_seconds(1)
        // followed by run_seconds(2) ends at 75 * step_ns. A test that calls advance() itself does
        // not move `now`, so the next call here still aims at a whole second counted from 0.
        for (int k = 0; k < seconds; ++k) {
            now += 25 * step_ns;
            session->loop().advance(now, {});
        }
    }

    StepClock const& clock() const { return session->probe().trace_view().clock; }

    // The order of these members matters: data and borrowed must be built before session, whose
    // initialiser uses both, and session is destroyed before them.
    test::SessionData data;
    test::Borrowed borrowed;
    std::unique_ptr<SceneSession> session;
    std::uint64_t now = 0;
};

double distance(Q16Vector const& a, Q16Vector const& b)
{
    double const dx = (a[0] - b[0]) / 65536.0;
    double const dz = (a[2] - b[2]) / 65536.0;
    return std::sqrt(dx * dx + dz * dz);
}

TEST(SessionSteps, AStallRunsEveryDueStepInOrderAndRecordsEach)
{
    SteppedRace race(test::single_race());
    std::vector<std::uint64_t> recorded;
    std::vector<std::uint64_t> audio;
    // The time lies one nanosecond past the 25th deadline, so a single call has 25 steps to catch
    // up. The two callbacks fill separate lists, which lets the test compare the times given to
    // the audio with the times of the recorded steps.
    race.session->loop().advance_recorded(
        25 * step_ns + 1, [&](std::uint64_t t) { audio.push_back(t); },
        [&](std::uint64_t t, InputSnapshot const&) { recorded.push_back(t); });
    ASSERT_EQ(recorded.size(), 25u);
    for (std::size_t k = 0; k < recorded.size(); ++k) {
        EXPECT_EQ(recorded[k], (k + 1) * step_ns);
    }
    EXPECT_EQ(audio, recorded) << "the audio is moved to each deadline before its step";
    EXPECT_EQ(race.clock().steps, 25u);
    EXPECT_EQ(race.clock().simulated_ns, 25 * step_ns);

    race.session->loop().set_active(25 * step_ns + 1, false); // an inactive session steps nothing
    // Moving on to deadline 60 would make 35 more steps due if the session were still active, so
    // an unchanged count of 25 shows that they were not run.
    race.session->loop().advance(60 * step_ns, {});
    EXPECT_EQ(race.clock().steps, 25u);
}

TEST(SessionSteps, StandingStartReleasesThePlayerInGearAfterTheLights)
{
    SteppedRace race(test::single_race());
    SceneSession& s = *race.session;
    ASSERT_NE(s.probe().rival_fleet(), nullptr);
    ASSERT_TRUE(s.probe().player_body().start_held());
    Q16Vector const grid = s.probe().player_body().body().pose.position;
    // The throttle goes down before the first step and is not released in this test, so the car is
    // held on the grid against a pressed throttle and needs no new key press to drive off.
    s.input().record_key(0, 1, held_throttle, true);
    // The state is looked at once per simulated second, and the limit of 15 turns a start that
    // never comes into a failed assertion below instead of an endless loop.
    for (int second = 0;
         second < 15 && s.probe().player_session().state() != race::SessionState::clock_running; ++second) {
        race.run_seconds(1);
        // Checked after the step, because the start may be released during the second just run;
        // from then on the car is allowed to leave its slot.
        if (s.probe().player_session().holds_start()) {
            EXPECT_LT(distance(s.probe().player_body().body().pose.position, grid), 0.5)
                << "held on the grid";
        }
    }
    ASSERT_EQ(s.probe().player_session().state(), race::SessionState::clock_running)
        << "racing after the start lights";
    EXPECT_FALSE(s.probe().player_body().start_held());
    // The release can fall on any step of the loop's last second, perhaps the 25th, leaving the
    // car no time to move. A further second gives it at least 25 steps to engage a gear and cover
    // the 2 units.
    race.run_seconds(1);
    EXPECT_NE(s.probe().player_body().controls().gear, 0)
        << "an automatic gearbox leaves neutral at the release";
    EXPECT_GT(distance(s.probe().player_body().body().pose.position, grid), 2.0);
    EXPECT_GT(s.probe().trace_view().counters.wheel_queue_updates, 0u);
}

TEST(SessionSteps, APendingQualifyingHandOffMovesALonePlayerOnTheFirstStepOnly)
{
    SessionRequest request = test::single_race();
    request.setup.mode = race::RaceMode::time_trial; // Time Trial: player one alone
    SteppedRace race(request);
    SceneSession& s = *race.session;
    ASSERT_EQ(s.probe().rival_fleet(), nullptr);
    // No race hands a lone player a qualifying pose; the hand-off is made here.
    simulation::BodyPose target;
    // Grid slot 5 merely supplies a valid pose on the track away from the player's own place; no
    // car starts there in this race.
    simulation::place_initial_body(target, s.probe().surface(),
                                   simulation::grid_slot_placement(s.probe().content().sgrid, 5),
                                   s.probe().content().selection.car, nullptr, true);
    // The target has to be well away from the car beforehand, otherwise ending within 1 unit of it
    // after the step would not show that the pose was taken.
    ASSERT_GT(distance(target.position, s.probe().player_body().body().pose.position), 3.0);
    std::array<simulation::BodyPose, 16> poses{};
    // Poses are indexed by actor, so only the local player's entry is filled and the other 15 stay
    // zero. The hand-off has to be made before the first advance, which is the step that takes it.
    poses.at(s.probe().local_actor()) = target;
    SessionArrangement::hand_over_poses(s, poses, true);
    PoseHandoff const& handoff = s.probe().trace_view().handoff;

    // Advances the loop without touching race.now, which is still 0. The run_seconds(1) below
    // therefore ends at 25 * step_ns and adds 24 steps, not 25.
    s.loop().advance(step_ns, {});
    EXPECT_FALSE(handoff.pending);
    EXPECT_FALSE(handoff.qualifying);
    EXPECT_LT(distance(s.probe().player_body().body().pose.position, target.position), 1.0)
        << "one step from the handed-over pose";

    // A second step takes nothing more: the car rolls on from the pose (about 17 units in a second)
    // instead of being put back on it each step.
    race.run_seconds(1);
    EXPECT_GT(distance(s.probe().player_body().body().pose.position, target.position), 5.0);
}

TEST(SessionSteps, ANativeRaceAwardsItsPointsOnceWhenThePlayerFinishes)
{
    SessionRequest request = test::single_race();
    request.setup.laps = 1;
    SteppedRace race(request);
    SceneSession& s = *race.session;
    // A pointer to the session's own awards, so later reads through it see what the steps have
    // written since.
    RaceAwards const* const awards = s.probe().trace_view().native_awards;
    ASSERT_NE(awards, nullptr);
    SessionArrangement::player_body(s).hand_over_to_ai(0); // the computer drives player one's car round
    int seconds = 0;
    // Stops at the first whole second after the lap is completed. The cap of 400 seconds, or 10000
    // steps, makes a car that gets stuck fail the assertion below rather than hang the test.
    for (; seconds < 400 && !s.probe().player_session().completed_laps(); ++seconds) {
        race.run_seconds(1);
    }
    ASSERT_EQ(s.probe().player_session().completed_laps(), 1u)
        << "the lap is driven within " << seconds << " s";
    // Adds up the live points at the time of each call, over all actors.
    auto total = [&] {
        int sum = 0;
        for (std::int16_t p : awards->points) {
            sum += p;
        }
        return sum;
    };
    // The sum is 66. It is checked within a second of the player's finish, so the points of the
    // whole field must be given out by then, not just his own.
    EXPECT_EQ(total(), 15 + 12 + 10 + 8 + 6 + 5 + 4 + 3 + 2 + 1) << "the first ten places score";
    // Taken by value, so that the comparison after three more seconds is against the points as
    // first awarded and not against the same live object.
    RaceAwards const awarded = *awards;
    race::RaceResults const results = race.session->outcome().race_results();
    // Points are indexed by actor and not by finishing place, so the winner's entry is found
    // through the first result row.
    EXPECT_EQ(awarded.points.at(results.rows[0].actor), 15);
    int const podiums = awarded.podiums[0] + awarded.podiums[1] + awarded.podiums[2];
    // local_place counts from 0: places 0, 1 and 2 each add exactly one podium across the three
    // counters, while place 3 or lower down the order adds none.
    EXPECT_EQ(podiums, results.local_place < 3 ? 1 : 0);
    EXPECT_TRUE(s.probe().player_body().ai_controlled())
        << "the car goes to its computer driver at the finish";
    EXPECT_TRUE(race.session->probe().race_over());

    race.run_seconds(3);
    EXPECT_EQ(awards->points, awarded.points) << "awarded once";
}

TEST(SessionSteps, ANativeQualifyingStartHandsTheFleetItsPosesOnTheFirstStep)
{
    SessionRequest request = test::single_race();
    request.setup.qualifying = true;
    SteppedRace race(request);
    SceneSession& s = *race.session;
    PoseHandoff const& handoff = s.probe().trace_view().handoff;
    ASSERT_NE(s.probe().rival_fleet(), nullptr);
    ASSERT_TRUE(handoff.pending);
    ASSERT_TRUE(handoff.qualifying);
    // Copied before the step, because the step consumes the hand-off and the expected position
    // must not depend on what is left in it afterwards.
    Q16Vector const pose = handoff.poses.at(s.probe().local_actor()).position;
    race.session->loop().advance(step_ns, {});
    EXPECT_FALSE(handoff.pending);
    EXPECT_FALSE(handoff.qualifying);
    EXPECT_LT(distance(s.probe().player_body().body().pose.position, pose), 1.0);
    // The single step above did not move race.now, so this runs from step 2 to step 75; the
    // earlier step is part of the 75 and is not added to them.
    race.run_seconds(3);
    EXPECT_EQ(race.clock().steps, 75u) << "every deadline up to 3 s";
}

TEST(SessionSteps, APlayerOffTheSurfaceStopsHisRaceButNotTheCars)
{
    SteppedRace race(test::single_race());
    SceneSession& s = *race.session;
    race::Session const& own = s.probe().player_session();
    // The view is taken once, before any step, yet its clock must show the later step count below,
    // so it has to refer to the session's running clock and not hold a copy.
    SessionTraceView const view = s.probe().trace_view();
    s.input().record_key(0, 1, held_throttle, true);
    int seconds = 0;
    for (; seconds < 15 && own.state() != race::SessionState::clock_running; ++seconds) {
        race.run_seconds(1);
    }
    ASSERT_EQ(own.state(), race::SessionState::clock_running);
    race.run_seconds(1);
    // Values are copied here while the car is still racing, one second after the start. own is a
    // reference and would show the current state, leaving nothing to compare with.
    std::array<std::int16_t, 4> const spin = view.wheel_spin;
    race::SessionState const state = own.state();
    std::int32_t const lap_clock = own.lap_clock_ms();
    Q16Vector const rival = s.probe().actor_motion(1).body().pose.position;
    // Set straight in the body's internals, which spares the test from steering the car off the
    // track. The steps after this are expected to leave out the player's race session while the
    // rivals are still moved.
    SessionArrangement::player_body(s).impl().body.motion_boundary = 1; // no ground under the car any more
    race.run_seconds(5);
    EXPECT_EQ(own.state(), state) << "his session is not advanced";
    EXPECT_EQ(own.lap_clock_ms(), lap_clock);
    // The total is the seconds waited for the start, one second of racing and five after the
    // boundary. If the start took 4 seconds, that makes 10 * 25 = 250 steps.
    EXPECT_EQ(view.clock.steps, static_cast<std::uint64_t>(seconds + 6) * 25u) << "the steps still run";
    EXPECT_GT(distance(s.probe().actor_motion(1).body().pose.position, rival), 1.0) << "the rivals drive on";
    EXPECT_EQ(view.wheel_spin, spin) << "his wheels do not turn";
}

SessionRequest two_players(std::uint32_t laps)
{
    // Builds on the single race and changes just the player count, the laps and the cars, where
    // cars holds one entry per player in player order.
    SessionRequest request = test::single_race(0);
    request.setup.players = 2;
    request.setup.laps = laps;
    request.cars = {0, 1};
    return request;
}

TEST(SessionSteps, TwoLocalPlayersStartTogetherAndBothDrive)
{
    SteppedRace race(two_players(3));
    SceneSession& s = *race.session;
    SplitScreenPlayer& p2 = *SessionArrangement::second_player(s);
    // Two actors in total means the two players are alone on the track, with no computer rivals.
    ASSERT_EQ(s.probe().actor_count(), 2u);
    Q16Vector const one_grid = s.probe().player_body().body().pose.position;
    Q16Vector const two_grid = p2.body.body().pose.position;
    // Each player's throttle is recorded in his own input queue; pressing it for player one would
    // not move the second car.
    s.input().record_key(0, 1, held_throttle, true);
    p2.input_queue.record_key(1, held_throttle, true);
    for (int second = 0;
         second < 15 && s.probe().player_session().state() != race::SessionState::clock_running; ++second) {
        race.run_seconds(1);
    }
    ASSERT_EQ(s.probe().player_session().state(), race::SessionState::clock_running);
    // The loop above waits for player one only, so this also requires that the second player's
    // clock is running by the end of that same second.
    EXPECT_EQ(s.probe().progression()->participant(1).state(), race::SessionState::clock_running)
        << "both sessions race";
    race.run_seconds(2);
    EXPECT_GT(distance(s.probe().player_body().body().pose.position, one_grid), 2.0);
    EXPECT_GT(distance(p2.body.body().pose.position, two_grid), 2.0);
    EXPECT_NE(p2.wheel_angles, (std::array<std::int16_t, 4>{})) << "his wheels turn";
    EXPECT_EQ(s.probe().trace_view().wheel_queues[1].actor, 1u);
    EXPECT_FALSE(s.probe().race_over());
}

TEST(SessionSteps, ATwoPlayerRaceIsClassifiedOnceBothHaveFinished)
{
    SteppedRace race(two_players(1));
    SceneSession& s = *race.session;
    SplitScreenPlayer& p2 = *SessionArrangement::second_player(s);
    // Asks the session anew on each call, so the loop condition and the checks see the current
    // flag.
    auto const classified = [&] { return s.probe().trace_view().two_player_classified; };
    SessionArrangement::player_body(s).hand_over_to_ai(0);
    p2.body.hand_over_to_ai(0);
    int seconds = 0;
    for (; seconds < 400 && !classified(); ++seconds) {
        race.run_seconds(1);
        // Looks at the flag again because the race may be classified during the second just run.
        // Until then, one player having finished must not count as the end of the race.
        if (!classified()) {
            EXPECT_FALSE(s.probe().race_over());
        }
    }
    ASSERT_TRUE(classified()) << "after " << seconds << " s";
    EXPECT_TRUE(s.probe().progression()->classified());
    EXPECT_TRUE(s.probe().race_over());
    EXPECT_TRUE(p2.finished_to_ai);
    EXPECT_GE(s.probe().player_session().completed_laps(), 1u);
    EXPECT_GE(s.probe().progression()->participant(1).completed_laps(), 1u);
    SoundCounters const& counters = s.probe().trace_view().counters;
    // counters refers to the live counters, so the number is copied here; the 50 steps that follow
    // must leave it unchanged.
    std::uint64_t const updates = counters.wheel_queue_updates;
    race.run_seconds(2);
    EXPECT_TRUE(classified());
    EXPECT_EQ(counters.wheel_queue_updates, updates) << "no wheel-queue pass once the race is over";
}

} // namespace
} // namespace varn
