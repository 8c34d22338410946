#pragma once

#include <functional>

namespace varn {

// The orderly end of a run, before the objects are destroyed. An empty step is skipped.
struct ShutdownSteps {
    std::function<void()> leave_lan_session;
    std::function<void()> reset_race_feedback;
    std::function<void()> write_screenshot;
    std::function<void()> save_time_trial;
    std::function<void()> save_championship;
    std::function<void()> drop_commentary;
    std::function<void()> send_shutdown_event;
    std::function<void()> write_last_trace_row;
};

// Runs the steps in this order. A failing screenshot must not cost the player's data: its
// exception is held until every later step has run, then rethrown. Any other step's exception
// leaves at once; when a save fails after the screenshot did, a std::runtime_error carries both
// messages, the screenshot's, "; " and the save's.
void run_shutdown(ShutdownSteps const& steps);

} // namespace varn
