/*
 * Checks how a qualifying order becomes a start grid and how one actor's computer driver is built
 * from a setup. The grid maps slot to actor, and position_of searches it the other way. The grids
 * are built from a reversed order, so that no actor's number equals its slot, first as a plain
 * array and then inside a given classification.
 */
#include "simulation/ai_driver.hpp"
#include "simulation/race_grid.hpp"
#include "tests/simulation/ai_route_fixture.hpp"

#include <gtest/gtest.h>
#include <numeric>
#include <stdexcept>
#include <string>

namespace varn::simulation {
namespace {

std::array<std::uint32_t, 16> reversed_order()
{
    std::array<std::uint32_t, 16> order{};
    for (std::uint32_t k = 0; k < 16; ++k) {
        order[k] = 15 - k;
    }
    return order;
}

TEST(RaceGrid, QualifiedPlayerKeepsPoleSkippedPlayerStartsLast)
{
    auto const order = reversed_order(); // actor 15 on pole, actor 0 last
    RaceGrid grid;
    make_single_race_grid(grid, order, 15, 15, false);
    EXPECT_EQ(grid.position_of(15), 0u);
    EXPECT_EQ(grid[15], 0u);

    // A skipped session swaps the player with the last slot. The slots between stay as they were,
    // so slot 1 still holds actor 14.
    make_single_race_grid(grid, order, 15, 15, true);
    EXPECT_EQ(grid[15], 15u);
    EXPECT_EQ(grid[0], 0u); // the last qualifier takes the player's place
    EXPECT_EQ(grid[1], 14u);
}

TEST(RaceGrid, RefusesAnotherLocalActorAndRepeatedActors)
{
    RaceGrid grid;
    // Filling with 7 makes the clearing visible: the refused call must leave zeros, not the former
    // contents.
    grid.fill(7);
    // EXPECT_THROW checks only the type, so the inner catch compares the text and rethrows.
    EXPECT_THROW(
        {
            try {
                make_single_race_grid(grid, reversed_order(), 3, 4, false);
            } catch (std::runtime_error const& e) {
                EXPECT_STREQ(e.what(), "Single Race classification uses another local actor");
                throw;
            }
        },
        std::runtime_error);
    for (auto v : grid) {
        EXPECT_EQ(v, 0u);
    }
    auto twice = reversed_order();
    // Actor 11 now appears twice and actor 12 is missing.
    twice[3] = twice[4];
    EXPECT_THROW(
        {
            try {
                make_single_race_grid(grid, twice, 15, 15, false);
            } catch (std::runtime_error const& e) {
                EXPECT_STREQ(e.what(), "Single Race grid requires each original actor exactly once");
                throw;
            }
        },
        std::runtime_error);
}

TEST(RaceGrid, PositionOfGivesFirstMatchAndRefusesMissingActor)
{
    RaceGrid grid{};
    grid[2] = 9;
    grid[5] = 9;
    // Slot 5 holds actor 9 as well, but the search stops at slot 2. Actor 0 is found at once
    // because the grid starts out zeroed.
    EXPECT_EQ(grid.position_of(9), 2u);
    EXPECT_EQ(grid.position_of(0), 0u);
    EXPECT_THROW(grid.position_of(10), std::runtime_error);
}

TEST(RaceGrid, GivenClassificationIsCopiedAndKeepsThePlayersPlace)
{
    QualifyingClassification given;
    auto const order = reversed_order();
    for (std::size_t k = 0; k < 16; ++k) {
        // Times start at 60 s and rise by 1 ms, so the player in row 0 has a real lap and is not
        // sent to the back.
        given.rows[k] = {order[k], order[k] / 2, 60000 + static_cast<std::uint32_t>(k), 0,
                         "D" + std::to_string(k)};
    }
    given.local_actor = 15;
    given.local_row = 0;
    QualifyingSetup setup;
    setup.player_actor = 15;
    SourceRandom random{1};
    RaceGrid grid;
    QualifyingClassification copy;
    make_single_race_grid(grid, setup, random, &given, &copy, nullptr);
    EXPECT_EQ(grid.position_of(15), 0u);
    EXPECT_EQ(grid[15], 0u);
    EXPECT_EQ(copy, given);

    // The classification still names actor 15 as local, so it does not fit this setup. The grid
    // filled by the call above must come back zeroed.
    setup.player_actor = 2;
    EXPECT_THROW(make_single_race_grid(grid, setup, random, &given, nullptr, nullptr), std::runtime_error);
    EXPECT_EQ(grid, RaceGrid{});
}

TEST(RaceGrid, ActorDriverTakesItsRowAndTheSharedData)
{
    QualifyingSetup setup;
    setup.drivers[3].record = test_ai::driver_data(2).row;
    setup.distributions = test_ai::driver_data().variations;
    setup.ai_weather_value = 700;
    setup.ai_tuning_value = 8847;
    auto const route = test_ai::circle_route(40);
    SourceRandom random{4};
    AiDriver const driver = make_actor_ai_driver(route, setup, 3, random, true);
    EXPECT_EQ(driver.tire_value(), 8847);
    EXPECT_EQ(driver.target_index(), 0);
    // With about 5 % added in whole units, a speed of 50 becomes 50 + 2 = 52.
    EXPECT_EQ(driver.route()[1].speed, 52 * 0x10000); // difficulty tuning
    EXPECT_EQ(driver.last_observed_point(), 0);
    EXPECT_THROW(make_actor_ai_driver(route, setup, 16, random, false), std::out_of_range);
    // A record the driver cannot use gives a runtime_error, while an actor past 15 gives
    // out_of_range.
    setup.drivers[5].record[21] = 0x80;
    EXPECT_THROW(make_actor_ai_driver(route, setup, 5, random, false), std::runtime_error);
}

} // namespace
} // namespace varn::simulation
