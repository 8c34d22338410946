#pragma once

// The host never takes a finish its race has not run to: when a car's finish first waits on the
// host (held for its copy, or for lower times) or is placed, its time lies within the host's race
// clock then, and every placed finish lies within it from then on. That clock is the time the host's
// race scene has raced since its start lights: its steps' time, the time since its lights, or the
// race clock it last reported run on in network time from the report that led most, whichever is
// longest; with the time its race stood paused before its first report (a joiner may race on while
// the pause is on its way) and a second of rounding and of a joiner's lights going out before the
// host's.

#include "network/linkup_race.hpp"
#include "tests/fuzz/fuzz_support.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace varn::fuzz {

inline constexpr std::uint64_t finish_clock_slack_ms = 1000;

inline void require_finishes_within_clock(std::vector<network::FinishRecord> const& placed,
                                          std::uint64_t raced_ms)
{
    for (network::FinishRecord const& f : placed) {
        bool const within = std::uint64_t{f.time} * 10 <= raced_ms + finish_clock_slack_ms;
        if (!within) {
            std::fprintf(stderr, "fuzz: the host placed car %u's finish of %u0 ms after racing %llu ms\n",
                         f.actor, f.time, static_cast<unsigned long long>(raced_ms));
        }
        fuzz::require(within, "a placed finish's time lies within the host's race clock");
    }
}

// The host's race clock as its scene kept it, and the finishes the host has taken, of one race.
class FinishClock {
  public:
    // The race's scene is built at `now_ms`.
    void begin(std::uint64_t now_ms) noexcept
    {
        *this = FinishClock{};
        last_tick_ms_ = now_ms;
    }

    // A tick of the host's scene, its race paused or not. Until its first report a stretch between
    // two ticks counts as paused when the race was paused at either end: a pause the host's player
    // starts or ends between ticks runs from or to the tick before.
    void tick(std::uint64_t now_ms, bool paused) noexcept
    {
        if (!lead_ms_ && (paused || paused_)) {
            paused_before_ms_ += now_ms - std::min(now_ms, last_tick_ms_);
        }
        paused_ = paused;
        last_tick_ms_ = now_ms;
    }

    // The scene reported its race clock, `clock_ms`, at `now_ms`.
    void report(std::uint64_t now_ms, std::uint32_t clock_ms) noexcept
    {
        std::int64_t const lead = std::int64_t{clock_ms} - static_cast<std::int64_t>(now_ms);
        lead_ms_ = lead_ms_ ? std::max(*lead_ms_, lead) : lead;
    }

    // The time raced at `now_ms`, its steps' time or the time since its lights being `stepped_ms`
    // (0 before the lights).
    std::uint64_t raced_ms(std::uint64_t now_ms, std::uint64_t stepped_ms) const noexcept
    {
        std::int64_t const reported = lead_ms_ ? static_cast<std::int64_t>(now_ms) + *lead_ms_ : 0;
        return std::max<std::uint64_t>(stepped_ms,
                                       static_cast<std::uint64_t>(std::max<std::int64_t>(0, reported))) +
               paused_before_ms_;
    }

    // Every finish the host took since the last look, judged by the clock now, then every finish
    // it placed.
    void require(network::LinkupRace const& race, std::uint64_t raced_ms)
    {
        std::vector<network::FinishRecord> const& placed = race.finish_order();
        for (network::RaceParticipant const& p : race.participants()) {
            if (p.actor >= taken_.size()) {
                continue;
            }
            std::optional<std::uint32_t> time = race.waiting_finish_time(p.actor);
            auto const record =
                std::find_if(placed.begin(), placed.end(),
                             [&](network::FinishRecord const& f) { return f.actor == p.actor; });
            if (record != placed.end()) {
                time = record->time;
            }
            bool const fresh = time && !taken_[p.actor];
            taken_[p.actor] = time.has_value();
            if (!fresh) {
                continue;
            }
            bool const within = std::uint64_t{*time} * 10 <= raced_ms + finish_clock_slack_ms;
            if (!within) {
                std::fprintf(stderr, "fuzz: the host took car %u's finish of %u0 ms after racing %llu ms\n",
                             p.actor, *time, static_cast<unsigned long long>(raced_ms));
            }
            fuzz::require(within, "the host takes a finish only within its race clock");
        }
        require_finishes_within_clock(placed, raced_ms);
    }

  private:
    std::array<bool, 8> taken_{};
    std::optional<std::int64_t> lead_ms_;
    std::uint64_t paused_before_ms_ = 0;
    std::uint64_t last_tick_ms_ = 0;
    bool paused_ = false;
};

} // namespace varn::fuzz
