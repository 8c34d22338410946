#pragma once

// Internal to the scene session: a Linkup race's side, over the LAN session (null network: not a
// Linkup race).

#include "session/linkup/linkup_traffic.hpp"
#include "simulation/linkup_fleet.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace varn {

namespace network {
class NetworkRuntime;
}

struct SessionLinkup {
    network::NetworkRuntime* network = nullptr;
    std::uint32_t generation = 0; // of the LAN race this one was built for
    std::optional<simulation::LinkupFleet> fleet;
    LinkupRaceMarks marks;
};

} // namespace varn
