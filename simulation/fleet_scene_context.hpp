#pragma once

#include <array>
#include <cstdint>

namespace varn::simulation {

// What the track scene tells a fleet of one actor's car before a step (the scene session copies it
// from the scene's fleet view of the local actor).
struct FleetSceneEntry {
    std::int16_t sector = -1;                                  // also the body's model key; -1 none
    std::array<std::int16_t, 3> neighbour_sectors{-1, -1, -1}; // -1 ends the list
    std::uint8_t sector_visible = 1;                           // a settled body out of view may be removed
    std::uint8_t model_detail = 0;                             // 0..2, 0 nearest
    std::uint8_t effects = 0;                                  // contact effects wanted for this car
};

struct FleetSceneContext {
    std::array<FleetSceneEntry, 16> entries{};
};

} // namespace varn::simulation
