#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace varn {

// The championship-style tally of a native Single Race: every driver's points and the local
// player's count of first, second and third places.
struct RaceAwards {
    std::array<std::int16_t, 16> points{};
    std::array<std::uint8_t, 3> podiums{}; // first, second, third places of the local player
};

// Awards the first ten actors of `finishing_order` (actors by finishing place) their points
// (race::place_points) and
// counts the local actor's podium. A total never goes down: where the 16-bit sum would overflow
// the old total stays; a podium count stops at 255. An awarded actor or the local actor above 15
// throws std::runtime_error "Classification awards require original actor bounds" and changes
// nothing.
void award_race_points(RaceAwards& awards, std::span<std::uint32_t const> finishing_order,
                       std::uint32_t local_actor);

} // namespace varn
