/*
 * Builds a cold grid, turns its cars into retained cars and builds a warm grid from them. Two
 * tests first mark bytes of the retained snapshots, so that a byte read afterwards shows whether
 * the fresh record replaced it or the retained one survived. The last test spoils one input at a
 * time and expects an exception that leaves the caller's random state alone. The cold result must
 * be filled before its random state is read, so retained_race runs first.
 */
#include "simulation/warm_grid.hpp"
#include "tests/simulation/race_start_fixture.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace varn::simulation {
namespace {

using test::error_text;

// Fills `cold` as well as returning the input, because callers go on from its random state and
// compare against its actors.
std::unique_ptr<WarmGridInput> retained_race(test::RaceStartData const& data, ColdGridInitResult& cold)
{
    RaceStartConfig const config = test::start_config(2);
    make_cold_grid(cold, data.store, config);
    auto input = std::make_unique<WarmGridInput>();
    input->config = config;
    input->setup = cold.setup;
    input->pole_counts = cold.pole_counts;
    for (std::size_t k = 0; k < 16; ++k) {
        // As a body exports its car with the controls: the hand-off flags and saved flags too.
        OriginalCarSnapshot& s = input->retained[k];
        s = cold.actors[k].snapshot;
        ControllerHandoff const& h = cold.actors[k].controls.handoff;
        s.set_i32(2124, h.analog[0]);
        s.set_i32(2128, h.analog[1]);
        s.set_i32(2132, h.analog[2]);
        // The first three analog values are adjacent words from 2124, but the fourth lies apart at
        // 1976, so a loop with a four-byte stride would put it in the wrong place.
        s.set_i32(1976, h.analog[3]);
        for (std::size_t i = 0; i < 4; ++i) {
            s.set_i32(2260 + 4 * i, h.saved[i]);
        }
    }
    return input;
}

TEST(WarmGrid, DrawsTheNewGridFromTheStreamAndMergesIntoTheRetainedCars)
{
    test::RaceStartData data;
    auto cold = std::make_unique<ColdGridInitResult>();
    auto input = retained_race(data, *cold);
    for (auto& s : input->retained) {
        // The contact list is eight bytes from 1313. A car on four corners gets fresh entries in
        // 1313 to 1316 only, so these marks on the last four must survive.
        for (std::size_t i = 1317; i <= 1320; ++i) {
            s.set_u8(i, 0xAA);
        }
        s.set_u8(100, 0x5A);  // outside every fresh range: kept
        s.set_u8(0xb0, 0x5A); // inside one: replaced
    }

    // A copy, because make_warm_grid writes the state it ends with back into its argument; `cold`
    // keeps its own for the expected grid.
    std::uint32_t random = cold->generated_rng;
    auto warm = std::make_unique<ColdGridInitResult>();
    make_warm_grid(*warm, data.store, *input, random);
    EXPECT_EQ(random, warm->generated_rng);

    // With every actor bound to its own row the grid is the one a continuing race run draws.
    auto expected = std::make_unique<ColdGridInitResult>();
    build_cold_grid(*expected, data.store, input->config, cold.get(), false);
    EXPECT_EQ(warm->grid, expected->grid);
    EXPECT_EQ(warm->generated_rng, expected->generated_rng);

    std::uint32_t const player = warm->setup.player_actor;
    for (std::uint32_t g = 0; g < 16; ++g) {
        SCOPED_TRACE(g);
        ActorStartRecord const& a = warm->actors[g];
        OriginalCarSnapshot const& m = a.snapshot;
        EXPECT_EQ(a.pose.position, expected->actors[g].pose.position);
        EXPECT_EQ(m.u8(100), 0x5A);
        EXPECT_EQ(m.u8(0xb0), expected->actors[g].snapshot.u8(0xb0));
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(m.u8(1313 + k), k) << "the fresh contact list";
        }
        for (std::size_t k = 4; k < 8; ++k) {
            EXPECT_EQ(m.u8(1313 + k), 0xAA) << "the retained tail of a four-corner list";
        }
        EXPECT_EQ(m.u8(1268), 0x0F);
        EXPECT_EQ(m.i32(1292), 1);
        EXPECT_EQ(m.u8(2542), 1);
        EXPECT_EQ(m.u8(2306), a.grid_position + 1) << "race block fields from the fresh run";
        // The two ownership fields run opposite ways: the player's car has ai_owned 0 and word
        // 2172 at 1, every other car 1 and 0.
        EXPECT_EQ(a.controls.ai_owned, g == player ? 0 : 1);
        EXPECT_EQ(m.i32(2172), g == player ? 1 : 0);
    }
}

TEST(WarmGrid, AllEightContactsOfTheFreshRecordAreKept)
{
    test::RaceStartData data(test::start_sgrid(), 5 * test::start_one);
    auto cold = std::make_unique<ColdGridInitResult>();
    auto input = retained_race(data, *cold);
    ASSERT_EQ(cold->actors[3].contact_count, 8) << "every corner lies below raised ground";
    for (auto& s : input->retained) {
        for (std::size_t i = 1313; i <= 1320; ++i) {
            s.set_u8(i, 0xAA);
        }
    }
    std::uint32_t random = cold->generated_rng;
    auto warm = std::make_unique<ColdGridInitResult>();
    make_warm_grid(*warm, data.store, *input, random);
    for (std::size_t k = 0; k < 8; ++k) {
        // 0xAA is 170, which is no corner index from 0 to 7, so a mark left in place cannot pass
        // for a fresh entry.
        EXPECT_NE(warm->actors[3].snapshot.u8(1313 + k), 0xAA);
    }
}

TEST(WarmGrid, RefusesActorsThatCannotRestartAndKeepsTheStream)
{
    test::RaceStartData data;
    auto cold = std::make_unique<ColdGridInitResult>();
    auto const input = retained_race(data, *cold);
    struct Case {
        std::size_t offset;
        std::int32_t value;
        bool word;
    };
    // Each case spoils one field of actor 9. The value 16 is one past the last index of sixteen
    // actors, and 2 is neither of the values 0 and 1 that word 2172 takes in a good grid. `word`
    // picks the width, so that the byte case leaves its neighbours, such as 2306, as they were.
    for (Case const c : {Case{2168, 0, true}, Case{2305, 16, false}, Case{2172, 2, true}}) {
        SCOPED_TRACE(c.offset);
        auto broken = std::make_unique<WarmGridInput>(*input);
        if (c.word) {
            broken->retained[9].set_i32(c.offset, c.value);
        } else {
            broken->retained[9].set_u8(c.offset, static_cast<std::uint8_t>(c.value));
        }
        std::uint32_t random = 77;
        auto out = std::make_unique<ColdGridInitResult>();
        EXPECT_EQ(error_text<std::runtime_error>([&] { make_warm_grid(*out, data.store, *broken, random); }),
                  "Warm grid requires sixteen retained active actors with valid driver/controller bindings");
        EXPECT_EQ(random, 77u);
    }
    // The cars are intact here and only the thirteen-character name is refused, with the cold
    // grid's message instead of the warm one.
    auto named = std::make_unique<WarmGridInput>(*input);
    named->config.player_name = "TOO-LONG-NAME";
    std::uint32_t random = 77;
    auto out = std::make_unique<ColdGridInitResult>();
    EXPECT_EQ(
        error_text<std::runtime_error>([&] { make_warm_grid(*out, data.store, *named, random); }),
        "Cold grid requires ordinary one-player NoQual configuration without bonus/cheat/championship setup");
    EXPECT_EQ(random, 77u);
}

} // namespace
} // namespace varn::simulation
