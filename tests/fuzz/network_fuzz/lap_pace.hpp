#pragma once

// No car of the host's race drives its laps sooner than a car at its pace could: the host's copy of
// a peer's car completes its k-th lap no sooner than k laps at its top speed and a quarter take, counted
// from the race's grid by the host's steps' time or its clock's, whichever is longer, less the 2.5 s
// of way a received car may hold at the lights and a second of rounding, of its grid place and of
// the copy's own steps.

#include "tests/fuzz/fuzz_support.hpp"
#include "tests/fuzz/network_fuzz/car_bounds.hpp"

#include <array>
#include <cstdint>
#include <cstdio>

namespace varn::fuzz {

inline constexpr double lap_pace_allowance_ms = 2500 + 1000;
// A car's pace in units a step: its top speed of 2.38 (9.52 of the engine in a top gear of 1.0,
// four turns of a wheel a unit) and a quarter. The harness's own figure, not the rule's constant.
inline constexpr double lap_pace_limit = 9.52 / 4 * 1.25 * 1.0002;

class LapPace {
  public:
    // The grid of a race: its cars' laps are counted from here.
    void begin(std::uint64_t now_ms) noexcept
    {
        since_ms_ = now_ms;
        steps_ = 0;
        laps_ = {};
    }
    void step() noexcept { ++steps_; }

    // A peer's car with `laps` completed on a lap of `lap` units, at `now_ms`.
    void require(std::uint32_t actor, int laps, double lap, std::uint64_t now_ms)
    {
        if (actor >= laps_.size() || laps <= laps_[actor]) {
            return;
        }
        laps_[actor] = laps;
        double const raced =
            std::max<double>(40.0 * static_cast<double>(steps_), static_cast<double>(now_ms - since_ms_));
        double const fastest = laps * lap / lap_pace_limit * 40.0 - lap_pace_allowance_ms;
        if (raced < fastest) {
            std::fprintf(stderr,
                         "fuzz: the host's copy of car %u drove %d laps in %.0f ms, a car at its pace %.0f\n",
                         actor, laps, raced, fastest + lap_pace_allowance_ms);
        }
        fuzz::require(raced >= fastest, "no car on the host drives its laps faster than its pace");
    }

  private:
    std::uint64_t since_ms_ = 0;
    std::uint64_t steps_ = 0;
    std::array<int, 8> laps_{};
};

} // namespace varn::fuzz
