/*
 * Feeds single steps for two players to step_feedback and looks at three results: what reached the
 * sink, what the returned record says and how each player's kept state changed. A fake sink stands
 * in for gamepad and wheel and can claim a haptic wheel per player. The choice of which car
 * contact counts for which player is tested by itself, without a sink.
 */
#include "app/step_recorder.hpp"
#include "simulation/body_state.hpp"

#include <gtest/gtest.h>

namespace varn {
namespace {

struct Rumble {
    std::uint16_t low, high;
    std::uint32_t ms;
    std::uint64_t player;
};

// Accepts all requests and notes them with the player's number, so a test can tell both how many
// were sent and to whom. The wheel flags have two entries, so player must be 0 or 1.
struct FakeSink final : FeedbackSink {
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
    // The state pretends that an earlier step left the gamepad rumbling and the wheel vibrating,
    // so there is something to stop.
    state[0].rumble_level = 0x8000;
    state[0].wheel.vibration_active = true;
    FakeSink sink;
    // The gate is closed although the step carries an impact, which must not get through. A
    // PlayerStep without a body stands for an absent player.
    StepFeedbackRecord const record = step_feedback({PlayerStep{&body, false, 0x10000}, PlayerStep{}}, state, sink);
    ASSERT_EQ(sink.rumbles.size(), 1u);
    EXPECT_EQ(sink.rumbles[0].low, 0);
    EXPECT_EQ(sink.rumbles[0].high, 0);
    // Silence is sent as a real request with zero strengths, not by sending nothing.
    EXPECT_EQ(sink.rumbles[0].ms, 80u);
    ASSERT_EQ(sink.commands.size(), 1u);
    EXPECT_EQ(sink.commands[0].first.kind, wheel_stop_all);
    EXPECT_EQ(record.commands[0].size(), 1u);
    EXPECT_EQ(record.recorded_rumble, 0u);
    EXPECT_EQ(state[0].rumble_level, 0);
    // The wheel's state returns to its defaults, so the next step does not believe that a
    // vibration is still running.
    EXPECT_EQ(state[0].wheel, WheelCommandState{});
}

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
        // The record packs both motors into one word, the low one in the lower 16 bits and the
        // high one above it.
        EXPECT_EQ(sink.rumbles[0].low | (std::uint32_t{sink.rumbles[0].high} << 16), record.recorded_rumble);
        EXPECT_GT(state[0].rumble_level, 0);
    }
    {
        std::array<PlayerFeedbackState, 2> state{};
        FakeSink sink;
        sink.wheel[0] = true;
        StepFeedbackRecord const record =
            step_feedback({PlayerStep{&body, true, 0x10000}, PlayerStep{}}, state, sink);
        // With a haptic wheel the same impact sends no gamepad rumble, and the record stays 0 to
        // match.
        EXPECT_TRUE(sink.rumbles.empty());
        EXPECT_EQ(record.recorded_rumble, 0u);
    }
}

TEST(StepRecorder, ThePlayersTakeTheirOwnImpacts)
{
    using Impact = simulation::CarContactImpact;
    std::vector<Impact> const fleet = {{3, 5, {}, 900}, {0, 7, {}, 400}, {9, 0, {}, 500}};
    std::vector<Impact> const split = {{0, 1, {}, 700}};
    // Car 0 appears first in one contact with 400 and second in another with 500; both places
    // count and the stronger one is taken.
    EXPECT_EQ(player_one_impact(fleet, 0, {}, false), 500);
    EXPECT_EQ(player_one_impact(fleet, 3, {}, false), 900);
    // In split screen the contact between the two players replaces the fleet's list. Without split
    // screen that list is ignored, as the check after next shows.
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
    step_feedback({PlayerStep{&body, true, 0}, PlayerStep{&body, false, 0}}, state, sink);
    ASSERT_EQ(sink.rumbles.size(), 2u);
    EXPECT_EQ(sink.rumbles[1].player, 1u);
    // Player two is present but has a closed gate, so a zero rumble is sent to it as well.
    EXPECT_EQ(sink.rumbles[1].low, 0);
}

} // namespace
} // namespace varn
