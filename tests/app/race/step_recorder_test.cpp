/*
 * Checks what a race step sends to the gamepads and wheels. A fake sink keeps each rumble and
 * wheel command, so the tests can compare them with the returned record and the per-player state,
 * which carries over from one step to the next. The impact pickers are tested on hand-made contact
 * lists. The last test runs a traced race and matches its rows, step by step, against what the
 * sink received.
 */
#include "app/race/step_recorder.hpp"
#include "simulation/body_state.hpp"
#include "tests/app/trace/traced_race.hpp"

#include <gtest/gtest.h>

namespace varn {
namespace {

struct Rumble {
    std::uint16_t low, high;
    std::uint32_t ms;
    std::uint64_t player;
};

struct FakeSink final : FeedbackSink {
    // Indexed by player number and false by default, so a test gets the gamepad path unless it
    // sets an entry.
    std::array<bool, 2> wheel{};
    std::vector<Rumble> rumbles;
    std::vector<std::pair<WheelHapticCommand, std::uint64_t>> commands;

    bool rumble(std::uint16_t low, std::uint16_t high, std::uint32_t ms, std::uint64_t player) override
    {
        rumbles.push_back({low, high, ms, player});
        return true;
    }
    bool prepare_wheel_haptics(std::uint64_t player) override { return wheel[player]; }
    bool apply_wheel_haptic(WheelHapticCommand const& command, std::uint64_t player) override
    {
        commands.emplace_back(command, player);
        return true;
    }
};

TEST(StepRecorder, AClosedGateSendsZeroRumbleAndStopsTheWheel)
{
    simulation::BodyState const body{};
    std::array<PlayerFeedbackState, 2> state{};
    // Starts with rumble and vibration already running, since from an idle state the resets
    // checked below would pass without any work being done.
    state[0].rumble_level = 0x8000;
    state[0].wheel.vibration_active = true;
    FakeSink sink;
    // The false is the closed gate. The empty second PlayerStep stands for an absent player, which
    // is why exactly one rumble is expected.
    StepFeedbackRecord const record =
        step_feedback({PlayerStep{&body, false, 0x10000}, PlayerStep{}}, state, sink);
    ASSERT_EQ(sink.rumbles.size(), 1u);
    EXPECT_EQ(sink.rumbles[0].low, 0);
    EXPECT_EQ(sink.rumbles[0].high, 0);
    EXPECT_EQ(sink.rumbles[0].ms, 80u);
    ASSERT_EQ(sink.commands.size(), 1u);
    EXPECT_EQ(sink.commands[0].first.kind, WheelHapticKind::stop_all);
    EXPECT_EQ(record.commands[0].size(), 1u);
    EXPECT_EQ(record.recorded_rumble, 0u);
    EXPECT_EQ(state[0].rumble_level, 0);
    EXPECT_EQ(state[0].wheel, WheelCommandState{});
}

// Both blocks run the same step with fresh state and differ only in sink.wheel[0], so the wheel
// alone accounts for the different result.
TEST(StepRecorder, AnImpactRumblesTheGamepadButNotAHapticWheel)
{
    simulation::BodyState const body{};
    {
        std::array<PlayerFeedbackState, 2> state{};
        FakeSink sink;
        StepFeedbackRecord const record =
            step_feedback({PlayerStep{&body, true, 0x10000}, PlayerStep{}}, state, sink);
        ASSERT_EQ(sink.rumbles.size(), 1u);
        EXPECT_NE(record.recorded_rumble, 0u);
        // The record packs both motors into one number, low in the lower 16 bits and high in the
        // upper: low 0x1234 and high 0x5678 would give 0x56781234.
        EXPECT_EQ(sink.rumbles[0].low | (std::uint32_t{sink.rumbles[0].high} << 16), record.recorded_rumble);
        EXPECT_GT(state[0].rumble_level, 0);
    }
    {
        std::array<PlayerFeedbackState, 2> state{};
        FakeSink sink;
        sink.wheel[0] = true;
        StepFeedbackRecord const record =
            step_feedback({PlayerStep{&body, true, 0x10000}, PlayerStep{}}, state, sink);
        // With a haptic wheel no rumble call is made at all, not even one with zero strength.
        EXPECT_TRUE(sink.rumbles.empty());
        EXPECT_EQ(record.recorded_rumble, 0u);
    }
}

TEST(StepRecorder, ThePlayersTakeTheirOwnImpacts)
{
    using Impact = simulation::CarContactImpact;
    // Each entry names two cars and ends with the impact's strength. Car 0 is in the second and
    // third entries, once on each side, so 500 is expected as the larger of 400 and 500.
    std::vector<Impact> const fleet = {{3, 5, {}, 900}, {0, 7, {}, 400}, {9, 0, {}, 500}};
    std::vector<Impact> const split = {{0, 1, {}, 700}};
    EXPECT_EQ(player_one_impact(fleet, 0, {}, false), 500);
    EXPECT_EQ(player_one_impact(fleet, 3, {}, false), 900);
    // With the flag set, the split list's 700 is the result instead of the 500 found in the fleet;
    // with it clear, as in the next check, that list is ignored.
    EXPECT_EQ(player_one_impact(fleet, 0, split, true), 700);
    EXPECT_EQ(player_one_impact({}, 0, split, false), 0);
    EXPECT_EQ(split_screen_impact(split), 700);
    EXPECT_EQ(split_screen_impact({}), 0);
}

TEST(StepRecorder, PlayerTwoIsServedOnlyWhenPresent)
{
    simulation::BodyState const body{};
    std::array<PlayerFeedbackState, 2> state{};
    FakeSink sink;
    // Player two's gate is closed, but he is present, so he still gets a rumble call of his own
    // with zero strength, after player one's.
    step_feedback({PlayerStep{&body, true, 0}, PlayerStep{&body, false, 0}}, state, sink);
    ASSERT_EQ(sink.rumbles.size(), 2u);
    EXPECT_EQ(sink.rumbles[1].player, 1u);
    EXPECT_EQ(sink.rumbles[1].low, 0);
}

// What a race's steps sent: per step, the rumble and the number of wheel commands.
struct SentPerStep {
    std::vector<Rumble> rumbles;
    std::vector<std::size_t> commands;
};

SentPerStep record_steps(test::TracedRace& race, std::array<bool, 2> allowed, std::uint64_t steps,
                         std::vector<std::vector<std::string>>& rows)
{
    FakeSink sink;
    // Declared outside the callback so that each step sees the state the previous one left.
    std::array<PlayerFeedbackState, 2> state{};
    StepFeedbackRecord last;
    SentPerStep sent;
    rows = race.run(steps, [&](DiagnosticTrace& trace, SceneSession& session, std::uint64_t deadline,
                               InputSnapshot const& input) {
        // The sink's list grows over the whole run, so the step's own count is the difference: 3
        // commands before and 5 after give 2.
        std::size_t const before = sink.commands.size();
        record_session_step(session, allowed, state, sink, last, &trace, deadline, input);
        // Relies on every step sending a rumble. That holds for one player without a haptic wheel;
        // otherwise this would repeat an older entry or read an empty list.
        sent.rumbles.push_back(sink.rumbles.back());
        sent.commands.push_back(sink.commands.size() - before);
    });
    return sent;
}

TEST(StepRecorder, EveryRaceStepFeedsTheDevicesAndTheTraceShowsWhatWasSent)
{
    for (bool const allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "gate open" : "gate closed");
        test::TracedRace race(test::single_race());
        std::vector<std::vector<std::string>> rows;
        SentPerStep const sent = record_steps(race, {allowed, allowed}, 40, rows);
        ASSERT_EQ(sent.rumbles.size(), 40u);
        // One header row plus one row for each of the 40 steps, so step k, counted from 0, is in
        // rows[k + 1].
        ASSERT_EQ(rows.size(), 41u);
        for (std::size_t k = 0; k < sent.rumbles.size(); ++k) {
            test::Row const row{rows[0], rows[k + 1]};
            Rumble const& rumble = sent.rumbles[k];
            EXPECT_EQ(rumble.player, 0u) << "one local player";
            EXPECT_EQ(rumble.ms, step_rumble_ms);
            EXPECT_EQ(row["gamepad_rumble_low"], std::to_string(rumble.low));
            EXPECT_EQ(row["gamepad_rumble_high"], std::to_string(rumble.high));
            // The trace counts commands by kind, while the sink only gives a total, so the three
            // columns are added before comparing.
            std::size_t const shown = std::stoul(row["wheel_constant_commands"]) +
                                      std::stoul(row["wheel_sine_commands"]) +
                                      std::stoul(row["wheel_stop_commands"]);
            EXPECT_EQ(shown, sent.commands[k]) << "step " << k + 1;
            if (!allowed) {
                EXPECT_EQ(rumble.low | rumble.high, 0);
                // A closed gate sends its stop on each step, not just on the first.
                EXPECT_EQ(row["wheel_stop_commands"], "1");
                EXPECT_EQ(sent.commands[k], 1u);
            }
        }
    }
}

} // namespace
} // namespace varn
