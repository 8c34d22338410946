#pragma once

#include <cstdint>

namespace varn::simulation {

// The cars of the game: the eight ordinary cars 0..7 and the two bonus cars the Extras open, each
// with rules of its own (no part damage, its own sounds, lamps, cockpit and camera mounts).
inline constexpr std::uint32_t ordinary_cars = 8;
inline constexpr std::uint32_t first_bonus_car = 8;
inline constexpr std::uint32_t second_bonus_car = 9;
inline constexpr std::uint32_t car_count = second_bonus_car + 1;

// A car number a file or a peer may name.
constexpr bool is_car(std::uint32_t car) noexcept
{
    return car < car_count;
}

constexpr bool is_ordinary_car(std::uint32_t car) noexcept
{
    return car < ordinary_cars;
}

constexpr bool is_bonus_car(std::uint32_t car) noexcept
{
    return car == first_bonus_car || car == second_bonus_car;
}

} // namespace varn::simulation
