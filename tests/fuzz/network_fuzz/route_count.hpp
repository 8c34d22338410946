#pragma once

// What the host's copy of a peer's car counts of the route, seen from outside its race: no gate
// further along than the car's pace covers since the lights (the way the copy may pass is the
// pace's, whatever the states say), and every gate the car's accepted states drove it through
// along the road at no more than its pace, wherever on the road between its walls it drove, and
// however far on one state put it (a stall's or a loss's catch-up).

#include "data/fixed_point.hpp"
#include "race/session.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace varn::fuzz {

class RouteCount {
  public:
    // The race's grid places (by actor).
    void begin(std::span<Q16Vector const> places);
    // A state of a peer's car the host accepted, `racing_ms` of its race's steps since the lights.
    void accepted(std::uint8_t actor, Q16Vector const& position, std::uint64_t racing_ms);
    // The host's race paused: a car's states may have run on meanwhile, while its copy stood (the
    // way the copy may pass fills only as the race runs), so no car is followed from then on.
    void paused() noexcept;
    // After a step of the host's scene, `racing_ms` since the lights: the gate ahead of the copy of a
    // peer's car, of `gates`.
    void counted(std::uint8_t actor, std::uint32_t next_gate, std::uint32_t gates, std::uint64_t racing_ms);

  private:
    struct Car {
        double start = 0; // along the centre line, from the start line, at the grid
        std::optional<Q16Vector> last;
        double progress = 0;       // along the centre line since the grid, by the accepted states
        bool followed = true;      // every state so far along the road, at no more than the pace
        double kept = 0;           // the way it may still go within the pace, units
        std::uint64_t kept_at = 0; // the race's time at its last state
        std::optional<std::uint32_t> last_gate;
        std::int64_t passed = 0; // gates the copy's cursor moved on since the grid
        // The gates the states had driven through, with the race time they had then.
        std::vector<std::pair<std::uint64_t, std::int64_t>> owed;
    };
    std::array<Car, 8> cars_{};
};

} // namespace varn::fuzz
