/*
 * Checks two layers of input handling against hand-computed results. The lower one gathers a
 * frame's key edges, text, pointer and focus into a snapshot; the upper one holds time-stamped
 * records and applies those due by a deadline before giving a snapshot. Held keys carry over from
 * one snapshot to the next, while press and release edges belong to a single one. The queue
 * depends on call order: reset sets the starting time and the focus, and deadlines may repeat but
 * not go back.
 */
#include "input/control_bits.hpp"
#include "input/input_event_queue.hpp"
#include "tests/support/clock_values.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace varn {
namespace {

using test::ms;

TEST(InputState, KeyEdgesAndRepeats)
{
    InputState state;
    state.begin_frame(1);
    state.set_key(control_up, true);
    state.set_key(control_up, true);    // a second down changes nothing
    state.set_key(control_down, false); // up for a bit not held changes nothing
    EXPECT_EQ(state.snapshot().held, control_up);
    EXPECT_EQ(state.snapshot().pressed, control_up);
    EXPECT_EQ(state.snapshot().released, 0u);

    state.begin_frame(2);
    EXPECT_EQ(state.snapshot().held, control_up);
    // The new frame drops the press edge but keeps the held bit, so a key kept down counts as
    // pressed in one frame only.
    EXPECT_EQ(state.snapshot().pressed, 0u);
    state.set_key(control_up, false);
    EXPECT_EQ(state.snapshot().held, 0u);
    EXPECT_EQ(state.snapshot().released, control_up);
}

TEST(InputState, FrameScopedValuesAndFirstCaptureWins)
{
    InputState state;
    state.begin_frame(10);
    state.note_press();
    state.append_text("ab");
    state.append_text("c");
    state.capture_binding(key_binding(4));
    state.capture_binding(key_binding(5));
    state.set_pointer(true, 320.0f, 240.0f);
    EXPECT_TRUE(state.snapshot().any_press);
    EXPECT_EQ(state.snapshot().text, "abc");
    EXPECT_EQ(state.snapshot().captured_binding, key_binding(4));

    state.begin_frame(20);
    EXPECT_EQ(state.snapshot().timestamp_ns, 20u);
    EXPECT_FALSE(state.snapshot().any_press);
    EXPECT_EQ(state.snapshot().text, "");
    EXPECT_FALSE(state.snapshot().captured_binding);
    // The pointer is a lasting condition like the held keys, so it outlives the frame that set it,
    // unlike text and the captured binding.
    EXPECT_TRUE(state.snapshot().pointer_inside);
    EXPECT_EQ(state.snapshot().pointer_x, 320.0f);
}

TEST(InputState, LosingFocusReleasesEverything)
{
    InputState state;
    state.begin_frame(1);
    // One call can carry several bits. Both come back together as released once the focus goes.
    state.set_key(control_up | control_pointer, true);
    state.append_text("x");
    state.note_press();
    state.capture_binding(key_binding(4));
    state.set_analog(AnalogControls{});
    // Everything held turns into a release edge, while the press edge from this same frame is
    // dropped. A reader of this frame therefore sees a release with no matching press.
    state.set_focus(false);
    // This has to refer to the live state and not a copy: the checks at the end expect later calls
    // to show through it.
    InputSnapshot const& s = state.snapshot();
    EXPECT_FALSE(s.focused);
    EXPECT_EQ(s.held, 0u);
    EXPECT_EQ(s.pressed, 0u);
    EXPECT_EQ(s.released, control_up | control_pointer);
    EXPECT_FALSE(s.any_press);
    EXPECT_EQ(s.text, "");
    EXPECT_FALSE(s.captured_binding);
    EXPECT_FALSE(s.analog);

    // Unfocused, nothing new is taken; the pointer and quit still are.
    state.set_key(control_down, true);
    state.append_text("y");
    state.note_press();
    state.set_analog(AnalogControls{});
    state.capture_binding(key_binding(4));
    state.set_pointer(true, 1.0f, 2.0f);
    state.request_quit();
    EXPECT_EQ(s.held, 0u);
    EXPECT_EQ(s.text, "");
    EXPECT_FALSE(s.any_press || s.analog || s.captured_binding);
    EXPECT_TRUE(s.pointer_inside);
    EXPECT_TRUE(s.quit_requested);
}

TEST(InputEventQueue, PressAndReleaseBetweenDeadlines)
{
    InputEventQueue queue;
    queue.reset(0, true);
    queue.record_key(5 * ms, control_up, true);
    queue.record_key(30 * ms, control_up, false);
    queue.record_key(50 * ms, control_down, true);
    // The events at 5 and 30 ms are due, so both edges survive although the key is up again by 40
    // ms. The one at 50 ms stays queued.
    InputSnapshot const first = queue.snapshot_at(40 * ms);
    EXPECT_EQ(first.timestamp_ns, 40 * ms);
    EXPECT_EQ(first.held, 0u);
    EXPECT_EQ(first.pressed, control_up);
    EXPECT_EQ(first.released, control_up);
    EXPECT_EQ(queue.pending_events(), 1u);

    InputSnapshot const second = queue.snapshot_at(80 * ms);
    EXPECT_EQ(second.held, control_down);
    EXPECT_EQ(second.pressed, control_down);
    EXPECT_EQ(second.released, 0u);

    // The same deadline again: nothing new.
    InputSnapshot const again = queue.snapshot_at(80 * ms);
    EXPECT_EQ(again.held, control_down);
    EXPECT_EQ(again.pressed, 0u);
    EXPECT_EQ(again.released, 0u);
}

TEST(InputEventQueue, LateEventsCountAtTheNextDeadlineAfterThoseQueued)
{
    InputEventQueue queue;
    queue.reset(0, true);
    // Taken only to move the floor to 40 ms; the result is not needed.
    queue.snapshot_at(40 * ms);
    queue.record_key(40 * ms, control_up, true); // queued at the floor
    queue.record_key(60 * ms, control_left, true);
    queue.record_key(10 * ms, control_up, false); // late: raised to 40 ms, after the down
    // Had the late release kept its 10 ms, it would sort before the press, be ignored as an up for
    // a key not held, and leave control_up held.
    InputSnapshot const s = queue.snapshot_at(40 * ms);
    EXPECT_EQ(s.pressed, control_up);
    EXPECT_EQ(s.released, control_up);
    EXPECT_EQ(s.held, 0u);
    EXPECT_EQ(queue.snapshot_at(60 * ms).held, control_left);
}

TEST(InputEventQueue, OutOfOrderTimesAreAppliedInTimeOrder)
{
    InputEventQueue queue;
    queue.reset(0, true);
    // Recorded before its own press. Sorted by time, the order is both presses at 20 ms, then this
    // release at 30 ms; the release at 50 ms lies past the deadline, so control_down is still
    // held.
    queue.record_key(30 * ms, control_up, false);
    queue.record_key(20 * ms, control_up, true);
    queue.record_key(20 * ms, control_down, true); // same time: after the earlier arrival
    queue.record_key(50 * ms, control_down, false);
    InputSnapshot const s = queue.snapshot_at(40 * ms);
    EXPECT_EQ(s.held, control_down);
    EXPECT_EQ(s.pressed, control_up | control_down);
    EXPECT_EQ(s.released, control_up);
}

TEST(InputEventQueue, EarlierDeadlineThrowsAndChangesNothing)
{
    InputEventQueue queue;
    // The start time given here already counts as the last deadline, so 99 is refused without an
    // earlier snapshot.
    queue.reset(100, true);
    queue.record_key(120, control_up, true);
    EXPECT_EQ(test::error_text<std::logic_error>([&] { queue.snapshot_at(99); }),
              "Gameplay input deadlines must be monotonic");
    EXPECT_EQ(queue.last_deadline(), 100u);
    EXPECT_EQ(queue.pending_events(), 1u);
    EXPECT_EQ(queue.snapshot_at(120).held, control_up);
}

TEST(InputEventQueue, RecordControlsQueuesOnlyChanges)
{
    InputEventQueue queue;
    queue.reset(0, true);
    AnalogControls analog;
    analog.steering = -0x4000;
    analog.steering_analog = true;

    queue.record_controls(1, control_up | control_left | control_horn, analog);
    EXPECT_EQ(queue.pending_events(), 4u); // three bits, one analog record
    // No snapshot was taken since the first call, so the comparison is with the controls last
    // recorded and not with those already applied.
    queue.record_controls(2, control_up | control_left | control_horn, analog);
    EXPECT_EQ(queue.pending_events(), 4u);

    InputSnapshot const s = queue.snapshot_at(10);
    EXPECT_EQ(s.held, control_up | control_left | control_horn);
    EXPECT_EQ(s.analog, analog);

    // Two releases and the removal of the analog values make three records; control_up is
    // unchanged and adds none.
    queue.record_controls(11, control_up, std::nullopt);
    EXPECT_EQ(queue.pending_events(), 3u);
    InputSnapshot const t = queue.snapshot_at(20);
    EXPECT_EQ(t.held, control_up);
    EXPECT_EQ(t.released, control_left | control_horn);
    EXPECT_FALSE(t.analog);
}

TEST(InputEventQueue, UnfocusedQueueRecordsNothing)
{
    InputEventQueue queue;
    queue.reset(0, false);
    queue.record_controls(1, control_up | control_gear_up, AnalogControls{});
    EXPECT_EQ(queue.pending_events(), 0u);
    EXPECT_EQ(queue.snapshot_at(40).held, 0u);

    // Direct records are replayed but the unfocused state ignores downs.
    queue.record_key(50, control_up, true);
    EXPECT_EQ(queue.snapshot_at(80).held, 0u);

    queue.reset(100, true);
    // control_up counts as a change again after the reset, although the same bit was passed in
    // while unfocused. The missing analog values add no record, which leaves one.
    queue.record_controls(101, control_up, std::nullopt);
    EXPECT_EQ(queue.pending_events(), 1u);
    EXPECT_EQ(queue.snapshot_at(140).held, control_up);
}

} // namespace
} // namespace varn
