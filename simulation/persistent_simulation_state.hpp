#pragma once

#include "simulation/damage_context.hpp"
#include "simulation/surface_roughness.hpp"

namespace varn::simulation {

// What the simulation carries from one race to the next for the whole run: the roughness cursor
// and the damage cycle are never reset while the program runs. Each race borrows both parts.
struct PersistentSimulationState {
    SurfaceRoughness roughness;
    DamagePersistentState damage;
};

} // namespace varn::simulation
