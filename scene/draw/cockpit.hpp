#pragma once

#include "data/pose.hpp"
#include "track/cockpit_content.hpp"

#include <array>
#include <cstdint>
#include <utility>

namespace varn::scene {

// One driver's hand in the car's frame, 16.16: rows forward, up, side.
struct CockpitHand {
    std::array<std::array<std::int32_t, 3>, 3> axes{{{65536, 0, 0}, {0, 65536, 0}, {0, 0, 65536}}};
    std::array<std::int32_t, 3> position{};
    std::uint8_t valid = 0;
    friend bool operator==(CockpitHand const&, CockpitHand const&) = default;
};

// How a hand holds the wheel: it points from the aim point to the position; the up hint's x is 0.
struct HandAim {
    std::array<std::int32_t, 3> position{};
    std::array<std::int32_t, 3> aim{};
    std::int32_t hint_z = 0;
    std::int32_t hint_y = 0;
};

// The five role transforms (role first, then the car's world matrix; row vectors) and which show.
struct CockpitPresentation {
    std::array<std::array<float, 16>, cockpit_role_count> transforms{};
    std::array<std::uint8_t, cockpit_role_count> visible{};
};

// A cockpit pose computed elsewhere, carried by the player's car presentation.
struct PublishedCockpit {
    struct Role {
        std::uint8_t mask = 0; // viewports 0..15; bit 0 shows the role
        std::uint8_t second_mask = 0;
        std::array<float, 16> a{};
        std::array<float, 16> b{};
    };
    std::uint32_t car = 0;
    std::uint8_t wiper_templates = 0;
    std::array<Role, cockpit_role_count> roles{};
};

// Where the shifting hand is in a gear change; the numbers are what traces show.
enum class ShiftPhase : std::uint8_t {
    on_wheel = 0,      // it grips the wheel and follows it
    to_lever = 1,      // it moves to the gear lever
    back_to_wheel = 2, // it moves back to its grip
    at_lever = 3,      // it rests on the lever a few steps
};

// 1 for cars 1, 2, 4 and 7 (the wheel on the right, the right hand shifts), else 0.
std::uint8_t cockpit_wheel_side(unsigned car) noexcept;

// The grips of the wheel hand (first) and the shifting hand (second) for a wheel angle.
std::pair<HandAim, HandAim> steering_grip_aims(unsigned car, std::int16_t angle);

// The animated interior of one car: the steering wheel follows the steering, the hands grip it, one
// hand goes to the gear lever on a gear change, the wiper sweeps in the wet; stepped every 40 ms in
// 16.16 and blended per frame. Main thread only.
class Cockpit {
  public:
    // Throws std::runtime_error "Cockpit requires original car0..10" and "Cockpit requires resolved
    // original weather1..5".
    Cockpit(unsigned car, unsigned weather);

    // One step of the cockpit view; `steering` is the controls' signed steering angle.
    void update(int steering);
    // Sends the shifting hand to the gear lever from wherever it is; nothing for cars 8, 9 and 10.
    void start_gear_shift();
    ShiftPhase shift_phase() const noexcept { return shift_phase_; }
    int gear_shift_phase() const noexcept { return static_cast<int>(shift_phase_); }

    // The roles blended between the last two steps at `fraction` (clamped to 0..1) and placed by
    // `car_matrix`. Throws std::runtime_error "Cockpit presentation requires a finite fraction".
    CockpitPresentation& present(CockpitPresentation& out, std::array<float, 16> const& car_matrix,
                                 bool cockpit_variant, bool enlarged_hands, float fraction) const;
    // The roles of a published pose. Throws std::runtime_error "Published cockpit requires the loaded
    // car and its single-wiper template" and "Published cockpit pose requires finite matrices and four
    // viewport bits" (roles before the faulty one are already written).
    CockpitPresentation& publish_pose(CockpitPresentation& out, std::array<float, 16> const& car_matrix,
                                      PublishedCockpit const& published) const;

    // Poses `hand` (0 or 1) to hold the wheel as `aim` says.
    void set_hand_pose(unsigned hand, HandAim const& aim);

    std::int16_t wheel_angle() const noexcept { return static_cast<std::int16_t>(wheel_angle_); }
    std::int32_t wiper_angle() const noexcept { return wiper_angle_; }
    std::uint32_t wiper_state() const noexcept { return wiper_state_; }
    CockpitHand const& hand(unsigned index) const { return hands_.at(index); }
    std::array<std::int32_t, 3> const& shift_position() const noexcept { return shift_position_; }

  private:
    // The wheel's step: whether it turned, and the grips of both hands at its new angle.
    struct WheelTurn {
        bool turned = false;
        std::pair<HandAim, HandAim> grips{};
    };
    WheelTurn turn_wheel(int steering);
    void move_shifting_hand(WheelTurn const& turn);
    bool follow_wheel(unsigned hand, WheelTurn const& turn);
    bool reach_for_lever();
    bool return_to_wheel(unsigned hand, bool turned);
    void rest_at_lever();
    void move_wiper();
    void sweep_wiper();

    std::uint32_t car_;
    std::uint32_t weather_;
    std::uint16_t wheel_angle_ = 10;
    std::uint16_t previous_wheel_angle_ = 10;
    std::int32_t wiper_angle_ = 113;
    std::int32_t wiper_speed_ = 0;
    std::int32_t previous_wiper_angle_ = 113;
    std::uint32_t wiper_state_ = 0;
    std::int32_t wiper_pause_ = 0;
    std::array<CockpitHand, 2> hands_{};
    std::array<CockpitHand, 2> previous_hands_{};
    std::array<std::int32_t, 3> shift_position_{};
    std::array<std::int32_t, 3> shift_step_{};
    ShiftPhase shift_phase_ = ShiftPhase::on_wheel;
    std::int32_t shift_counter_ = 0;
    std::int32_t shift_steps_ = 0;
};

} // namespace varn::scene
