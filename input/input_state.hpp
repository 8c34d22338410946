#pragma once

#include "input/analog_controls.hpp"
#include "input/input_binding.hpp"
#include "input/input_snapshot.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace varn {

// A snapshot edited in place: the live input of each frame, and the replaying state of an
// input queue. Starts focused with nothing held. Main thread only; nothing throws.
class InputState {
  public:
    // Starts a frame: sets the time, clears pressed, released, any_press, text and the capture.
    void begin_frame(std::uint64_t timestamp_ns) noexcept;
    // Down (focused, none of the bits held): held and pressed gain the mask.
    // Up (some bit held): released gains the mask, held loses it.
    void set_key(std::uint32_t mask, bool down) noexcept;
    // Marks that something went down this frame (focused only).
    void note_press() noexcept;
    // Appends typed text (focused only).
    void append_text(std::string_view text);
    // Keeps the first binding captured this frame (focused only).
    void capture_binding(InputBinding const& binding) noexcept;
    // Replaces the analog record (focused only).
    void set_analog(std::optional<AnalogControls> const& analog) noexcept;
    // Losing focus releases everything held and drops this frame's presses, text, capture and analog.
    void set_focus(bool focused) noexcept;
    // Stores the pointer in the 640x480 logical frame, focused or not.
    void set_pointer(bool inside, float x, float y) noexcept;
    // Records a quit or window-close request.
    void request_quit() noexcept;
    InputSnapshot const& snapshot() const noexcept { return snapshot_; }

  private:
    InputSnapshot snapshot_;
};

} // namespace varn
