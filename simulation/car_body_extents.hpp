#pragma once

#include <array>
#include <cstdint>

namespace varn::simulation {

// The collision box of car 0..9: half length, half height and half width, 16.16. Throws
// std::runtime_error "Initial body pose requires original car 0..9" for another car.
std::array<std::int32_t, 3> car_body_half_extents(std::uint32_t car);

} // namespace varn::simulation
