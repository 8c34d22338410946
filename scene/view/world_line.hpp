#pragma once

#include <array>
#include <cstdint>

namespace varn::scene {

// A line in the world: two 16.16 points and a colour 0xAARRGGBB.
struct WorldLine {
    std::array<std::int32_t, 3> first{};
    std::array<std::int32_t, 3> second{};
    std::uint32_t colour = 0;

    friend bool operator==(WorldLine const&, WorldLine const&) = default;
};

} // namespace varn::scene
