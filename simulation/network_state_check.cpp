#include "simulation/network_state_check.hpp"

#include <cstdlib>

namespace varn::simulation {
namespace {

// |v|² against bound², without overflow for any three 32-bit values.
bool length_within(std::array<std::int32_t, 3> const& v, std::int32_t bound) noexcept
{
    std::uint64_t squared = 0;
    for (std::int32_t const c : v) {
        auto const magnitude = static_cast<std::uint64_t>(std::llabs(static_cast<std::int64_t>(c)));
        squared += magnitude * magnitude;
    }
    return squared <= static_cast<std::uint64_t>(bound) * static_cast<std::uint64_t>(bound);
}

bool rows_orthonormal(std::array<std::int32_t, 9> const& m) noexcept
{
    for (std::size_t a = 0; a < 3; ++a) {
        for (std::size_t b = a; b < 3; ++b) {
            std::int64_t dot = 0;
            for (std::size_t c = 0; c < 3; ++c) {
                dot += static_cast<std::int64_t>(m[3 * a + c]) * m[3 * b + c];
            }
            std::int64_t const expected = a == b ? q16_one : 0;
            if (std::llabs((dot >> 16) - expected) > network_row_tolerance) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

char const* network_fields_fault(NetworkBodyState const& state) noexcept
{
    if (!network_controls_in_range(state.controls)) {
        return "Network controls exceed original packed field ranges";
    }
    if (state.steering_angle > 4095 || state.engine_speed > 0xfffffu) {
        return "Network car controls exceed original packed field ranges";
    }
    for (std::int16_t const angle : state.visual_angles) {
        if (angle < -32 || angle > 31) {
            return "Network visual angle exceeds signed six-bit range";
        }
    }
    for (std::int32_t const value : state.orientation) {
        if (value < -q16_one || value > q16_one) {
            return "Network orientation exceeds clamped signed Q16 range";
        }
    }
    return nullptr;
}

char const* network_state_fault(NetworkBodyState const& state, HpcSurface const& surface) noexcept
{
    if (char const* fault = network_fields_fault(state)) {
        return fault;
    }
    if (!length_within(state.velocity, network_speed_bound)) {
        return "Network body speed exceeds the computer driver's bound";
    }
    if (!length_within(state.angular_velocity, network_spin_bound)) {
        return "Network body spin exceeds the step's bound";
    }
    if (!rows_orthonormal(state.orientation)) {
        return "Network orientation rows are not orthonormal";
    }
    auto const [x, y, z] = state.position;
    if (!surface.covers(x, z)) {
        return "Network body position lies outside the height surface";
    }
    if (std::optional<std::int32_t> const ground = surface.height_nearest(x, z, y)) {
        std::int64_t const above = static_cast<std::int64_t>(y) - *ground;
        if (above > network_height_above || above < -static_cast<std::int64_t>(network_height_below)) {
            return "Network body lies far from the height surface";
        }
    }
    return nullptr;
}

} // namespace varn::simulation
