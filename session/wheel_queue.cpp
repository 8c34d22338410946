/*
 * Turns wheel slip into skid events with a strength. The slips must be filled before a record is
 * classified, and the skidding flags left by the last pass tell a new skid from a running one.
 * Once those flags are cleared, the next slipping wheel starts its skid afresh.
 */
#include "session/wheel_queue.hpp"

#include "simulation/body_state.hpp"

#include <algorithm>
#include <cstdlib>

namespace varn {

void fill_wheel_queue_slips(WheelQueue& queue, simulation::BodyState const& body) noexcept
{
    for (std::size_t wheel = 0; wheel < 4; ++wheel) {
        queue.longitudinal_slip[wheel] = body.longitudinal_slip[wheel];
        queue.lateral_slip[wheel] = body.lateral_slip[wheel];
        queue.off_ground[wheel] = body.wheel_contact[wheel] == 0 ? 1 : 0;
    }
}

void classify_wheel_queue(WheelQueue& queue, bool split_screen) noexcept
{
    if (!split_screen && queue.local == 0 && queue.audible == 0) {
        queue.reset_request = 1;
        queue.skidding = {};
        queue.previous_skidding = {};
        return;
    }
    for (std::size_t wheel = 0; wheel < 4; ++wheel) {
        // Saved before the flag is overwritten below, since start or continue is chosen from it.
        queue.previous_skidding[wheel] = queue.skidding[wheel];
        // Summed in 64 bits: two int32 magnitudes can exceed int32, and INT32_MIN has no positive
        // int32 counterpart.
        std::int64_t const slip = std::llabs(static_cast<std::int64_t>(queue.longitudinal_slip[wheel])) +
                                  std::llabs(static_cast<std::int64_t>(queue.lateral_slip[wheel]));
        // A gripping wheel gets skid_end on each classified pass, even when it was not skidding
        // before.
        if (queue.off_ground[wheel] == 1 || slip <= 19660) {
            queue.event[wheel] = WheelQueue::skid_end;
            queue.strength[wheel] = 0x8000;
            queue.skidding[wheel] = 0;
            continue;
        }
        // The ramp begins at the threshold, as 117960 is 6 * 19660: slip 19661 gives 6, 25000
        // gives 32040, and from 30583 up the cap holds.
        queue.strength[wheel] = static_cast<std::int32_t>(std::min<std::int64_t>(6 * slip - 117960, 0x10000));
        queue.event[wheel] =
            queue.previous_skidding[wheel] == 0 ? WheelQueue::skid_start : WheelQueue::skid_continue;
        queue.skidding[wheel] = 1;
    }
}

std::uint32_t wheel_queue_event_count(WheelQueue const& queue) noexcept
{
    return static_cast<std::uint32_t>(std::count_if(
        queue.event.begin(), queue.event.end(), [](std::int16_t e) { return e != WheelQueue::no_event; }));
}

void clear_wheel_queue_skids(WheelQueue& queue, bool keep_reset_request) noexcept
{
    queue.skidding = {};
    queue.previous_skidding = {};
    queue.strength = {};
    queue.event.fill(WheelQueue::no_event);
    if (!keep_reset_request) {
        queue.reset_request = 0;
    }
}

void reset_wheel_queues(std::span<WheelQueue, 16> queues, std::uint32_t actor_count) noexcept
{
    for (std::size_t slot = 0; slot < queues.size(); ++slot) {
        queues[slot] = WheelQueue{};
        queues[slot].event.fill(WheelQueue::no_event);
        // Slots from actor_count on keep actor 0.
        if (slot < actor_count) {
            queues[slot].actor = static_cast<std::uint8_t>(slot);
        }
    }
}

} // namespace varn
