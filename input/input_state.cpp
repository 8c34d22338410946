/*
 * Edits one snapshot in place: begin_frame clears the per-frame parts, then the setters add to it
 * until the caller reads it. Held bits, analog data, pointer, focus and a quit request carry over
 * from frame to frame. Without focus, presses, text, captures and analog data are ignored, while
 * pointer and quit still register.
 */
#include "input/input_state.hpp"

namespace varn {

void InputState::begin_frame(std::uint64_t timestamp_ns) noexcept
{
    snapshot_.timestamp_ns = timestamp_ns;
    snapshot_.pressed = 0;
    snapshot_.released = 0;
    snapshot_.any_press = false;
    snapshot_.text.clear();
    snapshot_.captured_binding.reset();
}

void InputState::set_key(std::uint32_t mask, bool down) noexcept
{
    if (down) {
        // Key repeat ends here, so pressed marks one edge. One held bit blocks the whole mask:
        // with 0b01 held, pressing 0b11 changes nothing.
        if (!snapshot_.focused || (snapshot_.held & mask) != 0)
            return;
        snapshot_.held |= mask;
        snapshot_.pressed |= mask;
    } else {
        if ((snapshot_.held & mask) == 0)
            return;
        snapshot_.released |= mask;
        snapshot_.held &= ~mask;
    }
}

void InputState::note_press() noexcept
{
    if (snapshot_.focused)
        snapshot_.any_press = true;
}

void InputState::append_text(std::string_view text)
{
    if (snapshot_.focused)
        snapshot_.text.append(text);
}

void InputState::capture_binding(InputBinding const& binding) noexcept
{
    if (snapshot_.focused && !snapshot_.captured_binding)
        snapshot_.captured_binding = binding;
}

void InputState::set_analog(std::optional<AnalogControls> const& analog) noexcept
{
    if (snapshot_.focused)
        snapshot_.analog = analog;
}

void InputState::set_focus(bool focused) noexcept
{
    snapshot_.focused = focused;
    if (focused)
        return;
    // Must precede the clearing of held, or the keys dropped by the focus loss would not show up
    // as released.
    snapshot_.released |= snapshot_.held;
    snapshot_.held = 0;
    snapshot_.pressed = 0;
    snapshot_.any_press = false;
    snapshot_.text.clear();
    snapshot_.captured_binding.reset();
    snapshot_.analog.reset();
}

void InputState::set_pointer(bool inside, float x, float y) noexcept
{
    snapshot_.pointer_inside = inside;
    snapshot_.pointer_x = x;
    snapshot_.pointer_y = y;
}

void InputState::request_quit() noexcept
{
    snapshot_.quit_requested = true;
}

} // namespace varn
