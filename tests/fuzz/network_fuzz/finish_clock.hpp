#pragma once

// Every finish the host placed lies within its race clock: no car's time is later than the time
// the host has raced since its start lights went out, but for a second of rounding and of a
// joiner's lights going out after the host's.

#include "network/linkup_race.hpp"
#include "tests/fuzz/fuzz_support.hpp"

#include <cstdint>
#include <cstdio>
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

} // namespace varn::fuzz
