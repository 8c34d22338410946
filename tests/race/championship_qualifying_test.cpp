/*
 * Checks how a ChampionshipState takes in a qualifying classification. Both tests start from the
 * valid classification built by reversed_qualifying: the first consumes it as it is and reads back
 * the grid, drivers, points and phase, the second damages a new copy for each case and expects an
 * error with the state unchanged.
 */
#include "race/championship_state.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace varn::race {
namespace {

using ::testing::ThrowsMessage;

// Qualifying in reverse actor order, the local actor in its row.
simulation::QualifyingClassification reversed_qualifying(std::uint32_t local_actor)
{
    simulation::QualifyingClassification c;
    for (std::uint32_t row = 0; row < 16; ++row) {
        // Row 0 holds actor 15 and row 15 holds actor 0, so the finishing order differs from actor
        // order everywhere and a mix-up of row and actor shows.
        std::uint32_t const actor = 15 - row;
        c.rows[row] = {actor, actor / 2, 60000 + row * 10, 0, "Q" + std::to_string(actor)};
    }
    c.local_actor = local_actor;
    c.local_row = 15 - local_actor;
    return c;
}

TEST(ChampionshipQualifying, SetsDriversGridAndThePolePoint)
{
    ChampionshipState s(true, 2, "A", false); // actor 4
    // Starting from 7 shows that pole adds a point to the total instead of setting it.
    s.points[15] = 7;
    s.consume_qualifying(reversed_qualifying(4));
    EXPECT_EQ(s.phase, ChampionshipPhase::race_pending);
    EXPECT_EQ(s.points[15], 8u);
    EXPECT_EQ(s.points[14], 0u);
    for (std::uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(s.grid[i], 15 - i);
        EXPECT_EQ(s.drivers[i],
                  (ChampionshipDriver{i, i / 2, 60000 + (15 - i) * 10, "Q" + std::to_string(i)}));
    }
    // The first call moved the phase to race_pending, so even the same valid classification is now
    // refused.
    EXPECT_THAT([&] { s.consume_qualifying(reversed_qualifying(4)); },
                ThrowsMessage<std::runtime_error>("Championship: qualifying already consumed"));
}

TEST(ChampionshipQualifying, RefusesBadClassificationsUnchanged)
{
    ChampionshipState s(true, 2, "A", false);
    using Change = void (*)(simulation::QualifyingClassification&);
    struct Case {
        Change change;
        char const* message;
    };
    // In the last case actor 15 really is in row 0, so the local fields agree with each other and
    // only the comparison with player actor 4 can refuse them.
    Case const cases[] = {
        {[](simulation::QualifyingClassification& c) { c.rows[5].actor = c.rows[6].actor; },
         "Championship: invalid classified driver order"},
        {[](simulation::QualifyingClassification& c) { c.rows[5].actor = 16; },
         "Championship: invalid classified driver order"},
        {[](simulation::QualifyingClassification& c) { c.rows[5].car = 10; },
         "Championship: invalid classified driver order"},
        {[](simulation::QualifyingClassification& c) { c.rows[5].name = std::string(40, 'n'); },
         "Championship: invalid classified driver order"},
        {[](simulation::QualifyingClassification& c) { c.local_row = 3; },
         "Championship: inconsistent local classification"},
        {[](simulation::QualifyingClassification& c) { c.local_row = 16; },
         "Championship: inconsistent local classification"},
        {[](simulation::QualifyingClassification& c) { c.local_actor = 16; },
         "Championship: inconsistent local classification"},
        {[](simulation::QualifyingClassification& c) { c.local_actor = 15, c.local_row = 0; },
         "Championship: qualifying changed player actor"},
    };
    auto const before = s;
    for (auto const& k : cases) {
        auto c = reversed_qualifying(4);
        k.change(c);
        EXPECT_THAT([&] { s.consume_qualifying(c); }, ThrowsMessage<std::runtime_error>(k.message))
            << k.message;
        // The same state serves all cases, so a partial write would also spoil the later ones.
        EXPECT_EQ(s, before);
    }
}

} // namespace
} // namespace varn::race
