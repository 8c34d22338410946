/*
 * Works out how many places score and checks the indices it will use before the first write, so a
 * throw leaves the tally untouched, then adds points and the podium in one pass.
 */
#include "session/race_awards.hpp"

#include "race/championship_points.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace varn {

void award_race_points(RaceAwards& awards, std::span<std::uint32_t const> finishing_order,
                       std::uint32_t local_actor)
{
    // With fewer finishers than scoring places, only the finishers are awarded.
    std::size_t const awarded = std::min(finishing_order.size(), race::place_points.size());
    bool const in_bounds =
        local_actor < 16 && std::all_of(finishing_order.begin(), finishing_order.begin() + awarded,
                                        [](std::uint32_t actor) { return actor < 16; });
    if (!in_bounds) {
        throw std::runtime_error("Classification awards require original actor bounds");
    }
    for (std::size_t place = 0; place < awarded; ++place) {
        std::uint32_t const actor = finishing_order[place];
        std::int32_t const total = static_cast<std::int32_t>(awards.points[actor]) +
                                   static_cast<std::int32_t>(race::place_points[place]);
        // A total of 32767 with a positive award fails this test and stays 32767, while the podium
        // below still counts.
        if (total <= INT16_MAX) {
            awards.points[actor] = static_cast<std::int16_t>(total);
        }
        if (actor == local_actor && place < awards.podiums.size() && awards.podiums[place] < UINT8_MAX) {
            ++awards.podiums[place];
        }
    }
}

} // namespace varn
