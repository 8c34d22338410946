#pragma once

#include "audio/race_camera_view.hpp"
#include "scene/view/camera_view.hpp"

#include <cstdint>

namespace varn::scene {

// The far distance of graphics detail 0..4 (150, 150, 200, 250, 500); the visibility bands follow it.
// Throws std::out_of_range above 4.
std::int32_t scene_far_distance(std::uint32_t detail);

// The projection of one viewport of `width` x `height` pixels for a camera view at graphics detail
// 0..4: the view's scale pair corrected for the viewport's aspect, near 0.25 and the detail's far
// distance. Throws std::runtime_error "Scene projection needs detail 0..4 and a nonempty drawable"
// and leaves `out` unchanged for a detail above 4, a view the enumeration does not name or an empty viewport.
SceneProjection& scene_projection(SceneProjection& out, std::uint32_t detail, std::uint32_t width,
                                  std::uint32_t height, RaceCameraView view);

// The projection of one split-screen viewport, whatever its camera view; `side_by_side` when the two
// viewports stand side by side. Throws as scene_projection.
SceneProjection& split_scene_projection(SceneProjection& out, std::uint32_t detail, std::uint32_t width,
                                        std::uint32_t height, bool side_by_side);

// The projection of the follow view, the finale's. Throws as scene_projection.
SceneProjection& default_scene_projection(SceneProjection& out, std::uint32_t detail, std::uint32_t width,
                                          std::uint32_t height);

} // namespace varn::scene
