/*
 * Turns a player's input snapshot into the driver input one simulation step reads, and takes the
 * step's scale from the extras. Button bits become 0 or 1 flags first, analog values are added
 * beside them when the snapshot has any, and mirroring comes last because it works on fields
 * already filled.
 */
#include "session/step_input.hpp"

#include "input/control_bits.hpp"

#include <cstdint>
#include <utility>

namespace varn {

simulation::DriverInput make_driver_input(InputSnapshot const& snapshot, bool mirrored) noexcept
{
    // Gives exactly 1 for a set bit whatever its position: mask 0x40 with control 0x40 yields 1,
    // not 64.
    auto bit = [](std::uint32_t mask, std::uint32_t control) -> std::uint8_t {
        return (mask & control) != 0 ? 1 : 0;
    };
    simulation::DriverInput input;
    input.throttle_held = bit(snapshot.held, control_up);
    input.brake_held = bit(snapshot.held, control_down);
    input.left_held = bit(snapshot.held, control_left);
    input.right_held = bit(snapshot.held, control_right);
    input.gear_up = bit(snapshot.pressed, control_gear_up);
    input.gear_down = bit(snapshot.pressed, control_gear_down);
    // The button flags stay filled beside the analog values; without an analog record those fields
    // keep DriverInput's defaults.
    if (snapshot.analog) {
        AnalogControls const& analog = *snapshot.analog;
        input.analog_mode = 1;
        input.steering_axis = analog.steering;
        input.throttle_axis = analog.throttle;
        input.brake_axis = analog.brake;
        input.sensitivity = analog.sensitivity;
        input.steering_analog = analog.steering_analog ? 1 : 0;
        input.throttle_analog = analog.throttle_analog ? 1 : 0;
        input.brake_analog = analog.brake_analog ? 1 : 0;
    }
    if (mirrored) {
        std::swap(input.left_held, input.right_held);
        if (snapshot.analog) {
            // The axis is bounded to +-1.0, so its negation cannot overflow; an out-of-range value is
            // left for the controls' own bounds check to refuse.
            input.steering_axis = input.steering_axis == INT32_MIN ? INT32_MAX : -input.steering_axis;
        }
    }
    return input;
}

simulation::SourceStep session_step_scale(ExtrasState const& extras) noexcept
{
    return simulation::scale_source_step(simulation::normal_source_step, extras.code_flag(17));
}

} // namespace varn
