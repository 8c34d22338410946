#pragma once

#include "data/fixed_point.hpp"
#include "simulation/body_pose.hpp"

#include <array>
#include <cstdint>

namespace varn::simulation {

// The body's box against the ground, for the ground scrape.
struct GroundScrapeSource {
    BodyPose pose; // rows, box corners and the ground under each
    Q16Vector velocity{};
    std::array<std::uint8_t, 8> contact{};  // corner touches the ground
    std::array<std::uint8_t, 8> excluded{}; // corner makes no scrape
    std::uint32_t car = 0;                  // 0..9
    std::uint32_t blocking = 0;             // non-zero: no scrape
    std::uint8_t blocking_gate = 0;         // non-zero: no scrape
    std::uint8_t wet = 0;                   // weather 3 or 5
    std::uint8_t snow = 0;                  // weather 4
    std::uint8_t in_bounds = 0;             // 1 on the height surface
    std::uint32_t queue_count = 0;          // requests already queued this step, 0..10
};

} // namespace varn::simulation
