#pragma once

#include <cstdint>

namespace varn::audio {

// One contact worth a sound: where, what kind (1..6 collisions, 17..21 prop contacts) and how hard.
struct ImpactEvent {
    std::int32_t x = 0; // 16.16
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::uint32_t kind = 0;
    std::uint32_t strength = 0; // 16.16, at most 0x10000
    bool own_car = false;       // the listener's own car

    friend bool operator==(ImpactEvent const&, ImpactEvent const&) = default;
};

} // namespace varn::audio
