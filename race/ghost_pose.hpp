#pragma once

#include "data/fixed_point.hpp"

#include <array>
#include <cstdint>

namespace varn::race {

// The placement of a car as the ghost records and replays it, all 16.16.
struct GhostPose {
    Q16Vector position{};
    Q16Rows orientation{}; // rows: 0 forward, 1 up, 2 lateral

    friend bool operator==(GhostPose const&, GhostPose const&) = default;
};

// One recorded instant of a run, as it is stored in the ghost file (28 bytes there).
struct GhostSample {
    std::array<std::int16_t, 6> rows{}; // orientation rows 0 and 1, each value shifted right by 2
    Q16Vector position{};
    std::uint32_t time_ms = 0; // since the recording started

    friend bool operator==(GhostSample const&, GhostSample const&) = default;
};

} // namespace varn::race
