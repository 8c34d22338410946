#pragma once

#include <array>
#include <cstdint>

namespace varn::scene {

// A car's shadow as drawn: eleven 16.16 world points and how to draw them. Draw type 0: points 0..3
// the footprint; 1: also 4..6, its far side shifted away from the sun; 2: points 4..10 the closed
// outline of the cast shadow.
struct CarShadow {
    std::array<std::array<std::int32_t, 3>, 11> points{};
    std::int32_t draw_type = 0;

    friend bool operator==(CarShadow const&, CarShadow const&) = default;
};

} // namespace varn::scene
