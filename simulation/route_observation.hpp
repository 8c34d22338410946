#pragma once

#include "simulation/body_pose.hpp"
#include "simulation/traffic_mode.hpp"

#include <cstdint>
#include <span>

namespace varn::simulation {

// One actor's place in the traffic of a step: the car's own part, filled by its body or driver,
// and the race fleet's part (neighbours, progress, flags). 432 bytes.
struct RouteObservation {
    BodyPose pose{};
    std::int32_t speed100 = 0; // speed x 100, 16.16
    std::int32_t next_point = 0;
    std::int32_t actor = -1;
    std::int32_t ahead = -1;         // the actor ahead in the fleet's order
    std::int32_t behind = -1;        // the actor behind in that order
    std::int32_t route_distance = 0; // along the route, 16.16
    std::int32_t gap = 0;            // to the car ahead, 16.16
    std::uint8_t local = 0;          // the car of a local player
    std::uint8_t human_driven = 0;
    std::uint8_t reversing = 0;
    std::uint8_t queue = 0; // the fleet holds the car in a queue
    std::uint8_t pass_requested = 0;
    std::uint8_t blocked = 0;
    std::int32_t pass_actor = -1;
    TrafficMode traffic_mode = TrafficMode::route;
    std::int16_t reference_bearing = 0;
    std::int16_t order = 1;
    std::uint8_t overtaking = 0; // bit 0
    std::uint8_t start_lane = 0;
    std::uint8_t eager = 0;
    std::uint8_t stopping_mode = 0;
};
static_assert(sizeof(RouteObservation) == 432);

// The entry of `actor`, or null (also for a negative actor).
inline RouteObservation const* find_route_observation(std::span<RouteObservation const> all,
                                                      std::int32_t actor) noexcept
{
    if (actor < 0) {
        return nullptr;
    }
    for (RouteObservation const& o : all) {
        if (o.actor == actor) {
            return &o;
        }
    }
    return nullptr;
}

} // namespace varn::simulation
