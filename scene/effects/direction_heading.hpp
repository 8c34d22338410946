#pragma once

#include "data/fixed_point.hpp"

#include <cstdint>
#include <span>

namespace varn::scene {

// The arctangent table of the headings: 513 entries, entry i = atan(i / 512) in 1/4096 turn (512 is
// 45 degrees). Built once for the process.
std::span<std::uint16_t const, 513> arctangent_table() noexcept;

// The heading of the x/z part of a 16.16 direction in 1/4096 turn, from +x towards +z, through the
// table instead of trigonometry. Meaningful modulo 4096: some results are negative, and a direction
// with x < 0 and z < 0 gives a value above 4095 (the low 16 bits of the negative angle).
std::int32_t direction_heading(Q16Vector const& direction) noexcept;

} // namespace varn::scene
