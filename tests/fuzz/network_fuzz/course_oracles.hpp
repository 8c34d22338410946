#pragma once

// What the host's run holds a peer's car to on the course: every state the host accepts puts it
// on the test oval's road between its walls, and no finish the host places is below what the car
// could drive the course's laps in, along the route, at the car's bound.

#include "network/linkup_race.hpp"
#include "simulation/network_state.hpp"

#include <cstdint>

namespace varn::fuzz {

// How far past a wall's line (12 units out) a car's centre may lie: a car against the wall, pushed
// a little past it by the step that met it, and what the host's ground takes for beside it.
inline constexpr double course_wall_tolerance = 10.0;

// Fails the run unless the state puts its car within the oval's walls and the tolerance, worked
// out from the oval's own shape.
void require_state_on_course(simulation::NetworkBodyState const& state, char const* what);

// Fails the run when a finish the host placed of a joined player's car, of a race of `laps` laps,
// claims less time than its laps along the route take at the car's pace, less what a car's way may
// keep at the lights, what a claim may fall short of the host's copy by (as much again for each of
// the race's `pauses`), and a second of rounding.
void require_placed_times_drivable(network::LinkupRace const& race, std::uint32_t laps, std::uint32_t pauses);

} // namespace varn::fuzz
