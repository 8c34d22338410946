/*
 * Keeps one pending deadline and moves it on by whole steps, so late calls do not shift the 40 ms
 * grid. start has to come first, since due and next_deadline throw while the schedule is unarmed.
 */
#include "simulation/simulation_schedule.hpp"

#include <stdexcept>

namespace varn::simulation {
namespace {

char const* const overflow_message = "Simulation deadline overflows the monotonic clock";
char const* const unarmed_message = "Simulation schedule must start at an explicit clock boundary";

} // namespace

void SimulationSchedule::start(std::uint64_t now)
{
    if (now > last_start_ns) {
        throw std::runtime_error(overflow_message);
    }
    next_deadline_ = now + step_ns;
    armed_ = true;
}

std::vector<std::uint64_t> SimulationSchedule::due(std::uint64_t now)
{
    if (!armed_) {
        throw std::runtime_error(unarmed_message);
    }
    std::vector<std::uint64_t> deadlines;
    // Started at 0, a call at 400 ms returns 40 to 320 and the next call 360 and 400.
    while (now >= next_deadline_ && deadlines.size() < 8) {
        // Checked before the addition, which would otherwise wrap to a small deadline that is due
        // at once.
        if (next_deadline_ > last_start_ns) {
            throw std::runtime_error(overflow_message);
        }
        if (deadlines.empty()) {
            deadlines.reserve(8);
        }
        deadlines.push_back(next_deadline_);
        next_deadline_ += step_ns;
    }
    return deadlines;
}

std::uint64_t SimulationSchedule::next_deadline() const
{
    if (!armed_) {
        throw std::runtime_error(unarmed_message);
    }
    return next_deadline_;
}

} // namespace varn::simulation
