#pragma once

#include "simulation/network_state.hpp"

#include <array>
#include <cstdint>

namespace varn::network {

// The 8-byte wire form of simulation::NetworkControls: two little-endian words.
struct PackedControls {
    std::uint32_t word0 = 0; // axis magnitude - 1 (bits 0..15), first pedal - 1 (bits 16..31)
    std::uint32_t word1 = 0; // second pedal - 1, presence and sign bits, the flag word's bits
    friend bool operator==(PackedControls const&, PackedControls const&) = default;
};

// Packs controls; throws std::invalid_argument "Invalid original network control axes" when an
// axis lies outside -0x10000..0x10000, a pedal above 0x10000 or a forbidden flag bit is set.
// Both axes nonzero: only the first is carried.
PackedControls pack_controls(simulation::NetworkControls const& controls);
// Never fails; magnitude bits whose presence bit is clear are ignored.
simulation::NetworkControls unpack_controls(PackedControls packed) noexcept;
// Whether controls changed enough to be sent again: the axis sign and the gear bits do not count.
bool controls_differ(PackedControls previous, PackedControls next) noexcept;

// The 24-byte orientation block of an actor state.
struct PackedOrientation {
    std::uint32_t flags = 0;                   // bit i value i nonzero, bit 9+i value i negative
    std::array<std::uint16_t, 9> magnitudes{}; // |value| - 1, or 0
    std::uint16_t angles = 0;                  // bits 6..11 first, 0..5 second visual angle
    friend bool operator==(PackedOrientation const&, PackedOrientation const&) = default;
};

struct Orientation {
    std::array<std::int32_t, 9> values{};
    std::array<std::int16_t, 2> visual_angles{};
};

// Values are clamped to -0x10000..0x10000 and the angles reduced to six bits.
PackedOrientation pack_orientation(std::array<std::int32_t, 9> const& values,
                                   std::array<std::int16_t, 2> const& visual_angles) noexcept;
Orientation unpack_orientation(PackedOrientation const& packed) noexcept;

} // namespace varn::network
