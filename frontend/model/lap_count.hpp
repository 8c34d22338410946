#pragma once

#include <cstdint>

namespace varn::frontend {

// The lap count a race-options lap index 0..6 stands for: 1, 2, 3, 5, 10, 15 or 20.
constexpr std::uint32_t laps_of_index(std::uint32_t index) noexcept
{
    return index < 3 ? index + 1 : index * 5 - 10;
}

} // namespace varn::frontend
