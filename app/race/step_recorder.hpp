#pragma once

#include "app/trace/step_feedback_record.hpp"
#include "input/rumble_mixing.hpp"
#include "session/session_roles.hpp"
#include "simulation/car_contacts.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varn {

namespace simulation {
struct BodyState;
}

// Where the per-step force feedback goes: the input devices in the game.
class FeedbackSink {
  public:
    virtual ~FeedbackSink() = default;
    // A gamepad rumble for one player; false when nothing rumbled.
    virtual bool rumble(std::uint16_t low, std::uint16_t high, std::uint32_t duration_ms,
                        std::uint64_t player) = 0;
    // True when a haptic wheel serves the player (no gamepad rumble then).
    virtual bool prepare_wheel_haptics(std::uint64_t player) = 0;
    virtual bool apply_wheel_haptic(WheelHapticCommand const& command, std::uint64_t player) = 0;
};

class DiagnosticTrace;
class InputDevices;
class SessionProbe;
struct InputSnapshot;
struct RunFrontend;
struct RunRace;
struct RunShell;

// The input devices as the feedback sink.
class InputDeviceFeedback final : public FeedbackSink {
  public:
    explicit InputDeviceFeedback(InputDevices& devices) : devices_{devices} {}
    bool rumble(std::uint16_t low, std::uint16_t high, std::uint32_t duration_ms,
                std::uint64_t player) override;
    bool prepare_wheel_haptics(std::uint64_t player) override;
    bool apply_wheel_haptic(WheelHapticCommand const& command, std::uint64_t player) override;

  private:
    InputDevices& devices_;
};

// What the feedback carries from step to step for each local player.
struct PlayerFeedbackState {
    std::int32_t rumble_level = 0;
    WheelCommandState wheel;
};

// One local player's part of a step.
struct PlayerStep {
    simulation::BodyState const* body = nullptr; // none: no such player
    bool allowed = false;                        // the player's rumble gate
    std::int32_t impact = 0;                     // the step's strongest car impact for him (16.16)
};

// Every rumble request lasts two steps and a little more, so a steady rumble needs no timer.
inline constexpr std::uint32_t step_rumble_ms = 80;

// The strongest impact among entries that involve the local actor (rival fleet), and every
// split-screen contact when there is a second player.
std::int32_t player_one_impact(std::span<simulation::CarContactImpact const> fleet_impacts,
                               std::uint32_t local_actor,
                               std::span<simulation::CarContactImpact const> split_contacts,
                               bool split_screen);
// The strongest split-screen contact (0 when none).
std::int32_t split_screen_impact(std::span<simulation::CarContactImpact const> contacts);

// The force feedback of one simulated step for player one and, when present, player two: gamepad
// rumble and wheel commands from the bodies while the gate allows, else a zero rumble and a stop-all
// wheel command with the player's state cleared.
StepFeedbackRecord step_feedback(std::array<PlayerStep, 2> const& players,
                                 std::array<PlayerFeedbackState, 2>& state, FeedbackSink& sink);

// The two local players' part of the session's last step: their bodies, rumble gates and the
// strongest car impact each felt.
std::array<PlayerStep, 2> session_player_steps(SessionProbe const& session,
                                               std::array<bool, 2> const& allowed);

// After one simulated step of `session`: its force feedback to the sink (what it sent kept in `last`
// for the traces), then the per-step trace row when `trace` is given. Throws what the trace's writer
// throws.
void record_session_step(SessionReadRoles const& session, std::array<bool, 2> const& allowed,
                         std::array<PlayerFeedbackState, 2>& state, FeedbackSink& sink,
                         StepFeedbackRecord& last, DiagnosticTrace* trace, std::uint64_t deadline_ns,
                         InputSnapshot const& input);

// The force feedback the loop carries from pass to pass (the step recorder and the rumble gate
// write it): each player's decaying rumble level and wheel-effect state, and whether the stops went
// out with no player fed since (a paused race sends them only once).
struct LoopFeedback {
    std::array<std::int32_t, 2> rumble_level{};
    std::array<WheelCommandState, 2> wheel_state{};
    bool stopped = false;
};

// The application's recorder of the running race: record_session_step with the players' rumble
// gates, the loop's feedback state and the input devices. Nothing without a race.
void record_race_step(RunShell const& shell, RunFrontend const& front, RunRace const& race,
                      LoopFeedback& feedback, StepFeedbackRecord& last, DiagnosticTrace* trace,
                      std::uint64_t deadline_ns, InputSnapshot const& input);

} // namespace varn
