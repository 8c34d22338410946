#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace varn {

// What the gamepad rumble and the wheel forces of one step read of the player's car; the simulation
// fills it from the car's body state (`simulation::rumble_inputs`).
struct RumbleInputs {
    std::int32_t motion_boundary = 0;                // non-zero once the car has left the height surface
    std::int32_t speed = 0;                          // |velocity|, 16.16
    std::int32_t speed_integer = 0;                  // speed * 100 >> 16
    std::array<std::int32_t, 4> wheel_speed_scale{}; // 0..1.0
    std::array<std::uint8_t, 4> wheel_surface{};     // kinds 0..3
    std::array<std::uint8_t, 4> wheel_contact{};     // 1 when touching the ground
    std::array<std::uint8_t, 4> rumble{};            // non-zero on a rumble strip
    std::int32_t owned_impact = 0;  // strongest impact of the step the car itself owns, 16.16
    std::int32_t prop_feedback = 0; // strongest prop contact of the step, 0..1.0
    std::int32_t scrape_speed = 0;  // of the wall scrape, 16.16
    std::uint8_t feedback_kind = 0; // a push published for a local player
    std::uint16_t feedback_value = 0;
};

// What a wheel force request asks.
enum class WheelHapticKind : std::int32_t {
    push = 0,      // a constant force
    vibration = 1, // a sine
    stop_vibration = 2,
    stop_all = 3,
};

// One force request for a wheel or force-feedback joystick.
struct WheelHapticCommand {
    WheelHapticKind kind = WheelHapticKind::push;
    std::int32_t x = 0;          // push direction: sideways, -100..100
    std::int32_t y = 0;          // lengthways, -100..100
    std::int32_t magnitude = 0;  // -10000..10000 is full scale
    std::uint32_t length_us = 0; // 0xFFFFFFFF: endless
    std::int32_t period_us = 0;  // of a vibration

    bool operator==(WheelHapticCommand const&) const = default;
};

inline constexpr std::uint32_t wheel_endless = 0xFFFFFFFFu;

// What one player's wheel is doing between steps.
struct WheelCommandState {
    std::uint8_t countdown = 0;            // steps without a new vibration after a push
    bool vibration_active = false;         // the rumble-strip vibration runs
    bool surface_vibration_active = false; // the rough-ground vibration runs

    bool operator==(WheelCommandState const&) const = default;
};

void reset_gamepad_rumble(std::int32_t& level) noexcept;

// The gamepad rumble of one step for the player's car: the low-frequency strength in the low 16 bits
// and the high-frequency one in the high 16 bits, each 0..65535. `level` (16.16, 0..1.0) carries
// impacts over the next steps; `impact` is the strongest car-to-car contact of the step (16.16).
std::uint32_t mix_gamepad_rumble(std::int32_t& level, RumbleInputs const& body, std::int32_t impact) noexcept;

// Clears the state; the stop-all command.
WheelHapticCommand reset_wheel_haptics(WheelCommandState& state) noexcept;

// The wheel commands of one step for the player's car, at most two.
std::vector<WheelHapticCommand> wheel_haptic_commands(WheelCommandState& state, RumbleInputs const& body);

} // namespace varn
