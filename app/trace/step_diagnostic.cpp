/*
 * Lets an outside driver advance a race one simulation step at a time over a pair of streams. Each
 * turn reports the current step, blocks until a command arrives, records its key changes at the
 * next step's deadline and moves the clock there, or hands the run back to live time.
 * StepDiagnostic carries the step and lap counts from one turn to the next.
 * scripted_presentation_due has to run before the turn, since it marks the samples that the turn
 * then insists were presented.
 */
#include "app/trace/step_diagnostic.hpp"

#include "app/shell/application_clock.hpp"
#include "app/shell/event_pump.hpp"
#include "app/shell/frontend_port.hpp"
#include "app/shell/options.hpp"
#include "app/shell/run_groups.hpp"
#include "app/shell/step_input.hpp"
#include "input/input_event_queue.hpp"
#include "input/input_state.hpp"
#include "race/session.hpp"
#include "session/session_input.hpp"
#include "session/session_loop.hpp"
#include "session/session_probe.hpp"
#include "session/session_roles.hpp"
#include "session/session_trace_view.hpp"

#include <SDL3/SDL.h>
#include <array>
#include <stdexcept>

namespace varn {

namespace {

constexpr std::array<std::uint32_t, 6> driving_keys = {0x1, 0x2, 0x4, 0x8, 0x100, 0x200};

// Whether a termination signal (SIGTERM, SIGINT) has come: SDL's handler interrupts the blocked
// read of a command, and turns the signal into a quit event when the events are next pumped.
bool termination_requested()
{
    SDL_PumpEvents();
    return SDL_HasEvent(SDL_EVENT_QUIT);
}

} // namespace

bool scripted_state(race::SessionState session_state) noexcept
{
    switch (session_state) {
    case race::SessionState::clock_running:
    case race::SessionState::qualifying_finished:
    case race::SessionState::qualifying_finish_view:
    case race::SessionState::race_finished:
    case race::SessionState::race_finish_view:
        return true;
    default:
        return false;
    }
}

bool scripted_sample_due(bool laps_changed, std::uint32_t lap_time_ms, std::uint64_t step_count) noexcept
{
    // Steps 16 and 24 are due but 17 is not, unless the lap count has changed or the lap time is
    // 0.
    return laps_changed || lap_time_ms == 0 || (step_count & 7) == 0;
}

bool step_diagnostic_applies(RunShell const& shell, RunFrontend const& front, RunRace const& race)
{
    if (!shell.options.step_input || shell.flags.step_live || front.frontend == nullptr ||
        front.frontend->screen() != frontend::Screen::scene || !race.session || shell.flags.minimised) {
        return false;
    }
    SessionTraceView const s = SessionRoles(race.session.get()).probe->trace_view();
    return s.active && s.session && scripted_state(s.session->state());
}

bool scripted_presentation_due(SessionProbe const& session, StepDiagnostic& step)
{
    // The view's session is used unchecked, so the caller must already know that a race is active.
    SessionTraceView const s = session.trace_view();
    bool const due = scripted_sample_due(s.session->completed_laps() != step.last_laps,
                                         s.session->lap_time_ms(), s.clock.steps);
    step.required_sample = due;
    return due;
}

bool step_input_turn(RunShell& shell, RunFrontend const& front, RunRace const& race, StepDiagnostic& step,
                     bool presented, std::istream& commands, std::ostream& readiness)
{
    // The mark is taken and cleared before any return, so it counts for this turn only.
    bool const required = step.required_sample;
    step.required_sample = false;
    if (!shell.options.step_input || shell.flags.step_live) {
        return false;
    }
    if (!step_diagnostic_applies(shell, front, race)) {
        // Until the clock is stepping, a missing scene just means there is no turn yet; after that
        // it is an error.
        if (shell.clock.stepping()) {
            throw std::runtime_error("Step input lost the active player scene");
        }
        return false;
    }
    if (required && !presented) {
        throw std::runtime_error("Step input requires its diagnostic presentation sample");
    }
    SessionRoles const session{race.session.get()};
    SessionTraceView const s = session.probe->trace_view();
    // After a turn at step 41 the next must find 42; 41 again or 43 throws. The first turn has
    // nothing to compare with.
    if (step.started && s.clock.steps != step.last_step + 1) {
        throw std::runtime_error("Step input did not consume exactly one simulation deadline");
    }
    step.last_step = s.clock.steps;
    step.last_laps = s.session->completed_laps();
    write_step_ready(readiness, s.clock.steps);
    StepCommand command;
    try {
        command = read_step_command(commands);
    } catch (std::runtime_error const&) {
        // A termination is no fault of the protocol: the run ends as a closed window ends it.
        if (commands.fail() && termination_requested()) {
            shell.input.request_quit();
            return true;
        }
        throw;
    }
    std::uint64_t const deadline = session.loop->next_step_ns();
    std::uint32_t const held = shell.input.snapshot().held;
    // Only changes are recorded: with 0x1 held, a mask of 0x5 presses 0x4 and leaves 0x1 alone,
    // and a following 0x4 releases 0x1. Bits outside driving_keys are ignored.
    for (std::uint32_t const key : driving_keys) {
        bool const down = (command.held_mask & key) != 0;
        if (down != ((held & key) != 0)) {
            shell.input.set_key(key, down);
            session.input->record_key(0, deadline, key, down);
        }
    }
    session.input->record_controls(1, deadline, command.player2_mask,
                                   std::nullopt); // dropped without a second player
    if (command.live) {
        // While this is set, turns return at their first check and read no commands.
        shell.flags.step_live = true;
        shell.clock.resume(SDL_GetTicksNS());
    } else {
        shell.clock.step_to(deadline);
    }
    step.started = true;
    return true;
}

} // namespace varn
