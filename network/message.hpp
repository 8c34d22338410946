#pragma once

#include "network/lobby_records.hpp"
#include "simulation/network_state.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace varn::network {

// End reasons: a SessionEnd's byte and a disconnect's data code.
enum class EndReason : std::uint8_t {
    protocol = 1,
    game_data = 2,
    full = 3,
    started = 4,
    invalid = 5,
    host_left = 6,
    timed_out = 7,
    without_you = 8,
    cancelled = 9,
    load_failed = 10,
    load_timed_out = 11,
};

// The twenty payloads of the LAN protocol, in kind order (kind = alternative index + 1).
struct JoinAccept {
    std::uint32_t player_id = 0;
    std::uint32_t host_player_id = 0;
    std::uint32_t roster_revision = 0;
    std::uint32_t settings_revision = 0;
    friend bool operator==(JoinAccept const&, JoinAccept const&) = default;
};
struct SessionEnd {
    EndReason reason{}; // 1..11
    friend bool operator==(SessionEnd const&, SessionEnd const&) = default;
};
struct Roster {
    std::uint32_t revision = 0;
    std::vector<RosterEntry> entries; // 1..8
    friend bool operator==(Roster const&, Roster const&) = default;
};
struct CarChoice {
    std::uint8_t car = 0;
    bool manual = false;
    friend bool operator==(CarChoice const&, CarChoice const&) = default;
};
struct Ready {
    std::uint32_t settings_revision = 0;
    std::uint32_t roster_revision = 0;
    bool ready = false;
    friend bool operator==(Ready const&, Ready const&) = default;
};
struct RaceStart {
    std::uint32_t roster_revision = 0;
    std::uint32_t settings_revision = 0;
    std::uint32_t seed = 0;
    std::vector<std::uint8_t> grid; // a permutation of 0..count-1, count 1..8
    friend bool operator==(RaceStart const&, RaceStart const&) = default;
};
struct Leave {
    friend bool operator==(Leave const&, Leave const&) = default;
};
struct Loaded {
    friend bool operator==(Loaded const&, Loaded const&) = default;
};
struct GridReady {
    friend bool operator==(GridReady const&, GridReady const&) = default;
};
struct Controls {
    std::uint8_t actor = 0;
    simulation::NetworkControls controls;
    friend bool operator==(Controls const&, Controls const&) = default;
};
struct ActorState {
    std::uint8_t actor = 0;
    simulation::NetworkBodyState state;
    friend bool operator==(ActorState const&, ActorState const&) = default;
};
struct Gear {
    std::uint8_t actor = 0;
    std::uint8_t gear = 0; // 0..7
    bool flag = false;
    friend bool operator==(Gear const&, Gear const&) = default;
};
struct Finish {
    std::uint8_t actor = 0;
    std::uint32_t time = 0;  // hundredths of a second, at most max_finish_time
    std::uint32_t place = 0; // 0..8; 0 until the host assigns it
    friend bool operator==(Finish const&, Finish const&) = default;
};
struct Pause {
    bool paused = false;
    friend bool operator==(Pause const&, Pause const&) = default;
};
struct ActorConnection {
    std::uint8_t actor = 0;
    bool connected = false;
    friend bool operator==(ActorConnection const&, ActorConnection const&) = default;
};
struct VisualDamage {
    std::uint8_t actor = 0;
    std::array<std::uint8_t, 17> levels{}; // each 0..3
    friend bool operator==(VisualDamage const&, VisualDamage const&) = default;
};
struct ReturnToLobby {
    friend bool operator==(ReturnToLobby const&, ReturnToLobby const&) = default;
};
struct PlayerStatus {
    std::uint8_t loaded_mask = 0; // bit i: actor slot i
    std::uint8_t pause_mask = 0;
    friend bool operator==(PlayerStatus const&, PlayerStatus const&) = default;
};

using Payload = std::variant<JoinRequest, JoinAccept, SessionEnd, Roster, LobbySettings, CarChoice, Ready,
                             RaceStart, Leave, Loaded, GridReady, Controls, ActorState, Gear, Finish, Pause,
                             ActorConnection, VisualDamage, ReturnToLobby, PlayerStatus>;

// Kind codes.
enum class Kind : std::uint8_t {
    join_request = 1,
    join_accept,
    session_end,
    roster,
    settings,
    car_choice,
    ready,
    race_start,
    leave,
    loaded,
    grid_ready,
    controls,
    actor_state,
    gear,
    finish,
    pause,
    actor_connection,
    visual_damage,
    return_to_lobby,
    player_status,
};

// The largest finish time in hundredths whose tenfold fits in 32 bits.
inline constexpr std::uint32_t max_finish_time = 429496729u;

// One LAN message in memory; the codec gives the three numbers no meaning.
struct Message {
    std::uint32_t generation = 0;
    std::uint32_t sender = 0; // sender player id
    std::uint32_t sequence = 0;
    Payload payload;
    friend bool operator==(Message const&, Message const&) = default;
};

// The kind code 1..20 of a payload.
Kind payload_kind(Payload const& payload) noexcept;
// True for kinds 10..20.
bool is_race_phase(Payload const& payload) noexcept;
// The actor slot (first field, as stored) of Controls, ActorState, Gear, Finish, ActorConnection
// and VisualDamage; empty for the other kinds.
std::optional<std::uint8_t> actor_slot(Payload const& payload) noexcept;

} // namespace varn::network
