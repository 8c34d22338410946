/*
 * Packs controls into two words and an orientation into sixteen-bit fields, and turns both back.
 * The axes, pedals and orientation values share one scheme: a presence bit says the value is
 * nonzero, and sixteen bits hold its magnitude less one, so 0x10000 still fits. Out-of-range
 * controls are refused with an exception, while orientation values are clamped.
 */
#include "network/packed_controls.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn::network {
namespace {

constexpr std::uint32_t axis_present = 1u << 18;
constexpr std::uint32_t axis_negative = 1u << 19;
constexpr std::uint32_t axis_second = 1u << 21;
constexpr std::uint32_t first_pedal_present = 1u << 16;
constexpr std::uint32_t second_pedal_present = 1u << 17;
// Bits 20 and 22 to 28. They avoid the second pedal's low sixteen bits and the presence, sign and
// selector bits 16 to 19 and 21, so unpacking never returns those as flags.
constexpr std::uint32_t carried_flags = 0x1FD00000u;

std::uint32_t magnitude(std::int32_t value) noexcept
{
    // Widened to 64 bits before the sign changes, since negating the lowest 32-bit value would
    // overflow.
    return static_cast<std::uint32_t>(value < 0 ? -static_cast<std::int64_t>(value) : value);
}

} // namespace

PackedControls pack_controls(simulation::NetworkControls const& controls)
{
    if (!simulation::network_controls_in_range(controls)) {
        throw std::invalid_argument("Invalid original network control axes");
    }
    PackedControls packed{0, controls.flags};
    auto const encode_axis = [&packed](std::int32_t axis, std::uint32_t extra) {
        packed.word1 |= axis_present | extra;
        if (axis < 0) {
            packed.word1 |= axis_negative;
        }
        // The range check above makes this fit: an axis of 1 is stored as 0 and one of -0x10000 as
        // 0xFFFF with the sign bit set.
        packed.word0 |= (magnitude(axis) - 1) & 0xFFFFu;
    };
    if (controls.left != 0) {
        encode_axis(controls.left, 0);
    } else if (controls.right != 0) {
        encode_axis(controls.right, axis_second);
    }
    if (controls.throttle != 0) {
        packed.word1 |= first_pedal_present;
        packed.word0 |= ((controls.throttle - 1) & 0xFFFFu) << 16;
    }
    if (controls.brake != 0) {
        packed.word1 |= second_pedal_present;
        packed.word1 |= (controls.brake - 1) & 0xFFFFu;
    }
    return packed;
}

simulation::NetworkControls unpack_controls(PackedControls packed) noexcept
{
    simulation::NetworkControls controls;
    if ((packed.word1 & axis_present) != 0) {
        std::int32_t const m = static_cast<std::int32_t>(packed.word0 & 0xFFFFu) + 1;
        std::int32_t const axis = (packed.word1 & axis_negative) != 0 ? -m : m;
        ((packed.word1 & axis_second) != 0 ? controls.right : controls.left) = axis;
    }
    if ((packed.word1 & first_pedal_present) != 0) {
        controls.throttle = (packed.word0 >> 16) + 1;
    }
    if ((packed.word1 & second_pedal_present) != 0) {
        controls.brake = (packed.word1 & 0xFFFFu) + 1;
    }
    controls.flags = packed.word1 & carried_flags;
    return controls;
}

bool controls_differ(PackedControls previous, PackedControls next) noexcept
{
    // The mask leaves out bit 19 and bits 24 to 31. An axis going from 5 to -5 keeps word0 and
    // changes only bit 19, so the result is false.
    return previous.word0 != next.word0 || ((previous.word1 ^ next.word1) & 0x00F7FFFFu) != 0;
}

PackedOrientation pack_orientation(std::array<std::int32_t, 9> const& values,
                                   std::array<std::int16_t, 2> const& visual_angles) noexcept
{
    PackedOrientation packed;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Clamping comes first so that the magnitude less one fits sixteen bits: 0x20000 becomes
        // 0x10000 and is stored as 0xFFFF.
        std::int32_t const value = std::clamp(values[i], -0x10000, 0x10000);
        if (value != 0) {
            packed.flags |= 1u << i;
            if (value < 0) {
                packed.flags |= 1u << (9 + i);
            }
            packed.magnitudes[i] = static_cast<std::uint16_t>(magnitude(value) - 1);
        }
    }
    auto const bits = [](std::int16_t angle) {
        return static_cast<std::uint32_t>(static_cast<std::uint16_t>(angle));
    };
    // Only the low six bits of each angle survive: angles -1 and 5 give 0xFC0 and 0x05, together
    // 0xFC5.
    packed.angles = static_cast<std::uint16_t>(((bits(visual_angles[0]) * 64u) & 0xFC0u) |
                                               (bits(visual_angles[1]) & 0x3Fu));
    return packed;
}

Orientation unpack_orientation(PackedOrientation const& packed) noexcept
{
    Orientation result;
    for (std::size_t i = 0; i < result.values.size(); ++i) {
        if ((packed.flags & (1u << i)) != 0) {
            std::int32_t const m = static_cast<std::int32_t>(packed.magnitudes[i]) + 1;
            result.values[i] = (packed.flags & (1u << (9 + i))) != 0 ? -m : m;
        }
    }
    auto const six_bits = [](std::uint32_t bits) {
        // Bit 5 is the sign, so results run from -32 to 31: 0x3F gives 63 - 64 = -1, and an angle
        // packed as 40 comes back as -24.
        return static_cast<std::int16_t>((bits & 0x20u) != 0 ? static_cast<std::int32_t>(bits) - 64
                                                             : static_cast<std::int32_t>(bits));
    };
    result.visual_angles[0] = six_bits((packed.angles >> 6) & 0x3Fu);
    result.visual_angles[1] = six_bits(packed.angles & 0x3Fu);
    return result;
}

} // namespace varn::network
