#pragma once

#include "app/race/step_recorder.hpp"

#include <cstdint>

namespace varn {

// What the application keeps of the running race beside its session: when its next frame is due
// and the force feedback its last step sent (the traces show it). Each race starts with a new one.
struct RaceHandover {
    std::uint64_t next_presentation_ns = 0;
    StepFeedbackRecord feedback;
};

} // namespace varn
