#pragma once

#include "data/source_random.hpp"
#include "simulation/ai_driver.hpp"
#include "simulation/qualifying_setup.hpp"

#include <cstdint>
#include <span>

namespace varn::simulation {

// The computer driver of `actor` on the route `points` (POINTS with the route heights), with the
// actor's driver row and the race's shared driver data, reset to the route start. Draws from
// `random`, which must outlive the driver. Throws std::out_of_range "Race actor exceeds the sixteen
// grid positions" above 15; the driver's own errors pass through.
AiDriver make_actor_ai_driver(std::span<std::uint8_t const> points, QualifyingSetup const& setup,
                              std::uint32_t actor, SourceRandom& random, bool difficulty_tuning);

} // namespace varn::simulation
