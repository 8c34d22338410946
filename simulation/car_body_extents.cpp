/*
 * Looks up a car's full box sizes by its number, refuses a number past the table and hands back
 * the halves.
 */
#include "simulation/car_body_extents.hpp"

#include <stdexcept>

namespace varn::simulation {

std::array<std::int32_t, 3> car_body_half_extents(std::uint32_t car)
{
    // Full length, height and width of each car's box.
    static constexpr std::array<std::array<std::int32_t, 3>, 10> boxes{{
        {307036, 82575, 121307},
        {294912, 82575, 132055},
        {299106, 82575, 122159},
        {299630, 82575, 129499},
        {312475, 82575, 125763},
        {297009, 82575, 117374},
        {297664, 82575, 129499},
        {299302, 82575, 125960},
        {272498, 143065, 146472},
        {378535, 99287, 152895},
    }};
    if (car >= boxes.size()) {
        throw std::runtime_error("Initial body pose requires original car 0..9");
    }
    auto const& box = boxes[car];
    // Halving by shift drops the odd unit: a full height of 82575 gives a half height of 41287.
    return {box[0] >> 1, box[1] >> 1, box[2] >> 1};
}

} // namespace varn::simulation
