#pragma once

#include "data/source_random.hpp"
#include "simulation/qualifying_setup.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace varn::simulation {

// One driver's qualifying result.
struct QualifyingResult {
    std::uint32_t actor = 0;
    std::uint32_t car = 0;
    std::uint32_t time_ms = 0;
    std::uint32_t reserved = 0; // always 0
    std::string name;

    bool operator==(QualifyingResult const&) const = default;
};

// The sixteen qualifying results in finishing order.
struct QualifyingClassification {
    std::array<QualifyingResult, 16> rows{};
    std::uint32_t local_actor = 0;
    std::uint32_t local_row = 0; // the row holding local_actor

    bool operator==(QualifyingClassification const&) const = default;
};

// Draws the fifteen computer times from `random` (once each, in actor order), records the local
// best (3600000 for a skipped session) and orders all sixteen by time, ties by actor.
// `retained_bindings` is null or sixteen setup row indices that supply each actor's ability.
// Throws std::runtime_error for an invalid setup, best, binding, ability or generated time.
QualifyingClassification& classify_qualifying(QualifyingClassification& out, QualifyingSetup const& setup,
                                              std::uint32_t local_best_ms, SourceRandom& random,
                                              std::uint8_t const* retained_bindings);

// One step of the stream, giving a value 1..bound; throws "Qualifying RNG requires a positive source
// bound" for bound 0.
std::uint32_t draw_qualifying_variation(SourceRandom& random, std::uint32_t bound);

} // namespace varn::simulation
