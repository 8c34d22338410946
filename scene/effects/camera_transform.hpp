#pragma once

#include "audio/race_camera_view.hpp"
#include "simulation/body_pose.hpp"

#include <array>
#include <cstdint>

namespace varn::scene {

// A world-to-camera transform in row-vector form: rows 0..2 the inverse of the camera basis, row 3
// the translation -eye x inverse; element 15 is 1.0 once the transform is valid.
using CameraTransform = std::array<float, 16>;

// Camera-to-world rows: side, up and forward (fourth value 0), then the eye (fourth value 1).
using CameraRows = std::array<float, 16>;

// Three rows of three 16.16 values.
using Q16Basis = std::array<std::array<std::int32_t, 3>, 3>;

// The split word of a race camera: high byte 0 full screen; high byte 1 a half, stacked (low byte 0)
// or side by side (low byte 1).
enum class SplitShape { full, stacked, side_by_side };
SplitShape split_shape(std::uint16_t split_word) noexcept;

// The follow view, or with `raised` the view 40 units straight above the car, along the
// chase heading `heading` (1/4096 turn). Throws std::runtime_error "Initial follow camera has no
// invertible basis" when the basis cannot be inverted. `rows` may be null.
void follow_camera_transform(CameraTransform& out, simulation::BodyPose const& body, std::uint16_t heading,
                             bool raised, std::uint16_t split_word, CameraRows* rows = nullptr);

// The views around the car (uses_race_transform) of car 0..9 at graphics detail 0..4; the follow
// view and the raised far chase go to the follow transform. Throws std::runtime_error "Race camera requires
// source view2..5, car0..9 and detail0..4" and what follow_camera_transform throws.
void race_camera_transform(CameraTransform& out, simulation::BodyPose const& body, std::uint16_t heading,
                           RaceCameraView view, std::uint32_t car, bool raised, std::uint32_t detail,
                           std::uint16_t split_word, CameraRows* rows = nullptr);

// The cockpit view: every head row expressed in the smoothed car basis, the eye at the eye offset in
// that basis. The body's own orientation is not read. Throws as follow_camera_transform.
void cockpit_camera_transform(CameraTransform& out, simulation::BodyPose const& body,
                              Q16Basis const& smoothed, Q16Basis const& head,
                              std::array<std::int32_t, 3> const& eye_offset, CameraRows* rows = nullptr);

} // namespace varn::scene
