#pragma once

#include <array>
#include <cstdint>

namespace varn::scene {

// Writes `out` as the car body node's matrix turned by the body's two visual angles (1/4096 turn,
// low 12 bits count): a turn by `second` about the model's third axis, then by `first` about the
// turned first axis. The translation row and the fourth column come from `in`; its 3x3 part is not
// used. `out` may be `in`. Returns `out`.
std::array<float, 16>& apply_visual_angles(std::array<float, 16>& out, std::array<float, 16> const& in,
                                           std::uint16_t first, std::uint16_t second);

} // namespace varn::scene
