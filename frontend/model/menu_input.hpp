#pragma once

#include "input/control_bits.hpp"

#include <cstdint>

namespace varn::frontend {

// The menu keys of one frame's pressed mask.
struct MenuKeys {
    std::uint32_t mask = 0;

    bool left() const noexcept { return (mask & control_left) != 0; }
    bool right() const noexcept { return (mask & control_right) != 0; }
    bool up() const noexcept { return (mask & control_up) != 0; }
    bool down() const noexcept { return (mask & control_down) != 0; }
    bool confirm() const noexcept { return (mask & control_confirm) != 0; }
    bool back() const noexcept { return (mask & control_back) != 0; }
    bool erase() const noexcept { return (mask & control_erase) != 0; }
    // How many of the four direction bits are pressed.
    int directions() const noexcept { return int{left()} + int{right()} + int{up()} + int{down()}; }
};

// A 30-per-second tick clock: adds `elapsed_ns` to the remainder (kept in 1/30 ns) and returns the
// whole ticks gained.
inline std::uint64_t advance_tick_clock(std::uint64_t& remainder, std::uint64_t elapsed_ns) noexcept
{
    constexpr std::uint64_t second = 1'000'000'000;
    std::uint64_t const grown = remainder + (elapsed_ns % second) * 30;
    remainder = grown % second;
    return (elapsed_ns / second) * 30 + grown / second;
}

} // namespace varn::frontend
