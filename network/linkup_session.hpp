#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The lobby records and the public record of the LAN session, shared by the front end and the LAN
// runtime. Kept here, in the lowest library that reads them, so the runtime above fills the same
// types.
namespace varn::network {

// One lobby player. The rules (checked where the record goes on the wire): player_id nonzero and
// unique in the session, name 1..9 bytes 0x20..0x7E, car 0..9, profile 1..3.
struct RosterEntry {
    std::uint32_t player_id = 0;
    std::string name;
    std::uint8_t car = 0;
    bool manual = false; // manual gearbox
    bool ready = false;
    std::uint8_t profile = 2; // steering profile

    bool operator==(RosterEntry const&) const = default;
};

// The Linkup race settings chosen by the host: track 0..9, weather 0..5, laps one of 1, 2, 3, 5,
// 10, 15, 20; `ai` fills the race with computer cars up to eight actors.
struct LobbySettings {
    std::uint32_t revision = 0;
    std::uint8_t track = 0;
    std::uint8_t weather = 0;
    std::uint8_t laps = 3;
    bool ai = false;
    bool car_boost = true;

    bool operator==(LobbySettings const&) const = default;
};

// A player's own entry, sent as the first message of a join; the rules of RosterEntry apply.
struct JoinRequest {
    std::uint32_t fingerprint = 0; // the game-data fingerprint
    std::string name;
    std::uint8_t car = 0;
    bool manual = false;
    std::uint8_t profile = 2;

    bool operator==(JoinRequest const&) const = default;
};

// Where the LAN session stands; the numbers are the ones traces store.
enum class SessionPhase : std::uint32_t {
    idle = 0,
    connecting = 1,
    lobby = 2,
    loading = 3,
    grid = 4,
    racing = 5,
    results = 6,
    failed = 7,
};

// The LAN session as the rest of the program reads it every frame.
struct SessionState {
    SessionPhase phase = SessionPhase::idle;
    std::uint32_t generation = 0;
    std::uint32_t local_player = 0;
    std::uint32_t host_player = 0;
    std::uint32_t roster_revision = 0;
    std::vector<RosterEntry> roster; // the host's own entry first, at most 8
    LobbySettings settings;
    std::string error; // the end reason's text after a failure
    std::uint16_t port = 0;
    bool hosting = false;
    std::uint64_t change_counter = 0;        // raised whenever something the front end shows changes
    std::vector<std::string> host_endpoints; // a.b.c.d:port on a host

    bool operator==(SessionState const&) const = default;
};

} // namespace varn::network
