// Pause, restarts and the start of the race proper on whole sessions of the sample track.
#include "audio/settings.hpp"
#include "data/utf8_path.hpp"
#include "input/control_bits.hpp"
#include "input/input_event_queue.hpp"
#include "input/input_snapshot.hpp"
#include "overlay/pause_menu.hpp"
#include "race/race_progression.hpp"
#include "race/session.hpp"
#include "scene/effects/race_camera.hpp"
#include "session/race_awards.hpp"
#include "session/scene_snapshot.hpp"
#include "session/session_trace_view.hpp"
#include "session/split_screen_player.hpp"
#include "session/time_trial_save.hpp"
#include "simulation/cold_grid.hpp"
#include "simulation/rival_fleet.hpp"
#include "simulation/start_placement.hpp"
#include "tests/session/scene_session_fixture.hpp"
#include "tests/support/clock_values.hpp"
#include "tests/support/error_text.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace varn {
namespace {

using test::Borrowed;
using test::grid_slot;
using test::planar_units;
using test::SessionData;

using test::second_ns;
using test::step_ns;

// Whole sessions are built from a sample track and a race request, driven through pausing,
// restarting, ending a qualifying lap, starting the race and saving a Time Trial, then checked for
// the state they are left in. Each test makes its own data and session, so nothing carries over
// between tests. Requests are filled in before the build. After it, the loop, pause and input
// parts take the commands, the arrangement helper reaches steps that have no public way in, and
// the probe and its trace view read the result. Times are nanoseconds handed in by the test, so no
// real clock is involved.
TEST(SessionControl, PauseReArmsTheScheduleOnlyOnAChange)
{
    SessionData data;
    Borrowed borrowed;
    auto session = borrowed.build(data, test::single_race());
    SessionArrangement::reset_rival_driving_audio(*session, true);
    session->loop().set_viewport(640, 480, false);

    // Going active arms the first step one 40 ms interval after the time passed in: 5 s gives 5.04
    // s.
    session->loop().set_active(5 * second_ns, true);
    EXPECT_TRUE(session->loop().active());
    EXPECT_EQ(session->loop().next_step_ns(), 5 * second_ns + 40'000'000);
    // Re-arming on a repeated call would push the step out to 9.04 s, so a caller repeating the
    // same state could hold the race back.
    session->loop().set_active(9 * second_ns, true);
    EXPECT_EQ(session->loop().next_step_ns(), 5 * second_ns + 40'000'000) << "a repeat does nothing";

    // The rear-view key held through the first step.
    session->input().record_key(0, 5 * second_ns, control_camera_rear, true);
    // The time is exactly the armed deadline, so one step runs and takes the key recorded at 5 s.
    // The two assertions after it make sure there is a held view and a snapshot to lose when the
    // session pauses.
    session->loop().advance(5 * second_ns + 40'000'000, {});
    ASSERT_TRUE(session->view_probe().player_camera()->rear_view_held());
    ASSERT_TRUE(session->probe().trace_view().snapshots.has_snapshots());
    session->loop().set_active(10 * second_ns, false);
    EXPECT_FALSE(session->loop().active());
    EXPECT_FALSE(session->view_probe().player_camera()->rear_view_held())
        << "the rear view is let go while paused";
    EXPECT_FALSE(session->probe().trace_view().snapshots.has_snapshots()) << "the next frame captures afresh";
    // Pausing re-arms the schedule as well, from the moment of the pause.
    EXPECT_EQ(session->loop().next_step_ns(), 10 * second_ns + 40'000'000)
        << "paused time is never caught up";

    // Resuming counts from the new time. Keeping the deadline of 10.04 s would leave about 20 s,
    // some 500 steps of 40 ms, to be run at once.
    session->loop().set_active(30 * second_ns, true);
    EXPECT_EQ(session->loop().next_step_ns(), 30 * second_ns + 40'000'000);
}

// The session holds its pause menu's rules: the race mode is the menu's context, ending qualifying
// is offered only while the qualifying lap runs and the race is not over, a waiting notice never
// offers it, the result view's leave asks the restart question, and every opening stops the race.
TEST(SessionControl, ThePauseMenuOpensOnTheRacesOwnRules)
{
    SessionData data;
    audio::Settings const audio;
    enum class Opening { player, notice, leave_question };
    // One opening of the menu: the race it opens in, how it is opened, and what it must then offer
    // and show.
    struct Case {
        race::RaceMode mode;
        bool qualifying;
        bool qualifying_ended; // the race is over for the menu: the qualifying lap was ended
        Opening opening;
        bool end_qualifying_offered;
        race::PauseMenuPage page;
    };
    // The first row is the one where ending qualifying is offered. The next three each change one
    // thing that withdraws it: the lap already ended, no qualifying at all, or a notice instead of
    // the player. The last two vary the mode and the opening of the plain race in row three.
    Case const cases[] = {
        {race::RaceMode::single_race, true, false, Opening::player, true, race::PauseMenuPage::main},
        {race::RaceMode::single_race, true, true, Opening::player, false, race::PauseMenuPage::main},
        {race::RaceMode::single_race, false, false, Opening::player, false, race::PauseMenuPage::main},
        {race::RaceMode::single_race, true, false, Opening::notice, false, race::PauseMenuPage::main},
        {race::RaceMode::time_trial, false, false, Opening::player, false, race::PauseMenuPage::main},
        {race::RaceMode::single_race, false, false, Opening::leave_question, false,
         race::PauseMenuPage::restart_question},
    };
    for (Case const& c : cases) {
        // A menu left open or a lap already ended would spoil the next row, so the session and
        // what it borrows are new for each case.
        Borrowed borrowed;
        SessionRequest request = test::single_race(8);
        request.setup.mode = c.mode;
        request.setup.qualifying = c.qualifying;
        auto session = borrowed.build(data, request);
        // The session has to be running before the menu opens, or the check that the race stops
        // under it would prove nothing.
        test::switch_on(*session);
        if (c.qualifying_ended) {
            // Asserted because a refused call would leave the lap running, and the row would then
            // test the same thing as the first.
            ASSERT_TRUE(session->pause().end_qualifying_lap());
        }
        switch (c.opening) {
        case Opening::player:
            session->pause().open_pause_menu(audio, second_ns);
            break;
        case Opening::notice:
            session->pause().pause_for_notice(audio, second_ns);
            break;
        case Opening::leave_question:
            session->pause().open_leave_question(audio, second_ns);
            break;
        }
        race::PauseMenu const& menu = session->pause().pause_menu();
        // A scoped enum does not print by itself, so its number goes into the failure messages to
        // tell the rows apart.
        int const opening = static_cast<int>(c.opening);
        EXPECT_TRUE(menu.is_open()) << opening;
        EXPECT_EQ(menu.end_qualifying_allowed(), c.end_qualifying_offered)
            << race::race_mode_number(c.mode) << c.qualifying << opening;
        // The restart question is asked in a single race's context.
        EXPECT_EQ(menu.context(), c.opening == Opening::leave_question ? race::RaceMode::single_race : c.mode)
            << opening;
        EXPECT_EQ(menu.page(), c.page) << opening;
        EXPECT_EQ(menu.selection(), 0u) << opening;
        EXPECT_FALSE(session->loop().active()) << "the race stops under the menu " << opening;
    }
}

// The menu's keys go through the session: nothing while it is closed, and what the player chose
// once it is open, which closes it.
TEST(SessionControl, ThePauseMenuTakesItsKeysThroughTheSession)
{
    SessionData data;
    Borrowed borrowed;
    auto session = borrowed.build(data, test::single_race());
    test::switch_on(*session);
    InputSnapshot keys;
    // This is the key that resumes the race further down. With the menu closed it must give no
    // action and no cue, and must not open the menu.
    keys.pressed = control_back;
    race::PauseMenuResult const closed = session->pause().take_pause_keys(keys);
    EXPECT_EQ(closed.action, race::PauseAction::none);
    EXPECT_TRUE(closed.cues.empty());
    EXPECT_FALSE(session->pause().pause_menu().is_open());

    session->pause().open_pause_menu(audio::Settings{}, second_ns);
    keys.pressed = control_down;
    race::PauseMenuResult const moved = session->pause().take_pause_keys(keys);
    EXPECT_EQ(moved.action, race::PauseAction::none);
    // Moving the selection makes one cue and no action, so the menu stays open and the selection
    // goes from 0 to 1.
    EXPECT_EQ(moved.cues, std::vector<std::uint32_t>{78});
    EXPECT_EQ(session->pause().pause_menu().selection(), 1u);
    // The assignment replaces the down key instead of adding to it, so the next call carries the
    // back key alone.
    keys.pressed = control_back;
    EXPECT_EQ(session->pause().take_pause_keys(keys).action, race::PauseAction::resume);
    EXPECT_FALSE(session->pause().pause_menu().is_open());
}

// The first row can restart. Each later row changes one thing about it, the car, an Extras code or
// the mode, and that alone must be enough to refuse.
TEST(SessionControl, OnlyAPlainSingleRaceOnTheFirstEightCarsRestarts)
{
    SessionData data;
    struct Case {
        std::uint32_t car;
        race::RaceMode mode;
        int code; // -1: no Extras
        bool restarts;
    };
    Case const cases[] = {
        {0, race::RaceMode::single_race, -1, true},  // the native record
        {8, race::RaceMode::single_race, -1, false}, // car 8
        {0, race::RaceMode::single_race, 8, false},  // "NO CAR COLLISIONS"
        {0, race::RaceMode::time_trial, -1, false},  // Time Trial
    };
    for (Case const& c : cases) {
        Borrowed borrowed;
        SessionRequest request = test::single_race(c.car);
        request.setup.mode = c.mode;
        // The test for -1 has to come before the cast, which would turn it into a huge index. Rows
        // without a code leave the flags as the request made them.
        if (c.code >= 0) {
            request.extras.code_flags[static_cast<std::size_t>(c.code)] = true;
        }
        auto session = borrowed.build(data, request);
        EXPECT_EQ(session->loop().can_restart(), c.restarts)
            << c.car << " mode " << race::race_mode_number(c.mode) << " code " << c.code;
    }
}

TEST(SessionControl, ARestartBringsBackTheWarmGrid)
{
    SessionData data;
    Borrowed borrowed;
    auto session = borrowed.build(data, test::single_race(1));
    // The view is taken once and read again after the race has moved on and after the restart, so
    // its clock, random state and handoff must follow the live session.
    SessionTraceView const view = session->probe().trace_view();
    ASSERT_NE(view.native_start, nullptr);
    // Held by reference on purpose: the restart writes the new grid into this same result, and the
    // checks below read the new pole and slots through it.
    simulation::ColdGridInitResult const& cold = *view.native_start;
    SessionArrangement::reset_rival_driving_audio(*session, true);
    session->loop().set_viewport(640, 480, false);
    session->loop().set_active(second_ns, true);
    // The race went on a while: the clock has run and the player's car stands elsewhere.
    session->loop().advance(second_ns + 5 * step_ns, {});
    ASSERT_GT(view.clock.simulated_ns, view.clock.clock_start_ns);
    simulation::BodyPose moved = session->probe().player_body().body().pose;
    // Positions are 16.16 fixed point, so 65536 is one unit and the car is moved 40 units. The
    // later check allows only one unit from the slot.
    moved.position[0] += 40 * 65536;
    SessionArrangement::player_body(*session).set_pose(moved);
    // Copied by value, since the view's own state changes when the restart draws a new grid.
    std::uint32_t const random_before = view.random.state;
    // Points awarded so far (no race is finished here) go into the warm grid, which counts the new
    // pole, and come back.
    RaceAwards& awards = *SessionArrangement::native_awards(*session);
    for (std::size_t k = 0; k < 16; ++k) {
        // Sixteen different values, 0 to 45 in threes, so points handed to the wrong car would
        // show up.
        awards.points[k] = static_cast<std::int16_t>(3 * k);
    }

    // The last argument says whether the session runs afterwards. The final lines of this test
    // pass false for a restart made while paused.
    session->loop().restart(*data.store, 21 * second_ns, true);

    for (std::size_t k = 0; k < 16; ++k) {
        // The pole is the one drawn by the restart. If actor 4 takes it, his entry goes from 12 to
        // 13 while actor 5 keeps 15, and the awards must show the same numbers as the grid.
        int const expected = static_cast<int>(3 * k) + (k == cold.pole_actor ? 1 : 0);
        EXPECT_EQ(cold.pole_counts[k], expected) << k;
        EXPECT_EQ(awards.points[k], expected) << k;
    }

    EXPECT_NE(view.random.state, random_before) << "a new grid was drawn";
    EXPECT_TRUE(view.handoff.pending) << "the first step puts the sixteen cars on their slots";
    EXPECT_FALSE(view.handoff.qualifying);
    ASSERT_NE(session->probe().rival_fleet(), nullptr);
    // The grid is asked for the slot of the local player, since his place in it comes from the
    // draw and cannot be written down here.
    std::uint32_t const slot = cold.grid.position_of(session->probe().local_actor());
    simulation::StartPlacement const mine = grid_slot(data, slot);
    EXPECT_LE(planar_units(session->probe().player_body().body().pose.position, mine.x, mine.z), 1);
    Q16Vector const handed = view.handoff.poses[session->probe().local_actor()].position;
    EXPECT_LE(planar_units(handed, mine.x, mine.z), 1) << "his own start pose is the same slot";
    EXPECT_EQ(session->probe().drivers().drivers, cold.setup.drivers) << "the drivers of the warm result";
    EXPECT_EQ(view.clock.clock_start_ns, view.clock.simulated_ns) << "the race clock starts again";
    // With blending off and the snapshots gone, no frame can mix positions from before the restart
    // with those on the new grid.
    EXPECT_FALSE(view.snapshots.blend_allowed());
    EXPECT_FALSE(view.snapshots.has_snapshots());
    EXPECT_EQ(session->probe().player_session().completed_laps(), 0u);
    EXPECT_TRUE(session->loop().active());
    EXPECT_FALSE(session->pause().pause_menu().is_open());

    // A restart while paused leaves the session paused.
    session->loop().restart(*data.store, 22 * second_ns, false);
    EXPECT_FALSE(session->loop().active());
}

TEST(SessionControl, QualifyingRestartReturnsToTheRollingApproach)
{
    SessionData data;
    Borrowed borrowed;
    SessionRequest request = test::single_race(8); // the ordinary start: qualifying is driven alone
    request.setup.qualifying = true;
    auto session = borrowed.build(data, request);
    // This refers to the session's live options, so the reading after the restart shows whether
    // qualifying is still set.
    RaceOptions const& options = session->probe().trace_view().options;
    ASSERT_TRUE(options.qualifying_one_player);
    ASSERT_TRUE(session->loop().can_restart() == false)
        << "car 8 cannot restart; the restart itself still works";

    session->loop().restart(*data.store, second_ns, true);
    EXPECT_TRUE(options.qualifying);
    EXPECT_TRUE(session->probe().player_session().awaiting_start());
    EXPECT_TRUE(session->probe().player_body().ai_controlled()) << "the computer drives the approach";
    // Qualifying is driven alone, so the restart must bring back neither a rival fleet nor race
    // positions.
    EXPECT_EQ(session->probe().rival_fleet(), nullptr);
    EXPECT_EQ(session->probe().progression(), nullptr);
}

TEST(SessionControl, EveryRestartDropsBothPlayersQueuedInput)
{
    SessionRequest split = test::single_race(0);
    split.setup.players = 2;
    split.cars = {0, 1};
    SessionRequest qualifying = test::single_race(8);
    qualifying.setup.qualifying = true;
    // The two requests cover different restarts: a race with two input queues, and the rolling
    // start of a qualifying lap with one.
    for (SessionRequest const& request : {split, qualifying}) {
        SessionData data;
        Borrowed borrowed;
        auto session = borrowed.build(data, request);
        SessionArrangement::switch_on_quietly(*session, 0);
        std::vector<std::uint32_t> players{0};
        // The second queue is used only where the session has a second player, as the qualifying
        // request has not.
        if (session->probe().second_player() != nullptr) {
            players.push_back(1);
        }
        for (std::uint32_t const player : players) {
            session->input().record_key(player, second_ns, control_camera_rear,
                                        true); // held before the restart
            // Taking the input here uses up the press, so the key counts as held. The release and
            // the throttle press recorded next are later than this deadline and stay in the queue.
            SessionArrangement::take_input(*session, player, second_ns);
            session->input().record_key(player, second_ns + step_ns, control_camera_rear,
                                        false); // still queued
            session->input().record_key(player, second_ns + step_ns, test::held_throttle, true);
        }
        session->loop().restart(*data.store, 2 * second_ns, true);
        for (std::uint32_t const player : players) {
            InputEventQueue const& queue = *session->probe().input_queue(player);
            EXPECT_EQ(queue.pending_events(), 0u) << request.setup.players;
            // The queue's deadline moves to the restart time, so the next take covers only what
            // comes after it.
            EXPECT_EQ(queue.last_deadline(), 2 * second_ns);
            InputSnapshot const input =
                SessionArrangement::take_input(*session, player, 2 * second_ns + step_ns);
            // Zero here needs both halves of the reset: the rear-view key held from before and the
            // queued throttle press must be gone.
            EXPECT_EQ(input.held, 0u) << request.setup.players;
            EXPECT_EQ(input.released, 0u) << "no stale edge lands at the next deadline";
        }
    }
}

TEST(SessionControl, TheRaceProperStartsFromTheQualifyingSlot)
{
    SessionData data;
    Borrowed borrowed;
    SessionRequest request = test::single_race(8);
    request.setup.qualifying = true;
    auto session = borrowed.build(data, request);
    SessionTraceView const s = session->probe().trace_view();

    // Passing no grid tells the start to use the qualifying result. None exists yet, so the call
    // must throw instead of placing the cars.
    EXPECT_EQ(test::error_text<std::logic_error>(
                  [&] { SessionArrangement::start_race(*session, second_ns, nullptr); }),
              "A race start without a grid needs a qualifying classification");

    // Ended before a lap was done: the player's time counts as skipped.
    ASSERT_EQ(session->probe().player_session().best_lap_ms(), 0u);
    SessionArrangement::classify_qualifying(*session);
    simulation::QualifyingClassification const* classification = session->probe().trace_view().classification;
    ASSERT_NE(classification, nullptr);
    EXPECT_EQ(classification->rows[classification->local_row].actor, session->probe().local_actor());

    SessionArrangement::start_race(*session, 2 * second_ns, nullptr);
    // The row in the classification is the start slot: the player in row n starts from slot n.
    simulation::StartPlacement const slot = grid_slot(data, classification->local_row);
    EXPECT_LE(planar_units(session->probe().player_body().body().pose.position, slot.x, slot.z), 1);
    EXPECT_FALSE(s.options.qualifying);
    ASSERT_NE(session->probe().rival_fleet(), nullptr) << "a fresh fleet from the classification";
    ASSERT_NE(session->probe().progression(), nullptr);
    // The cars are placed at once here, whereas a restart leaves a handoff for its first step.
    EXPECT_FALSE(s.handoff.pending);
    // The race clock starts one 40 ms step ahead of the simulated time, unlike after a restart,
    // where the two are equal.
    EXPECT_EQ(s.clock.clock_start_ns, s.clock.simulated_ns + 40'000'000);
}

TEST(SessionControl, EndingTheQualifyingLapClassifiesItOnce)
{
    SessionData data;
    Borrowed borrowed;
    SessionRequest request = test::single_race(8);
    request.setup.qualifying = true;
    auto session = borrowed.build(data, request);
    ASSERT_EQ(session->probe().trace_view().classification, nullptr);

    // Ending the lap also classifies it, so no separate call is needed before the result is read.
    ASSERT_TRUE(session->pause().end_qualifying_lap());
    EXPECT_EQ(session->probe().player_session().state(), race::SessionState::qualifying_finished);
    simulation::QualifyingClassification const* classification = session->probe().trace_view().classification;
    ASSERT_NE(classification, nullptr);
    // A session without a lap gets 3,600,000 ms, which is one hour.
    EXPECT_EQ(classification->rows[classification->local_row].time_ms, 3'600'000u) << "no lap: skipped";
    EXPECT_FALSE(session->pause().end_qualifying_lap()) << "only a rolling session ends";
}

// The middle of the road at POINTS record `record` (its second point).
Q16Vector route_reference(std::span<std::uint8_t const> points, std::uint32_t record)
{
    // Skips a 4-byte head, the 64-byte records before this one, and the 12 bytes of the record's
    // first point. Record 2 is read from byte 4 + 128 + 12 = 144. The caller keeps the record
    // below the route's point count.
    std::size_t const at = 4 + 64 * std::size_t{record} + 12;
    Q16Vector p{};
    for (std::size_t k = 0; k < 3; ++k) {
        std::uint8_t const* b = points.data() + at + 4 * k;
        // The bytes are little-endian. The top one is made unsigned before the shift so that it
        // cannot overflow an int, and the final cast restores the sign: 00 00 FF FF becomes
        // -65536, or -1 in 16.16.
        p[k] =
            static_cast<std::int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24);
    }
    return p;
}

TEST(SessionControl, AQualifyingLapOverAnHourCountsAsNoTime)
{
    SessionData data;
    Borrowed borrowed;
    SessionRequest request = test::single_race(8);
    request.setup.qualifying = true;
    auto session = borrowed.build(data, request);
    // The lap is driven record by record on the session itself, an hour and more passing mid-lap.
    race::Session& lap = SessionArrangement::player_session(*session);
    std::span<std::uint8_t const> const points = session->probe().content().points_bytes;
    std::uint32_t const n = lap.route_point_count();
    std::uint32_t record = lap.next_point();
    std::uint64_t now = 0;
    // Stops at the first finished lap. The limit of four rounds keeps a lap that never completes
    // from looping forever, and the assertion after the loop then fails.
    for (std::uint32_t k = 0; k < 4 * n && lap.best_lap_ms() == 0; ++k) {
        // Each point takes 40 ms, except the one halfway round once the lap is no longer awaiting
        // its start, which takes 3,700,000 ms. With 100 points that is k = 50, and this one jump
        // puts the lap over the hour.
        now += lap.awaiting_start() || k % n != n / 2 ? 40 : 3'700'000;
        lap.advance(now, route_reference(points, record), false);
        record = (record + 1) % n;
    }
    // The session itself keeps the true, longer time. It is the classification that replaces it
    // with the hour.
    ASSERT_GT(lap.best_lap_ms(), 3'600'000u);

    ASSERT_NO_THROW(SessionArrangement::classify_qualifying(*session));
    simulation::QualifyingClassification const* classification = session->probe().trace_view().classification;
    ASSERT_NE(classification, nullptr);
    EXPECT_EQ(classification->rows[classification->local_row].time_ms, 3'600'000u)
        << "the time of a skipped session";
}

// A record book that stores nothing and only remembers what the save asked of it, so the tests can
// see which calls were made.
class RecordingBook : public TimeTrialRecordBook {
  public:
    TrackRecords records() const override { return {}; }
    bool offer_lap(TrackRecords&, std::uint32_t, std::string_view, std::uint32_t, std::uint32_t lap_ms,
                   bool) override
    {
        offered = lap_ms;
        // Takes whatever lap it is offered, so turning down a missing lap has to happen in the
        // save before it gets here.
        return true;
    }
    // Only counted, so no record file is written.
    void write(std::filesystem::path const&, TrackRecords const&) override { ++writes; }
    void publish(TrackRecords const&, std::optional<std::uint32_t> improved) override
    {
        published = true;
        improved_track = improved;
    }

    std::uint32_t offered = 0;
    int writes = 0;
    bool published = false;
    // Stays empty unless publishing names an improved track.
    std::optional<std::uint32_t> improved_track;
};

TEST(SessionControl, TimeTrialSaveWithoutALapOffersNothing)
{
    SessionData data;
    Borrowed borrowed;
    RecordingBook book;
    test::TempDir game_root;
    TimeTrialSaveRoots const roots{data.saves.path(), game_root.path(), game_root.path() / "resources"};

    auto race = borrowed.build(data, test::single_race());
    // Having nothing to save counts as success. The same book serves the trial below, so this
    // check has to come before that save publishes.
    EXPECT_TRUE(race->outcome().save_time_trial(roots, book));
    EXPECT_FALSE(book.published) << "not a Time Trial: nothing happens";

    SessionRequest request = test::single_race();
    request.setup.mode = race::RaceMode::time_trial;
    auto trial = borrowed.build(data, request);
    EXPECT_TRUE(trial->outcome().save_time_trial(roots, book));
    // The records are published even when no lap was done, but without an improved track and
    // without a write.
    EXPECT_TRUE(book.published);
    EXPECT_EQ(book.offered, 0u) << "a 0 ms lap is never a record";
    EXPECT_EQ(book.writes, 0);
    EXPECT_FALSE(book.improved_track.has_value());

    // The save folder lies inside the folder given as the second root, which is what makes the
    // save refuse.
    TimeTrialSaveRoots const inside{data.dir.path() / "saves", data.dir.path(), game_root.path()};
    EXPECT_FALSE(trial->outcome().save_time_trial(inside, book));
    EXPECT_EQ(trial->pause().notice(), time_trial_save_failed);
    // What ends the run when this was the save at shutdown: the save's own reason.
    EXPECT_EQ(trial->outcome().time_trial_save_failure(),
              "Writable paths must be outside the read-only game-data root: " +
                  display_path(inside.save_data / "time-trial"));
    // A later save that succeeds must clear the reason kept from the failed one, or the run would
    // still end with the old error.
    EXPECT_TRUE(trial->outcome().save_time_trial(roots, book));
    EXPECT_EQ(trial->outcome().time_trial_save_failure(), "");
}

} // namespace
} // namespace varn
