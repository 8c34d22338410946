#pragma once

// Internal to the scene session: the step loop's schedule, clock and switches, and player one's
// input that the steps read.

#include "input/input_event_queue.hpp"
#include "session/race_restart.hpp"
#include "session/session_trace_view.hpp"
#include "simulation/simulation_schedule.hpp"

namespace varn {

struct SessionStepping {
    InputEventQueue input_queue;
    simulation::SimulationSchedule schedule; // not started at the build
    StepClock clock;
    SessionActivity activity; // the first set_active always acts
    bool running = false;

    // Steps run only while the session is active and its race clock runs.
    bool stepping() const noexcept { return activity.active && running; }
};

} // namespace varn
