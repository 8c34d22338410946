#include "simulation/race_grid.hpp"

#include <stdexcept>
#include <utility>

namespace varn::simulation {

std::uint32_t RaceGrid::position_of(std::uint32_t actor) const
{
    for (std::uint32_t k = 0; k < 16; ++k) {
        if ((*this)[k] == actor) {
            return k;
        }
    }
    throw std::runtime_error("Single Race actor is missing from grid");
}

RaceGrid& make_single_race_grid(RaceGrid& out, std::array<std::uint32_t, 16> const& classified_actors,
                                std::uint32_t classified_local_actor, std::uint32_t player_actor,
                                bool qualifying_skipped)
{
    out.fill(0);
    if (classified_local_actor != player_actor) {
        throw std::runtime_error("Single Race classification uses another local actor");
    }
    std::array<bool, 16> seen{};
    for (std::uint32_t k = 0; k < 16; ++k) {
        std::uint32_t const actor = classified_actors[k];
        if (actor > 15 || seen[actor]) {
            throw std::runtime_error("Single Race grid requires each original actor exactly once");
        }
        seen[actor] = true;
        out[k] = actor;
    }
    if (qualifying_skipped) {
        // The player starts from the back; the last qualifier takes the player's slot.
        std::swap(out[out.position_of(player_actor)], out[15]);
    }
    return out;
}

} // namespace varn::simulation
