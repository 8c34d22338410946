#pragma once

#include "simulation/ai_control_output.hpp"
#include "simulation/motion.hpp"
#include "simulation/motion_impl.hpp"

#include <cstdint>

namespace varn::simulation {

// The computer driver's part of a body step.

// The control output of this step: the one prepared before the step (the waiting flag is
// cleared), else one prepared now without the preparation's order checks. Requires an installed
// driver.
AiControlOutput take_ai_output(Motion::Impl& body);

// After a full controls step: a car at rest lets go of the steering.
void ai_after_step(Motion::Impl& body) noexcept;

} // namespace varn::simulation
