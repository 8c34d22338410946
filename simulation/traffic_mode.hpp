#pragma once

#include <cstdint>

namespace varn::simulation {

// The line a computer driver steers for among the traffic. The numbers are the ones snapshots
// store.
enum class TrafficMode : std::uint8_t {
    edge_a = 0,      // towards the route record's a edge
    route = 1,       // the route line
    second_line = 2, // the second line, beside the route
    edge_d = 3,      // towards the record's d edge
    pass_left = 4,   // past the car ahead by the near corner, steering left
    pass_right = 5,  // past it by the far corner, steering right
    follow = 6,      // half the bearing to the car ahead
};

// The number a snapshot stores for `mode`.
constexpr std::uint8_t traffic_mode_number(TrafficMode mode) noexcept
{
    return static_cast<std::uint8_t>(mode);
}

// Passing the car ahead by one of its corners.
constexpr bool passing(TrafficMode mode) noexcept
{
    return mode == TrafficMode::pass_left || mode == TrafficMode::pass_right;
}

} // namespace varn::simulation
