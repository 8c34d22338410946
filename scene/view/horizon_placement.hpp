#pragma once

#include "scene/view/camera_view.hpp"
#include "scene/view/player_view.hpp"

#include <array>

namespace varn::scene {

// The transform at which a viewport draws the track's horizon model: at the eye, without rotation,
// lowered by the track's horizon height. Uses the view's own eye position when it carries one, else
// the camera's world position from its matrix (std::runtime_error "Scene horizon camera has no
// invertible basis" when that basis is singular). A track above 9 throws std::out_of_range.
std::array<float, 16> horizon_camera(PlayerView const& view, unsigned track);
std::array<float, 16> horizon_camera(CameraView const& camera, unsigned track);

// The fixed world position of the track's sun; std::runtime_error for a track above 9.
std::array<float, 3> sun_position(unsigned track);

} // namespace varn::scene
