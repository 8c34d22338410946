#pragma once

#include <cstdint>

namespace varn {

// The shared random stream that reproduces the 1997 game's random choices.
struct SourceRandom {
    std::uint32_t state = 0;

    // Advances the state and returns the next value 0..0x7fff.
    std::uint32_t next() noexcept
    {
        state = state * 214013u + 2531011u;
        return (state >> 16) & 0x7fffu;
    }
};

} // namespace varn
