// Whole races stepped headless on the sample track: a Time Trial lap saved, and a pause that is
// never caught up.
#include "race/session.hpp"
#include "race/time_trial_ghost.hpp"
#include "session/session_trace_view.hpp"
#include "session/time_trial_save.hpp"
#include "simulation/motion.hpp"
#include "simulation/rival_fleet.hpp"
#include "tests/session/scene_session_fixture.hpp"
#include "tests/support/clock_values.hpp"
#include "track/track_scene_content.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace varn {
namespace {

using test::second_ns;
using test::step_ns;

// The records side of the save: a lap beats a longer record; the file holds the improved time.
// No lap can beat the records except on `open_track`.
class RecordsFile : public TimeTrialRecordBook {
  public:
    // Gives the open track a record of 999,990 ms and the others 1,000 ms. A lap of 95,000 ms is
    // thus taken on the open track and refused elsewhere.
    explicit RecordsFile(std::uint32_t open_track)
    {
        for (std::uint32_t t = 0; t < 10; ++t) {
            kept[t].time_ms = t == open_track ? 999'990 : 1'000;
            kept[t].driver = "RECORD";
        }
    }
    TrackRecords records() const override { return kept; }
    // Changes the caller's `records` and leaves `kept` alone until `publish` hands the result
    // back. An equal time is no improvement, and an ineligible lap is refused whatever its time.
    bool offer_lap(TrackRecords& records, std::uint32_t track, std::string_view driver, std::uint32_t car,
                   std::uint32_t lap_ms, bool ineligible) override
    {
        if (ineligible || lap_ms >= records.at(track).time_ms) {
            return false;
        }
        records[track] = {lap_ms, std::string(driver), car, {}};
        return true;
    }
    void write(std::filesystem::path const& file, TrackRecords const& records) override
    {
        // As the state-file writer, which makes the folder: the records go before the ghost.
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is noted.
        std::ofstream(file) << records[0].time_ms;
        written = file;
    }
    // Takes over the updated records together with the improved track, which is empty when no lap
    // was accepted.
    void publish(TrackRecords const& records, std::optional<std::uint32_t> improved) override
    {
        kept = records;
        improved_track = improved;
    }

    TrackRecords kept{};
    // Stays empty until `write` has run, so the test can tell where the records went.
    std::filesystem::path written;
    std::optional<std::uint32_t> improved_track;
};

// A built race switched on as the application does: sounds numbered, a viewport, active.
struct Race {
    explicit Race(SessionRequest const& request) : session(borrowed.build(data, request))
    {
        SessionArrangement::reset_rival_driving_audio(*session, true);
        session->loop().set_viewport(640, 480, false);
        session->loop().start_running();
        // Activation at time 0 matches the starting value of `now`, so the first second run is a
        // full one.
        session->loop().set_active(0, true);
    }

    // Moves the clock on one second at a time, 25 steps each, and keeps `now` between calls so
    // that later runs continue from there.
    void run_seconds(int seconds)
    {
        for (int k = 0; k < seconds; ++k) {
            now += second_ns;
            session->loop().advance(now, {});
        }
    }

    // The order of these members matters: the session is built from `borrowed` and `data`, so they
    // must be constructed before it, and they are destroyed after it.
    test::SessionData data;
    test::Borrowed borrowed;
    std::unique_ptr<SceneSession> session;
    // The time last given to the session. Tests also move it themselves, for a pause or for a
    // single step.
    std::uint64_t now = 0;
};

TEST(SessionRace, ATimeTrialLapSavesItsRecordAndGhost)
{
    SessionRequest request = test::single_race();
    request.setup.mode = race::RaceMode::time_trial;
    Race race(request);
    SceneSession& s = *race.session;
    ASSERT_NE(s.probe().ghost(), nullptr);
    int seconds = 0;
    // A best lap of 0 means that none is finished yet. The limit of 400 simulated seconds ends the
    // loop if the car never gets round.
    for (; seconds < 400 && s.probe().player_session().best_lap_ms() == 0; ++seconds) {
        // Asked again before each second, so the car is handed over whenever the computer is not
        // driving it, not just at the start.
        if (!s.probe().player_body().ai_controlled()) {
            SessionArrangement::player_body(s).hand_over_to_ai(0); // the computer drives the car round
        }
        race.run_seconds(1);
    }
    std::uint32_t const lap = s.probe().player_session().best_lap_ms();
    ASSERT_NE(lap, 0u) << "a lap is driven within " << seconds << " s";

    // The session's own track is the open one. A lap found within 400 s takes at most about
    // 400,000 ms, so it beats the 999,990 ms record.
    RecordsFile book(s.probe().content().selection.track);
    test::TempDir game_root;
    // Saves and game files get separate folders, so the path check below shows that the records
    // land under the saves.
    TimeTrialSaveRoots const roots{race.data.saves.path(), game_root.path(), game_root.path() / "resources"};
    ASSERT_TRUE(race.session->outcome().save_time_trial(roots, book)) << race.session->pause().notice();
    EXPECT_EQ(book.improved_track, s.probe().content().selection.track);
    EXPECT_EQ(book.written, time_trial_directory(race.data.saves.path()) / "records.dat");
    EXPECT_TRUE(std::filesystem::exists(book.written));
    EXPECT_EQ(book.kept[s.probe().content().selection.track].driver, "ME");
    EXPECT_EQ(s.probe().ghost()->best_ms(), lap) << "the ghost keeps the best run";

    // The next Time Trial on the track finds the ghost of that lap.
    race::TimeTrialGhost next(s.probe().content().selection.track, s.probe().content().selection.car,
                              s.probe().content().selection.resolved_weather, "ME");
    EXPECT_TRUE(next.load(time_trial_directory(race.data.saves.path()), true));
    EXPECT_EQ(next.best_ms(), lap);
}

TEST(SessionRace, APausedRaceStepsNothingAndResumesWithoutCatchingUp)
{
    Race race(test::single_race());
    StepClock const& clock = race.session->probe().trace_view().clock;
    race.run_seconds(2);
    // Copied by value, because `clock` follows the live counter and would move along with it.
    std::uint64_t const steps = clock.steps;
    EXPECT_EQ(steps, 50u);

    race.session->loop().set_active(race.now, false);
    // Ten seconds would be 250 steps if the race were running.
    race.now += 10 * second_ns;
    race.session->loop().advance(race.now, {});
    EXPECT_EQ(clock.steps, steps) << "paused";

    // Resuming at the current time makes the clock count from here: 50 + 25 = 75 steps after the
    // next second, where catching up would give 325.
    race.session->loop().set_active(race.now, true);
    race.run_seconds(1);
    EXPECT_EQ(clock.steps, steps + 25) << "the paused ten seconds are not run";
}

TEST(SessionRace, ARestartAfterSomeRacingPutsTheFieldBackOnAWarmGrid)
{
    Race race(test::single_race(1));
    race.run_seconds(25); // the lights are out and the rivals are away
    ASSERT_NE(race.session->probe().rival_fleet(), nullptr);
    std::uint32_t const me = race.session->probe().local_actor();
    // Picks an actor that is certainly not the local player: 0, or 1 when the player is 0.
    std::uint32_t const rival = me == 0 ? 1 : 0;
    Q16Vector const raced = race.session->probe().rival_fleet()->rival_body(rival).pose.position;

    // Restart, snapshot and schedule all get the same time, so no step falls between them and the
    // start poses are still waiting.
    race.session->loop().restart(*race.data.store, race.now, true);
    race.session->loop().advance_snapshots(race.now);
    race.session->loop().start_schedule(race.now);
    PoseHandoff const& handoff = race.session->probe().trace_view().handoff;
    // A copy, taken before the step that uses up the handoff, so the comparison below does not
    // rest on what that step leaves behind.
    std::array<simulation::BodyPose, 16> const grid = handoff.poses;
    race.now += step_ns;
    race.session->loop().advance(race.now, {});
    EXPECT_FALSE(handoff.pending) << "the first step took the start poses";
    for (std::uint32_t actor = 0; actor < 16; ++actor) {
        if (actor == me) {
            continue;
        }
        Q16Vector const at = race.session->probe().rival_fleet()->rival_body(actor).pose.position;
        // Ground distance in units, as Q16 differences divided by 65536. The one-unit tolerance
        // leaves room for what a single step may move a car.
        double const dx = (at[0] - grid[actor].position[0]) / 65536.0;
        double const dz = (at[2] - grid[actor].position[2]) / 65536.0;
        EXPECT_LT(dx * dx + dz * dz, 1.0) << "actor " << actor << " stands on its warm-grid slot";
    }
    Q16Vector const back = race.session->probe().rival_fleet()->rival_body(rival).pose.position;
    // Shows that the rival had really left its slot before the restart, so standing on the grid
    // now is the restart's doing.
    EXPECT_NE(back, raced);
    EXPECT_EQ(race.session->probe().player_session().completed_laps(), 0u);
}

} // namespace
} // namespace varn
