/*
 * Queues time-stamped key and analog changes and replays them into an InputState, one deadline at
 * a time. New reports are compared with the recorded_ fields rather than with that state, because
 * the state lags behind by whatever is still queued. Both sides ignore presses and analog data
 * while unfocused, so reset has to set them together.
 */
#include "input/input_event_queue.hpp"

#include "input/control_bits.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn {

void InputEventQueue::reset(std::uint64_t time_ns, bool focused)
{
    events_.clear();
    state_ = InputState{};
    state_.set_focus(focused);
    state_.begin_frame(time_ns);
    last_deadline_ = time_ns;
    recorded_held_ = 0;
    recorded_analog_.reset();
    recorded_focused_ = focused;
}

void InputEventQueue::insert(InputEvent event)
{
    // Input for a deadline already consumed counts at the next one.
    event.time_ns = std::max(event.time_ns, last_deadline_);
    // Equal times go behind what is already queued, here and in upper_bound, so a press and a
    // release with one time stamp replay in recording order.
    if (events_.empty() || events_.back().time_ns <= event.time_ns) {
        events_.push_back(std::move(event));
        return;
    }
    auto const at =
        std::upper_bound(events_.begin(), events_.end(), event.time_ns,
                         [](std::uint64_t time, InputEvent const& e) { return time < e.time_ns; });
    events_.insert(at, std::move(event));
}

void InputEventQueue::record_key(std::uint64_t time_ns, std::uint32_t mask, bool down)
{
    insert(InputEvent{time_ns, InputEvent::Kind::key, mask, down, std::nullopt});
    if (!down)
        recorded_held_ &= ~mask;
    else if (recorded_focused_)
        recorded_held_ |= mask;
}

void InputEventQueue::record_analog(std::uint64_t time_ns, std::optional<AnalogControls> const& analog)
{
    insert(InputEvent{time_ns, InputEvent::Kind::analog, 0, false, analog});
    if (recorded_focused_)
        recorded_analog_ = analog;
}

void InputEventQueue::record_controls(std::uint64_t time_ns, std::uint32_t mask,
                                      std::optional<AnalogControls> const& analog)
{
    std::optional<AnalogControls> reported = analog;
    // Unfocused, the recorded fields stay as empty as reset left them, so the emptied report
    // matches them and queues nothing.
    if (!recorded_focused_) {
        mask = 0;
        reported.reset();
    }
    for (int bit = 0; bit < control_bit_count; ++bit) {
        std::uint32_t const b = 1u << bit;
        // With 0b0011 recorded and 0b0110 reported, bit 0 queues a release and bit 2 a press.
        if ((mask & b) != (recorded_held_ & b))
            record_key(time_ns, b, (mask & b) != 0);
    }
    if (reported != recorded_analog_)
        record_analog(time_ns, reported);
}

InputSnapshot InputEventQueue::snapshot_at(std::uint64_t deadline_ns)
{
    if (deadline_ns < last_deadline_)
        throw std::logic_error("Gameplay input deadlines must be monotonic");
    // Clearing the edges before the replay lets a tap that starts and ends by this deadline show
    // in both pressed and released, with held clear.
    state_.begin_frame(deadline_ns);
    while (!events_.empty() && events_.front().time_ns <= deadline_ns) {
        InputEvent const& event = events_.front();
        if (event.kind == InputEvent::Kind::key)
            state_.set_key(event.mask, event.down);
        else
            state_.set_analog(event.analog);
        events_.pop_front();
    }
    last_deadline_ = deadline_ns;
    return state_.snapshot();
}

} // namespace varn
