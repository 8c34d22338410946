#pragma once

#include "audio/race_camera_view.hpp"
#include "data/fixed_point.hpp"
#include "scene/effects/camera_transform.hpp"
#include "simulation/body_pose.hpp"

#include <array>
#include <cstdint>

namespace varn::scene {

// The camera of the current view in both forms, and its eye.
struct CameraPose {
    CameraRows rows{};           // camera to world
    CameraTransform transform{}; // world to camera
    std::array<float, 3> position{};
};

// The smoothing state of the cockpit view, all 16.16.
struct CockpitSmoothing {
    Q16Basis car{};  // smoothed body rows: forward, up, lateral
    Q16Basis head{}; // camera side, up, forward in the car basis
    std::array<std::int32_t, 3> eye_offset{};
    std::array<std::int32_t, 3> base_eye_offset{};
    std::array<std::int32_t, 3> sway{};
    std::int16_t head_turn = 0; // 1/4096 turn
    bool reset = true;          // in its reset form
};

// One local player's race camera: the chosen view, the chase heading, the viewport's split shape and the
// cockpit smoothing. Draws nothing and owns nothing. Main thread only.
class RaceCamera {
  public:
    // Throws std::runtime_error "Race camera requires original car0..9 and detail0..4".
    RaceCamera(std::uint16_t heading, bool raised_view, std::uint32_t car, bool trackside_allowed,
               std::uint32_t detail, bool helicopter_code, bool camera_actor_available);

    // Low byte: side by side; high byte: a split-screen half.
    void set_split_screen(std::uint16_t word) noexcept;
    std::uint16_t split_word() const noexcept
    {
        return static_cast<std::uint16_t>(side_by_side_ | split_ << 8);
    }

    void set_heading(std::uint16_t heading) noexcept { heading_ = heading; }
    std::uint16_t heading() const noexcept { return heading_; }

    RaceCameraView view() const noexcept { return view_; }
    // The saved view while the rear view is held, else the active one.
    RaceCameraView selected_view() const noexcept { return rear_held_ ? saved_view_ : view_; }
    bool trackside() const noexcept { return trackside_ != 0; }
    bool rear_view_held() const noexcept { return rear_held_ != 0; }
    std::uint32_t car() const noexcept { return car_; }

    // The player's camera controls.
    void next_view() noexcept;
    void set_rear_view(bool held) noexcept;
    void toggle_trackside() noexcept;

    // Turns the chase heading towards the car's forward axis, by an eighth of the error, or with
    // `gentle` by a sixteenth limited to 22.
    void follow_heading(simulation::BodyPose const& body, bool gentle) noexcept;

    // One 40 ms step of the cockpit smoothing, after the body moved; velocities and the yaw rate 16.16.
    void step(simulation::BodyPose const& body, Q16Vector const& previous_velocity, Q16Vector const& velocity,
              std::int32_t yaw_rate) noexcept;

    // The camera of the current view. Throws std::runtime_error "Camera0 requires its loaded HOR actor
    // or authored trackside consumer" in Camera0, and what the camera transforms throw.
    CameraPose pose(simulation::BodyPose const& body) const;
    // The world-to-camera matrix of pose(), its camera-to-world rows into `rows` when given.
    CameraTransform view_matrix(simulation::BodyPose const& body, CameraRows* rows = nullptr) const;

    CockpitSmoothing const& cockpit() const noexcept { return cockpit_; }

  private:
    std::uint8_t side_by_side_ = 0;
    std::uint8_t split_ = 0;
    std::uint16_t heading_ = 0;
    std::uint8_t raised_ = 0;
    std::uint32_t car_ = 0;
    std::uint32_t detail_ = 0;
    RaceCameraView view_ = RaceCameraView::follow;
    RaceCameraView saved_view_ = RaceCameraView::follow;
    std::uint8_t rear_held_ = 0;
    std::uint8_t trackside_ = 0;
    std::uint8_t trackside_allowed_ = 0;
    std::uint8_t helicopter_code_ = 0;
    std::uint8_t camera_actor_available_ = 0;
    CockpitSmoothing cockpit_;
};

// The start heading of track 0..9 in 1/4096 turn. Throws std::out_of_range above 9.
std::uint16_t race_camera_start_heading(std::uint32_t track);

} // namespace varn::scene
