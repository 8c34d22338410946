#pragma once

#include <cstdint>

namespace varn::race {

// The states of one car's race session; the numbers are the ones the traces write. A session stores
// racing or one of its finish phases; while it stores racing it reports one of the three waits or
// clock_running instead (reported_state), so racing itself is never reported.
enum class SessionState : std::uint32_t {
    racing = 0,                 // stored only
    rolling_wait = 4,           // reported: a rolling start before its clock runs
    clock_running = 6,          // reported: the clock runs
    qualifying_finished = 7,    // a rolling-start session has finished
    qualifying_finish_view = 8, // its finish view
    after_qualifying_view = 9,  // after that view
    grid_wait = 9,              // reported: a standing start on the grid, its release step included
    race_finished = 10,
    race_finish_view = 13, // once the local laps are complete
};

// What a session storing `stored` reports: the stored state unless it is racing.
constexpr SessionState reported_state(SessionState stored, bool clock_runs, bool rolling) noexcept
{
    if (stored != SessionState::racing) {
        return stored;
    }
    if (clock_runs) {
        return SessionState::clock_running;
    }
    return rolling ? SessionState::rolling_wait : SessionState::grid_wait;
}

} // namespace varn::race
