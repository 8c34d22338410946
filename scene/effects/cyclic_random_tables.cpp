/*
 * Fills the effect tables from the shared stream in a fixed order, three draws per entry in the
 * first loop and two in the second, so reordering the draws changes the values that follow.
 */
#include "scene/effects/cyclic_random_tables.hpp"

#include <algorithm>

namespace varn::scene {

namespace {

std::int64_t unit_fraction(std::uint32_t draw)
{
    return static_cast<std::int64_t>(draw) * 65536 / 32767;
}

std::int32_t spread_fraction(std::uint32_t draw)
{
    return static_cast<std::int32_t>((unit_fraction(draw) * 52428 >> 16) + 6553);
}

} // namespace

CyclicRandomTables::CyclicRandomTables(SourceRandom& random)
{
    for (std::uint32_t i = 0; i < size; ++i) {
        fractions[i] = spread_fraction(random.next());
        std::int32_t const magnitude = spread_fraction(random.next());
        random.next();
        signed_fractions[i] = (random.state & 0x10000u) != 0 ? magnitude : -magnitude;
    }
    for (std::uint32_t i = 0; i < size; ++i) {
        counts[i] = static_cast<std::uint8_t>((unit_fraction(random.next()) * 9 + 65536) >> 16);
        // A draw of 32767 gives a fraction of 65536 and so 3, which the minimum brings back to 2.
        tints[i] =
            static_cast<std::uint8_t>(std::min<std::int64_t>(2, unit_fraction(random.next()) * 3 >> 16));
    }
}

} // namespace varn::scene
