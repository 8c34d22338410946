#include "simulation/network_state_check.hpp"

#include <algorithm>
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
    if (!is_car_frame(state.orientation)) {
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

char const* network_travel_fault(NetworkTravel& travel, std::array<std::int32_t, 3> const& position,
                                 std::uint64_t now_ms, std::uint32_t reserve_ms,
                                 std::uint64_t driven_ms) noexcept
{
    std::uint64_t const elapsed = travel.known && now_ms > travel.at_ms ? now_ms - travel.at_ms : 0;
    // A program or a link that stood still sends the way its car drove meanwhile after a state of
    // before it, or only in its latest: the silence's way is kept until then. It is never more
    // than the time that passed, so no silence adds to what a car may drive.
    std::uint64_t silence_ms = travel.silence_ms;
    std::uint64_t silence_until_ms = travel.silence_until_ms;
    if (std::uint64_t const silent = std::min(elapsed, driven_ms); silent > reserve_ms) {
        silence_ms = silent;
        silence_until_ms = now_ms + silent;
    }
    std::uint64_t const kept_ms =
        now_ms < silence_until_ms ? std::max<std::uint64_t>(reserve_ms, silence_ms) : reserve_ms;
    std::int64_t const reserve = network_travel_per_ms * static_cast<std::int64_t>(kept_ms);
    std::int64_t reach = std::min(travel.reach, reserve);
    if (travel.known) {
        std::uint64_t const filled = std::min<std::uint64_t>(elapsed, kept_ms);
        reach = std::min(reserve, reach + static_cast<std::int64_t>(filled) * network_travel_per_ms);
        std::uint64_t squared = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            std::int64_t const d = std::llabs(std::int64_t{position[c]} - travel.position[c]);
            if (d > reach) {
                return "Network body moved further than its car could drive";
            }
            squared += static_cast<std::uint64_t>(d) * static_cast<std::uint64_t>(d);
        }
        // Rounded down: the steps' own rounding is never held against a car.
        auto const way = static_cast<std::int64_t>(integer_sqrt(squared));
        if (way > reach) {
            return "Network body moved further than its car could drive";
        }
        reach -= way;
    }
    travel = NetworkTravel{position, now_ms, reach, true, silence_ms, silence_until_ms};
    return nullptr;
}

} // namespace varn::simulation
