#pragma once

#include "audio/race_camera_view.hpp"
#include "scene/view/camera_view.hpp"
#include "scene/view/world_line.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace varn::scene {

// One local player's camera as the scene session hands it to the scene drawing.
struct PlayerView {
    CameraView camera;
    std::array<std::int32_t, 3> camera_position_q16{}; // 16.16 world position of the camera
    bool has_camera_position_q16 = false;
    RaceCameraView view = RaceCameraView::camera0;
    std::uint8_t cockpit_variant = 0;
    std::uint8_t enlarged_hands = 0;
    std::uint8_t hide_own_car = 0;
    std::uint8_t use_fleet_observer = 0;
    std::array<float, 3> camera_position{}; // the eye: the camera's world position
    bool has_camera_position = false;
    std::optional<std::vector<WorldLine>> lines; // drawn instead of the start-grid lines when present

    // Whether a blend from this view to `later` is one camera moving: the same view number, cockpit
    // flags and own-car flag, the same kind of position, nonempty targets of the same aspect-corrected
    // x scale (within 0.00001) and equal remaining projection factors (NaN is never equal).
    bool same_projection(PlayerView const& later) const noexcept
    {
        SceneProjection const& a = camera.projection;
        SceneProjection const& b = later.camera.projection;
        if (view != later.view || cockpit_variant != later.cockpit_variant ||
            enlarged_hands != later.enlarged_hands || hide_own_car != later.hide_own_car ||
            has_camera_position_q16 != later.has_camera_position_q16) {
            return false;
        }
        if (a.width == 0 || a.height == 0 || b.width == 0 || b.height == 0) {
            return false;
        }
        float const aspect_a = static_cast<float>(a.width) * a.x_scale / static_cast<float>(a.height);
        float const aspect_b = static_cast<float>(b.width) * b.x_scale / static_cast<float>(b.height);
        // Written so that a NaN fails every comparison.
        return std::fabs(aspect_a - aspect_b) < 0.00001f && a.y_scale == b.y_scale && a.near == b.near &&
               a.far == b.far && a.depth_scale == b.depth_scale && a.depth_offset == b.depth_offset;
    }
};

} // namespace varn::scene
