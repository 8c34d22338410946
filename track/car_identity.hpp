#pragma once

#include <cstdint>

namespace varn::scene {

// Whether cars are drawn from the low-detail models: true for graphics detail 0 and 1, false for 2..4;
// above 4 throws std::runtime_error "Invalid local car detail".
bool uses_low_detail_cars(std::uint32_t detail);

// The render identity of the car model a race actor is drawn with: 10 when actor 5 drives car 2, else
// the car itself. Throws nothing.
std::uint32_t car_render_id(std::uint32_t actor, std::uint32_t car) noexcept;

} // namespace varn::scene
