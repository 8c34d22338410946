#pragma once

#include <array>
#include <cstdint>

namespace varn {

// The 16.16 pose of one model node, four rows of four values: rows 0..2 the node's axes (they may
// carry a scale; a mirrored node has a negative determinant), row 3 the translation. The fourth value
// of every row is carried along unchanged.
using Pose = std::array<std::int32_t, 16>;

} // namespace varn
