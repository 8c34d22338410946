/*
 * Maps wall nanoseconds to application time as origin_time plus the wall time since wall_origin.
 * step_to freezes the result at a deadline, and resume opens a new stretch at the last time, so
 * the frozen period adds nothing. now checks and moves last_time, while at only reads.
 */
#include "app/shell/application_clock.hpp"

#include <limits>
#include <stdexcept>

namespace varn {
namespace {

std::uint64_t advanced(std::uint64_t origin, std::uint64_t elapsed)
{
    // Tested before adding, as the unsigned sum would wrap to a small time.
    if (elapsed > std::numeric_limits<std::uint64_t>::max() - origin) {
        throw std::runtime_error("Step input clock overflow");
    }
    return origin + elapsed;
}

} // namespace

std::uint64_t ApplicationClock::now(std::uint64_t wall)
{
    std::uint64_t result = origin_time;
    if (!stepping_) {
        if (wall < wall_origin) {
            throw std::runtime_error("Step input wall clock moved backwards");
        }
        result = advanced(origin_time, wall - wall_origin);
    }
    if (result < last_time) {
        throw std::runtime_error("Step input application clock moved backwards");
    }
    last_time = result;
    return result;
}

std::uint64_t ApplicationClock::at(std::uint64_t wall) const
{
    // A stamp from before wall_origin gives origin_time instead of wrapping the subtraction.
    if (stepping_ || wall <= wall_origin) {
        return origin_time;
    }
    return advanced(origin_time, wall - wall_origin);
}

void ApplicationClock::step_to(std::uint64_t deadline)
{
    if (deadline <= last_time) {
        throw std::runtime_error("Step input must advance to the next simulation deadline");
    }
    stepping_ = true;
    origin_time = deadline;
    last_time = deadline;
}

void ApplicationClock::resume(std::uint64_t wall) noexcept
{
    stepping_ = false;
    wall_origin = wall;
    // After resume(500) with last_time 200, now(530) gives 230.
    origin_time = last_time;
}

} // namespace varn
