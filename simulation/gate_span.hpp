#pragma once

#include "data/fixed_point.hpp"

namespace varn::simulation {

// A route record's gate as a car on the road crosses it: its line from point 0 to point 3, each
// end carried on along the line over the drivable ground out to the walls (drivable_ground.hpp).
struct GateSpan {
    Q16Vector start{}; // beyond point 0
    Q16Vector end{};   // beyond point 3
};

} // namespace varn::simulation
