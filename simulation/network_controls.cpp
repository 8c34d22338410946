#include "simulation/network_controls.hpp"

namespace varn::simulation {

std::int32_t pack_network_value(std::int32_t value) noexcept
{
    if (value == 0) {
        return 0;
    }
    std::int64_t const magnitude = value < 0 ? -static_cast<std::int64_t>(value) : value;
    auto const packed = static_cast<std::int32_t>(((magnitude - 1) % 65536) + 1);
    return value < 0 ? -packed : packed;
}

bool network_controls_valid(NetworkControls const& controls) noexcept
{
    auto const steering = [](std::int32_t v) { return v >= -0x10000 && v <= 0x10000; };
    auto const pedal = [](std::int32_t v) { return static_cast<std::uint32_t>(v) <= 0x10000u; };
    return steering(controls.left) && steering(controls.right) && pedal(controls.throttle) &&
           pedal(controls.brake) && (controls.flags & network_forbidden_bits) == 0;
}

} // namespace varn::simulation
