#pragma once

#include "simulation/network_state.hpp"

#include <cstdint>

namespace varn::simulation {

// The analog flag bits of NetworkControls::flags: 24 throttle, 25 brake, 26 steering.
inline constexpr std::uint32_t network_analog_bits = 0x7000000u;

// A value reduced to a sign and a 16-bit magnitude, as the wire packs it: values within +-1.0 pass
// unchanged.
std::int32_t pack_network_value(std::int32_t value) noexcept;

} // namespace varn::simulation
