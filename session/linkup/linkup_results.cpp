/*
 * Filters a full race classification down to connected humans. One pass over the rows keeps their
 * order and records which actors appeared; a second pass over the slots then makes sure that no
 * connected player was left out.
 */
#include "session/linkup/linkup_results.hpp"

#include <stdexcept>

namespace varn {

race::RaceResults linkup_race_results(race::RaceResults const& classification,
                                      std::array<bool, 8> const& connected)
{
    if (classification.actor_count < 1 || classification.actor_count > 8 || classification.local_actor > 7 ||
        !connected[classification.local_actor]) {
        throw std::invalid_argument("Linkup results require1..8 actors and an active local human");
    }
    race::RaceResults result;
    result.local_actor = classification.local_actor;
    std::array<bool, 8> met{};
    for (std::uint32_t row = 0; row < classification.actor_count; ++row) {
        race::RaceResultRow const& source = classification.rows[row];
        if (source.actor > 7 || met[source.actor]) {
            throw std::invalid_argument("Linkup result actor IDs must be unique and bounded by eight");
        }
        // Marked before the connection test, so that a repeated computer-driven actor is refused
        // too.
        met[source.actor] = true;
        if (!connected[source.actor]) {
            continue; // computer-driven
        }
        if (source.actor == classification.local_actor) {
            // `actor_count` is still the index of the row about to be added, so the place counts
            // from zero: with rows for a computer, a human and the local player, it is 1.
            result.local_place = result.actor_count;
        }
        result.rows[result.actor_count++] = source;
    }
    for (std::size_t slot = 0; slot < connected.size(); ++slot) {
        if (connected[slot] && !met[slot]) {
            throw std::invalid_argument("Active Linkup human is missing from classification");
        }
    }
    return result;
}

} // namespace varn
