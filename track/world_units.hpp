#pragma once

#include "data/fixed_point.hpp"

#include <cstdint>

namespace varn::scene {

// Whole world units as 16.16, for the built-in route tables.
constexpr std::int32_t world_units(std::int32_t units)
{
    return units * 65536;
}

// A point given in whole world units, as 16.16.
constexpr Q16Vector world_point(std::int32_t x, std::int32_t y, std::int32_t z)
{
    return {world_units(x), world_units(y), world_units(z)};
}

} // namespace varn::scene
