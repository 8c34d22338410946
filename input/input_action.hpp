#pragma once

#include "input/control_bits.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varn {

// The nine bindable driving actions; the value is the binding index of a profile.
// 0..3 are continuous (an axis may drive them in proportion), 4..8 digital.
enum class InputAction : std::uint8_t {
    throttle = 0,
    brake = 1,
    left = 2,
    right = 3,
    gear_up = 4,
    gear_down = 5,
    camera_rear = 6,
    camera_next = 7,
    horn = 8,
};

inline constexpr std::size_t input_action_count = 9;

// The actions' names in InputAction order; they also form the preference keys ("key_" + name).
inline constexpr std::array<std::string_view, input_action_count> input_action_names = {
    "throttle", "brake", "left", "right", "gear_up", "gear_down", "camera_rear", "camera_next", "horn"};

// The driving control bit each action sets, in InputAction order.
inline constexpr std::array<std::uint32_t, input_action_count> input_action_bits = {
    control_up,        control_down,        control_left,        control_right, control_gear_up,
    control_gear_down, control_camera_rear, control_camera_next, control_horn};

constexpr std::size_t index_of(InputAction action) noexcept
{
    return static_cast<std::size_t>(action);
}

constexpr std::string_view input_action_name(InputAction action) noexcept
{
    return input_action_names[index_of(action)];
}

constexpr std::uint32_t input_action_bit(InputAction action) noexcept
{
    return input_action_bits[index_of(action)];
}

// True for throttle, brake, left and right.
constexpr bool is_continuous(InputAction action) noexcept
{
    return index_of(action) < 4;
}

} // namespace varn
