#pragma once

#include <cstdint>

namespace varn {

class InputEventQueue;

// What the event pump asks of the running race (the scene session and its pause menu). The
// race-entry work implements it; outside a race there is none. Main thread only.
class RacePort {
  public:
    virtual ~RacePort() = default;

    // The session is running (loaded and started).
    virtual bool running() const = 0;
    virtual bool pause_menu_open() const = 0;
    // The race has a split-screen second local player.
    virtual bool second_player() const = 0;
    // The time-ordered input of local player 0 or 1.
    virtual InputEventQueue& input_queue(unsigned player) = 0;
    // Brings the race up to time_ns and pauses or resumes it with the window's activity.
    virtual void set_window_active(std::uint64_t time_ns, bool active) = 0;
    // Shutdown: writes a pending Time Trial result; throws std::runtime_error with the session's
    // error text when that fails.
    virtual void save_time_trial() = 0;
};

} // namespace varn
