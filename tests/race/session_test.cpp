/*
 * Drives one Session along a round route and checks the events, clocks and states it reports.
 * Driver owns the clock and the car's place and hands both to advance every 40 ms, so the expected
 * times are multiples of 40. Events come back from the very step that caused them, which lets the
 * tests tie each to a time or a distance. A standing start is timed from the release of the
 * lights, a rolling one from the line.
 */
#include "race/session.hpp"
#include "tests/race/circle_route.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn::race {
namespace {

using test::error_text;

using test::circle_points;
using test::on_circle;
using Events = std::vector<SessionEvent>;

// Drives a session 40 ms per step along the round track.
struct Driver {
    // Held by reference, so the session must outlive the driver, and a test can change its
    // settings between steps.
    Session& session;
    std::uint32_t n;
    // Place in records from the start line, negative before it. It runs on past the record count:
    // on an 18-record route, 18.0 is the line again after one lap.
    double at = 0.0;
    std::uint64_t now = 0;

    Events step(double advance_records = 0.0, bool skip = false)
    {
        at += advance_records;
        now += 40;
        return session.advance(now, on_circle(at, n), skip);
    }
    // Steps until the car has moved the given number of records; returns every event on the way.
    Events drive(double records, double per_step = 0.25)
    {
        Events all;
        // The small margin keeps rounding in the summed distance from adding a step. Distances
        // should be multiples of per_step, as any remainder is driven as a whole step: 1.1 at 0.25
        // takes five steps, 1.25 records.
        for (double done = 0.0; done + 1e-9 < records; done += per_step) {
            Events const e = step(per_step);
            all.insert(all.end(), e.begin(), e.end());
        }
        return all;
    }
};

TEST(Session, RefusesBrokenPointsAndArguments)
{
    test::Bytes const good = circle_points(18);
    test::Bytes short_by_one = good;
    // A 4-byte count and 18 records of 64 bytes make 1156 bytes; this leaves 1155, so the last
    // record is incomplete while the count still says 18.
    short_by_one.resize(4 + 64 * 18 - 1);
    test::Bytes counted_17 = circle_points(17);
    test::PointsSpec too_many;
    too_many.route.resize(18);
    // The count alone exceeds the limit, as only 18 records are in the route.
    too_many.route_count = 257;
    struct Case {
        std::vector<std::uint8_t> points;
        std::uint32_t lap_limit;
        std::string message;
    };
    std::vector<Case> const cases{
        {{1, 0, 0}, 3, "Session: truncated POINTS field"},
        {counted_17, 3, "Session requires18..256 original POINTS records"},
        {test::write_points(too_many), 3, "Session requires18..256 original POINTS records"},
        {short_by_one, 3, "Session requires18..256 original POINTS records"},
        {good, 100, "Session race lap limit must be0..99"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(error_text([&] { Session(c.points, false, RaceMode::single_race, c.lap_limit); }),
                  c.message);
    }
    Session session(good, false, RaceMode::single_race, 3);
    EXPECT_EQ(session.route_point_count(), 18u);
    EXPECT_EQ(error_text([&] { session.set_local_players(3); }), "Session requires one or two local players");
    // Finishes from the network belong to Linkup, so a single-race session refuses both of these
    // calls.
    EXPECT_THROW(session.set_network_finish_owner(false), std::logic_error);
    EXPECT_THROW(session.apply_linkup_finish(10), std::invalid_argument);
    // The cadence must fit a signed byte, whose largest value is 127; 0x80 is 128.
    EXPECT_EQ(error_text([&] { session.set_route_cadence(0x80); }),
              "Session route cadence exceeds signed source byte");
    EXPECT_EQ(error_text([&] { session.follow_local_finish(); }),
              "Only qualifying NPC lap clocks follow the local finish");
    session.advance(80, on_circle(-0.5, 18), false);
    // The same time twice is accepted: time may stand still but not go back, which the 79 after it
    // shows.
    session.advance(80, on_circle(-0.5, 18), false);
    EXPECT_EQ(error_text([&] { session.advance(79, on_circle(-0.5, 18), false); }),
              "Session time must be monotonic active milliseconds within the source32-bit range");
    // One more than the largest 32-bit value, 0xffffffff.
    EXPECT_THROW(session.advance(0x100000000ull, on_circle(-0.5, 18), false), std::runtime_error);
}

TEST(Session, StandingStartLightsReleaseTheCar)
{
    Session session(circle_points(18), false, RaceMode::single_race, 3);
    Driver d{session, 18, -0.5};
    EXPECT_EQ(session.state(), SessionState::grid_wait);
    std::vector<std::pair<std::uint64_t, Events>> seen;
    std::vector<std::pair<std::uint64_t, StartLights>> phases;
    StartLights phase = StartLights::dark;
    bool held_at_release = false;
    while (d.now < 11000) {
        Events const e = d.step();
        if (!e.empty()) {
            seen.emplace_back(d.now, e);
        }
        if (session.start_phase() != phase) {
            phase = session.start_phase();
            phases.emplace_back(d.now, phase);
        }
        // The clock_started event comes in the step that turns the lights green, but the car is
        // still held and the state is still grid_wait. The state changes in the next step, at
        // 9280, when the counter also begins to fall.
        if (d.now == 9240) {
            held_at_release = session.holds_start() && session.state() == SessionState::grid_wait;
            EXPECT_EQ(session.release_counter(), 360);
        }
        if (d.now == 9280) {
            EXPECT_FALSE(session.holds_start());
            EXPECT_EQ(session.state(), SessionState::clock_running);
            EXPECT_EQ(session.release_counter(), 359);
        }
    }
    using P = std::pair<std::uint64_t, StartLights>;
    using enum StartLights;
    // The first three phases come 77 steps apart, 77 * 40 = 3080 ms, and the lights are done 40
    // steps after green. Housing and done bring no event.
    EXPECT_EQ(phases, (std::vector<P>{{3080, housing}, {6160, red}, {9240, green}, {10840, done}}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::pair<std::uint64_t, Events>{6160, {SessionEvent::start_ready}}));
    EXPECT_EQ(seen[1], (std::pair<std::uint64_t, Events>{
                           9240, {SessionEvent::start_go, SessionEvent::clock_started}}));
    EXPECT_TRUE(held_at_release);
}

TEST(Session, CountsSectorsCheckpointsAndLapsToTheLimit)
{
    Session session(circle_points(18), false, RaceMode::single_race, 3);
    Driver d{session, 18, -0.5};
    while (!session.timing_started()) {
        EXPECT_EQ(session.race_clock_ms(), 0u);
        d.step();
    }
    // The first lap is timed from here, not from crossing the line, so it includes the short way
    // from the grid.
    std::uint64_t const release = d.now;
    EXPECT_TRUE(session.behind_line());
    // Crossing the line from the grid counts no lap.
    EXPECT_TRUE(d.drive(1.0).empty());
    EXPECT_FALSE(session.behind_line());
    EXPECT_EQ(session.completed_laps(), 0u);
    // Marks 0, 3, 6, 9, 12, 15: checkpoints 1 and 2 at records 6 and 12, checkpoint 0 at the line.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> checkpoints;
    Events lap_events;
    while (session.completed_laps() == 0) {
        Events const e = d.step(0.25);
        lap_events.insert(lap_events.end(), e.begin(), e.end());
        // Each checkpoint appears once in the list because `passed` lasts a single step. The next
        // point is already the record after the checkpoint: 7 after record 6, and 1 after the
        // line.
        if (session.checkpoint().passed) {
            checkpoints.emplace_back(session.checkpoint().index, session.next_point());
        }
    }
    using C = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(checkpoints, (std::vector<C>{{1, 7}, {2, 13}, {0, 1}}));
    EXPECT_EQ(lap_events, Events{SessionEvent::lap_completed});
    EXPECT_EQ(session.lap(), 2);
    EXPECT_EQ(session.last_lap_ms(), d.now - release);
    EXPECT_EQ(session.best_lap_ms(), session.last_lap_ms());
    // A lap is 72 steps of 0.25 and the car has just crossed the line, so each further drive of 18
    // records ends on the step that crosses it again, with exactly one lap event.
    EXPECT_EQ(d.drive(18.0), Events{SessionEvent::lap_completed});
    EXPECT_EQ(session.lap(), 3);
    Events const last = d.drive(18.0);
    EXPECT_EQ(last, (Events{SessionEvent::lap_completed, SessionEvent::race_finished}));
    // The displayed lap stops at the limit and does not go on to 4.
    EXPECT_EQ(session.lap(), 3);
    EXPECT_EQ(session.completed_laps(), 3u);
    EXPECT_EQ(session.state(), SessionState::race_finished);
    // finish_time_ms is on the caller's clock, while total_ms counts from the release.
    EXPECT_EQ(session.total_ms(), session.finish_time_ms() - release);
    std::uint32_t const total = session.total_ms();
    std::uint64_t const finished = session.finish_time_ms();
    // The finish view follows five seconds later and the sequence ends on a skip.
    Events view;
    while (view.empty()) {
        view = d.step(0.25);
        if (view.empty()) {
            EXPECT_FALSE(session.finish_camera() && d.now - finished < 2000);
        }
    }
    EXPECT_EQ(view, Events{SessionEvent::finish_view_started});
    EXPECT_EQ(d.now - finished, 5000u);
    EXPECT_TRUE(session.finish_camera());
    EXPECT_EQ(d.step(0.25, true), Events{SessionEvent::finish_sequence_ended});
    EXPECT_TRUE(d.step(0.25, true).empty());
    EXPECT_EQ(session.total_ms(), total);
    EXPECT_EQ(session.race_clock_ms(), d.now - release); // runs on past the finish
    // The car drove on for more than 31 records while waiting for the view and crossed the line
    // again, yet neither the laps nor the total changed.
    EXPECT_EQ(session.completed_laps(), 3u);
}

TEST(Session, ReversingOverTheLineCountsNoLap)
{
    Session session(circle_points(18), true, RaceMode::single_race, 0);
    // Half a record past the line, one lap early, so record 1 is next and the whole approach is
    // driven before timing begins.
    Driver d{session, 18, -17.5};
    EXPECT_EQ(session.state(), SessionState::rolling_wait);
    EXPECT_EQ(session.next_point(), 1u);
    EXPECT_EQ(d.drive(17.5), Events{SessionEvent::clock_started});
    EXPECT_EQ(session.lap(), 1);
    EXPECT_EQ(session.state(), SessionState::clock_running);
    // Back over the line and forward again counts no lap.
    for (int i = 0; i < 4; ++i) {
        // Four steps back take the car from the line to one record behind it. The drive of 1.0
        // after this only makes up that distance and must not count as a lap.
        d.step(-0.25);
    }
    EXPECT_TRUE(session.behind_line());
    EXPECT_TRUE(d.drive(1.0).empty());
    EXPECT_FALSE(session.behind_line());
    EXPECT_EQ(session.completed_laps(), 0u);
    EXPECT_EQ(d.drive(18.0), Events{SessionEvent::lap_completed});
    EXPECT_EQ(d.drive(18.0), Events{SessionEvent::lap_completed});
    // Qualifying ends after three timed laps even though the lap limit passed in is 0.
    EXPECT_EQ(d.drive(18.0), (Events{SessionEvent::lap_completed, SessionEvent::qualifying_finished}));
    EXPECT_EQ(session.state(), SessionState::qualifying_finished);
    Events view;
    std::uint64_t const finished = session.finish_time_ms();
    while (view.empty()) {
        view = d.step(0.25);
    }
    EXPECT_EQ(view, Events{SessionEvent::finish_view_started});
    EXPECT_EQ(d.now - finished, 6080u);
    EXPECT_EQ(d.step(0.25, true), Events{SessionEvent::qualifying_view_ended});
    EXPECT_EQ(session.state(), SessionState::after_qualifying_view);
}

TEST(Session, TimeTrialLapsForeverAndWrapsTheDisplayedLap)
{
    Session session(circle_points(18), false, RaceMode::time_trial, 0);
    Driver d{session, 18, -17.5};
    // No lights are waited for here: the clock starts at the line, although the session was not
    // created with a rolling start.
    EXPECT_EQ(d.drive(17.5, 0.5), Events{SessionEvent::clock_started});
    for (int lap = 2; lap <= 99; ++lap) {
        ASSERT_EQ(d.drive(18.0, 0.5), Events{SessionEvent::lap_completed});
        ASSERT_EQ(session.lap(), lap);
    }
    EXPECT_EQ(d.drive(18.0, 0.5), Events{SessionEvent::lap_completed});
    // The display has two digits, so lap 100 shows as 0. Only the number wraps; the clock keeps
    // running.
    EXPECT_EQ(session.lap(), 0);
    EXPECT_EQ(session.state(), SessionState::clock_running);
    EXPECT_EQ(session.release_counter(), 0);
}

TEST(Session, QualifyingComputerActorTimesLapsFromZero)
{
    Session session(circle_points(60), true, RaceMode::single_race, 0);
    EXPECT_THROW(session.prepare_qualifying_approach(0, 7), std::runtime_error); // 7 * 7 + 18 > 60
    session.prepare_qualifying_approach(3, 4);
    // The car stands 24.5 records before the line, at 35.5 on the 60-record route, so record 36 is
    // next.
    EXPECT_EQ(session.next_point(), 60u - 25u + 1u);
    Driver d{session, 60, -24.5};
    // Reaching the line completes a lap here, where the player's session would only start its
    // clock. The approach is timed from zero: 98 steps of 40 ms, 3920 ms.
    EXPECT_EQ(d.drive(24.5), Events{SessionEvent::lap_completed});
    EXPECT_EQ(session.last_lap_ms(), d.now);
    EXPECT_EQ(session.lap_clock(), LapClock{});
    // From now on the session leaves its finish to the local car, so another full round gives no
    // event and no lap.
    session.follow_local_finish();
    EXPECT_TRUE(d.drive(60.0).empty());
    EXPECT_EQ(session.completed_laps(), 1u);
}

TEST(Session, RouteCheckResynchronisesACarPutElsewhere)
{
    struct Case {
        bool cadence;
        bool tracking;
        std::uint32_t next_after_jump;
    };
    // Record 11's nearest far record is 34; a car put on record 33 is found there only by the check.
    for (Case const c : {Case{true, true, 34}, Case{false, true, 11}, Case{true, false, 11}}) {
        Session session(circle_points(60), true, RaceMode::single_race, 0);
        if (c.cadence) {
            session.set_route_cadence(0);
        }
        Driver d{session, 60, -17.5};
        // Goes from -17.5 to 9.5, so record 10 is next when the car is put elsewhere.
        d.drive(27.0);
        ASSERT_EQ(session.next_point(), 10u);
        session.set_nearest_route_tracking(c.tracking);
        // Set directly and followed by a step of zero length, so the session sees one jump. With
        // both the cadence and the tracking set it finds record 33 and expects 34; lacking either,
        // it only moves on by one record, from 10 to 11.
        d.at = 33.0;
        d.step();
        EXPECT_EQ(session.next_point(), c.next_after_jump) << c.cadence << c.tracking;
    }
}

TEST(Session, ChampionshipFinishWaitsForCommentary)
{
    Session session(circle_points(18), false, RaceMode::championship, 1);
    Driver d{session, 18, -0.5};
    while (!session.timing_started()) {
        d.step();
    }
    d.drive(1.0);
    EXPECT_EQ(d.drive(18.0), (Events{SessionEvent::lap_completed, SessionEvent::race_finished}));
    std::uint64_t const finished = session.finish_time_ms();
    // The hold is never lifted, so the view starts at the longest wait, 15 s instead of the 5 s of
    // a single race. The car stands meanwhile, as the wait depends on time alone.
    session.set_commentary_hold(true, true);
    Events e;
    while (e.empty()) {
        e = d.step();
    }
    EXPECT_EQ(e, Events{SessionEvent::finish_view_started});
    EXPECT_EQ(d.now - finished, 15000u);
}

TEST(Session, LinkupFinishFromTheOwner)
{
    Session session(circle_points(18), false, RaceMode::linkup, 5);
    session.set_network_finish_owner(false);
    // Centiseconds become milliseconds, and ten times 429496730 is 4294967300, just over the
    // 32-bit maximum of 4294967295. One centisecond less would fit.
    EXPECT_THROW(session.apply_linkup_finish(429496730u), std::invalid_argument);
    session.apply_linkup_finish(12345);
    // The first finish stands: this later one is ignored without an error, and the total stays
    // 123450.
    session.apply_linkup_finish(99);
    EXPECT_EQ(session.total_ms(), 123450u);
    EXPECT_EQ(session.lap(), 5);
    // The owner's finish fills in all the laps up to the limit, though this car was never driven.
    EXPECT_EQ(session.completed_laps(), 5u);
    EXPECT_EQ(session.state(), SessionState::race_finished);
}

} // namespace
} // namespace varn::race
