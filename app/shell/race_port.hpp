#pragma once

#include "input/analog_controls.hpp"

#include <cstdint>
#include <optional>

namespace varn {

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
    // Reports local player 0's or 1's whole control state; the race queues what changed.
    virtual void record_controls(unsigned player, std::uint64_t time_ns, std::uint32_t mask,
                                 std::optional<AnalogControls> const& analog) = 0;
    // Brings the race up to time_ns and pauses or resumes it with the window's activity.
    virtual void set_window_active(std::uint64_t time_ns, bool active) = 0;
    // Shutdown: writes a pending Time Trial result; throws std::runtime_error with the session's
    // error text when that fails.
    virtual void save_time_trial() = 0;
};

} // namespace varn
