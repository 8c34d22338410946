// The decisions of race pause and exits: what each pause action does, when the standings and the
// finale follow a race, and the race-entry details that depend on the window and the track.
#include "app/race/race_entry.hpp"
#include "app/race/race_exit.hpp"
#include "app/trace/step_diagnostic.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>

namespace varn {
namespace {

TEST(RaceExit, PauseActionsMapToTheirChoices)
{
    using C = PauseChoice;
    C const expected[] = {C::none, C::resume,          C::resume,           C::restart,
                          C::quit, C::save_time_trial, C::save_championship};
    for (std::uint32_t action = 0; action <= 6; ++action) {
        EXPECT_EQ(pause_choice(action), expected[action]) << action;
    }
    EXPECT_EQ(test::error_text<std::out_of_range>([] { pause_choice(7); }), "Pause menu action");
}

TEST(RaceExit, StandingsAndTheFinaleFollowOnlyACompletedChampionshipRace)
{
    EXPECT_TRUE(standings_follow(true, 13));
    EXPECT_FALSE(standings_follow(true, 10)); // finished, but the local laps are not complete
    EXPECT_FALSE(standings_follow(false, 13));
    EXPECT_TRUE(season_finale_follows(11, 1));
    EXPECT_FALSE(season_finale_follows(11, 0));
    EXPECT_FALSE(season_finale_follows(10, 1));
}

TEST(RaceEntry, CarNamesAreLeftAlignedOnlyOnAWindow320PixelsWide)
{
    EXPECT_FALSE(car_names_centred(320));
    EXPECT_TRUE(car_names_centred(319));
    EXPECT_TRUE(car_names_centred(321));
    EXPECT_TRUE(car_names_centred(1280));
}

TEST(RaceEntry, RaceMusicLiesInTheResourcesMusicFolder)
{
    EXPECT_EQ(race_music_file("/res", 3), std::filesystem::path("/res/music/track03.ogg"));
    EXPECT_EQ(race_music_file("/res", 6), std::filesystem::path("/res/music/track06.ogg"));
}

TEST(StepDiagnostic, ScriptedDrivingStatesAndRequiredSamples)
{
    for (std::uint32_t state = 0; state < 16; ++state) {
        bool const driving = state == 6 || state == 7 || state == 8 || state == 10 || state == 13;
        EXPECT_EQ(scripted_state(state), driving) << state;
    }
    EXPECT_TRUE(scripted_sample_due(false, 1234, 16)); // every eighth step
    EXPECT_FALSE(scripted_sample_due(false, 1234, 17));
    EXPECT_TRUE(scripted_sample_due(true, 1234, 17)); // a lap was completed
    EXPECT_TRUE(scripted_sample_due(false, 0, 17));   // the lap clock restarted
}

} // namespace
} // namespace varn
