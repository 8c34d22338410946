#pragma once

#include <cstdint>

// The speeds the steps of a car accept, in 16.16 units a step; beyond them a step throws. Every
// check of a speed against these bounds, and every check of received data made for them, reads
// them here.
namespace varn::simulation {

// The controls: the body's speed and its speed along the forward row, each up to 1000.0.
inline constexpr std::int32_t controls_speed_bound = 65536000;

// The computer driver reads the speed times 100 up to the same figure: it drives a body up to 10.0.
inline constexpr std::int32_t ai_speed100_bound = 65536000;
inline constexpr std::int32_t ai_speed_bound = ai_speed100_bound / 100;

} // namespace varn::simulation
