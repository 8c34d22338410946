#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace varn {
namespace simulation {
struct BodyState;
}

// One actor's wheel slips turned into skid events for the next step's skid sounds.
struct WheelQueue {
    static constexpr std::int16_t no_event = -1;
    static constexpr std::int16_t skid_start = 7;
    static constexpr std::int16_t skid_continue = 8;
    static constexpr std::int16_t skid_end = 9;

    std::uint8_t actor = 0;                          // the slot's own number
    std::uint8_t local = 0;                          // a local player or an active Linkup human
    std::uint8_t audible = 0;                        // the actor's wheel-audio gate
    std::array<std::int32_t, 4> longitudinal_slip{}; // Q16
    std::array<std::int32_t, 4> lateral_slip{};      // Q16
    std::array<std::uint8_t, 4> off_ground{};        // 1 when the wheel is not touching the ground
    std::array<std::int32_t, 4> skidding{};          // this pass, 0 or 1
    std::array<std::int32_t, 4> previous_skidding{}; // the previous pass
    std::array<std::int16_t, 4> event{no_event, no_event, no_event, no_event};
    std::array<std::int32_t, 4> strength{}; // Q16, at most 0x10000
    std::uint32_t reset_request = 0;        // 1 asks the actor's driving audio to drop its skids
};

// Fills the record's slips and off-ground flags from the body's wheels.
void fill_wheel_queue_slips(WheelQueue& queue, simulation::BodyState const& body) noexcept;

// Classifies one record after its slips were filled. Without split screen a record that is neither
// local nor audible gets a reset request and loses its skidding flags; every other record is
// classified wheel by wheel: a wheel off the ground or with |longitudinal| + |lateral| slip of at
// most 0.3 ends its skid (strength 0x8000), any other starts or continues one with strength
// min(6 s - 117960, 0x10000).
void classify_wheel_queue(WheelQueue& queue, bool split_screen) noexcept;

// The record's events that are not "none".
std::uint32_t wheel_queue_event_count(WheelQueue const& queue) noexcept;

// Leaves the record without skids: both skidding passes, the strengths and (unless kept) the reset
// request cleared, every event "none". A stopped player's sounds then play no stale skid.
void clear_wheel_queue_skids(WheelQueue& queue, bool keep_reset_request) noexcept;

// Zeroes every record, sets every event to "none" and numbers the first `actor_count` records by
// their slot.
void reset_wheel_queues(std::span<WheelQueue, 16> queues, std::uint32_t actor_count) noexcept;

} // namespace varn
