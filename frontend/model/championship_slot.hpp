#pragma once

#include "race/championship_state.hpp"

#include <array>
#include <optional>
#include <string>

namespace varn::frontend {

// One championship save slot as the slot screens show it.
struct ChampionshipSlot {
    std::optional<race::ChampionshipState> state; // empty: the slot holds no save
    std::string error;                            // why the slot could not be read

    bool operator==(ChampionshipSlot const&) const = default;
};
using ChampionshipSlots = std::array<ChampionshipSlot, 5>;

} // namespace varn::frontend
