#pragma once

#include "data/fixed_point.hpp"

#include <cstdint>

// Q16.16 values for the tests' tables: one unit, and a length or factor in units.
namespace varn::test {

inline constexpr std::int32_t one = q16_one;

inline std::int32_t fixed(double v)
{
    return static_cast<std::int32_t>(v * one);
}

} // namespace varn::test
