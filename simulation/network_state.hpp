#pragma once

#include <array>
#include <cstdint>

namespace varn::simulation {

// The controls of one car as they travel between Linkup processes (Q16 values). The producer sets
// at most one of the two steering slots; only bits 20 and 22..28 of `flags` may be set.
struct NetworkControls {
    std::int32_t left = 0;      // -0x10000..0x10000
    std::int32_t right = 0;     // -0x10000..0x10000; 0 whenever left is nonzero
    std::uint32_t throttle = 0; // 0..0x10000
    std::uint32_t brake = 0;    // 0..0x10000
    std::uint32_t flags = 0;    // bit 20 held, bits 24..26 analog flags (5 while the computer drives)

    friend bool operator==(NetworkControls const&, NetworkControls const&) = default;
};

// The bits of NetworkControls::flags that may never be set.
inline constexpr std::uint32_t network_controls_forbidden_flags = 0xE02FFFFFu;
// The hold bit of NetworkControls::flags.
inline constexpr std::uint32_t network_controls_hold = 0x100000u;

// True when every field of `controls` lies within its exchanged range.
constexpr bool network_controls_in_range(NetworkControls const& controls) noexcept
{
    return controls.left >= -0x10000 && controls.left <= 0x10000 && controls.right >= -0x10000 &&
           controls.right <= 0x10000 && controls.throttle <= 0x10000u && controls.brake <= 0x10000u &&
           (controls.flags & network_controls_forbidden_flags) == 0;
}

// The state of one Linkup car as its owning process publishes it.
struct NetworkBodyState {
    std::array<std::int32_t, 3> position{}; // Q16
    std::array<std::int32_t, 3> velocity{};
    std::array<std::int32_t, 3> angular_velocity{};
    std::array<std::int32_t, 9> orientation{};   // rows forward, up, side; each -0x10000..0x10000
    std::array<std::int16_t, 2> visual_angles{}; // each -32..31
    std::uint16_t steering_angle = 0;            // 0..4095
    std::uint32_t engine_speed = 0;              // 0..0xFFFFF
    std::uint16_t throttle = 0;                  // set only with throttle_present
    bool throttle_present = false;
    NetworkControls controls;

    friend bool operator==(NetworkBodyState const&, NetworkBodyState const&) = default;
};

} // namespace varn::simulation
