#pragma once

// Internal to the scene session: a Linkup race's side, over the LAN session (null network: not a
// Linkup race).

#include "session/linkup/linkup_traffic.hpp"
#include "simulation/drivable_ground.hpp"
#include "simulation/linkup_fleet.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace varn {

class NetworkRuntime;

struct SessionLinkup {
    NetworkRuntime* network = nullptr;
    std::uint32_t generation = 0; // of the LAN race this one was built for
    std::optional<simulation::LinkupFleet> fleet;
    std::shared_ptr<simulation::DrivableGround const> ground; // of this race's track
    LinkupRaceMarks marks;
};

} // namespace varn
