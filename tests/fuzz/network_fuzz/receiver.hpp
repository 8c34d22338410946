#pragma once

// A hostile connection's receiving side in the host's run, and the announcements it may receive.

#include "network/message.hpp"
#include "tests/network/raw_peer.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace varn::fuzz {

// How many announcements of a kind one peer may receive for each update of the host and what the
// host's player did beside it, however many requests the others sent: a roster at the update's end
// and two from a race start (the roster it names and the racers'); a player status and a pause for
// the peers' pause requests and one each for the host's own, a status for every car's load, and a
// status and a pause for every departure.
struct Announcements {
    static constexpr std::size_t rosters = 3;
    static constexpr std::size_t statuses = 2 + 2 * 8;
    static constexpr std::size_t pauses = 2 + 8;
};

// A hostile connection's receiving side: stalled (taking nothing, not even what frees its host's
// queue, and silent) until a tick, and what it had received at its last pump.
struct Receiver {
    std::size_t stalled_until = 0;
    std::size_t pumped_at = 0;
    std::uint64_t stalled_since_ms = 0;
    std::uint64_t stalled_since_listened = 0; // the host's listening time then
    bool stalled_in_race = false;             // the host raced through the whole of the stall so far
    // Since it came back from a stall in a race, taking what waited for it, until its next stall.
    bool catching_up = false;
    std::uint64_t stalled_for_ms = 0;
    std::size_t ends_before_stall = 0;
    // Its last pump at which it had not joined: the host let it join later.
    std::uint64_t unjoined_pump_ms = 0;
    std::uint64_t last_race_ms = 0;
    // The longest it went without sending its car's state in the race of that generation: what a
    // racer that fell silent dares to take off its finish's claim.
    std::uint64_t longest_silence_ms = 0;
    std::uint32_t silence_generation = 0;
    // Where along the centre line its last driven state put its car, in which race.
    std::optional<double> driven;
    double driven_from = 0; // where along it they began
    // How far toward the infield its driven states put its car's line, units (0: its own line).
    double cut = 0;
    std::uint32_t driven_generation = 0;
    // Its finish, to be sent as its driven states carry its car over the line for the last time,
    // claiming the host's race clock less so many ms and its longest silence; and whether it was.
    std::optional<std::uint32_t> finish_less_ms;
    bool finish_sent = false;
    std::uint8_t next_gear = 1;
    std::size_t knocks = 0;
    network::VisualDamage damage{};
    std::size_t rosters = 0;
    std::size_t statuses = 0;
    std::size_t pauses = 0;

    // After a pump at `tick`: what came since the last is within the bound of the updates between.
    void take(network::loopback::RawPeer const& peer, std::size_t tick);
};

} // namespace varn::fuzz
