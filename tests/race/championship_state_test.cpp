/*
 * Covers a championship season from construction to the final award: validation, track and lap
 * tables, race scoring, advancing, meeting rewards, earned extras and standings. Most tests put a
 * state directly into the round, race and phase they need, then make one call and read the fields
 * back. In play order a race is consumed in race_pending, which leads to race_consumed, and
 * advance then moves to the next race, to the end of the season or out of it. The last test runs
 * that cycle for all 24 races.
 */
#include "race/championship_state.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace varn::race {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

std::string_view fake_code_text(std::uint32_t id) noexcept
{
    // The array is static because the function hands out views into its strings, which must
    // outlive the call.
    static std::array<std::string, 22> const texts = [] {
        std::array<std::string, 22> t;
        for (std::size_t i = 0; i < t.size(); ++i) {
            t[i] = "CODE" + std::to_string(i);
        }
        return t;
    }();
    // Ids above 21 give an empty view instead of reading past the array.
    return id < texts.size() ? std::string_view(texts[id]) : std::string_view{};
}

// A race with the player at `place` and the others filling the remaining rows in actor order.
RaceResults race_with_player_at(std::uint32_t player_actor, std::uint32_t place)
{
    // For player 4 at place 0 the rows hold actors 4, 0, 1, 2, 3, 5 and so on up to 15, each
    // exactly once.
    RaceResults r;
    std::uint32_t other = 0;
    for (std::uint32_t row = 0; row < 16; ++row) {
        if (row == place) {
            r.rows[row].actor = player_actor;
        } else {
            // One step is enough to pass over the player, since only one actor is left out of the
            // sequence.
            if (other == player_actor) {
                ++other;
            }
            r.rows[row].actor = other++;
        }
        r.rows[row].car = r.rows[row].actor / 2;
        r.rows[row].driver_name = "D" + std::to_string(r.rows[row].actor);
    }
    r.local_actor = player_actor;
    r.local_place = place;
    r.actor_count = 16;
    return r;
}

template <typename F> void expect_error(F&& f, char const* message)
{
    EXPECT_THAT(f, ThrowsMessage<std::runtime_error>(std::string(message))) << message;
}

TEST(ChampionshipState, NewStateAndPlayerActor)
{
    // The second argument 3 gives actor 6, twice its value, while 8 and 9 below both give actor 8.
    ChampionshipState const s(true, 3, "ANNA", false);
    EXPECT_EQ(s.player_actor, 6u);
    EXPECT_EQ(s.phase, ChampionshipPhase::awaiting_qualifying);
    EXPECT_EQ(s.drivers[5], (ChampionshipDriver{5, 2, 0, ""}));
    EXPECT_THAT(s.standings(), ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    EXPECT_EQ(ChampionshipState(true, 8, "A", false).player_actor, 8u);
    EXPECT_EQ(ChampionshipState(true, 9, "A", true).player_actor, 8u);
    expect_error([] { ChampionshipState(true, 10, "A", false); }, "Championship: invalid season metadata");
    expect_error([] { ChampionshipState(true, 1, "", false); }, "Championship: invalid season metadata");
    expect_error([] { ChampionshipState(true, 1, "TENLETTERS", false); },
                 "Championship: invalid season metadata");
}

TEST(ChampionshipState, ValidateCatchesOutsideChanges)
{
    struct Case {
        void (*change)(ChampionshipState&);
        char const* message;
    };
    // The name with a zero byte is built with its length, since the literal alone would end at
    // "A". Points of 385 lie one above what 24 races can give, and 4 wins with 3 thirds make 7
    // podiums in a meeting of 6 races. With wins at 0xFFFFFFFF and 2 seconds a 32-bit sum would
    // wrap to 1, so a plain check of the total would miss it.
    Case const cases[] = {
        {[](ChampionshipState& s) { s.player_actor = 3; }, "Championship: invalid season metadata"},
        {[](ChampionshipState& s) { s.round = 12; }, "Championship: invalid season metadata"},
        {[](ChampionshipState& s) { s.player_name = std::string("A\0B", 3); },
         "Championship: invalid season metadata"},
        {[](ChampionshipState& s) { s.grid[3] = 2; }, "Championship: invalid starting grid"},
        {[](ChampionshipState& s) { s.grid[0] = 16; }, "Championship: invalid starting grid"},
        {[](ChampionshipState& s) { s.drivers[4].index = 5; }, "Championship: invalid driver or points"},
        {[](ChampionshipState& s) { s.drivers[4].name = std::string(40, 'x'); },
         "Championship: invalid driver or points"},
        {[](ChampionshipState& s) { s.points[15] = 385; }, "Championship: invalid driver or points"},
        {[](ChampionshipState& s) { s.wins = 4, s.thirds = 3; },
         "Championship: invalid podium counts or awards"},
        {[](ChampionshipState& s) { s.wins = 0xFFFFFFFF, s.seconds = 2; },
         "Championship: invalid podium counts or awards"},
        {[](ChampionshipState& s) { s.awards[2] = 4; }, "Championship: invalid podium counts or awards"},
        {[](ChampionshipState& s) { s.phase = ChampionshipPhase::complete, s.round = 11; },
         "Championship: premature final result"},
    };
    for (auto const& c : cases) {
        // A new state for each case keeps one change from hiding behind the error of another.
        ChampionshipState s(true, 0, "A", false);
        c.change(s);
        expect_error([&] { s.validate(); }, c.message);
        // The state has no race result yet, so getting the validation message here shows that
        // advance validates before it looks at the phase.
        expect_error([&] { s.advance(); }, c.message);
    }
}

TEST(ChampionshipState, TracksLapsAndTargets)
{
    ChampionshipState s(true, 0, "A", false);
    ChampionshipState shortened(false, 0, "A", false);
    std::uint32_t const tracks[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 2, 3, 1};
    std::uint32_t const laps[] = {18, 20, 20, 38, 27, 25, 25, 35, 23, 20, 38, 20};
    for (std::uint32_t round = 0; round < 12; ++round) {
        s.round = shortened.round = round;
        EXPECT_EQ(s.current_track(), tracks[round]);
        EXPECT_EQ(s.race_laps(), laps[round]);
        // The shortened count is rounded down: 20 laps become 6, 38 become 12 and 25 become 8.
        EXPECT_EQ(shortened.race_laps(), laps[round] / 3);
        EXPECT_EQ(s.points_target(), (round + 1) * 20);
    }
}

TEST(ChampionshipState, ConsumeRaceScoresPlacesAndPodiums)
{
    ChampionshipState s(true, 2, "A", false); // actor 4
    // Setting the phase by hand skips qualifying, so no pole point enters the totals below.
    s.phase = ChampionshipPhase::race_pending;
    s.consume_race(race_with_player_at(4, 0), 0);
    EXPECT_EQ(s.phase, ChampionshipPhase::race_consumed);
    EXPECT_EQ(s.points[4], 15u);
    EXPECT_EQ(s.points[0], 12u); // second row
    EXPECT_EQ(s.points[9], 1u);  // tenth row
    EXPECT_EQ(s.points[10], 0u);
    EXPECT_EQ(s.wins, 1u);
    EXPECT_TRUE(s.won_race);

    s.phase = ChampionshipPhase::race_pending;
    // The total goes from 15 to 15 + 10 - 4 = 21.
    s.consume_race(race_with_player_at(4, 2), 4); // 10 points, 4 taken off
    EXPECT_EQ(s.points[4], 21u);
    EXPECT_EQ(s.thirds, 1u);
    EXPECT_TRUE(s.won_race); // never cleared

    s.phase = ChampionshipPhase::race_pending;
    // Tenth place earns 1 point and the penalty is 5. The gain stops at zero, so points from
    // earlier races are not taken away.
    s.consume_race(race_with_player_at(4, 9), 5); // penalty larger than the gain
    EXPECT_EQ(s.points[4], 21u);
    s.phase = ChampionshipPhase::race_pending;
    // Row 12 is outside both the points and the podium, so the counts stay at one win and one
    // third.
    s.consume_race(race_with_player_at(4, 12), 0);
    EXPECT_EQ(s.points[4], 21u);
    EXPECT_EQ(s.wins + s.seconds + s.thirds, 2u);
}

TEST(ChampionshipState, ConsumeRaceRefusals)
{
    ChampionshipState s(true, 0, "A", false);
    auto const good = race_with_player_at(0, 3);
    // The results are valid here; only the phase, still awaiting qualifying, causes the refusal.
    expect_error([&] { s.consume_race(good, 0); },
                 "Championship: race already consumed or qualifying missing");
    s.phase = ChampionshipPhase::race_pending;
    struct Case {
        void (*change)(RaceResults&);
        char const* message;
    };
    // With player 0 at place 3, row 0 holds actor 1. The last case therefore names a local actor
    // and place that agree, and fails only because the actor is not the player. In the case before
    // it, place 16 is past the last row.
    Case const cases[] = {
        {[](RaceResults& r) { r.rows[5].actor = r.rows[6].actor; },
         "Championship: invalid classified driver order"},
        {[](RaceResults& r) { r.rows[5].actor = 16; }, "Championship: invalid classified driver order"},
        {[](RaceResults& r) { r.rows[5].car = 10; }, "Championship: invalid classified driver order"},
        {[](RaceResults& r) { r.rows[5].driver_name = std::string(40, 'n'); },
         "Championship: invalid classified driver order"},
        {[](RaceResults& r) { r.local_place = 4; }, "Championship: inconsistent local classification"},
        {[](RaceResults& r) { r.local_place = 16; }, "Championship: inconsistent local classification"},
        {[](RaceResults& r) { r.local_actor = r.rows[0].actor, r.local_place = 0; },
         "Championship: race changed player actor"},
    };
    // Comparing with this copy after each refusal shows that rows are checked before any points
    // are added.
    auto const before = s;
    for (auto const& c : cases) {
        auto r = good;
        c.change(r);
        expect_error([&] { s.consume_race(r, 0); }, c.message);
        EXPECT_EQ(s, before);
    }
}

TEST(ChampionshipState, AdvanceTargets)
{
    struct Case {
        std::uint32_t round, race, points;
        ChampionshipPhase phase_after;
        std::uint32_t round_after, race_after;
    };
    using enum ChampionshipPhase;
    // After the first race of a round the player stays in if the 16 points still on offer, 15 for
    // a win and 1 for pole, can reach the target. After the second race the target itself must be
    // met, such as 220 in round 10. Falling short leaves round and race where they were.
    Case const cases[] = {
        {0, 0, 4, awaiting_qualifying, 0, 1}, // 4 + 16 reaches 20
        {0, 0, 3, out, 0, 0},
        {0, 1, 20, awaiting_qualifying, 1, 0},
        {0, 1, 19, out, 0, 1},
        {10, 1, 220, awaiting_qualifying, 11, 0},
        {10, 1, 219, out, 10, 1},
        {11, 0, 0, awaiting_qualifying, 11, 1}, // no target in the last round
        {11, 1, 0, complete, 11, 1},
    };
    for (auto const& c : cases) {
        ChampionshipState s(true, 0, "A", false);
        s.round = c.round;
        s.race = c.race;
        s.points[0] = c.points;
        s.phase = ChampionshipPhase::race_consumed;
        s.advance();
        EXPECT_EQ(s.phase, c.phase_after) << c.round << "/" << c.race << " " << c.points;
        EXPECT_EQ(s.round, c.round_after);
        EXPECT_EQ(s.race, c.race_after);
    }
    // A new state is valid but has consumed no race, so the phase check is what refuses it.
    ChampionshipState s(true, 0, "A", false);
    expect_error([&] { s.advance(); }, "Championship: no race result to advance");
}

TEST(ChampionshipState, MeetingAwardsAndRewards)
{
    struct Case {
        std::uint32_t wins, seconds, thirds, award;
    };
    // The cases fit a threshold of four: four wins give award 3, four wins and seconds together
    // give 2, four podiums of any kind give 1, and three podiums give nothing.
    Case const cases[] = {{4, 0, 2, 3}, {3, 1, 0, 2}, {0, 2, 2, 1}, {1, 1, 1, 0}};
    for (auto const& c : cases) {
        ChampionshipState s(true, 0, "A", false);
        s.round = 5;
        s.race = 1;
        // Round 5 has a target of 6 * 20 = 120, so this total just meets it, and race 1 ends the
        // meeting.
        s.points[0] = 120;
        s.phase = ChampionshipPhase::race_consumed;
        s.wins = c.wins, s.seconds = c.seconds, s.thirds = c.thirds;
        // The rewards have to be read before advance, which clears the podium counts they are
        // worked out from.
        auto const rewards = s.meeting_rewards(fake_code_text);
        ASSERT_TRUE(rewards.has_value());
        EXPECT_EQ(rewards->meeting, 1u);
        EXPECT_EQ(rewards->award, c.award);
        EXPECT_EQ(rewards->rewards.size(), c.award);
        s.advance();
        EXPECT_EQ(s.awards[1], c.award);
        EXPECT_EQ(s.wins + s.seconds + s.thirds, 0u);
        EXPECT_EQ(s.round, 6u);
    }

    ChampionshipState s(true, 0, "A", false);
    s.round = 2, s.race = 1, s.phase = ChampionshipPhase::race_consumed, s.points[0] = 60, s.wins = 2,
    s.seconds = 2;
    // The fake texts carry their id, so CODE2 and CODE8 show which codes were asked for. Award 2
    // brings the reward of tier 1 as well as that of tier 2.
    EXPECT_EQ(s.meeting_rewards(fake_code_text), (MeetingRewards{0,
                                                                 2,
                                                                 false,
                                                                 2,
                                                                 2,
                                                                 0,
                                                                 {{RewardKind::player_code, "CODE2", 1},
                                                                  {RewardKind::player_code, "CODE8", 2}}}));
    s.points[0] = 59; // target missed: nothing
    EXPECT_FALSE(s.meeting_rewards(fake_code_text).has_value());
    s.points[0] = 60;
    // The 60 points exceed the target of 40 for round 1, so the round alone is the reason for no
    // result.
    s.round = 1; // not the end of a meeting
    EXPECT_FALSE(s.meeting_rewards(fake_code_text).has_value());

    // The last round has no target, so a total of 0 still earns the award.
    s.round = 11, s.phase = ChampionshipPhase::complete, s.points[0] = 0, s.wins = 4, s.seconds = 0;
    auto const last = s.meeting_rewards(fake_code_text);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->rewards.back(), (MeetingReward{RewardKind::bonus_track, "LAVALAND", 3}));

    // The same four wins now give the bonus car alone, with no codes and no bonus track.
    s.showdown = true;
    EXPECT_EQ(s.meeting_rewards(fake_code_text)->rewards,
              (std::vector<MeetingReward>{{RewardKind::bonus_car, "TANK", 3}}));
    // An empty reward list is not the same as no result: the meeting was completed and its award
    // can still be shown.
    s.wins = 3, s.seconds = 1; // award 2 in the showdown: present, empty
    auto const plain = s.meeting_rewards(fake_code_text);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->award, 2u);
    EXPECT_TRUE(plain->rewards.empty());
}

ExtrasState earned_extras(bool special, bool car_8, bool car_9, std::uint32_t threshold)
{
    ExtrasState e;
    e.earned_special_championship = special;
    e.earned_car_8 = car_8;
    e.earned_car_9 = car_9;
    e.earned_track_threshold = threshold;
    return e;
}

TEST(ChampionshipState, EarnedExtrasOnlyRise)
{
    ChampionshipState s(true, 0, "A", false);
    // This round is worth a threshold of 2: an earned 5 is kept and reported as no change, while a
    // 1 is raised.
    s.round = 3; // track 3
    ExtrasState earned = earned_extras(false, false, false, 5);
    earned.bonus_cars = true;
    earned.code_flags[7] = true;
    EXPECT_FALSE(s.update_earned_extras(earned));
    EXPECT_EQ(earned.earned_track_threshold, 5u);
    earned.earned_track_threshold = 1;
    EXPECT_TRUE(s.update_earned_extras(earned));
    EXPECT_EQ(earned.earned_track_threshold, 2u);

    // Round 9 returns to track 2, yet the threshold rises to 9, so it does not follow the current
    // track number alone.
    s.round = 9, s.race = 0; // 19 races run
    EXPECT_TRUE(s.update_earned_extras(earned));
    EXPECT_EQ(earned.earned_track_threshold, 9u);
    EXPECT_TRUE(earned.bonus_cars && earned.code_flags[7]) << "the code switches are left alone";

    ChampionshipState showdown(true, 0, "A", true);
    // The complete phase is valid only at round 11, race 1; at race 0 validate calls the result
    // premature.
    showdown.round = 11, showdown.race = 1, showdown.phase = ChampionshipPhase::complete;
    showdown.awards = {0, 3, 0, 3};
    ExtrasState e{};
    EXPECT_TRUE(showdown.update_earned_extras(e));
    EXPECT_EQ(e, earned_extras(true, true, true, 9));
    // A second call finds nothing left to raise and returns false, so the result tells whether the
    // extras changed.
    EXPECT_FALSE(showdown.update_earned_extras(e));

    ChampionshipState normal(true, 0, "A", false);
    // Outside the showdown an award of 3 in the last meeting lifts the track threshold to 9 but
    // earns neither the cars nor the special championship.
    normal.awards[3] = 3;
    ExtrasState n{};
    EXPECT_TRUE(normal.update_earned_extras(n));
    EXPECT_EQ(n, earned_extras(false, false, false, 9));
}

TEST(ChampionshipState, StandingsAreStableByPoints)
{
    std::array<std::uint32_t, 16> points{};
    // Actors 3 and 7 tie on 10 points and keep actor order, as do the twelve actors with none.
    points[3] = 10, points[7] = 10, points[1] = 20, points[15] = 5;
    EXPECT_THAT(order_by_points(points), ElementsAre(1, 3, 7, 15, 0, 2, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14));
}

TEST(ChampionshipState, FullSeasonOfWinsWithPoleReachesTheBound)
{
    ChampionshipState s(true, 0, "A", false);
    // Twelve rounds of two races make 24.
    for (int race = 0; race < 24; ++race) {
        s.points[0] += 1; // the pole point, as qualifying gives it
        // advance leaves the phase at awaiting_qualifying, so it must be set again on each turn or
        // consume_race would refuse.
        s.phase = ChampionshipPhase::race_pending;
        s.consume_race(race_with_player_at(0, 0), 0);
        s.advance();
    }
    EXPECT_EQ(s.phase, ChampionshipPhase::complete);
    // Each race brings 15 + 1 points, and 24 * 16 = 384 is the largest total validate accepts.
    EXPECT_EQ(s.points[0], 384u);
    EXPECT_EQ(s.awards, (std::array<std::uint32_t, 4>{3, 3, 3, 3}));
}

} // namespace
} // namespace varn::race
