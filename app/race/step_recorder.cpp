/*
 * Turns one simulated step into force feedback for up to two local players and, when a trace is
 * given, into a trace row. record_race_step gathers the rumble gates and the state carried in
 * LoopFeedback, record_session_step has session_player_steps collect bodies and impacts, and
 * step_feedback sends rumble and wheel commands to the sink. The returned record replaces the
 * loop's last one before the trace row is written, so the row shows this step's commands. Steps
 * must be recorded in simulation order, since one step's rumble levels and wheel states feed the
 * next.
 */
#include "app/race/step_recorder.hpp"

#include "app/race/running_race.hpp"
#include "app/shell/run_groups.hpp"
#include "app/trace/diagnostic_trace.hpp"
#include "input/input_devices.hpp"
#include "session/session_probe.hpp"
#include "session/session_roles.hpp"
#include "session/session_trace_view.hpp"
#include "session/split_screen_player.hpp"
#include "simulation/motion.hpp"
#include "simulation/rival_fleet.hpp"
#include "simulation/rumble_inputs.hpp"

#include <algorithm>

namespace varn {

namespace {

// Intensities above 0x7fffffff are capped so the cast cannot turn negative: 0x80000000 gives
// 0x7fffffff, whereas a plain cast would give a negative value and lose to the 0 from which the
// maximum searches start.
std::int32_t strength(simulation::CarContactImpact const& impact)
{
    return static_cast<std::int32_t>(std::min<std::uint32_t>(impact.intensity, 0x7fffffff));
}

} // namespace

bool InputDeviceFeedback::rumble(std::uint16_t low, std::uint16_t high, std::uint32_t duration_ms,
                                 std::uint64_t player)
{
    return devices_.rumble(low, high, duration_ms, player);
}

bool InputDeviceFeedback::prepare_wheel_haptics(std::uint64_t player)
{
    return devices_.prepare_wheel_haptics(player);
}

bool InputDeviceFeedback::apply_wheel_haptic(WheelHapticCommand const& command, std::uint64_t player)
{
    return devices_.apply_wheel_haptic(command, player);
}

std::int32_t split_screen_impact(std::span<simulation::CarContactImpact const> contacts)
{
    std::int32_t impact = 0;
    for (simulation::CarContactImpact const& contact : contacts) {
        impact = std::max(impact, strength(contact));
    }
    return impact;
}

std::int32_t player_one_impact(std::span<simulation::CarContactImpact const> fleet_impacts,
                               std::uint32_t local_actor,
                               std::span<simulation::CarContactImpact const> split_contacts,
                               bool split_screen)
{
    std::int32_t impact = 0;
    auto const local = static_cast<std::int32_t>(local_actor);
    for (simulation::CarContactImpact const& entry : fleet_impacts) {
        // The local car may stand on either side of a contact, so both actors are compared;
        // contacts between two other cars leave the result alone.
        if (entry.actor_a == local || entry.actor_b == local) {
            impact = std::max(impact, strength(entry));
        }
    }
    if (split_screen) {
        impact = std::max(impact, split_screen_impact(split_contacts));
    }
    return impact;
}

StepFeedbackRecord step_feedback(std::array<PlayerStep, 2> const& players,
                                 std::array<PlayerFeedbackState, 2>& state, FeedbackSink& sink)
{
    StepFeedbackRecord record;
    for (std::uint64_t player = 0; player < 2; ++player) {
        PlayerStep const& step = players[player];
        PlayerFeedbackState& own = state[player];
        // A missing player gets nothing sent, and his carried state stays untouched.
        if (step.body == nullptr) {
            continue;
        }
        auto& commands = record.commands[player];
        if (!step.allowed) {
            sink.rumble(0, 0, step_rumble_ms, player);
            reset_gamepad_rumble(own.rumble_level);
            // The stop goes out whether or not a wheel serves the player, since
            // prepare_wheel_haptics is not asked on this path.
            commands = {reset_wheel_haptics(own.wheel)};
            sink.apply_wheel_haptic(commands.front(), player);
            continue;
        }
        RumbleInputs const car = simulation::rumble_inputs(*step.body);
        // Gamepad mixing runs only without a haptic wheel; with one, rumble_level stays as it was
        // and recorded_rumble keeps its initial value.
        if (!sink.prepare_wheel_haptics(player)) {
            std::uint32_t const rumble = mix_gamepad_rumble(own.rumble_level, car, step.impact);
            if (player == 0) {
                record.recorded_rumble = rumble;
            }
            // The mixed word holds the low strength in its lower 16 bits and the high one in its
            // upper 16: 0x00200010 sends low 0x0010 and high 0x0020.
            sink.rumble(static_cast<std::uint16_t>(rumble & 0xffffu),
                        static_cast<std::uint16_t>(rumble >> 16), step_rumble_ms, player);
        }
        // Built for a gamepad player too, so his wheel state advances and the record lists the
        // commands whichever device serves him.
        commands = wheel_haptic_commands(own.wheel, car);
        for (WheelHapticCommand const& command : commands) {
            sink.apply_wheel_haptic(command, player);
        }
    }
    return record;
}

std::array<PlayerStep, 2> session_player_steps(SessionProbe const& session,
                                               std::array<bool, 2> const& allowed)
{
    SessionTraceView const s = session.trace_view();
    SplitScreenPlayer const* const second = session.second_player();
    std::span<simulation::CarContactImpact const> const car_impacts = session.car_impacts();
    std::array<PlayerStep, 2> players{};
    if (s.body) {
        std::span<simulation::CarContactImpact const> fleet;
        std::uint32_t local = session.local_actor();
        // Fleet impacts are matched against the fleet's own local actor. Without a fleet the span
        // stays empty, so only split-screen contacts can give player one an impact.
        if (simulation::RivalFleet const* rivals = session.rival_fleet()) {
            fleet = rivals->car_impacts();
            local = rivals->local_actor();
        }
        players[0] = PlayerStep{&s.body->body(), allowed[0],
                                player_one_impact(fleet, local, car_impacts, second != nullptr)};
    }
    if (second != nullptr) {
        players[1] = PlayerStep{&second->body.body(), allowed[1], split_screen_impact(car_impacts)};
    }
    return players;
}

void record_session_step(SessionReadRoles const& session, std::array<bool, 2> const& allowed,
                         std::array<PlayerFeedbackState, 2>& state, FeedbackSink& sink,
                         StepFeedbackRecord& last, DiagnosticTrace* trace, std::uint64_t deadline_ns,
                         InputSnapshot const& input)
{
    last = step_feedback(session_player_steps(*session.probe, allowed), state, sink);
    if (trace != nullptr) {
        trace->write_step(deadline_ns, session, input, last);
    }
}

void record_race_step(RunShell const& shell, RunFrontend const& front, RunRace const& race,
                      LoopFeedback& feedback, StepFeedbackRecord& last, DiagnosticTrace* trace,
                      std::uint64_t deadline_ns, InputSnapshot const& input)
{
    if (!race.session) {
        return;
    }
    // LoopFeedback keeps levels and wheel states in two separate arrays, while step_feedback works
    // on one struct per player, so they are paired here and split again after the step.
    std::array<PlayerFeedbackState, 2> state{};
    for (std::size_t player = 0; player < 2; ++player) {
        state[player] = PlayerFeedbackState{feedback.rumble_level[player], feedback.wheel_state[player]};
    }
    InputDeviceFeedback sink(shell.devices);
    std::array<bool, 2> const allowed{rumble_allowed(shell, front, race, 0),
                                      rumble_allowed(shell, front, race, 1)};
    record_session_step(race.session.get(), allowed, state, sink, last, trace, deadline_ns, input);
    // A player fed by this step is felt until the gate stops him again.
    if (allowed[0] || allowed[1]) {
        // The rumble gate sends its stops only while this flag is false, so leaving it set would
        // let the next pause begin without them.
        feedback.stopped = false;
    }
    for (std::size_t player = 0; player < 2; ++player) {
        feedback.rumble_level[player] = state[player].rumble_level;
        feedback.wheel_state[player] = state[player].wheel;
    }
}

} // namespace varn
