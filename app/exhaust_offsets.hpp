#pragma once

#include <array>
#include <cstdint>

namespace varn {

// Where each car type's exhaust effect sits, as 16.16 x, y, z in the car body's frame (rotated by
// the body's orientation, then added to the car position). Indexed by car type 0..9.
inline constexpr std::array<std::array<std::int32_t, 3>, 10> exhaust_offsets = {{
    {-148307, -27656, 0},
    {-145424, -27131, -18022},
    {-144113, -22020, -18022},
    {-140771, -31588, 0},
    {-149815, -25624, -15400},
    {-142934, -28049, -15859},
    {-142213, -24903, -40173},
    {-144965, -30015, -16121},
    {-149356, 0, 0},
    {-176947, -28573, -19660},
}};

} // namespace varn
