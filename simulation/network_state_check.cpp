#include "simulation/network_state_check.hpp"

#include <cstdlib>
#include <optional>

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

// Each row's squared length within the tolerance of 1, in 32 fractional bits.
bool rows_unit(std::array<std::int32_t, 9> const& m) noexcept
{
    constexpr std::int64_t unit = std::int64_t{1} << 32;
    constexpr std::int64_t tolerance = std::int64_t{network_row_length_tolerance} << 16;
    for (std::size_t r = 0; r < 3; ++r) {
        std::int64_t squared = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            squared += static_cast<std::int64_t>(m[3 * r + c]) * m[3 * r + c];
        }
        if (std::llabs(squared - unit) > tolerance) {
            return false;
        }
    }
    return true;
}

// The determinant of the rows in 48 fractional bits; exact, as every value lies within ±1.0.
std::int64_t determinant(std::array<std::int32_t, 9> const& m) noexcept
{
    auto const minor = [&m](std::size_t a, std::size_t b, std::size_t c, std::size_t d) {
        return static_cast<std::int64_t>(m[a]) * m[d] - static_cast<std::int64_t>(m[b]) * m[c];
    };
    return m[0] * minor(4, 5, 7, 8) - m[1] * minor(3, 5, 6, 8) + m[2] * minor(3, 4, 6, 7);
}

bool frame_is_rotation(std::array<std::int32_t, 9> const& m) noexcept
{
    return rows_unit(m) && determinant(m) >= static_cast<std::int64_t>(network_frame_volume) << 32;
}

// The height of the face nearest to `y` under the point or, over a gap, under the nearest ring of
// points around it (1, 2, 4 .. up to the reach away) that meets any face. A ring's points lie at
// most 8 units apart, so that no road crossing it is missed.
std::optional<std::int32_t> ground_near(HpcSurface const& surface, std::int32_t x, std::int32_t z,
                                        std::int32_t y) noexcept
{
    if (std::optional<std::int32_t> const under = surface.height_nearest(x, z, y)) {
        return under;
    }
    constexpr std::int64_t spacing = 8 * q16_one;
    for (std::int64_t radius = q16_one; radius <= network_gap_reach; radius *= 2) {
        // 2π r / spacing, rounded up to a power of two.
        std::int64_t points = 8;
        while (points < 4096 && 7 * radius > points * spacing) {
            points *= 2;
        }
        std::optional<std::int32_t> nearest;
        for (std::int64_t k = 0; k < points; ++k) {
            auto const angle = static_cast<std::int32_t>(k * 4096 / points);
            std::int64_t const px = x + ((radius * q16_cos(angle)) >> 16);
            std::int64_t const pz = z + ((radius * q16_sin(angle)) >> 16);
            if (px < INT32_MIN || px > INT32_MAX || pz < INT32_MIN || pz > INT32_MAX) {
                continue;
            }
            std::optional<std::int32_t> const h =
                surface.height_nearest(static_cast<std::int32_t>(px), static_cast<std::int32_t>(pz), y);
            if (h &&
                (!nearest || std::llabs(std::int64_t{*h} - y) < std::llabs(std::int64_t{*nearest} - y))) {
                nearest = h;
            }
        }
        if (nearest) {
            return nearest;
        }
    }
    return std::nullopt;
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
    if (!frame_is_rotation(state.orientation)) {
        return "Network orientation is not a rotation";
    }
    auto const [x, y, z] = state.position;
    if (!surface.covers(x, z)) {
        return "Network body position lies outside the height surface";
    }
    std::optional<std::int32_t> const ground = ground_near(surface, x, z, y);
    if (!ground) {
        return "Network body lies far from the height surface";
    }
    std::int64_t const above = static_cast<std::int64_t>(y) - *ground;
    std::int64_t const highest =
        std::int64_t{network_height_above} + network_rise(network_speed_bound) + network_spring_lift;
    if (above + network_rise(state.velocity[1]) > highest ||
        above < -static_cast<std::int64_t>(network_height_below)) {
        return "Network body lies far from the height surface";
    }
    return nullptr;
}

} // namespace varn::simulation
