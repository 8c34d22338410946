// The lap scripts the end-to-end runs feed the program: made by driving the sample track headless,
// a single race's script must drive the same laps when the rivals are not the ones it was made with.
#include "tests/support/lap_script.hpp"

#include <gtest/gtest.h>

namespace varn {
namespace {

TEST(LapScript, ASingleRaceScriptDrivesItsLapsWhateverTheRivalsDo)
{
    SessionRequest const race = test::offered_race(race::RaceMode::single_race, false);
    test::LapScript const script = test::drive_laps(race, 1, 10);
    ASSERT_EQ(script.laps, 1u);
    EXPECT_GT(script.best_lap_ms, 60'000u); // at the cruising speed
    EXPECT_LT(script.best_lap_ms, 100'000u);
    EXPECT_GT(script.live_steps, 0u) << "the start lights run before the first command";
    std::string const lines = script.lines();
    EXPECT_EQ(lines.substr(0, 5), "step ");
    EXPECT_EQ(lines.substr(lines.size() - 5), "live\n");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'),
              static_cast<std::ptrdiff_t>(script.masks.size() + 1));

    for (std::uint32_t const seed : {97u, 424242u}) {
        test::LapScript const other = test::replay(race, script.masks, seed);
        EXPECT_EQ(other.laps, 1u) << seed;
        EXPECT_EQ(other.best_lap_ms, script.best_lap_ms) << seed;
    }
}

TEST(LapScript, ATimeTrialLapStartsAfterTheRollingApproach)
{
    test::LapScript const script = test::drive_laps(test::offered_race(race::RaceMode::time_trial), 1);
    EXPECT_EQ(script.laps, 1u);
    EXPECT_GT(script.best_lap_ms, 60'000u);
    EXPECT_GT(script.live_steps, 100u) << "the computer drives the car to the line";
}

} // namespace
} // namespace varn
