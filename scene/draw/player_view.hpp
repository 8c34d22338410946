#pragma once

#include "scene/draw/camera_view.hpp"

#include <array>
#include <cstdint>

namespace varn::scene {

// One local player's camera as the scene session hands it to the scene drawing.
struct PlayerView {
    CameraView camera;
    std::array<std::int32_t, 3> camera_position_q16{}; // 16.16 world position of the camera
    bool has_camera_position_q16 = false;
    std::uint16_t view = 0; // camera view number 0..5
    std::uint8_t cockpit_variant = 0;
    std::uint8_t enlarged_hands = 0;
    std::uint8_t hide_own_car = 0;
    std::uint8_t use_fleet_observer = 0;
    std::array<float, 3> camera_position{}; // the eye: the camera's world position
    bool has_camera_position = false;
};

} // namespace varn::scene
