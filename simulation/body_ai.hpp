#pragma once

#include "simulation/ai_control_output.hpp"
#include "simulation/motion.hpp"
#include "simulation/motion_impl.hpp"

namespace varn::simulation {

// The computer driver's part of a full or distant body step of a computer-owned car.

// The control output of this step: the one prepared before the step (the waiting flag is
// cleared), else one prepared now without the preparation's order checks.
AiControlOutput take_ai_output(Motion::Impl& body);

// The driver's update after the controls of a full step ran.
void ai_after_step(Motion::Impl& body);

} // namespace varn::simulation
