#pragma once

#include "simulation/ai_control_output.hpp"
#include "simulation/motion.hpp"

#include <cstdint>

namespace varn::simulation {

// The computer driver's part of a body step.

// speed x 100 of the body, 16.16.
std::int32_t body_speed100(Motion::Impl const& body) noexcept;

// The route observation of a step, unless the fleet already made it; clears the observed flag.
// Throws as AiDriver::observe_route.
void observe_route_in_step(Motion::Impl& body);

// The computer output of a step: the prepared one when waiting, else prepared now. Requires an
// installed driver.
AiControlOutput take_ai_output(Motion::Impl& body);

// After a full controls step: a car at rest lets go of the steering.
void after_ai_step(Motion::Impl& body) noexcept;

} // namespace varn::simulation
