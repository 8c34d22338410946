#pragma once

#include "input/input_snapshot.hpp"
#include "race/extras_state.hpp"
#include "simulation/driver_input.hpp"
#include "simulation/source_step.hpp"

namespace varn {

// One local player's driving for a step, from his snapshot at the step's deadline: throttle, brake,
// left and right held, gear up and down pressed, then the analog record when there is one. Mirrored
// steering swaps left and right and negates an analog steering axis.
simulation::DriverInput make_driver_input(InputSnapshot const& snapshot, bool mirrored) noexcept;

// The step scale of every session step: the normal step, doubled with "DOUBLE GAME SPEED" (code 17).
simulation::SourceStep session_step_scale(ExtrasState const& extras) noexcept;

} // namespace varn
