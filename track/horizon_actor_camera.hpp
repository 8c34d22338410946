#pragma once

#include "data/fixed_point.hpp"
#include "data/pose.hpp"

#include <array>
#include <cstdint>

namespace varn::scene {

// The camera that rides a horizon actor.
struct HorizonActorCamera {
    std::array<float, 16> view{};   // world to camera, rows, used as row vector times matrix
    Q16Vector eye_fixed{};          // the eye in 16.16
    Q16Vector actor_position{};     // translation of the carrying node's pose
    std::uint8_t on_rotorcraft = 0; // 1 rides the rotorcraft root, 0 the first moving controller
    std::array<float, 3> eye{};     // the eye in world units
};

// The camera mounted on `actor` (single precision). Throws std::runtime_error "Horizon actor camera
// has no invertible source basis" when the mounted basis is singular or not finite.
HorizonActorCamera make_horizon_actor_camera(Pose const& actor, bool on_rotorcraft);

} // namespace varn::scene
