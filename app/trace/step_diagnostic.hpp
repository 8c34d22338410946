#pragma once

#include "race/session_state.hpp"

#include <cstdint>
#include <iosfwd>

namespace varn {

class SessionProbe;
struct RunFrontend;
struct RunRace;
struct RunShell;

// The step-input diagnostic's bookkeeping across passes of the loop.
struct StepDiagnostic {
    bool started = false;         // a scripted step has run
    std::uint64_t last_step = 0;  // the session's step count at the last command
    std::uint32_t last_laps = 0;  // the player's completed laps then
    bool required_sample = false; // this pass's presentation was a required sample
};

// The player's race session is in one of its driving states: the clock runs or a finish phase
// before the qualifying view ends.
bool scripted_state(race::SessionState session_state) noexcept;

// Under scripted steps a frame is a required sample when the lap count changed, the lap clock reads 0
// or the step count is a multiple of 8.
bool scripted_sample_due(bool laps_changed, std::uint32_t lap_time_ms, std::uint64_t step_count) noexcept;

// The diagnostic drives this pass: --step-input not yet live, the race screen, the session active,
// the window not minimised and the player in a driving state.
bool step_diagnostic_applies(RunShell const& shell, RunFrontend const& front, RunRace const& race);

// The render decision of a race frame under the diagnostic after its first step: whether a frame is
// due; records whether it is a required sample. Only when step_diagnostic_applies.
bool scripted_presentation_due(SessionProbe const& session, StepDiagnostic& step);

// The protocol's turn at the end of a pass: checks, the readiness line, one command and its keys.
// True when the pass continues at once with the next one (no pacing). Throws std::runtime_error
// "Step input lost the active player scene", "Step input requires its diagnostic presentation
// sample", "Step input did not consume exactly one simulation deadline" and the protocol's errors.
// A termination signal while it waits for a command requests the quit instead, as closing the
// window does.
bool step_input_turn(RunShell& shell, RunFrontend const& front, RunRace const& race, StepDiagnostic& step,
                     bool presented, std::istream& commands, std::ostream& readiness);

} // namespace varn
