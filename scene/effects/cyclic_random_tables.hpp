#pragma once

#include "data/source_random.hpp"

#include <array>
#include <cstdint>

namespace varn::scene {

// The random values of every car and trackside effect of one race: four tables filled once from the
// shared stream and read in turn through one cursor that all effects move.
struct CyclicRandomTables {
    static constexpr std::uint32_t size = 37;

    std::array<std::int32_t, size> fractions{};        // 16.16, 6553..58981
    std::array<std::int32_t, size> signed_fractions{}; // 16.16, magnitude 6553..58981
    std::array<std::uint8_t, size> tints{};            // 0..2
    std::array<std::uint8_t, size> counts{};           // 1..10
    std::uint32_t cursor = 0;                          // 0..36

    CyclicRandomTables() = default;
    // Fills the tables from `random`, advancing it 185 steps.
    explicit CyclicRandomTables(SourceRandom& random);

    std::int32_t current() const { return fractions[cursor % size]; }
    void advance() { cursor = (cursor + 1) % size; }
};

} // namespace varn::scene
