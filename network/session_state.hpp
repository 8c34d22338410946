#pragma once

#include "network/lobby_records.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varn::network {

enum SessionPhase : std::uint32_t {
    phase_idle = 0,
    phase_connecting = 1,
    phase_lobby = 2,
    phase_loading = 3,
    phase_grid = 4,
    phase_racing = 5,
    phase_results = 6,
    phase_failed = 7,
};

// End reasons: a SessionEnd's byte and a disconnect's data code.
enum EndReason : std::uint8_t {
    end_protocol = 1,
    end_game_data = 2,
    end_full = 3,
    end_started = 4,
    end_invalid = 5,
    end_host_left = 6,
    end_timed_out = 7,
    end_without_you = 8,
    end_cancelled = 9,
    end_load_failed = 10,
    end_load_timed_out = 11,
};

// The LAN session as the rest of the program reads it every frame.
struct SessionState {
    std::uint32_t phase = phase_idle;
    std::uint32_t generation = 0;
    std::uint32_t local_player = 0;
    std::uint32_t host_player = 0;
    std::uint32_t roster_revision = 0;
    std::vector<RosterEntry> roster; // the host's own entry first, at most 8
    LobbySettings settings;
    std::string error; // the end reason's text after a failure
    std::uint16_t port = 0;
    bool hosting = false;
    std::uint64_t change_counter = 0; // raised whenever something the front end shows changes
    std::vector<std::string> host_endpoints; // a.b.c.d:port on a host
};

// "idle" .. "failed"; a phase above 7 throws std::logic_error "Invalid network phase".
std::string_view phase_name(std::uint32_t phase);
// The text of an end reason; any other value gives "Connection ended".
std::string_view end_reason_text(std::uint8_t reason) noexcept;

} // namespace varn::network
