#pragma once

#include "data/pose.hpp"

namespace varn::scene {

// The pose `fraction` of the way from `from` to `to` (clamped to 0..1): 0 gives `from`, 1 gives `to`;
// between them the translation and the axis-row lengths blend linearly and the rotation spherically,
// the fourth value of every row comes from `to`. Poses whose rotations cannot be blended (mirrored
// against proper, or a zero-length axis row) give `to`. A fraction that is not finite throws
// std::runtime_error "Pose presentation requires a finite fraction".
Pose interpolate_pose(Pose const& from, Pose const& to, float fraction);

} // namespace varn::scene
