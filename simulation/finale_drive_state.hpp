#pragma once

#include <cstdint>

namespace varn::simulation {

// What the championship finale tells its two cars' computer drivers each step. Owned by the finale
// for as long as its cars drive.
struct FinaleDriveState {
    std::int32_t first = 0; // actor 0 brakes while this is at most 0xEFFFF and `second` is 1;
                            // actor 1 brakes while this exceeds 45.0 (16.16)
    std::int32_t second = 0;
};

} // namespace varn::simulation
