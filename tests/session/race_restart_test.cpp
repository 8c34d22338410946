/*
 * Checks who may restart a race, how the kind of restart and the starting slot are chosen, and how
 * a Linkup classification is cut down to its human players. Rule tables drive the restart and
 * refusal tests, one row per outcome, and error_text compares the exact message of an expected
 * exception. The classification helper builds the results that both Linkup tests pass to
 * linkup_race_results.
 */
#include "session/linkup/linkup_results.hpp"
#include "session/race_restart.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>

namespace varn {
namespace {

using test::error_text;

TEST(SessionRaceRestart, WhoMayRestart)
{
    struct Case {
        RestartQuery query;
        int code; // an Extras code on, or -1
        bool expected;
    };
    using enum race::RaceMode;
    // The first row may restart, and most later rows change one or two of its fields to show what
    // decides. With both closing flags false a second player's car is still enough, as car 5
    // shows, while car 8 or 9, another mode or either early flag refuses.
    Case const cases[] = {
        {{single_race, false, false, 3, std::nullopt, true, false}, -1, true},
        {{single_race, false, false, 3, std::nullopt, false, false}, -1, false}, // nothing to go back to
        {{single_race, false, false, 3, std::nullopt, false, true}, -1, true},
        {{single_race, false, false, 3, 5u, false, false}, -1, true},
        {{single_race, false, false, 3, 8u, false, false}, -1, false}, // second player in car 8
        {{single_race, false, false, 9, std::nullopt, true, false}, -1, false},
        {{single_race, true, false, 3, std::nullopt, true, false}, -1, false},
        {{single_race, false, true, 3, std::nullopt, true, false}, -1, false},
        {{championship, false, false, 3, std::nullopt, true, false}, -1, false},
        {{time_trial, false, false, 3, std::nullopt, false, true}, -1, false},
        {{single_race, false, false, 3, std::nullopt, true, false}, 21, false},
        {{single_race, false, false, 3, std::nullopt, true, false}, 0, false},
    };
    for (Case const& c : cases) {
        ExtrasState extras;
        // Code 0 is a real code that blocks a restart, so "no code" has to be -1, and this guard
        // keeps -1 from being cast to a huge index.
        if (c.code >= 0) {
            extras.code_flags[static_cast<std::size_t>(c.code)] = true;
        }
        EXPECT_EQ(can_restart(c.query, extras), c.expected)
            << "mode " << race::race_mode_number(c.query.mode) << " car " << c.query.player_car << " code "
            << c.code;
    }
}

TEST(SessionRaceRestart, StartKindAndCheckedReads)
{
    // The arguments are ranked: the first wins over the second and the second over the third, so
    // split screen is chosen even when the second is set too. With none set there is no kind to
    // return and the call throws.
    EXPECT_EQ(restart_kind(true, true, false), RestartKind::split_screen);
    EXPECT_EQ(restart_kind(false, true, true), RestartKind::qualifying);
    EXPECT_EQ(restart_kind(false, false, true), RestartKind::warm_grid);
    EXPECT_EQ(error_text<std::logic_error>([] { restart_kind(false, false, false); }),
              "A warm restart needs the native race record");

    std::optional<simulation::QualifyingClassification> classification;
    EXPECT_EQ(error_text<std::logic_error>([&] { classified_start_slot(classification); }),
              "A race start without a grid needs a qualifying classification");
    classification.emplace();
    classification->local_row = 11;
    EXPECT_EQ(classified_start_slot(classification), 11u);
    // Sixteen is the first row past the grid, so the range check must refuse it rather than return
    // it as a slot.
    classification->local_row = 16;
    EXPECT_EQ(error_text<std::out_of_range>([&] { classified_start_slot(classification); }),
              "Qualifying classification local row is outside0..15");
}

// A stored flag that merely started as false would swallow the first change(false), so the first
// call has to count as a change whatever its value.
TEST(SessionRaceRestart, ActivityActsOnChangesOnly)
{
    SessionActivity activity;
    EXPECT_TRUE(activity.change(false)); // the first call always acts
    EXPECT_FALSE(activity.change(false));
    EXPECT_TRUE(activity.change(true));
    EXPECT_FALSE(activity.change(true));
    EXPECT_TRUE(activity.active);
}

// Takes the actors in finishing order and gives row n a time of 1000 * (n + 1) ms, so a row can be
// recognised after it moves. If local is not among the actors, local_place keeps its default, and
// if it is listed twice the later row wins.
race::RaceResults classification(std::initializer_list<std::uint32_t> actors, std::uint32_t local)
{
    race::RaceResults r;
    std::uint32_t row = 0;
    for (std::uint32_t actor : actors) {
        r.rows[row].actor = actor;
        r.rows[row].car = actor + 1;
        r.rows[row].finish_ms = 1000 * (row + 1);
        r.rows[row].driver_name = "D" + std::to_string(actor);
        r.rows[row].finished = 1;
        if (actor == local) {
            r.local_place = row;
        }
        ++row;
    }
    r.actor_count = row;
    r.local_actor = local;
    return r;
}

TEST(SessionLinkupResults, ReducedToConnectedHumans)
{
    std::array<bool, 8> connected{};
    connected[1] = connected[3] = true; // two humans; actors 0 and 2 are computer-driven
    // Actors 3 and 1 stand in rows 1 and 3 and close up to rows 0 and 1. Their times stay as they
    // were, so the new first row still reads 2000 ms, while local_place drops from 3 to 1.
    race::RaceResults const r = linkup_race_results(classification({0, 3, 2, 1}, 1), connected);
    EXPECT_EQ(r.actor_count, 2u);
    EXPECT_EQ(r.rows[0].actor, 3u);
    EXPECT_EQ(r.rows[0].driver_name, "D3");
    EXPECT_EQ(r.rows[0].finish_ms, 2000u);
    EXPECT_EQ(r.rows[1].actor, 1u);
    EXPECT_EQ(r.local_actor, 1u);
    EXPECT_EQ(r.local_place, 1u);
    // Rows freed by closing up must be reset to the default, or a computer driver's old entry
    // would linger behind the count.
    EXPECT_EQ(r.rows[2], race::RaceResultRow{});
}

TEST(SessionLinkupResults, RefusesInconsistentClassifications)
{
    std::array<bool, 8> connected{};
    connected[1] = connected[3] = true;
    struct Case {
        race::RaceResults results;
        std::string message;
    };
    race::RaceResults none = classification({}, 1);
    race::RaceResults nine = classification({0, 1, 2, 3, 4, 5, 6, 7, 8}, 1);
    // The nine-actor row also holds the out-of-range actor 8, yet expects the count message, so
    // the count has to be checked before the IDs. In the third row the local actor 0 is classified
    // but not connected. The two ID rows contain both humans, leaving the repeated 1 or the 9 as
    // the only fault, and the last row lacks human 3.
    Case const cases[] = {
        {none, "Linkup results require1..8 actors and an active local human"},
        {nine, "Linkup results require1..8 actors and an active local human"},
        {classification({0, 3, 1}, 0), "Linkup results require1..8 actors and an active local human"},
        {classification({1, 3, 1}, 1), "Linkup result actor IDs must be unique and bounded by eight"},
        {classification({1, 9, 3}, 1), "Linkup result actor IDs must be unique and bounded by eight"},
        {classification({0, 1, 2}, 1), "Active Linkup human is missing from classification"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(error_text<std::invalid_argument>([&] { linkup_race_results(c.results, connected); }),
                  c.message);
    }
}

} // namespace
} // namespace varn
