#pragma once

// The finale's game data and a front end whose championship has just been completed.

#include "frontend/model/controller.hpp"
#include "race/championship_state.hpp"
#include "tests/finale/run/finale_data_fixture.hpp"

#include <cstdint>

namespace varn::test {

// A completed championship of car `car` won by the player's team, points falling by actor.
inline race::ChampionshipState completed_championship(std::uint32_t car = 0, bool showdown = false)
{
    race::ChampionshipState state(true, car, "PLAYER", showdown);
    state.round = 11;
    state.race = 1;
    state.phase = race::ChampionshipPhase::complete;
    for (std::uint32_t actor = 0; actor < 16; ++actor) {
        state.points[actor] = 200 - 10 * actor;
    }
    state.points[15] = 300; // team 7 leads, then teams 0 and 1
    return state;
}

struct FinaleData : FinaleFiles {
    frontend::Controller controller;

    explicit FinaleData(race::ChampionshipState const& state = completed_championship())
    {
        controller.saves().set_championship(state, "");
    }
};

} // namespace varn::test
