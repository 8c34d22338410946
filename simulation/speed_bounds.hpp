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

// The speed and the spin (radians a step) a step holds a body to. The speed is half the computer
// driver's bound, so that what one step adds (gravity, the ground's push) cannot carry a car past
// that; at the ends of a car (within 2.5 units of its centre) the spin moves it no faster. A car
// falling gains speed, and one tumbling on the ground gains spin from its own contacts (up to two
// fifths a step near this rate): bounds the step did not keep would be left by its own states. No
// car of a race goes near either (a race's cars spin no faster than a quarter).
inline constexpr std::int32_t body_speed_bound = ai_speed_bound / 2;
inline constexpr std::int32_t spin_bound = 2 * 65536;
// What gravity takes from a body's upward speed each step (half its weight, a fifth a step).
inline constexpr std::int32_t gravity_per_step = 0x199A;

} // namespace varn::simulation
