/*
 * Runs races on a round route, where a car's place is a fractional record number and the winner
 * can be worked out by hand. Tests built on the Race helper go in steps of 40 ms: the local
 * session advances first, then the progression reads that session with the positions of the same
 * instant. Results can be read only after classification, and only with a drivers' table whose
 * player is the local actor. The remaining tests drive no cars and feed finish records to the
 * Linkup calls or to classify_finish.
 */
#include "race/race_progression.hpp"
#include "tests/race/circle_route.hpp"
#include "tests/support/error_text.hpp"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>

namespace varn::race {
namespace {

using test::error_text;

// The smallest record count the progression accepts. One lap is therefore 18.0 in the units of
// Race::at, and the refusal test needs only 17 to fall short.
constexpr std::uint32_t n = 18;
simulation::RaceGrid const identity_grid{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};

// A drivers' table whose player is `player`, with each driver's car and name from its actor.
simulation::QualifyingSetup drivers_table(std::uint32_t player = 0)
{
    simulation::QualifyingSetup setup;
    setup.player_actor = player;
    for (std::uint32_t a = 0; a < 16; ++a) {
        // Cars repeat after ten drivers, so actor 12 gets car 2, while the names stay unique. A
        // results row that took its data from the wrong driver would therefore show it in the
        // name.
        setup.drivers[a].car = a % 10;
        setup.drivers[a].name = "D" + std::to_string(a);
    }
    return setup;
}

// A standing-start race on the round track: the local session and the progression, with each car
// at a fractional record and driven at its own speed once the start is released.
struct Race {
    // Must stay declared before the session and the progression: members are initialised in
    // declaration order, and both constructors read these bytes.
    test::Bytes points = test::circle_points(n);
    Session local;
    RaceProgression progression;
    std::array<double, 16> at{};
    std::array<double, 16> speed{};
    std::uint64_t now = 0;

    Race(std::uint32_t count, std::uint32_t lap_limit, RaceMode mode = RaceMode::single_race)
        : local(points, false, mode, lap_limit), progression(points, lap_limit, 0, identity_grid, count, mode)
    {
        for (std::uint32_t a = 0; a < 16; ++a) {
            // Cars line up just behind the line in grid order, from -0.2 for actor 0 to -0.35 for
            // actor 15. The places on the road thus agree with identity_grid before anyone moves.
            at[a] = -0.2 - 0.01 * a;
        }
    }
    void step()
    {
        now += 40;
        // Read before the session advances, so the cars still stand in the step that starts the
        // timing and first move in the next one.
        bool const moving = local.timing_started();
        std::array<Q16Vector, 16> positions{};
        for (std::uint32_t a = 0; a < 16; ++a) {
            if (moving) {
                at[a] += speed[a];
            }
            positions[a] = test::on_circle(at[a], n);
        }
        // The local session goes first because the progression takes it as an argument at the same
        // `now`. Actor 0 is the local car in both, so positions[0] feeds the two of them.
        local.advance(now, positions[0], false);
        progression.advance(now, local, positions);
    }
};

TEST(RaceProgression, RefusesBadArguments)
{
    test::Bytes const points = test::circle_points(n);
    auto repeated = identity_grid;
    // Actor 0 now appears twice and actor 1 not at all, though every entry is still within 0..15.
    repeated[1] = 0;
    struct Case {
        std::uint32_t lap_limit, local, count;
        RaceMode mode;
        simulation::RaceGrid grid;
        std::string message;
    };
    // Each case breaks one rule: three actors in a single race, no lap limit, a local actor equal
    // to the count (valid ones are 0 and 1), nine actors in Linkup, and the repeated grid entry.
    std::vector<Case> const cases{
        {3, 0, 3, RaceMode::single_race, identity_grid, "Invalid race actor count or finite lap limit"},
        {0, 0, 16, RaceMode::single_race, identity_grid, "Invalid race actor count or finite lap limit"},
        {3, 2, 2, RaceMode::single_race, identity_grid, "Invalid race actor count or finite lap limit"},
        {3, 0, 9, RaceMode::linkup, identity_grid, "Invalid race actor count or finite lap limit"},
        {3, 0, 16, RaceMode::single_race, repeated,
         "Race grid must contain each original actor exactly once"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(error_text([&] { RaceProgression(points, c.lap_limit, c.local, c.grid, c.count, c.mode); }),
                  c.message);
    }
    EXPECT_EQ(error_text([&] {
                  RaceProgression(test::Bytes{1, 0}, 3, 0, identity_grid, 16, RaceMode::single_race);
              }),
              "Race progression requires complete POINTS records");
    EXPECT_EQ(error_text([&] {
                  RaceProgression(test::circle_points(17), 3, 0, identity_grid, 16, RaceMode::single_race);
              }),
              "Race progression requires18..256 complete POINTS records");
    // One actor is enough in Linkup. The same count rule depends on the mode, since a single race
    // above refuses three.
    EXPECT_NO_THROW(RaceProgression(points, 3, 0, identity_grid, 1, RaceMode::linkup));
    RaceProgression progression(points, 3, 0, identity_grid, 16, RaceMode::single_race);
    EXPECT_EQ(error_text([&] { progression.remove_actor(0); }), "Only nonplayer race actors can be removed");
    EXPECT_EQ(error_text([&] { progression.checkpoint_display(1); }),
              "Checkpoint display requires an active local player");
    // Positions count from 1, so actor 3, fourth on the grid, is in position 4 before the first
    // step.
    EXPECT_EQ(progression.race_position(3), 4u);
    EXPECT_THROW(progression.finished(16), std::out_of_range);
    EXPECT_EQ(error_text([&] { progression.results(drivers_table()); }),
              "Race results require the actual local finish classification");
}

TEST(RaceProgression, OvertakingOnTheSameLapSwapsPositionsAndBothPlayersMustFinish)
{
    Race race(2, 1);
    // Actor 1 starts 0.7 records behind and gains 0.1 a step, so the two draw level after seven
    // steps: -0.3 + 1.4 and -1.0 + 2.1 are both 1.1. That puts the pass beyond record 1, clear of
    // the start line.
    race.at[0] = -0.3;
    race.at[1] = -1.0;
    race.speed[0] = 0.2;
    race.speed[1] = 0.3;
    EXPECT_EQ(race.progression.race_position(0), 1u);
    while (race.progression.race_position(1) != 1) {
        race.step();
        // Ends a loop whose condition never comes true: 60000 ms is 1500 steps, far more than
        // these races need.
        ASSERT_LT(race.now, 60000u);
    }
    // The pass happens on the road, well after the line.
    EXPECT_GT(race.at[1], 1.0);
    EXPECT_GE(race.at[1], race.at[0]);
    EXPECT_EQ(race.progression.running_order()[0], 1u);
    while (!race.progression.finished(1)) {
        race.step();
        ASSERT_LT(race.now, 60000u);
    }
    EXPECT_EQ(race.progression.race_position(1), 1u);
    // Actor 1 has finished, but the local car has not. Classification waits for the local finish,
    // so a remote winner alone leaves the results unavailable.
    EXPECT_FALSE(race.progression.classified());
    while (!race.progression.classified()) {
        race.step();
        ASSERT_LT(race.now, 60000u);
    }
    EXPECT_EQ(error_text([&] { race.progression.results(drivers_table(1)); }),
              "Race results require the actual local finish classification")
        << "the drivers' player must be the local actor";
    RaceResults const results = race.progression.results(drivers_table());
    EXPECT_EQ(results.actor_count, 2u);
    // Places in the results count from 0, unlike race_position: the local car came second and has
    // local_place 1.
    EXPECT_EQ(results.local_place, 1u);
    EXPECT_EQ(results.rows[0].actor, 1u);
    EXPECT_EQ(results.rows[0].car, 1u);
    EXPECT_EQ(results.rows[0].driver_name, "D1");
    // Times in the table are whole centiseconds given in milliseconds, so the last digit is cut
    // off: 12345 would become 12340.
    EXPECT_EQ(results.rows[0].finish_ms, race.progression.participant(1).total_ms() / 10 * 10);
    EXPECT_LT(results.rows[0].finish_ms, results.rows[1].finish_ms);
    EXPECT_EQ(results.rows[1].completed_laps, 1u);
}

TEST(RaceProgression, LocalWinnerClassifiesTheFieldWithEstimatedTimes)
{
    Race race(16, 1);
    for (std::uint32_t a = 0; a < 16; ++a) {
        // Speeds fall from 0.25 for actor 0 to 0.175 for actor 15, so the starting order never
        // changes. The local car needs about 73 steps for its 18.2 records; actor 1 has then gone
        // only 17.9 from -0.21 and is still short of the line.
        race.speed[a] = 0.25 - 0.005 * a;
    }
    bool split_checked = false;
    bool removed = false;
    while (!race.progression.classified()) {
        race.step();
        ASSERT_LT(race.now, 60000u);
        // Removal comes while the race is running. Actor 5 drops to the last position at once,
        // without waiting for another step, and those behind it move up.
        if (!removed && race.at[0] > 3.0) {
            race.progression.remove_actor(5);
            removed = true;
            EXPECT_TRUE(race.progression.did_not_finish(5));
            EXPECT_FALSE(race.progression.active(5));
            EXPECT_EQ(race.progression.race_position(5), 16u);
            EXPECT_EQ(race.progression.running_order()[15], 5u);
            EXPECT_EQ(race.progression.running_order()[0], 0u);
        }
        // `passed` holds only for the step that passes the checkpoint, so the clock has to be
        // compared in that same step. On the first lap there is no earlier split to compare with,
        // and the text is the plain lap clock.
        if (!split_checked && race.local.checkpoint().passed) {
            LapClock const c = race.local.lap_clock();
            char expected[24];
            std::snprintf(expected, sizeof expected, "%02d:%02d.%02d", c.minutes, c.seconds, c.centiseconds);
            EXPECT_STREQ(race.progression.checkpoint_display(0).split_text.data(), expected);
            EXPECT_EQ(race.progression.checkpoint_display(0).shown, 1);
            split_checked = true;
        }
    }
    EXPECT_TRUE(split_checked);
    EXPECT_TRUE(race.progression.finished_this_step());
    RaceResults const results = race.progression.results(drivers_table());
    EXPECT_EQ(results.local_place, 0u);
    std::vector<std::uint32_t> order;
    for (RaceResultRow const& row : results.rows) {
        order.push_back(row.actor);
    }
    // Actor 5 is listed last although it was ahead of ten other cars when removed; the others keep
    // their order around the gap.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 5}));
    EXPECT_EQ(results.rows[0].finished, 1);
    EXPECT_EQ(results.rows[0].finish_ms, race.local.total_ms() / 10 * 10);
    for (std::uint32_t place = 1; place < 16; ++place) {
        // Equal times are allowed between neighbours, because the runners' times are estimates;
        // only the order must hold. `finished` stays 0 for them, which tells an estimated time
        // from a driven one.
        EXPECT_GE(results.rows[place].finish_ms, results.rows[place - 1].finish_ms) << place;
        EXPECT_EQ(results.rows[place].finished, 0);
    }
    EXPECT_EQ(results.rows[15].did_not_finish, 1);
    EXPECT_EQ(results.rows[15].completed_laps, 0u);
    // Classification also ends the sessions of cars that never reached the finish, so a runner's
    // state alone does not show that it completed the race.
    EXPECT_EQ(race.progression.participant(3).state(), SessionState::race_finished);
}

TEST(RaceProgression, LaterLapSplitsShowTheDifferenceToTheReferenceLap)
{
    Race race(16, 3);
    race.speed.fill(0.25);
    race.speed[0] = 0.2;
    auto centiseconds = [](LapClock c) { return (c.minutes * 60 + c.seconds) * 100 + c.centiseconds; };
    int reference = -1;
    // Runs until checkpoint 1 is passed on the second lap. The body keeps the clock from the same
    // checkpoint on lap one, and the final step cannot overwrite it because completed_laps is then
    // 1.
    while (race.local.completed_laps() < 1 || !race.local.checkpoint().passed ||
           race.local.checkpoint().index != 1) {
        race.step();
        ASSERT_LT(race.now, 60000u);
        if (race.local.completed_laps() == 0 && race.local.checkpoint().passed &&
            race.local.checkpoint().index == 1) {
            reference = centiseconds(race.local.lap_clock());
        }
    }
    ASSERT_GE(reference, 0);
    int const diff = centiseconds(race.local.lap_clock()) - reference;
    int const size = diff < 0 ? -diff : diff;
    char expected[16];
    // The sign is split off first, since a negative remainder would spoil the fields. A difference
    // of -123 centiseconds gives size 123 and the text "-00:01.23".
    std::snprintf(expected, sizeof expected, "%c%02d:%02d.%02d", diff < 0 ? '-' : '+', size / 6000,
                  (size % 6000) / 100, size % 100);
    CheckpointDisplay const& display = race.progression.checkpoint_display(0);
    EXPECT_STREQ(display.split_text.data(), expected);
    EXPECT_EQ(display.reference_splits[1], reference);
    // The faster car behind crossed this checkpoint on this lap before the local car did.
    EXPECT_GE(display.actor_ahead, 1);
    EXPECT_EQ(display.gap_text[0], '+');
}

TEST(RaceProgression, QualifyingProgressionRunsTheKeptFourOnly)
{
    test::Bytes const points = test::circle_points(128); // long enough for every approach
    auto start = std::make_unique<simulation::QualifyingStartInitResult>();
    simulation::ColdGridInitResult& run = start->second;
    run.setup.player_actor = 2;
    // The four kept actors hold the first four grid places, so skipping the absent ones leaves
    // positions 1 to 4 without gaps.
    run.grid = simulation::RaceGrid{{2, 6, 10, 14, 0, 1, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15}};
    for (std::uint32_t a = 0; a < 16; ++a) {
        // Picks actors 2, 6, 10 and 14. The body mode decides who takes part: an absent body makes
        // the actor inactive in the progression.
        run.actors[a].body_mode = (a & 3u) == 2 ? simulation::BodyMode::full : simulation::BodyMode::absent;
    }
    start->first.setup.player_actor = 0; // the first run is not read
    RaceProgression const progression = RaceProgression::from_qualifying(points, 1, *start);
    for (std::uint32_t a = 0; a < 16; ++a) {
        EXPECT_EQ(progression.active(a), (a & 3u) == 2) << a;
    }
    EXPECT_EQ(progression.race_position(2), 1u);
    EXPECT_EQ(progression.race_position(14), 4u);
    auto const order = progression.running_order();
    EXPECT_EQ((std::array<std::uint32_t, 4>{order[0], order[1], order[2], order[3]}),
              (std::array<std::uint32_t, 4>{2, 6, 10, 14}));
}

TEST(RaceProgression, LinkupFinishesArriveInHostOrder)
{
    test::Bytes const points = test::circle_points(n);
    Session local(points, false, RaceMode::linkup, 2);
    RaceProgression progression(points, 2, 0, identity_grid, 3, RaceMode::linkup);
    EXPECT_EQ(error_text([&] { progression.classify_linkup(local); }),
              "Linkup classification requires the local owner's finish");
    // The arguments are actor, time in centiseconds, place from 1, and the local session, which is
    // changed when the actor is the local one.
    progression.apply_linkup_finish(2, 5000, 1, local);
    // The host's record may arrive twice: an identical repeat is accepted, while the same actor
    // and place with another time is a conflict.
    EXPECT_NO_THROW(progression.apply_linkup_finish(2, 5000, 1, local));
    EXPECT_EQ(error_text([&] { progression.apply_linkup_finish(2, 5001, 1, local); }),
              "Conflicting Linkup finish record");
    // Only place 1 has been delivered, so place 3 is refused until place 2 arrives. The refusal
    // leaves no trace: actor 0 is accepted as second below.
    EXPECT_EQ(error_text([&] { progression.apply_linkup_finish(0, 6000, 3, local); }),
              "Linkup finishes require consecutive host delivery order");
    EXPECT_EQ(error_text([&] { progression.apply_linkup_finish(3, 6000, 2, local); }),
              "Invalid Linkup finish record");
    progression.apply_linkup_finish(0, 6000, 2, local);
    progression.classify_linkup(local);
    RaceResults const results = progression.results(drivers_table());
    EXPECT_EQ(results.rows[0].actor, 2u);
    EXPECT_EQ(results.rows[0].finish_ms, 50000u);
    EXPECT_EQ(results.rows[1].actor, 0u);
    EXPECT_EQ(results.rows[1].completed_laps, 2u);
    EXPECT_EQ(results.rows[2].actor, 1u);
    // Actor 1 sent no finish and gets time 0, not an estimate as in a single race.
    EXPECT_EQ(results.rows[2].finish_ms, 0u);
    EXPECT_EQ(results.local_place, 1u);
    EXPECT_EQ(local.total_ms(), 60000u);
}

TEST(ClassifyFinish, RepairsTheOrderAndTimesTheRunners)
{
    std::array<FinishRecord, 16> records{};
    // Actor 1 finished; 0 (local, finished) and 2, 3 share a repeated position.
    records[0] = {1000, 0, 30000, 2, 2};
    records[1] = {900, 0, 29000, 2, 1};
    records[2] = {0, 0, 0, 2, 3};
    records[3] = {0, 0, 0, 2, 3};
    std::array<std::uint32_t, 16> order{1, 0, 2, 3};
    order = classify_finish(records, order, 4, 0, 2, 1 << 20);
    EXPECT_EQ(order[0], 1u);
    EXPECT_EQ(order[1], 0u);
    // Two runners with the same position may come out either way round, but both must be there: 2
    // + 3 is 5.
    EXPECT_EQ(order[2] + order[3], 5u);
    // Distance 0 of a full lap at the local best of 30 s: the local time plus 30 s.
    EXPECT_EQ(records[2].time, 1000u + 3000u);
    EXPECT_EQ(records[3].time, 1000u + 3000u);
    EXPECT_EQ(error_text([&] { classify_finish(records, order, 1, 0, 0, 1); }),
              "Finish classification requires bounded actors and positive route length");
}

TEST(ClassifyFinish, EstimatesCarsManyLapsDownWithoutWrapping)
{
    struct Case {
        std::uint16_t local_laps;
        std::uint32_t local_time; // centiseconds
        std::uint32_t best_lap_ms;
        std::uint16_t runner_laps;
        std::uint32_t expected; // centiseconds
    };
    // Each runner is half a lap round; the local car won after 1620 s with a 90 s best lap.
    Case const cases[] = {
        {18, 162000, 90000, 14, 202500},                      // 4.5 laps down: 2025.00 s
        {18, 162000, 90000, 10, 238500},                      // 8.5 laps down: 2385.00 s
        {65535, 162000, 3600000, 0, max_finish_centiseconds}, // beyond the table: its largest time
    };
    // A runner's time is the local time plus the laps it is down at the local best lap. For 18
    // laps against 14 and a half, that is 162000 + 4.5 * 9000 = 202500. In the second case the
    // addition is 76500, more than 16 bits hold; in the last it is beyond 32 bits, and the time
    // stops at the table's limit.
    for (Case const& c : cases) {
        std::array<FinishRecord, 16> records{};
        records[0] = {c.local_time, 0, c.best_lap_ms, c.local_laps, 1};
        // Half of the route length 1 << 20. The started lap counts for the part still to drive, so
        // 14 laps and a half leave 3.5 to reach 18, plus the one lap by which the estimate counts
        // an unfinished round.
        records[1] = {0, 1 << 19, 0, c.runner_laps, 2};
        std::array<std::uint32_t, 16> const order{0, 1};
        classify_finish(records, order, 2, 0, 1, 1 << 20);
        EXPECT_EQ(records[1].time, c.expected) << c.runner_laps << " laps";
    }
}

} // namespace
} // namespace varn::race
