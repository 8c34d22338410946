#pragma once

#include "simulation/ai_control_output.hpp"
#include "simulation/car_boost.hpp"
#include "simulation/controller_handoff.hpp"
#include "simulation/driver_input.hpp"
#include "simulation/network_controls.hpp"
#include "simulation/original_car_snapshot.hpp"
#include "simulation/source_step.hpp"

#include <array>
#include <cstdint>

namespace varn::simulation {

// A car's pedals, steering, gearbox and engine: turns one step's driving input (a player's, a
// computer driver's or a remote peer's) into throttle, brake, steering angle, gear, engine speed and
// the drive torque of each wheel. A plain 300-byte record, copied by value; 16.16 unless noted.
// Integer only, never allocates. Every failing check throws before anything changes.
struct CarControls {
    static constexpr std::int32_t engine_maximum = 623902; // 9.52

    std::int32_t throttle_input = 0; // slot, 0..1.0
    std::int32_t brake_input = 0;    // slot, 0..1.0
    std::int32_t left_input = 0;     // slot, signed
    std::int32_t right_input = 0;    // slot, signed
    std::int32_t throttle = 0;       // effective
    std::int32_t brake = 0;          // effective
    std::int32_t steering = 0;       // keyboard value, -1.0..1.0, positive = left
    std::int16_t steering_angle = 0; // front wheels, 1/4096 turn, positive = right
    std::int8_t gear = 1;            // 0 neutral, 1..6, 7 reverse
    std::int8_t pending_gear = 1;
    std::uint8_t gear_change_pending = 0;
    std::uint8_t reverse_pedal = 0; // the brake pedal drives the car
    std::uint8_t over_rev = 0;
    std::uint8_t gear_committed = 0; // a change was committed in this step
    std::int32_t engine_speed = 0;   // 0..engine_maximum
    std::int32_t engine_torque = 0;
    std::int32_t engine_throttle = 0;
    std::array<std::int32_t, 4> wheel_drive{}; // 0 and 1 take the front share
    std::int32_t launch_correction = 0;        // -5242..5242
    std::array<std::int32_t, 4> tire_offset{};
    std::array<std::int32_t, 4> tire_grip{3276, 0, 0, 0};
    std::int32_t engine_sound_scale = 6884;
    std::int32_t base_throttle = 0;
    std::int32_t maximum_throttle = 0;
    std::int32_t throttle_limit = 0;
    std::int32_t front_drive_share = 0;
    std::int32_t maximum_brake = 0;
    std::int32_t throttle_ramp = 0;
    std::int32_t brake_ramp = 0;
    std::int32_t over_rev_torque = 0;
    std::int32_t throttle_step = 3276;
    std::int32_t brake_step = 3276;
    std::int32_t return_step = 13107;
    std::int32_t throttle_rate = 3276; // per 25 Hz tick
    std::int32_t brake_rate = 3276;
    std::int32_t return_rate = 13107;
    std::int32_t steering_profile = 2; // 1..3
    std::uint8_t manual_gearbox = 0;
    ControllerHandoff handoff{};
    std::uint8_t ai_owned = 0;
    std::uint8_t held = 0;
    std::uint8_t gear_edge_request = 0; // 1 up, 255 down; only from a snapshot
    std::uint32_t flag_word = 0;        // bit 24 throttle, 25 brake, 26 steering analog
    std::array<std::int32_t, 4> pending_tire_offset{};
    std::array<std::int32_t, 4> pending_tire_grip{};
    std::uint8_t boost_pending = 0;

    struct PedalState {
        std::int32_t throttle_step, brake_step, throttle_ramp, brake_ramp, throttle, brake;
    };
    struct SteeringState {
        std::int32_t return_step, steering;
        std::int16_t steering_angle;
    };

    // Throws std::runtime_error "Local controls require original car 0..9 and keyboard profile 1..3".
    CarControls(int car, bool manual_gearbox, int keyboard_profile);

    // Field by field: the record has padding bytes, which hold no state.
    bool operator==(CarControls const&) const = default;

    CarControls const& state() const noexcept { return *this; }
    bool is_held() const noexcept { return held != 0; }

    // Holding selects neutral; a release selects first gear unless a player with a manual gearbox
    // keeps the gear.
    void set_hold(bool hold) noexcept;
    // set_hold; a release also computes the launch correction from the engine speed.
    void set_start_hold(bool hold) noexcept;
    void compute_launch_correction();
    // The launch boost (up to 0.08) or penalty (down to -0.08) of an engine speed. Throws
    // std::runtime_error "Source launch requires a positive initialized engine maximum" below 100.
    static std::int32_t launch_correction_for(std::int32_t speed, std::int32_t maximum);
    void decay_launch_correction() noexcept;
    void reset_tire_sets() noexcept;

    // One step of a local player's car. Throws std::runtime_error "Local controls need a positive
    // bounded source step and bounded actual body speed" and, for analog input out of range, "Local
    // analog controls require bounded Q16 axes and sensitivity1..3".
    void step_driver(DriverInput const& input, SourceStep const& step, ControlBodyInput const& body);
    // One step under the computer driver; `full` is false for a distant body. Throws
    // std::runtime_error "AI controls require the original ownership handoff" unless ai_owned, and
    // as step_driver.
    void step_ai(AiControlOutput const& output, SourceStep const& step, ControlBodyInput const& body,
                 bool full);
    // One full step of a Linkup car from its received slots; returns the input it rebuilt. Throws as
    // step_driver.
    DriverInput step_remote(SourceStep const& step, ControlBodyInput const& body);

    // The engine speed from the wheels after the wheel step, with the over-rev check.
    void update_engine_speed(ControlBodyInput const& body) noexcept;
    // The engine speed of a distant body from one wheel speed.
    void set_distant_engine_speed(std::int32_t wheel_speed) noexcept;
    void center_steering() noexcept { steering_angle = 0; }

    PedalState pedal_state() const noexcept;
    SteeringState steering_state() const noexcept;

    // The per-car constants into the snapshot.
    void export_original(OriginalCarSnapshot& snapshot) const noexcept;
    // The throttle, input slots and over-rev fields into the snapshot.
    void export_snapshot_controls(OriginalCarSnapshot& snapshot) const noexcept;
    // Rebuilds the controls from a snapshot. Throws std::runtime_error "Original snapshot replay
    // requires keyboard1/2 or source AI0 with1/1/0 filters", "Original snapshot has unsupported
    // steering profile or gear state" or "Original local launch correction exceeds448130 range".
    void restore_original(OriginalCarSnapshot const& snapshot);

    // The embedded hand-off record with the current gear and per-wheel values.
    ControllerHandoff handoff_state() const noexcept;
    // The computer driver takes the car. Throws as make_controller_handoff.
    void hand_over_to_ai(std::int32_t tire_value);
    // The player takes the car back (nothing more for a car with no player). Throws as
    // make_controller_handoff.
    void return_to_player();
    // return_to_player with the steering centred.
    void return_to_player_centered();

    // The controls as a Linkup peer receives them.
    NetworkControls network_controls() const noexcept;
    // Takes received controls. Throws std::runtime_error "Network controls exceed original packed
    // field ranges".
    void set_network_controls(NetworkControls const& controls);
    // Takes the controls part of a received state (the controls record only `with_controls`): a
    // state the Linkup race accepted, whose fields network_fields_fault found in range.
    void apply_network_state(NetworkBodyState const& state, bool with_controls) noexcept;
    // Throws std::runtime_error "Network gear exceeds original0..7 range" above 7.
    void set_network_gear(std::uint8_t gear, std::uint8_t reverse_flag);
    // Throws std::runtime_error "Network steering profile exceeds original1..3 range".
    void set_steering_profile(std::int32_t profile);
    void apply_car_boost(CarBoostOutput const& boost) noexcept;

  private:
    // Stores received controls whose ranges were checked.
    void take_network_controls(NetworkControls const& controls) noexcept;

    // Which pedals and steering keys count as held in this step, after the axes and a computer
    // output have overridden the keys.
    struct HeldControls {
        bool throttle, brake, left, right;
    };
    // Which axes of an analog input drive their slots in this step.
    struct AnalogAxes {
        bool steering, throttle, brake;
    };

    void run_step(SourceStep const& step, ControlBodyInput const& body, AiControlOutput const* output,
                  bool remote, bool full, DriverInput input);
    void record_input_mode(bool analog, DriverInput const& input) noexcept;
    void begin_step(SourceStep const& step, bool remote, bool full) noexcept;
    HeldControls fill_slots(DriverInput const& input, AnalogAxes const& axes, bool remote) noexcept;
    void take_computer_output(AiControlOutput const& output, bool centred, HeldControls& held_now) noexcept;
    void step_gear(DriverInput const& input, HeldControls const& held_now,
                   ControlBodyInput const& body) noexcept;
    std::int32_t manual_gear_request(bool edge_up, bool edge_down) const noexcept;
    std::int32_t automatic_gear_request(bool edge_up, bool edge_down, HeldControls const& held_now,
                                        ControlBodyInput const& body) noexcept;
    void step_throttle(bool direct, HeldControls const& held_now) noexcept;
    void step_brake(bool analog_brake, HeldControls const& held_now) noexcept;
    // The controls block's running state (pedals, inputs, gear, engine, tires) from a snapshot.
    void restore_controls_block(OriginalCarSnapshot const& snapshot) noexcept;
    void step_steering_angle(SourceStep const& step, ControlBodyInput const& body, bool computer,
                             bool analog_steering, HeldControls const& held_now) noexcept;
    void steer_by_axis(std::int32_t lock) noexcept;
    void steer_by_keys(SourceStep const& step, std::int32_t lock, HeldControls const& held_now) noexcept;
    void step_engine(HeldControls const& held_now) noexcept;
};
static_assert(sizeof(CarControls) == 300);

// Gear ratios of gears 0..7, shared with the body step.
inline constexpr std::array<std::int32_t, 8> gear_ratios{0,     179568, 135004, 107479,
                                                         85852, 73400,  65536,  -188743};

} // namespace varn::simulation
