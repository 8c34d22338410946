#pragma once

#include "app/frontend/controller_port.hpp"

#include <cstdint>
#include <vector>

namespace varn::test {

// One 16 ms frame of the controller with `keys` pressed; returns the frame's cues.
inline std::vector<std::uint32_t> press(ControllerPort& port, std::uint32_t keys)
{
    InputSnapshot input;
    input.pressed = keys;
    input.any_press = keys != 0;
    return port.update(input, FrameTiming{0, 16'000'000});
}

} // namespace varn::test
