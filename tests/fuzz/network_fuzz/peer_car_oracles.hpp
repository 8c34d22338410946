#pragma once

// What the host holds its peers' cars to, seen from outside its race: the way between a car's
// accepted states (the straight lines between them, one after the other, from its grid place)
// never runs further past what the car's pace covers over their time than the 2.5 s of way it
// keeps at the lights since the grid, nor than the 8 s it may keep at most since any state before
// (for as long again after a silence of its states longer than that, the silence);
// and no peer's finish is placed below the time the
// host's copy of the car took from its first state away from the grid to the line, less the link's 2 s and 2
// s more for each pause since.

#include "data/fixed_point.hpp"
#include "network/linkup_race.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varn::fuzz {

class CarReach {
  public:
    // The race's grid places (by actor) at `now_ms`, after `steps` of the host's scene.
    void begin(std::span<Q16Vector const> places, std::uint64_t now_ms, std::uint64_t steps);
    // A state of a peer's car the host accepted, taken at `now_ms` after `steps`.
    void accepted(std::uint8_t actor, Q16Vector const& position, std::uint64_t now_ms, std::uint64_t steps);

  private:
    struct Seen {
        Q16Vector position{};
        std::uint64_t at_ms = 0;
        std::uint64_t steps = 0;
    };
    // The state that holds a car's way closest: its way less what the pace covers over its time,
    // and the way it could keep from there.
    struct Ceiling {
        double from_beyond = 0;
        double kept = 0;
    };
    // A car's way: the straight lines between its accepted states, from its grid place, and the
    // time they took; the last silence of its states longer than the most kept, and until when
    // (in that time) its way counts.
    struct Car {
        std::optional<Seen> last;
        double way = 0;
        double since = 0;
        Ceiling ceiling{};
        double silence_ms = 0;
        double silence_until_ms = 0;
    };
    std::array<Car, 8> cars_{};
};

class ClaimFloor {
  public:
    void begin(std::span<Q16Vector const> places);
    // The host's race paused or not at a tick.
    void pause(bool paused) noexcept;
    // The pauses the host's race has begun since the grid.
    std::uint32_t pauses() const noexcept { return pauses_; }
    // A state of a peer's car the host accepted, with the race clock the host last reported.
    void accepted(std::uint8_t actor, Q16Vector const& position, std::uint32_t race_ms);
    // The laps the host's copy of a car has completed, of `lap_limit`, with that race clock.
    void laps(std::uint8_t actor, std::int32_t completed, std::uint32_t lap_limit, std::uint32_t race_ms);
    // What the copy of a car took from its first state away from the grid to the line, less the
    // link's margin for the pauses between (none before the copy is over the line).
    std::optional<double> floor_ms(std::uint8_t actor) const;
    // Every finish the host placed since the last look, of a car a peer drove to its line.
    void require(network::LinkupRace const& race, std::uint32_t host_player);

  private:
    struct Car {
        std::optional<Q16Vector> start;
        std::optional<std::uint32_t> moved_at;
        std::uint32_t pauses_at_move = 0;
        std::optional<std::uint32_t> done_at;
        std::uint32_t pauses_at_done = 0;
        bool judged = false;
    };
    std::array<Car, 8> cars_{};
    std::uint32_t pauses_ = 0;
    bool paused_ = false;
};

} // namespace varn::fuzz
