#include "simulation/body_ai.hpp"

namespace varn::simulation {

AiControlOutput take_ai_output(Motion::Impl& body)
{
    if (body.driver.controls_prepared) {
        body.driver.controls_prepared = false;
        return body.driver.prepared;
    }
    // Until the driver prepares its own output the car keeps the controls' input slots.
    AiControlOutput output;
    output.left = body.controls.left_input;
    output.right = body.controls.right_input;
    output.throttle = body.controls.throttle_input;
    output.brake = body.controls.brake_input;
    return output;
}

void ai_after_step(Motion::Impl&) {}

} // namespace varn::simulation
