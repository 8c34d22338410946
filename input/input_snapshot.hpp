#pragma once

#include "input/analog_controls.hpp"
#include "input/input_binding.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varn {

// The input of one moment (a frame, or a 40 ms deadline) for one local player.
struct InputSnapshot {
    std::uint64_t timestamp_ns = 0;               // the frame time or the deadline
    std::uint32_t held = 0;                       // control bits (control_bits.hpp)
    std::uint32_t pressed = 0;                    // went down since the previous snapshot
    std::uint32_t released = 0;                   // went up since the previous snapshot
    bool any_press = false;                       // a key, button or captured binding went down this frame
    std::string text;                             // UTF-8 typed this frame
    std::optional<InputBinding> captured_binding; // the first physical binding of this frame
    std::optional<AnalogControls> analog;         // absent: no analog input
    float pointer_x = 0.0f;                       // in the 640x480 logical frame
    float pointer_y = 0.0f;
    bool pointer_inside = false;
    bool focused = true;
    bool quit_requested = false;

    friend bool operator==(InputSnapshot const&, InputSnapshot const&) = default;
};

} // namespace varn
