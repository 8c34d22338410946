#pragma once

#include "data/fixed_point.hpp"

#include <array>
#include <cstdint>

// 16.16 values as floating point, for presentation and the float side of the scene. Any thread.
namespace varn {

// A 16.16 value as a float: the value rounded to a float, then scaled exactly.
constexpr float q16_to_float(std::int32_t value) noexcept
{
    return static_cast<float>(value) / 65536.0f;
}

// A wide 16.16 value (a 64-bit sum or quotient) as a float, rounded once the same way.
constexpr float q16_to_float(std::int64_t value) noexcept
{
    return static_cast<float>(value) / 65536.0f;
}

// A 16.16 value as a double, exactly.
constexpr double q16_to_double(std::int32_t value) noexcept
{
    return static_cast<double>(value) / 65536.0;
}

// A wide 16.16 value (a 64-bit sum of products) as a double, rounded once, then scaled exactly.
constexpr double q16_to_double(std::int64_t value) noexcept
{
    return static_cast<double>(value) / 65536.0;
}

// Only signed 32- and 64-bit values: any other type is converted where it is known.
template <typename T> float q16_to_float(T value) = delete;
template <typename T> double q16_to_double(T value) = delete;

// The three coordinates of a 16.16 vector as floats.
constexpr std::array<float, 3> q16_to_float(Q16Vector const& v) noexcept
{
    return {q16_to_float(v[0]), q16_to_float(v[1]), q16_to_float(v[2])};
}

} // namespace varn
