#pragma once

#include "simulation/body_mode.hpp"
#include "simulation/body_state.hpp"

#include <array>
#include <cstdint>

namespace varn::simulation {

// One actor's view as a fleet builds it for the selection.
struct BodySelectionEntry {
    BodyMode mode = BodyMode::full; // current body mode
    RightingState righting{};       // only the upside-down and on-side flags are read
    std::uint8_t human_driven = 0;  // non-zero forces full physics
    std::int32_t player = -1;       // -1 for no local player, else 0..3
    std::int32_t supports = 4;      // 0..8, the body's support count
    std::int32_t tire_offset = 0;   // the controls' tire offset
    std::int32_t uprightness = 0;   // the body's up row against the ground normal, 16.16
    std::uint32_t ahead = 0;        // the actor before this one in the fleet's spatial ring
    std::uint32_t behind = 0;       // the actor after this one in the ring
    std::int32_t gap = 0;           // the fleet's distance to the actor ahead
};
static_assert(sizeof(BodySelectionEntry) == 40);

struct BodySelectionRequest {
    std::uint32_t local_actor = 0;          // 0..15
    std::uint32_t player_count = 1;         // 1..4
    std::uint32_t budget = 4;               // full-physics bodies wanted; must be 4
    std::int32_t tire_offset_threshold = 0; // an actor below it is forced to full physics
};

struct BodySelection {
    std::array<BodyMode, 16> modes{};
    std::uint32_t full_count = 0; // bodies in BodyMode::full
};

// Chooses the body modes of the sixteen race actors for this step (one local player: the others
// keep their modes); the fleets feed the result back as the next call's modes. Throws
// std::runtime_error "Body selection requires original local actor/player count and four-body
// budget", "Body selection actor has an invalid mode, support count or player identity" or "Body
// selection spatial ring contains an invalid actor index" (only when the walk reaches such a link).
BodySelection& select_body_modes(BodySelection& out, std::array<BodySelectionEntry, 16> const& entries,
                                 BodySelectionRequest const& request);

} // namespace varn::simulation
