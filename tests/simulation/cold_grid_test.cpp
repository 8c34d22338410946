/*
 * Checks how a starting grid is built from authored setup data, a configuration and a random seed.
 * A race start is two chained builds: the random state left by the first is where the second
 * begins its classification and grid, so the race test rebuilds the first run to predict the
 * second. A qualifying start also gives two runs, but neither moves the random state, and the four
 * cars of the player's class form a closed ring at the front. The remaining tests cover refused
 * configurations and a separate shuffle of human players, whose refused arguments must leave the
 * random state alone.
 */
#include "simulation/cold_grid.hpp"
#include "simulation/qualifying_classification.hpp"
#include "simulation/race_grid.hpp"
#include "tests/simulation/race_start_fixture.hpp"
#include "tests/support/error_text.hpp"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>

namespace varn::simulation {
namespace {

using test::error_text;

constexpr std::int32_t parked_height = static_cast<std::int32_t>(0x83000000u); // -32000.0

// Sixteen entries, each below 16 and none repeated, can only be a full permutation, so missing
// actors need no check of their own. The range check is an ASSERT because the value then indexes
// seen; it leaves this helper only, and the calling test goes on.
void expect_permutation(RaceGrid const& grid)
{
    std::array<bool, 16> seen{};
    for (std::uint32_t actor : grid) {
        ASSERT_LT(actor, 16u);
        EXPECT_FALSE(seen[actor]);
        seen[actor] = true;
    }
}

TEST(ColdGrid, RaceStartPlacesEveryActorAndContinuesTheFirstRun)
{
    test::RaceStartData data;
    RaceStartConfig config = test::start_config(1);
    // A count already present lets the later sum tell carried counts from added ones: 7 from here
    // plus one pole for each of the two runs gives 9.
    config.pole_counts[3] = 7;
    auto result = std::make_unique<ColdGridInitResult>();
    make_cold_grid(*result, data.store, config);

    ColdGridInitResult const& r = *result;
    std::uint32_t const player = r.setup.player_actor;
    ASSERT_EQ(player, 2u);
    expect_permutation(r.grid);
    EXPECT_EQ(r.grid[15], player) << "a skipped qualifying puts the player at the back";
    EXPECT_EQ(r.grid[0], r.pole_actor);
    // Summed over the whole array, since the slots that gain a pole depend on the random draw.
    std::uint32_t pole_total = 0;
    for (std::uint16_t c : r.pole_counts) {
        pole_total += c;
    }
    EXPECT_EQ(pole_total, 7u + 2u) << "both runs count their pole";
    EXPECT_EQ(r.start_mode_flags, (std::array<std::uint32_t, 4>{0, 1, 0, 0}));
    EXPECT_TRUE(
        std::all_of(r.contact_links.begin(), r.contact_links.end(), [](std::int32_t v) { return v == -1; }));
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(r.setup.drivers[player].record.data())), "ME");

    for (std::uint32_t g = 0; g < 16; ++g) {
        SCOPED_TRACE(g);
        ActorStartRecord const& a = r.actors[g];
        EXPECT_EQ(r.grid[a.grid_position], g);
        // The links form a ring: adding 15 and masking with 15 steps back one place without going
        // below zero. Position 0 gives 15, so the car ahead of the pole car is the last one, here
        // the player.
        EXPECT_EQ(a.actor_ahead, r.grid[(a.grid_position + 15) & 15]);
        EXPECT_EQ(a.actor_behind, r.grid[(a.grid_position + 1) & 15]);
        EXPECT_EQ(a.driver_binding, g);
        EXPECT_EQ(a.body_mode, BodyMode::distant);
        EXPECT_EQ(a.is_player, g == player ? 1 : 0);
        // The same fact is held in three encodings that must agree: is_player is 1 for the player,
        // player_mask is 0 for the player and all ones for the rest, and not_player is the byte
        // form of that mask.
        EXPECT_EQ(a.player_mask, g == player ? 0 : -1);
        EXPECT_EQ(r.not_player[g], g == player ? 0 : 0xFF);
        EXPECT_EQ(a.pose.position[1] == parked_height, g != 15) << "only actor 15 is placed on the ground";
        EXPECT_EQ(a.contact_count, 4) << "the four bottom corners touch the flat ground";
        OriginalCarSnapshot const& s = a.snapshot;
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(s.u8(1303 + k), 0);
            EXPECT_EQ(s.u8(1313 + k), k);
        }
        for (std::size_t k = 4; k < 8; ++k) {
            EXPECT_EQ(s.u8(1303 + k), 1) << "the top corners stand clear";
        }
        EXPECT_EQ(s.u8(1301), g);
        EXPECT_EQ(s.u8(1302), r.setup.drivers[g].car);
        EXPECT_EQ(s.u8(1264), 1);
        EXPECT_EQ(s.i32(2168), 1);
        EXPECT_EQ(s.u8(2172), a.is_player);
        EXPECT_EQ(s.u8(2176), 1);
        EXPECT_EQ(s.u8(2305), g);
        // Offset 2306 counts places from one, while 2308 and 2352 count from zero: the pole car
        // reads 1, 0 and 0.
        EXPECT_EQ(s.u8(2306), a.grid_position + 1);
        EXPECT_EQ(s.u8(2308), a.grid_position);
        EXPECT_EQ(s.u8(2314), a.actor_ahead);
        EXPECT_EQ(s.u8(2315), a.actor_behind);
        EXPECT_EQ(s.u8(2352), a.grid_position);
        EXPECT_EQ(s.i32(1340 + 0x148), 1) << "every car is held at the start";
        EXPECT_EQ(s.i32(1340 + 0x310), g == player ? 0 : 1);
        EXPECT_EQ(s.i32(2384), -1);
        EXPECT_EQ(s.i32(2556), 2);
        EXPECT_EQ(a.controls.ai_owned, g == player ? 0 : 1);
        EXPECT_TRUE(a.controls.is_held());
    }

    // The second run draws its grid from where the first left the stream, each driver with its own row.
    auto first = std::make_unique<ColdGridInitResult>();
    // Only the setup and the final random state of this run are used below; its own grid plays no
    // part in the expected result.
    build_cold_grid(*first, data.store, config, nullptr, false);
    SourceRandom random{first->generated_rng};
    std::array<std::uint8_t, 16> identity{};
    for (std::uint8_t k = 0; k < 16; ++k) {
        identity[k] = k;
    }
    RaceGrid expected;
    QualifyingClassification classification;
    make_single_race_grid(expected, first->setup, random, nullptr, &classification, identity.data());
    EXPECT_EQ(r.grid, expected);
    EXPECT_EQ(r.pole_actor, classification.rows[0].actor);
    std::uint32_t const t = classification.rows[0].time_ms;
    ActorStartRecord const& pole = r.actors[classification.rows[0].actor];
    // The snapshot splits the time into minutes, seconds and hundredths, so the last millisecond
    // digit is lost. A time of 83457 ms is stored as 1, 23 and 45, which adds back to 60000 +
    // 23000 + 450 = 83450, the same as t - t % 10.
    EXPECT_EQ(pole.snapshot.i16(2346) * 60000 + pole.snapshot.u8(2348) * 1000 + pole.snapshot.u8(2350) * 10,
              static_cast<int>(t - t % 10));

    auto again = std::make_unique<ColdGridInitResult>();
    make_cold_grid(*again, data.store, config);
    EXPECT_EQ(again->generated_rng, r.generated_rng) << "the same seed builds the same start";
    EXPECT_EQ(again->grid, r.grid);
}

TEST(ColdGrid, QualifyingKeepsThePlayersClassAtTheFrontAndRemovesTheRest)
{
    test::RaceStartData data;
    RaceStartConfig config = test::start_config(1);
    config.pole_counts[5] = 2;
    auto result = std::make_unique<QualifyingStartInitResult>();
    make_qualifying_start(*result, data.store, config);

    for (ColdGridInitResult const* run : {&result->first, &result->second}) {
        ColdGridInitResult const& r = *run;
        EXPECT_EQ(r.pole_actor, 0u);
        EXPECT_EQ(r.pole_counts, config.pole_counts) << "no classification is drawn";
        EXPECT_EQ(r.start_mode_flags, (std::array<std::uint32_t, 4>{1, 0, 0, 1}));
        // Actors 2, 6, 10 and 14, those that leave 2 when divided by 4, come first; the other
        // twelve follow in ascending order.
        EXPECT_EQ(r.grid, (RaceGrid{{2, 6, 10, 14, 0, 1, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15}}));
        std::array<std::uint32_t, 4> const kept{2, 6, 10, 14};
        for (std::uint32_t i = 0; i < 4; ++i) {
            ActorStartRecord const& a = r.actors[kept[i]];
            EXPECT_EQ(a.body_mode, BodyMode::full);
            EXPECT_EQ(a.grid_position, i);
            // The ring closes over the four kept cars, not over sixteen. For i = 0 the car behind
            // is actor 6, and the one ahead is kept[(0 + 3) % 4], actor 14.
            EXPECT_EQ(a.actor_behind, kept[(i + 1) % 4]);
            EXPECT_EQ(a.actor_ahead, kept[(i + 3) % 4]);
            EXPECT_EQ(a.snapshot.i32(2168), 1);
            EXPECT_EQ(a.snapshot.u8(2308), i);
            EXPECT_EQ(a.snapshot.u8(1264), 0);
        }
        for (std::uint32_t g = 0; g < 16; ++g) {
            ActorStartRecord const& a = r.actors[g];
            // Here 2352 holds the actor number, where the race start stores the grid place: actor
            // 6 reads 6 although its place is 1.
            EXPECT_EQ(a.snapshot.u8(2352), g);
            EXPECT_EQ(a.snapshot.i16(2328) + 1, a.snapshot.i16(2326));
            EXPECT_EQ(a.controls.ai_owned, 1) << "every car runs under its computer driver";
            EXPECT_FALSE(a.controls.is_held());
            if (a.body_mode == BodyMode::absent) {
                EXPECT_EQ(a.snapshot.i32(2168), 0);
                EXPECT_EQ(a.snapshot.i32(2252), 1);
                EXPECT_EQ(a.snapshot.i16(2332), 0);
                EXPECT_EQ(a.snapshot.u8(1264), 4);
                // Removed cars still own a grid place, behind the kept four at 0 to 3, so the grid
                // remains a list of all sixteen actors.
                EXPECT_GE(a.grid_position, 4u);
            }
        }
    }
    EXPECT_EQ(result->first.setup, result->second.setup);
    EXPECT_EQ(result->first.generated_rng, config.random_seed) << "a qualifying run draws no classification";
    // With no draw in the second run either, both runs end on the seed itself.
    EXPECT_EQ(result->second.generated_rng, result->first.generated_rng);
    EXPECT_EQ(result->player_grid_heading, 3072u);
}

// Each case spoils one field of an otherwise accepted configuration, and both entry points must
// refuse it with the same message.
TEST(ColdGrid, RefusesConfigurationsOutsideAnOrdinaryRace)
{
    test::RaceStartData data;
    std::string const ordinary =
        "Cold grid requires ordinary one-player NoQual configuration without bonus/cheat/championship setup";
    struct Case {
        char const* what;
        std::function<void(RaceStartConfig&)> change;
        std::string message;
    };
    // The name limit is tried just past its edge: ten bytes fail here and nine pass further down.
    // The name with a zero byte needs its explicit length of 3; without it the string would end
    // after A and be an ordinary name.
    std::vector<Case> const cases{
        {"car 8", [](RaceStartConfig& c) { c.selection.car = 8; }, ordinary},
        {"difficulty 3", [](RaceStartConfig& c) { c.difficulty = 3; }, ordinary},
        {"steering 0", [](RaceStartConfig& c) { c.steering_profile = 0; }, ordinary},
        {"steering 4", [](RaceStartConfig& c) { c.steering_profile = 4; }, ordinary},
        {"flag", [](RaceStartConfig& c) { c.selection.cats_and_dogs = true; }, ordinary},
        {"championship", [](RaceStartConfig& c) { c.selection.championship_round = 0; }, ordinary},
        {"empty name", [](RaceStartConfig& c) { c.player_name.clear(); }, ordinary},
        {"ten-byte name", [](RaceStartConfig& c) { c.player_name = "ABCDEFGHIJ"; }, ordinary},
        {"name with NUL", [](RaceStartConfig& c) { c.player_name = std::string("A\0B", 3); }, ordinary},
        {"weather", [](RaceStartConfig& c) { c.selection.resolved_weather = 3; },
         "Cold-grid authored setup disagrees with resolved caller weather/horizon"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        RaceStartConfig config = test::start_config();
        c.change(config);
        auto result = std::make_unique<ColdGridInitResult>();
        EXPECT_EQ(error_text<std::runtime_error>([&] { make_cold_grid(*result, data.store, config); }),
                  c.message);
        auto qualifying = std::make_unique<QualifyingStartInitResult>();
        EXPECT_EQ(
            error_text<std::runtime_error>([&] { make_qualifying_start(*qualifying, data.store, config); }),
            c.message);
    }

    // Nine bytes still fit. Reading the record as a C string also shows that a zero byte follows
    // the ninth letter.
    RaceStartConfig nine = test::start_config();
    nine.player_name = "ABCDEFGHI";
    auto result = std::make_unique<ColdGridInitResult>();
    make_cold_grid(*result, data.store, nine);
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(result->setup.drivers[0].record.data())),
              "ABCDEFGHI");

    // Thirty-two records of 20 bytes need 640 bytes and 600 hold only thirty, so the build is
    // refused although the same configuration was accepted just above.
    test::RaceStartData short_grid(test::Bytes(600));
    EXPECT_EQ(error_text<std::runtime_error>([&] { make_cold_grid(*result, short_grid.store, nine); }),
              "Scene: SGRID requires thirty-two original 20-byte records");
}

TEST(LinkupGrid, ShufflesTheHumansAndKeepsTheComputerActors)
{
    // One human and one actor leave a single possible order, yet the call still takes two draws.
    // Skipping them for this simple case would shift every later draw from the same stream.
    SourceRandom one{99};
    EXPECT_EQ(make_linkup_grid(1, 1, one), std::vector<std::uint8_t>{0});
    SourceRandom twice{99};
    twice.next();
    twice.next();
    EXPECT_EQ(one.state, twice.state);

    SourceRandom random{7};
    // Only the first two entries, the humans, may change places. Either order passes, so the test
    // does not depend on what the seed draws.
    auto const order = make_linkup_grid(2, 5, random);
    ASSERT_EQ(order.size(), 5u);
    EXPECT_TRUE((order[0] == 0 && order[1] == 1) || (order[0] == 1 && order[1] == 0));
    EXPECT_EQ(order[2], 2);
    EXPECT_EQ(order[3], 3);
    EXPECT_EQ(order[4], 4);

    // The three pairs have more humans than actors, a ninth actor, and no human at all. The state
    // must still be 5 afterwards, so the arguments are checked before the first draw.
    for (auto const& [humans, actors] : {std::pair{3u, 2u}, std::pair{1u, 9u}, std::pair{0u, 4u}}) {
        SourceRandom r{5};
        EXPECT_EQ(error_text<std::runtime_error>([&] { make_linkup_grid(humans, actors, r); }),
                  "Linkup grid requires1..8 humans and bounded optional AI");
        EXPECT_EQ(r.state, 5u);
    }
    // With eight humans no place is fixed, so the order is sorted before the comparison; that
    // shows each actor appears once whatever was drawn.
    SourceRandom eight{1};
    auto const all = make_linkup_grid(8, 8, eight);
    std::vector<std::uint8_t> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

} // namespace
} // namespace varn::simulation
