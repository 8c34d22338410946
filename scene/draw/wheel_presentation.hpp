#pragma once

#include <array>
#include <cstdint>

namespace varn::scene {

// The wheel part of a car presentation, filled from the car body: 16.16 world values.
struct WheelPresentation {
    std::array<std::array<std::int32_t, 3>, 4> corners{}; // wheel positions; 0 and 1 front, 2 and 3 rear
    std::array<std::int32_t, 4> ground_heights{};
    std::array<std::uint8_t, 4> surfaces{};
    std::int32_t height_offset = 0;
    std::uint8_t distant = 0; // a fleet body in its distant mode

    friend bool operator==(WheelPresentation const&, WheelPresentation const&) = default;
};

} // namespace varn::scene
