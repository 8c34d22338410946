// The decisions of race pause and exits: what each pause action and request does, when the standings and the
// finale follow a race, and the race-entry details that depend on the window and the track.
#include "app/race/race_entry.hpp"
#include "app/race/race_exit.hpp"
#include "app/run_state.hpp"
#include "app/trace/step_diagnostic.hpp"
#include "input/input_devices.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>

namespace varn {
namespace {

TEST(RaceExit, PauseActionsMapToTheirChoices)
{
    using C = PauseChoice;
    using A = race::PauseAction;
    std::pair<A, C> const expected[] = {
        {A::none, C::none},
        {A::resume, C::resume},
        {A::end_qualifying, C::resume},
        {A::restart, C::restart},
        {A::leave, C::quit},
        {A::leave_time_trial, C::save_time_trial},
        {A::leave_championship, C::save_championship},
    };
    for (auto const& [action, choice] : expected) {
        EXPECT_EQ(pause_choice(action), choice) << static_cast<std::uint32_t>(action);
    }
    EXPECT_EQ(test::error_text<std::out_of_range>([] { pause_choice(static_cast<A>(7)); }),
              "Pause menu action");
}

TEST(RaceExit, PauseRequestsComeToTheirSteps)
{
    using S = PauseStep;
    using A = race::PauseAction;
    struct Case {
        PauseRequest request;
        bool linkup;
        bool championship;
        bool restart_allowed;
        S expected;
    };
    Case const cases[] = {
        {{true, A::none}, true, false, false, S::leave},             // a LAN race is left at once
        {{true, A::none}, false, true, false, S::save_championship}, // a championship saves on the way out
        {{true, A::leave}, false, false, true, S::confirm_leave},    // the leave wins over the action
        {{false, A::none}, false, false, false, S::none},
        {{false, A::resume}, false, true, false, S::resume},
        {{false, A::end_qualifying}, true, false, false, S::resume},
        {{false, A::restart}, false, false, true, S::restart_in_place},
        {{false, A::restart}, false, false, false, S::leave}, // a rebuild instead
        {{false, A::restart}, true, false, true, S::leave},   // a LAN race never restarts in place
        {{false, A::leave}, false, true, true, S::leave},
        {{false, A::leave_time_trial}, true, false, false, S::save_time_trial},
        {{false, A::leave_championship}, false, true, false, S::save_championship},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(pause_step(c.request, c.linkup, c.championship, c.restart_allowed), c.expected)
            << c.request.leave << ' ' << static_cast<std::uint32_t>(c.request.action) << ' ' << c.linkup
            << c.championship << c.restart_allowed;
    }
    EXPECT_EQ(test::error_text<std::out_of_range>([] {
                  pause_step({false, static_cast<race::PauseAction>(7)}, false, false, false);
              }),
              "Pause menu action");
}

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
    push.kind = wheel_push;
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
    EXPECT_EQ(feedback.commands[0][1].kind, wheel_stop_all);
    EXPECT_EQ(feedback.commands[1][0].kind, wheel_stop_all);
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
