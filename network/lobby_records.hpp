#pragma once

#include <cstdint>
#include <string>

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

    friend bool operator==(RosterEntry const&, RosterEntry const&) = default;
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

    friend bool operator==(LobbySettings const&, LobbySettings const&) = default;
};

// A player's own entry, sent as the first message of a join; the rules of RosterEntry apply.
struct JoinRequest {
    std::uint32_t fingerprint = 0; // the game-data fingerprint
    std::string name;
    std::uint8_t car = 0;
    bool manual = false;
    std::uint8_t profile = 2;

    friend bool operator==(JoinRequest const&, JoinRequest const&) = default;
};

} // namespace varn::network
