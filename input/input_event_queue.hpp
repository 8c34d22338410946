#pragma once

#include "input/analog_controls.hpp"
#include "input/input_snapshot.hpp"
#include "input/input_state.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace varn {

// One queued control change.
struct InputEvent {
    enum class Kind : std::uint8_t { key, analog };

    std::uint64_t time_ns = 0;
    Kind kind = Kind::key;
    std::uint32_t mask = 0;               // key events
    bool down = false;                    // key events
    std::optional<AnalogControls> analog; // analog events
};

// Time-stamped control changes of one local player, replayed at the 40 ms simulation deadlines
// so that a step sees exactly the input that had arrived by its deadline. Main thread only.
class InputEventQueue {
  public:
    // Drops queued events; the state becomes empty with the given focus and a frame at time_ns,
    // which is also the last deadline.
    void reset(std::uint64_t time_ns, bool focused);
    // Queues a key change; times before the last deadline count at the next one.
    void record_key(std::uint64_t time_ns, std::uint32_t mask, bool down);
    // Queues an analog change.
    void record_analog(std::uint64_t time_ns, std::optional<AnalogControls> const& analog);
    // Reports a player's whole control state and queues only what changed: one key event per
    // changed bit 0..13, lowest first, then at most one analog event. Unfocused, nothing is held.
    void record_controls(std::uint64_t time_ns, std::uint32_t mask,
                         std::optional<AnalogControls> const& analog);
    // The input of one deadline: applies every event due by it. A deadline earlier than the last
    // throws std::logic_error "Gameplay input deadlines must be monotonic" and changes nothing.
    InputSnapshot snapshot_at(std::uint64_t deadline_ns);

    std::uint64_t last_deadline() const noexcept { return last_deadline_; }
    std::size_t pending_events() const noexcept { return events_.size(); }

  private:
    void insert(InputEvent event);

    std::deque<InputEvent> events_;
    InputState state_;
    std::uint64_t last_deadline_ = 0;
    std::uint32_t recorded_held_ = 0;
    std::optional<AnalogControls> recorded_analog_;
    bool recorded_focused_ = true;
};

} // namespace varn
