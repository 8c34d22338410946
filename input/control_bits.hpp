#pragma once

#include <cstdint>

namespace varn {

// Bits of the control masks. The live state reads them with their menu meaning, the race's
// input queues with their driving meaning; bits 0..13 are used.
inline constexpr std::uint32_t control_left = 0x0001;    // menu left; steer left
inline constexpr std::uint32_t control_right = 0x0002;   // menu right; steer right
inline constexpr std::uint32_t control_up = 0x0004;      // menu up; throttle
inline constexpr std::uint32_t control_down = 0x0008;    // menu down; brake
inline constexpr std::uint32_t control_confirm = 0x0010; // confirm (menus and races)
inline constexpr std::uint32_t control_back = 0x0020;    // menu back; pause in a race
inline constexpr std::uint32_t control_pointer = 0x0040; // left mouse button
inline constexpr std::uint32_t control_erase = 0x0080;   // Backspace in text entry
inline constexpr std::uint32_t control_gear_up = 0x0100;
inline constexpr std::uint32_t control_gear_down = 0x0200;
inline constexpr std::uint32_t control_camera_next = 0x0400;      // acted on when pressed
inline constexpr std::uint32_t control_camera_rear = 0x0800;      // acted on while held
inline constexpr std::uint32_t control_trackside_camera = 0x1000; // acted on when pressed
inline constexpr std::uint32_t control_horn = 0x2000;

// The number of mask bits in use (0..13).
inline constexpr int control_bit_count = 14;

} // namespace varn
