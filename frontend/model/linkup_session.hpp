#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The public record of the LAN session as the front end and the LAN runtime share it. Kept here,
// in the lowest library that reads it, so the Linkup runtime above fills the same type.
namespace varn::network {

struct RosterEntry {
    std::uint32_t id = 0;
    std::string name;
    std::uint8_t car = 0;
    bool manual = false;
    bool ready = false;
    std::uint8_t profile = 0;

    bool operator==(RosterEntry const&) const = default;
};

// The race settings chosen by the host.
struct LobbySettings {
    std::uint32_t revision = 0;
    std::uint8_t track = 0;
    std::uint8_t weather = 0;
    std::uint8_t laps = 3;
    bool computer_cars = false;
    bool car_boost = true;

    bool operator==(LobbySettings const&) const = default;
};

struct SessionState {
    std::uint32_t phase =
        0; // 0 idle, 1 connecting, 2 lobby, 3 loading, 4 grid, 5 racing, 6 results, 7 failed
    std::uint32_t generation = 0;
    std::uint32_t local_player = 0;
    std::uint32_t host_player = 0;
    std::uint32_t roster_revision = 0;
    std::vector<RosterEntry> roster;
    LobbySettings settings;
    std::string error;
    std::uint16_t port = 0;
    bool hosting = false;
    std::uint64_t change_counter = 0;
    std::vector<std::string> host_endpoints;

    bool operator==(SessionState const&) const = default;
};

} // namespace varn::network
