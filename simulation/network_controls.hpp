#pragma once

#include <cstdint>

namespace varn::simulation {

// A Linkup car's controls as its driving machine publishes them. 20 bytes.
struct NetworkControls {
    std::int32_t left = 0;     // 16.16, -1.0..1.0, or 0
    std::int32_t right = 0;    // 0 whenever left is nonzero
    std::int32_t throttle = 0; // 0..1.0
    std::int32_t brake = 0;    // 0..1.0
    std::uint32_t flags = 0;   // bit 20 held, 24 throttle, 25 brake, 26 steering analog
};
static_assert(sizeof(NetworkControls) == 20);

inline constexpr std::uint32_t network_held_bit = 1u << 20;
inline constexpr std::uint32_t network_analog_bits = 0x7000000u;
// Bits that must never be set in NetworkControls::flags.
inline constexpr std::uint32_t network_forbidden_bits = 0xe02fffffu;

// A value reduced to a sign and a 16-bit magnitude, as the wire packs it: values within +-1.0 pass
// unchanged.
std::int32_t pack_network_value(std::int32_t value) noexcept;

// Whether the record keeps to the packed ranges: steering within +-1.0, pedals 0..1.0 and no
// forbidden flag bit.
bool network_controls_valid(NetworkControls const& controls) noexcept;

} // namespace varn::simulation
