// The decisions of race exits: when the standings and the finale follow a race, and the race-entry
// details that depend on the window and the track.
#include "app/race/race_entry.hpp"
#include "app/race/race_exit.hpp"
#include "app/race/running_race.hpp"
#include "app/run_state.hpp"
#include "app/trace/step_diagnostic.hpp"
#include "input/input_devices.hpp"

#include <gtest/gtest.h>

namespace varn {
namespace {

TEST(RaceExit, StandingsAndTheFinaleFollowOnlyACompletedChampionshipRace)
{
    EXPECT_TRUE(standings_follow(true, race::SessionState::race_finish_view));
    EXPECT_FALSE(
        standings_follow(true, race::SessionState::race_finished)); // the local laps are not complete
    EXPECT_FALSE(standings_follow(false, race::SessionState::race_finish_view));
    EXPECT_TRUE(season_finale_follows(11, 1));
    EXPECT_FALSE(season_finale_follows(11, 0));
    EXPECT_FALSE(season_finale_follows(10, 1));
}

// The rumble gate runs every pass, and a paused race runs no step that would replace the last
// step's commands: the stops go out once per change into no rumble allowed.
TEST(RaceExit, APausedRaceSendsItsFeedbackStopsOncePerPause)
{
    InputDevices devices(InputProfile{}, InputDevices::Closed{});
    LoopCounters counters;
    StepFeedbackRecord& feedback = counters.race.handover.feedback;
    WheelHapticCommand push;
    push.kind = WheelHapticKind::push;
    push.magnitude = 4000;
    feedback.commands[0] = {push};
    feedback.recorded_rumble = 0x12345678u;
    counters.race.feedback.rumble_level = {0x8000, 0x4000};
    counters.race.feedback.wheel_state[0].vibration_active = true;
    auto const passes = [&](int count, bool allowed) {
        for (int pass = 0; pass < count; ++pass) {
            rumble_gate(allowed, devices, counters.race.feedback, feedback, true);
        }
    };
    passes(3, true); // racing: the step feeds the players
    EXPECT_EQ(feedback.commands[0].size(), 1u);
    EXPECT_EQ(feedback.recorded_rumble, 0x12345678u);

    passes(10000, false);
    ASSERT_EQ(feedback.commands[0].size(), 2u);
    ASSERT_EQ(feedback.commands[1].size(), 1u);
    EXPECT_EQ(feedback.commands[0][1].kind, WheelHapticKind::stop_all);
    EXPECT_EQ(feedback.commands[1][0].kind, WheelHapticKind::stop_all);
    EXPECT_EQ(feedback.recorded_rumble, 0u);
    EXPECT_EQ(counters.race.feedback.rumble_level, (std::array<std::int32_t, 2>{}));
    EXPECT_EQ(counters.race.feedback.wheel_state[0], WheelCommandState{});

    // Resumed without a step, then paused again: one stop more each.
    passes(1, true);
    passes(10000, false);
    EXPECT_EQ(feedback.commands[0].size(), 3u);
    EXPECT_EQ(feedback.commands[1].size(), 2u);
}

TEST(RaceEntry, RaceMusicLiesInTheResourcesMusicFolder)
{
    EXPECT_EQ(race_music_file("/res", 3), std::filesystem::path("/res/music/track03.ogg"));
    EXPECT_EQ(race_music_file("/res", 6), std::filesystem::path("/res/music/track06.ogg"));
}

TEST(StepDiagnostic, ScriptedDrivingStatesAndRequiredSamples)
{
    using enum race::SessionState;
    for (race::SessionState const state : {racing, rolling_wait, grid_wait}) {
        EXPECT_FALSE(scripted_state(state)) << static_cast<std::uint32_t>(state);
    }
    for (race::SessionState const state :
         {clock_running, qualifying_finished, qualifying_finish_view, race_finished, race_finish_view}) {
        EXPECT_TRUE(scripted_state(state)) << static_cast<std::uint32_t>(state);
    }
    EXPECT_TRUE(scripted_sample_due(false, 1234, 16)); // every eighth step
    EXPECT_FALSE(scripted_sample_due(false, 1234, 17));
    EXPECT_TRUE(scripted_sample_due(true, 1234, 17)); // a lap was completed
    EXPECT_TRUE(scripted_sample_due(false, 0, 17));   // the lap clock restarted
}

} // namespace
} // namespace varn
