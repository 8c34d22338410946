#pragma once

#include "data/source_random.hpp"
#include "simulation/qualifying_classification.hpp"
#include "simulation/qualifying_setup.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace varn::simulation {

// The actor on each of the sixteen grid positions; position 0 is pole. A valid grid is a
// permutation of 0..15.
struct RaceGrid : std::array<std::uint32_t, 16> {
    // The first position holding the actor; throws std::runtime_error
    // "Single Race actor is missing from grid" when none does.
    std::uint32_t position_of(std::uint32_t actor) const;
};

// The Single Race grid in qualifying order from the classified actors (finishing order, fastest
// first) and the classification's local actor. With `qualifying_skipped` the player swaps places
// with the last grid position. Throws std::runtime_error "Single Race classification uses another
// local actor" or "Single Race grid requires each original actor exactly once"; `out` is zeroed
// first and left zeroed or partly filled on failure.
RaceGrid& make_single_race_grid(RaceGrid& out, std::array<std::uint32_t, 16> const& classified_actors,
                                std::uint32_t classified_local_actor, std::uint32_t player_actor,
                                bool qualifying_skipped);

// The Single Race grid from a qualifying classification, or (null) from a skipped session classified
// here with draws from `random` and the optional `retained_bindings`. `copy_out`, when given, receives
// the classification used. Throws as the overload above; classification errors pass through.
RaceGrid& make_single_race_grid(RaceGrid& out, QualifyingSetup const& setup, SourceRandom& random,
                                QualifyingClassification const* classification,
                                QualifyingClassification* copy_out, std::uint8_t const* retained_bindings);

// The grid order of a Linkup race of `actors` (at most 8): the first `humans` entries are the human
// numbers shuffled with `random`, the computer actors keep their own index. Throws
// std::runtime_error "Linkup grid requires1..8 humans and bounded optional AI" for humans outside
// 1..actors or actors above 8; `random` is then unchanged.
std::vector<std::uint8_t> make_linkup_grid(std::uint32_t humans, std::uint32_t actors, SourceRandom& random);

} // namespace varn::simulation
