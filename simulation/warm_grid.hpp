#pragma once

#include "simulation/cold_grid.hpp"

#include <array>
#include <cstdint>

namespace varn {
class AssetStore;
}

namespace varn::simulation {

// What a restart in place keeps of the race that ran.
struct WarmGridInput {
    RaceStartConfig config{};
    QualifyingSetup setup{};
    // As the bodies and controls last exported them: byte 2305 the driver binding, word 2168 1 for
    // an active actor, word 2172 0 or 1 (who controls the car).
    std::array<OriginalCarSnapshot, 16> retained{};
    std::array<std::uint16_t, 16> pole_counts{};
};

// The start of the restarted race: a new grid drawn from `random_state` with each actor's bound
// driver, every start record merged into the retained car and its controls rebuilt from it.
// `random_state` becomes `out.generated_rng`, and only once everything succeeded. Throws
// std::runtime_error "Warm grid requires sixteen retained active actors with valid
// driver/controller bindings", and as build_cold_grid, make_controller_handoff and
// CarControls::restore_original.
ColdGridInitResult& make_warm_grid(ColdGridInitResult& out, AssetStore const& assets,
                                   WarmGridInput const& input, std::uint32_t& random_state);

} // namespace varn::simulation
