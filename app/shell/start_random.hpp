#pragma once

#include "data/source_random.hpp"

#include <cstdint>
#include <optional>

namespace varn {

// The program's one random stream and the front end's background picture, chosen at start-up.
struct StartRandom {
    SourceRandom random;
    std::uint32_t menu_background = 0; // 0..7
};

// Seeds the stream from the wall clock in seconds and takes its first step, whose value picks the
// background unless one is given; the stream advances by that one step either way.
StartRandom start_random(std::uint32_t wall_seconds, std::optional<std::uint32_t> menu_background) noexcept;

} // namespace varn
