#pragma once

#include <cstdint>

namespace varn::simulation {

// What a computer driver hands its car's controls for one step. 20 bytes.
struct AiControlOutput {
    std::int32_t left = 0; // 16.16 steering slots
    std::int32_t right = 0;
    std::int32_t throttle = 0; // 16.16 pedals
    std::int32_t brake = 0;
    std::int8_t forced_gear = -1; // negative: none
    std::uint8_t clear_reverse_pedal = 0;
    std::uint8_t reserved[2]{};
};
static_assert(sizeof(AiControlOutput) == 20);

} // namespace varn::simulation
