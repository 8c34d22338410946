/*
 * Maps plain numbers to the detail choice and render identity used for cars, keeping no state
 * between calls.
 */
#include "track/car_identity.hpp"

#include <stdexcept>

namespace varn::scene {

bool uses_low_detail_cars(std::uint32_t detail)
{
    if (detail > 4) {
        throw std::runtime_error("Invalid local car detail");
    }
    return detail <= 1;
}

std::uint32_t car_render_id(std::uint32_t actor, std::uint32_t car) noexcept
{
    return actor == 5 && car == 2 ? 10 : car;
}

} // namespace varn::scene
