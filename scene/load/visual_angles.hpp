#pragma once

#include <array>
#include <cstdint>

namespace varn::scene {

// Writes `out` from `in` turned by the body's two visual angles (1/4096 turn, only the low 12 bits
// count): a turn by `second` about the third axis combined with a turn by `first` about the first
// axis so turned. The upper-left 3x3 of `in` is not used; its fourth column and translation row are
// kept. Returns `out`; throws nothing.
std::array<float, 16>& apply_visual_angles(std::array<float, 16>& out, std::array<float, 16> const& in,
                                           std::uint16_t first, std::uint16_t second) noexcept;

} // namespace varn::scene
