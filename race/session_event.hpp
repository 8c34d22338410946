#pragma once

namespace varn::race {

// What happened to one car's race session during one step, in the order it happened.
enum class SessionEvent : int {
    start_ready = 0,           // the start lights turn red
    start_go = 1,              // the standing start is released; always followed by clock_started
    clock_started = 2,         // the race clock starts
    lap_completed = 3,         // a lap is completed at the line
    lap_restarted = 4,         // Time Trial: the line crossed out of sector order; the lap clock restarts
    qualifying_finished = 5,   // a rolling-start session outside Time Trial completes its third lap
    finish_view_started = 6,   // the finish view begins
    qualifying_view_ended = 7, // the qualifying finish view ends
    race_finished = 8,         // a standing-start session passes its lap limit
    finish_sequence_ended = 9, // the end of the finish sequence, once per session
};

} // namespace varn::race
