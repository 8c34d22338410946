#pragma once

#include <cstdint>

namespace varn {

// The application's monotonic nanoseconds, derived from SDL's tick counter; frozen and stepped
// from deadline to deadline under --step-input. All zero: the application time is the wall time.
struct ApplicationClock {
    std::uint64_t wall_origin = 0; // wall time at which the current live stretch began
    std::uint64_t origin_time = 0; // application time at wall_origin; while stepping, the frozen time
    std::uint64_t last_time = 0;   // the last result of now
    bool stepping_ = false;

    // The application time for the main loop; throws std::runtime_error when the wall clock or
    // the result would move backwards, or on overflow.
    std::uint64_t now(std::uint64_t wall);
    // The same mapping for time-stamping input, without the monotonic check or an update;
    // throws std::runtime_error "Step input clock overflow".
    std::uint64_t at(std::uint64_t wall) const;
    // Freezes the clock at a deadline after the last time; throws std::runtime_error otherwise.
    void step_to(std::uint64_t deadline);
    // Runs the clock again from where it stood.
    void resume(std::uint64_t wall) noexcept;
    bool stepping() const noexcept { return stepping_; }
};

} // namespace varn
