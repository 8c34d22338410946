#pragma once

// A process that stands still until a time. However many stalls follow one another, it stops no
// longer than the longest it may from when the first of them began.

#include <algorithm>
#include <cstdint>

namespace varn::fuzz {

struct Stall {
    std::uint64_t until = 0;
    std::uint64_t began = 0;

    bool running(std::uint64_t now) const noexcept { return now >= until; }
    // When the stall going on at `now` began: now, unless one is on.
    std::uint64_t begin(std::uint64_t now) noexcept
    {
        began = now < until ? began : now;
        return began;
    }
    // Stops the process for `ms` more, no longer than `longest` after the stall began.
    void extend(std::uint64_t now, std::uint64_t longest, std::uint64_t ms) noexcept
    {
        until = std::max(until, std::min(began + longest, now + ms));
    }
};

} // namespace varn::fuzz
