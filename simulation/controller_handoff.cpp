/*
 * Switches a car's controller record between its player and the computer driver, and copies
 * per-actor brake values. The record is passed and returned by value, so a throw leaves the
 * caller's copy as it was. Handing over to the computer parks the player's analog words in
 * `saved`, and handing back restores them from there.
 */
#include "simulation/controller_handoff.hpp"

#include <cstring>
#include <stdexcept>

namespace varn::simulation {

ControllerHandoff make_controller_handoff(int kind, std::int32_t value, ControllerHandoff record)
{
    auto const flag = [](std::int32_t v) { return v == 0 || v == 1; };
    // The bounds are checked before the kind is looked at, so even a car without a player must
    // hold a valid record.
    if (!flag(record.human_driven) || !flag(record.reverse_at_handoff) || record.controller_code < 0 ||
        record.controller_code > 255 || record.player < -1 || record.player > 3 || record.gear < 0 ||
        record.gear > 7) {
        throw std::runtime_error("Controller handoff requires original actor/gear/flag bounds");
    }
    if (kind == handoff_to_computer) {
        if (record.gear == 7) {
            record.reverse_at_handoff = 1;
        }
        // A second hand-over must not overwrite the player's flags with the computer's.
        if (record.human_driven != 0) {
            record.saved = record.analog;
        }
        // Clearing this makes a repeated hand-over skip the save above.
        record.human_driven = 0;
        record.controller_code = 25;
        record.analog = {1, 1, 0, gearbox_mode_word(GearboxMode::computer)};
        record.tire_offset = {value, value, value, value};
        record.tire_grip = {value, value, value, value};
        return record;
    }
    if (kind == handoff_to_player) {
        if (record.player == -1) {
            return record;
        }
        record.analog = record.saved;
        // Drops a gear edge request still pending from before the switch and keeps the upper
        // bytes: 0x1234 becomes 0x1200.
        record.gear_edge = static_cast<std::int32_t>(static_cast<std::uint32_t>(record.gear_edge) & ~0xFFu);
        record.human_driven = 1;
        record.tire_offset = {};
        record.tire_grip = {3276, 0, 0, 0};
        return record;
    }
    throw std::runtime_error("Unknown original controller handoff kind");
}

void publish_frame_brakes(std::int32_t const* source, std::size_t n, std::int32_t* target, std::size_t m)
{
    if (n != m || n > 16) {
        throw std::runtime_error("Source frame brake publication requires matching actor counts up to16");
    }
    // memmove needs valid pointers even for zero bytes, so an empty copy may come with null ones.
    if (n != 0) {
        std::memmove(target, source, n * sizeof(std::int32_t));
    }
}

} // namespace varn::simulation
