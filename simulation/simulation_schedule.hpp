#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace varn::simulation {

// The step of a race and of the championship finale.
inline constexpr std::uint64_t step_ns = 40'000'000;
inline constexpr std::uint32_t step_ms = 40;
static_assert(step_ns == std::uint64_t{step_ms} * 1'000'000);

// How much of a step `elapsed_ns` covers, 0..1 (a step or more is 1): the fraction by which the
// presentation blends the last two steps.
constexpr float step_fraction(std::uint64_t elapsed_ns) noexcept
{
    return static_cast<float>(std::min(elapsed_ns, step_ns)) / static_cast<float>(step_ns);
}

// Turns the monotonic application clock (nanoseconds) into the 40 ms step deadlines that have come
// due. Never skips deadlines: a caller that must run every due step calls `due` again with the same
// time until it returns none. Main thread only.
class SimulationSchedule {
  public:
    // The latest time from which a deadline can still be formed.
    static constexpr std::uint64_t last_start_ns = UINT64_MAX - step_ns;

    // Arms the schedule with its first deadline 40 ms after `now`, forgetting pending ones; throws
    // std::runtime_error when the deadline would overflow (the schedule is then unchanged).
    void start(std::uint64_t now);

    // The due deadlines in ascending order, at most eight, each advancing the next deadline by 40 ms;
    // throws std::runtime_error before `start` or when a deadline to return would overflow
    // (deadlines appended before it stay advanced).
    std::vector<std::uint64_t> due(std::uint64_t now);

    // The next deadline; throws std::runtime_error before `start`.
    std::uint64_t next_deadline() const;

    bool armed() const noexcept { return armed_; }

  private:
    std::uint64_t next_deadline_ = 0;
    bool armed_ = false;
};

} // namespace varn::simulation
