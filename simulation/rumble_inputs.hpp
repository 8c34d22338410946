#pragma once

#include "input/rumble_mixing.hpp"
#include "simulation/body_state.hpp"

namespace varn::simulation {

// What the rumble and wheel forces read of `body` after its step: the wheels, speed and feedback,
// and the strongest of the step's impacts the body owns.
RumbleInputs rumble_inputs(BodyState const& body) noexcept;

} // namespace varn::simulation
