#pragma once

#include "frontend/model/controller_view.hpp"
#include "frontend/model/race_setup.hpp"
#include "race/extras_state.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace varn {

namespace frontend {
class Controller;
}

// What a race is built from, as the front end's controller holds it when the race is entered.
struct SessionRequest {
    ExtrasState extras{}; // the controller's Extras with what the race mode does not allow cleared
    frontend::RaceSetup setup{};
    std::uint32_t track = 0;                     // the stored track
    std::array<std::uint32_t, 2> cars{};         // each player's stored car
    std::array<std::string, 2> names;            // each player's name
    std::array<bool, 2> manual_transmission{};   // each player's gearbox
    std::array<std::uint32_t, 2> steering{2, 2}; // each player's input sensitivity 1..3 (draft preferences)
};

SessionRequest session_request(frontend::ControllerView const& controller);
// The same for a caller that holds the whole controller.
SessionRequest session_request(frontend::Controller const& controller);

} // namespace varn
