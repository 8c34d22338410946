#pragma once

#include "data/fixed_point.hpp"
#include "data/model_container.hpp"
#include "data/pose.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace varn::scene {

// The scripted flight circuit of one track's rotorcraft, 16.16 world values.
struct RotorcraftRoute {
    Q16Vector pad{};
    std::array<Q16Vector, 8> waypoints{}; // waypoints 1..8 at cruise height
    Q16Vector heading_axis{};             // A, exact unit vector
    Q16Vector turn_axis{};                // B, exact unit vector
    Q16Vector climb{};                    // C, the take-off direction
    std::int32_t turn_radius = 0;
    std::int32_t takeoff_length = 0;
    std::array<std::int32_t, 3> leg_lengths{};
    std::int32_t approach_length = 0;
    std::int32_t descent_height = 0;
};

// Flight states, as the horizon publishes them.
enum class RotorcraftState : std::uint8_t {
    on_pad = 0,
    turning = 1,
    straight = 2,
    landing = 3,
    approach = 4
};

// The built-in route of `track` (1, 3, 4, 7 or 8); throws std::runtime_error "Horizon: no source
// rotorcraft route for track" for any other track.
RotorcraftRoute const& rotorcraft_route(std::uint32_t track);

// The rotorcraft of a horizon: pad, climb, circuit, approach, hover, descent, for ever, stepped at
// 25 Hz in integer fixed point. Main thread only.
class RotorcraftFlight {
  public:
    // Starts on the pad: takes the first four children of `child` as rotor frames (frame 0 shown),
    // sets the child's pose to the identity and writes the root pose. Throws std::runtime_error "Horizon:
    // no source rotorcraft route for track", "Horizon: rotorcraft requires four original rotor siblings";
    // std::out_of_range for a root or child outside the lists.
    RotorcraftFlight(std::span<ModelContainer::Node const> nodes, std::vector<Pose>& poses,
                     std::vector<std::uint8_t>& visible, std::uint32_t root, std::uint32_t child,
                     std::uint32_t track);

    // One 40 ms step: turns the rotor, flies, writes the root and child poses and the frame flags.
    // Throws std::runtime_error "Horizon: invalid source rotorcraft state" for a corrupt state.
    void advance(std::vector<Pose>& poses, std::vector<std::uint8_t>& visible);

    std::uint8_t state() const noexcept { return state_; } // RotorcraftState value
    std::uint8_t leg() const noexcept { return leg_; }     // 0 pad/landing, 1..7 circuit, 8 approach
    std::int32_t speed() const noexcept { return speed_; } // distance per step
    Q16Vector const& position() const noexcept { return position_; }   // root position
    std::int16_t turn_rate() const noexcept { return turn_rate_; }     // angle per turn step
    std::int32_t turn_angle() const noexcept { return turn_angle_; }   // turned in this quarter turn
    std::uint8_t rotor_frame() const noexcept { return rotor_frame_; } // shown frame 0..3

  private:
    using Rows = std::array<Q16Vector, 3>;

    void write(std::vector<Pose>& poses, std::vector<std::uint8_t>& visible) const;
    void set_pitch(std::int32_t speed);
    // Banks the saved tilt by `angle`, or restores it when `level`.
    void bank(std::int32_t angle, bool level);
    Q16Vector const& waypoint(int leg) const; // legs count from 1
    // The stages of advance.
    void climb();
    void turn();
    void leave_turn();
    void fly_straight();
    void approach();
    void descend();

    RotorcraftRoute route_;
    std::uint32_t root_ = 0;
    std::uint32_t child_ = 0;
    std::array<std::uint32_t, 4> rotor_frames_{};
    std::uint8_t rotor_frame_ = 0;
    std::uint8_t state_ = 0;
    std::uint8_t leg_ = 0;
    std::int32_t wait_ = 0;
    std::int32_t speed_ = 0;
    std::int32_t distance_ = 0;
    std::int32_t turn_angle_ = 0;
    std::int16_t turn_rate_ = 0;
    std::int32_t approach_deceleration_ = 0;
    std::int32_t descent_acceleration_ = 0;
    Q16Vector position_{};
    Q16Vector velocity_{};
    Q16Vector radial_{};
    Q16Vector turn_centre_{};
    Rows body_rows_{};
    Rows tilt_rows_{};
    Rows saved_tilt_rows_{};
};

} // namespace varn::scene
