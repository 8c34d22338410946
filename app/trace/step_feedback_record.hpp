#pragma once

#include "input/rumble_mixing.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace varn {

// What a step leaves for the trace.
struct StepFeedbackRecord {
    std::uint32_t recorded_rumble = 0; // player one: low strength | high strength << 16
    std::array<std::vector<WheelHapticCommand>, 2> commands;
};

} // namespace varn
