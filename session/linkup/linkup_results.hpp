#pragma once

#include "race/race_results.hpp"

#include <array>

namespace varn {

// A Linkup race's classification reduced to the human players the LAN race lists as connected
// (eight flags by actor slot), in finishing order, the local place counted among them. Throws
// std::invalid_argument "Linkup results require1..8 actors and an active local human",
// "Linkup result actor IDs must be unique and bounded by eight" or "Active Linkup human is missing
// from classification".
race::RaceResults linkup_race_results(race::RaceResults const& classification,
                                      std::array<bool, 8> const& connected);

} // namespace varn
