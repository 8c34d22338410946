#pragma once

#include <array>
#include <cstdint>

namespace varn::simulation {

// Who works a car's gearbox, the source a replay starts from. The record keeps it as its fourth
// analog word, in these numbers.
enum class GearboxMode : std::int32_t {
    computer = 0,
    manual = 1,
    automatic = 2,
};

inline constexpr std::int32_t gearbox_mode_word(GearboxMode mode) noexcept
{
    return static_cast<std::int32_t>(mode);
}

// A player's gearbox: manual or automatic.
inline constexpr GearboxMode player_gearbox(bool manual) noexcept
{
    return manual ? GearboxMode::manual : GearboxMode::automatic;
}

// Who drives a car and what survives a change of driver: the player's analog flags and gearbox
// mode, the gear and the per-wheel tire values. 88 bytes of 32-bit fields.
struct ControllerHandoff {
    std::int32_t human_driven = 1;       // 1 while a player drives
    std::int32_t reverse_at_handoff = 0; // the computer took the car in reverse
    std::int32_t controller_code = 0;    // 25 while the computer driver drives
    std::int32_t player = 0;             // owning local player, -1 for none
    std::int32_t gear = 1;               // 0..7
    std::int32_t gear_edge = 0;          // low byte: pending gear edge request
    // Active steering, throttle and brake analog flags and the gearbox mode's word; then the same
    // four saved while the computer drives.
    std::array<std::int32_t, 4> analog{0, 0, 0, gearbox_mode_word(GearboxMode::automatic)};
    std::array<std::int32_t, 4> saved{0, 0, 0, gearbox_mode_word(GearboxMode::automatic)};

    GearboxMode gearbox_mode() const noexcept { return static_cast<GearboxMode>(analog[3]); }
    std::array<std::int32_t, 4> tire_offset{};
    std::array<std::int32_t, 4> tire_grip{3276, 0, 0, 0};

    bool operator==(ControllerHandoff const&) const = default;
};
static_assert(sizeof(ControllerHandoff) == 88);

inline constexpr int handoff_to_computer = 0;
inline constexpr int handoff_to_player = 1;

// The record after handing the car to the computer (kind 0, every per-wheel value = `value`) or
// back to its player (kind 1; unchanged for a car with no player). Throws std::runtime_error
// "Controller handoff requires original actor/gear/flag bounds" for a record out of range, and
// "Unknown original controller handoff kind" for another kind.
ControllerHandoff make_controller_handoff(int kind, std::int32_t value, ControllerHandoff record);

// Copies `n` values from `source` to `target` (the ranges may overlap). Throws std::runtime_error
// "Source frame brake publication requires matching actor counts up to16" unless n == m <= 16.
void publish_frame_brakes(std::int32_t const* source, std::size_t n, std::int32_t* target, std::size_t m);

} // namespace varn::simulation
