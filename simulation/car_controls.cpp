/*
 * Turns a local player's input, a remote car's received slots or a computer driver's output into
 * throttle, brake, steering angle, gear and per-wheel drive for one car. The three step entry
 * points meet in run_step, which checks its input, fills the shared input slots and then works
 * through gear, pedals, steering and engine in a fixed order. A loop runs across steps:
 * step_engine sets the torque, update_engine_speed turns torque or wheel speeds into a new engine
 * speed, and the next step's gear choice and drag read it. The remaining methods move the same
 * fields to and from hand-off records, snapshots and network messages, so a change in what a slot
 * means touches those as well.
 */
#include "simulation/car_controls.hpp"

#include "data/fixed_point.hpp"
#include "simulation/original_snapshot_layout.hpp"
#include "simulation/speed_bounds.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace varn::simulation {
namespace {

// Values are 16.16. front_drive_share is the part of the drive that goes to the front wheels:
// 65536 drives only the front pair, 0 only the rear, and 42598 sends about 65 percent forward.
// update_engine_speed uses the same share to weigh front against rear wheel speed.
struct CarConstants {
    std::int32_t base_throttle;
    std::int32_t maximum_brake;
    std::int32_t front_drive_share;
};

// Indexed directly by car number, so the constructor's 0..9 check has to match the number of rows.
constexpr std::array<CarConstants, 10> car_constants{{
    {26869, 39321, 65536},
    {24248, 36044, 42598},
    {24248, 52428, 65536},
    {26214, 55705, 65536},
    {23592, 29491, 65536},
    {24248, 22937, 65536},
    {23592, 39321, 65536},
    {26214, 32768, 65536},
    {22937, 26214, 32768},
    {32768, 39321, 0},
}};

// These thresholds are fixed numbers, not computed from engine_maximum, so changing that maximum
// does not move them. The wide gap between the shift-up and shift-down speeds leaves a band in
// which the automatic gearbox keeps its gear.
constexpr std::int32_t gear_up_speed = 611421;         // 0.98 of the maximum
constexpr std::int32_t first_gear_down_speed = 311951; // 0.5
constexpr std::int32_t gear_down_speed = 411768;       // 0.66
// Over-rev torque is measured from here. Twice first_gear_down_speed gives a maximum of 623902,
// and adding the 52428 margin tested in update_engine_speed gives 676330, so the torque starts
// near zero at the moment over-rev is flagged.
constexpr std::int32_t over_rev_start = 676330;

// a·b >> 16 for values whose product may pass 32 bits, narrowed after the shift.
std::int32_t mul64(std::int64_t a, std::int64_t b) noexcept
{
    // The shift rounds towards minus infinity, so a tiny negative product gives -1 and not 0. A
    // result outside 32 bits is cut, not clamped.
    return static_cast<std::int32_t>((a * b) >> 16);
}

// Expects a ramp of 0..65536. A full ramp gives 65536 * 90 / 5760 = 1024, a quarter of a 4096-step
// turn, where the sine peaks; half a ramp gives 512 and so about 0.71. Pedals therefore bite
// quickly at first and level off near the end.
std::int32_t quarter_sine(std::int32_t ramp) noexcept
{
    return q16_sin((ramp * 90) / 5760);
}

std::int32_t saturate(std::int64_t v) noexcept
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// trunc(floor(value·m·5760 / 65536) / 5760): an angle in 1/4096 turn from a -1.0..1.0 value.
std::int32_t steering_angle_of(std::int32_t value, std::int32_t m) noexcept
{
    // The shift floors but the division truncates towards zero, so left and right stay symmetric.
    // With m = 398 a value of 65536 gives 398, and a value of -1 gives -35 / 5760 = 0, where a
    // plain shift would give -1.
    std::int64_t const scaled = (static_cast<std::int64_t>(value) * m * 5760) >> 16;
    return static_cast<std::int32_t>(scaled / 5760);
}

// The snapshot's controls block, by offset within the block.
std::int32_t controls_word(OriginalCarSnapshot const& snapshot, std::size_t offset) noexcept
{
    return snapshot.i32(snapshot_at::in_controls(offset));
}

std::uint8_t controls_byte(OriginalCarSnapshot const& snapshot, std::size_t offset) noexcept
{
    return snapshot.u8(snapshot_at::in_controls(offset));
}

void set_controls_word(OriginalCarSnapshot& snapshot, std::size_t offset, std::int32_t value) noexcept
{
    snapshot.set_i32(snapshot_at::in_controls(offset), value);
}

// The hand-off's first three analog words: the not-racing-player pair and the brake's.
std::array<std::int32_t, 3> replay_analog_flags(OriginalCarSnapshot const& snapshot) noexcept
{
    return {controls_word(snapshot, controls_at::not_racing_player),
            controls_word(snapshot, controls_at::not_racing_player + 4),
            controls_word(snapshot, controls_at::brake_analog)};
}

// A replay starts only from the keyboard modes or the computer driver with its 1/1/0 flags.
void check_replay_source(GearboxMode mode, std::array<std::int32_t, 3> const& flags)
{
    bool const computer = mode == GearboxMode::computer && flags == std::array<std::int32_t, 3>{1, 1, 0};
    bool const keyboard = (mode == GearboxMode::manual || mode == GearboxMode::automatic) &&
                          flags == std::array<std::int32_t, 3>{0, 0, 0};
    if (!computer && !keyboard) {
        throw std::runtime_error(
            "Original snapshot replay requires keyboard1/2 or source AI0 with1/1/0 filters");
    }
}

// The record's tyre sets are not read here, because handoff_state fills them, and the gear, from
// the live fields whenever a record is needed.
ControllerHandoff replay_handoff(OriginalCarSnapshot const& snapshot, GearboxMode mode,
                                 std::array<std::int32_t, 3> const& flags) noexcept
{
    ControllerHandoff h;
    h.human_driven = snapshot.i32(snapshot_at::driven_by);
    h.reverse_at_handoff = snapshot.i32(snapshot_at::handoff_reverse);
    h.controller_code = snapshot.u8(snapshot_at::controller_code);
    // The signed cast turns a stored byte of 255 into -1, the value that set_hold and
    // return_to_player test for.
    h.player = static_cast<std::int8_t>(snapshot.u8(snapshot_at::player));
    h.gear = controls_byte(snapshot, controls_at::gear);
    h.gear_edge = controls_word(snapshot, controls_at::gear_edge);
    h.analog = {flags[0], flags[1], flags[2], gearbox_mode_word(mode)};
    for (std::size_t i = 0; i < 4; ++i) {
        h.saved[i] = snapshot.i32(snapshot_at::saved_analog + 4 * i);
    }
    return h;
}

// The step fraction is 16.16, so a step may be at most three times the nominal length. speed is a
// magnitude and may not be negative, while forward_speed carries a sign.
bool step_in_bounds(SourceStep const& step, ControlBodyInput const& body) noexcept
{
    return step.fraction >= 1 && step.fraction <= 0x30000 && body.speed >= 0 &&
           body.speed <= controls_speed_bound && body.forward_speed >= -controls_speed_bound &&
           body.forward_speed <= controls_speed_bound;
}

// Steering runs from -1.0 to 1.0 and the pedals from 0 to 1.0. Sensitivity must be 1..3 because
// run_step stores it as the steering profile, which picks rows from three-entry tables.
bool analog_input_in_bounds(DriverInput const& input) noexcept
{
    return input.sensitivity >= 1 && input.sensitivity <= 3 && input.steering_axis >= -0x10000 &&
           input.steering_axis <= 0x10000 && input.throttle_axis >= 0 && input.throttle_axis <= 0x10000 &&
           input.brake_axis >= 0 && input.brake_axis <= 0x10000;
}

} // namespace

CarControls::CarControls(int car, bool manual, int keyboard_profile)
{
    if (car < 0 || car > 9 || keyboard_profile < 1 || keyboard_profile > 3) {
        throw std::runtime_error("Local controls require original car 0..9 and keyboard profile 1..3");
    }
    auto const& constants = car_constants[static_cast<std::size_t>(car)];
    // Three copies start equal but part later: a boost replaces the maximum and the limit, while
    // base_throttle keeps the car's own value.
    base_throttle = maximum_throttle = throttle_limit = constants.base_throttle;
    maximum_brake = constants.maximum_brake;
    front_drive_share = constants.front_drive_share;
    steering_profile = keyboard_profile;
    manual_gearbox = manual ? 1 : 0;
    std::int32_t const mode = gearbox_mode_word(player_gearbox(manual));
    handoff.analog = {0, 0, 0, mode};
    handoff.saved = {0, 0, 0, mode};
}

// Going into hold selects gear 0, which sends no drive to the wheels. Leaving it selects gear 1
// for an automatic gearbox or a car without a player (-1); a manual player stays in gear 0 and has
// to shift. A call that does not change the state returns early, so repeating it cannot disturb
// the gear.
void CarControls::set_hold(bool hold) noexcept
{
    if (hold == (held != 0)) {
        return;
    }
    held = hold ? 1 : 0;
    if (hold) {
        gear = 0;
    } else if (manual_gearbox == 0 || handoff.player == -1) {
        gear = 1;
    }
}

void CarControls::set_start_hold(bool hold) noexcept
{
    // Must be read before set_hold, which overwrites held. The launch correction is worked out
    // only on the change from held to released, from the engine speed at that moment.
    bool const release = !hold && held != 0;
    set_hold(hold);
    if (release) {
        compute_launch_correction();
    }
}

void CarControls::compute_launch_correction()
{
    launch_correction = launch_correction_for(engine_speed, engine_maximum);
}

// Rates the engine speed at the start: nothing below 60 percent of the maximum, a bonus growing to
// 5242 at 70 percent, then a penalty growing to -5242 at the maximum. With a maximum of 100000, a
// speed of 65000 is halfway up the bonus and gives 2621, 70000 gives 5242, 70001 already gives -1,
// and 85000 gives -2621.
std::int32_t CarControls::launch_correction_for(std::int32_t speed, std::int32_t maximum)
{
    // Below 100 the percent unit c would be 0, and the bonus branch would divide by zero.
    if (maximum < 100) {
        throw std::runtime_error("Source launch requires a positive initialized engine maximum");
    }
    std::int64_t const c = maximum / 100;
    if (speed < 60 * c) {
        return 0;
    }
    if (speed > 70 * c) {
        std::int64_t const q = ((speed - 70 * c) * 65536) / (maximum - 70 * c);
        return static_cast<std::int32_t>((q * -5242) >> 16);
    }
    std::int64_t const q = ((speed - 60 * c) * 65536) / (10 * c);
    return static_cast<std::int32_t>((q * 5242) >> 16);
}

// Runs 115 towards zero per step, whatever the step's length: from 5242 it stands at 67 after 45
// steps and ends on the 46th. Until then the value overwrites all four entries of both tyre sets.
// Once it is zero the early return leaves the sets alone, so values from a boost or a hand-off
// last.
void CarControls::decay_launch_correction() noexcept
{
    if (launch_correction == 0) {
        return;
    }
    std::int32_t const next = launch_correction > 0 ? launch_correction - 115 : launch_correction + 115;
    if ((launch_correction > 0 && next <= 0) || (launch_correction < 0 && next >= 0)) {
        launch_correction = 0;
        reset_tire_sets();
        return;
    }
    launch_correction = next;
    tire_offset.fill(next);
    tire_grip.fill(next);
}

void CarControls::reset_tire_sets() noexcept
{
    tire_offset = {};
    tire_grip = {3276, 0, 0, 0};
}

void CarControls::step_driver(DriverInput const& input, SourceStep const& step, ControlBodyInput const& body)
{
    run_step(step, body, nullptr, false, true, input);
}

// With full false the step keeps the previous pedal and return amounts, does not centre the
// steering at low speed and leaves the engine torque and wheel drive as they were.
void CarControls::step_ai(AiControlOutput const& output, SourceStep const& step, ControlBodyInput const& body,
                          bool full)
{
    if (ai_owned == 0) {
        throw std::runtime_error("AI controls require the original ownership handoff");
    }
    run_step(step, body, &output, false, full, DriverInput{});
}

// Works backwards from the slots filled by take_network_controls to a DriverInput, so a remote car
// goes through the same steps as a local one. A zero flag word means keyboard input. The rebuilt
// input is also returned to the caller.
DriverInput CarControls::step_remote(SourceStep const& step, ControlBodyInput const& body)
{
    DriverInput input;
    input.throttle_held = throttle_input != 0 ? 1 : 0;
    input.brake_held = brake_input != 0 ? 1 : 0;
    input.left_held = left_input != 0 ? 1 : 0;
    input.right_held = right_input != 0 ? 1 : 0;
    if (flag_word != 0) {
        input.analog_mode = 1;
        // Undoes the packing in fill_slots, where a positive axis sits negated in the left slot:
        // an axis of 20000 is stored as -20000 and comes back as 20000. The 64-bit negation and
        // saturate cover the lowest 32-bit value, whose negation would not fit; run_step then
        // rejects it as out of range.
        input.steering_axis =
            left_input != 0 ? saturate(-static_cast<std::int64_t>(left_input)) : right_input;
        input.throttle_axis = throttle_input;
        input.brake_axis = brake_input;
        input.sensitivity = steering_profile;
        input.steering_analog = (flag_word >> 26) & 1u;
        input.throttle_analog = (flag_word >> 24) & 1u;
        input.brake_analog = (flag_word >> 25) & 1u;
    }
    run_step(step, body, nullptr, true, true, input);
    return input;
}

void CarControls::run_step(SourceStep const& step, ControlBodyInput const& body,
                           AiControlOutput const* output, bool remote, bool full, DriverInput input)
{
    // Both checks come before the first write to a field, so a rejected step leaves the controls
    // unchanged.
    if (!step_in_bounds(step, body)) {
        throw std::runtime_error(
            "Local controls need a positive bounded source step and bounded actual body speed");
    }
    bool const analog = output == nullptr && input.analog_mode != 0;
    if (analog && !analog_input_in_bounds(input)) {
        throw std::runtime_error("Local analog controls require bounded Q16 axes and sensitivity1..3");
    }
    AnalogAxes const axes{analog && input.steering_analog != 0, analog && input.throttle_analog != 0,
                          analog && input.brake_analog != 0};
    // A remote car's flag word came with its network controls; recording this rebuilt input would
    // replace it.
    if (!remote) {
        record_input_mode(analog, input);
    }
    if (analog) {
        steering_profile = input.sensitivity;
    }
    begin_step(step, remote, full);

    HeldControls held_now = fill_slots(input, axes, remote);
    // Below about 0.05 in 16.16 the steering input is dropped. The slots and the held flags are
    // both cleared because axis steering reads the former and key steering the latter; the wheel
    // then moves back to the centre at its usual rate.
    bool const centred = full && body.speed <= 3275;
    if (centred) {
        left_input = right_input = 0;
        held_now.left = held_now.right = false;
    }
    if (output != nullptr) {
        take_computer_output(*output, centred, held_now);
    }

    // The order matters. step_gear may change reverse_pedal, which both pedal steps read;
    // step_brake may replace the throttle that step_throttle has just set; and step_engine needs
    // the final throttle and gear.
    step_gear(input, held_now, body);
    step_throttle(output != nullptr || axes.throttle, held_now);
    step_brake(axes.brake, held_now);
    step_steering_angle(step, body, output != nullptr, axes.steering, held_now);
    if (full) {
        step_engine(held_now);
    }
}

// The input's analog mode into the flag word and the hand-off record; a computer-owned car keeps
// the computer's filters.
void CarControls::record_input_mode(bool analog, DriverInput const& input) noexcept
{
    std::int32_t const mode = gearbox_mode_word(player_gearbox(manual_gearbox != 0));
    if (analog) {
        flag_word = (static_cast<std::uint32_t>(input.throttle_analog != 0) << 24) |
                    (static_cast<std::uint32_t>(input.brake_analog != 0) << 25) |
                    (static_cast<std::uint32_t>(input.steering_analog != 0) << 26);
        handoff.analog = {input.steering_analog != 0, input.throttle_analog != 0, input.brake_analog != 0,
                          mode};
    } else {
        flag_word = 0;
        handoff.analog = {0, 0, 0, mode};
    }
    if (ai_owned != 0) {
        handoff.analog = {1, 1, 0, gearbox_mode_word(GearboxMode::computer)};
    }
}

// The step's pedal and return rates, the launch correction's decay and a pending boost's tyre sets.
void CarControls::begin_step(SourceStep const& step, bool remote, bool full) noexcept
{
    // True only during the step in which a requested gear is taken over.
    gear_committed = 0;
    if (full) {
        throttle_step = mul64(throttle_rate, step.fraction);
        brake_step = mul64(brake_rate, step.fraction);
        return_step = mul64(return_rate, step.fraction);
    }
    // The correction belongs to a player's start, so it stands still while the computer owns the
    // car and is not run for remote cars.
    if (!remote && ai_owned == 0) {
        decay_launch_correction();
    }
    // Has to follow the decay above, which would otherwise overwrite the boost's tyre sets with
    // the launch correction in the same step.
    if (boost_pending != 0) {
        tire_offset = pending_tire_offset;
        tire_grip = pending_tire_grip;
        boost_pending = 0;
    }
}

// The slots from the held keys (a remote car keeps its received slots), then each analog axis
// over its slot.
CarControls::HeldControls CarControls::fill_slots(DriverInput const& input, AnalogAxes const& axes,
                                                  bool remote) noexcept
{
    HeldControls held_now{input.throttle_held != 0, input.brake_held != 0, input.left_held != 0,
                          input.right_held != 0};
    if (!remote) {
        throttle_input = held_now.throttle ? q16_one : 0;
        brake_input = held_now.brake ? q16_one : 0;
        left_input = held_now.left ? q16_one : 0;
        right_input = held_now.right && !held_now.left ? q16_one : 0;
    }
    if (axes.throttle) {
        throttle_input = input.throttle_axis;
        held_now.throttle = input.throttle_axis != 0;
    }
    if (axes.brake) {
        brake_input = input.brake_axis;
        held_now.brake = input.brake_axis != 0;
    }
    // A positive axis goes negated into the left slot and any other value into the right slot, so
    // right minus left gives the axis back for either sign: 30000 becomes left -30000 and right 0,
    // and 0 - (-30000) = 30000. steer_by_axis depends on this.
    if (axes.steering) {
        std::int32_t const a = input.steering_axis;
        left_input = a > 0 ? -a : 0;
        right_input = a > 0 ? 0 : a;
    }
    return held_now;
}

// The computer driver's pedals and steering into the slots (steering not while centred), its
// forced gear and its reverse-pedal release.
void CarControls::take_computer_output(AiControlOutput const& output, bool centred,
                                       HeldControls& held_now) noexcept
{
    throttle_input = output.throttle;
    brake_input = output.brake;
    if (!centred) {
        left_input = output.left;
        right_input = output.right;
    }
    held_now.throttle = throttle_input != 0;
    // The computer's brake acts like a held key. axes.brake is false whenever there is computer
    // output, so step_brake ramps the brake up and only whether output.brake is zero counts, while
    // the throttle follows its slot in proportion.
    held_now.brake = brake_input != 0;
    if (output.forced_gear >= 0) {
        gear = output.forced_gear;
    }
    if (output.clear_reverse_pedal != 0) {
        reverse_pedal = 0;
    }
}

// A request of the last step is committed now, else a new one may be made (committed by the next).
void CarControls::step_gear(DriverInput const& input, HeldControls const& held_now,
                            ControlBodyInput const& body) noexcept
{
    // A change takes two steps: one step requests it and the next commits it without looking at
    // new input. In between, gear_change_pending makes step_engine cut the wheel drive, which
    // gives the pause of a shift.
    if (gear_change_pending != 0) {
        gear = pending_gear;
        gear_change_pending = 0;
        gear_committed = 1;
        return;
    }
    bool const edge_up = input.gear_up != 0;
    bool const edge_down = input.gear_down != 0;
    std::int32_t const request = manual_gearbox != 0
                                     ? manual_gear_request(edge_up, edge_down)
                                     : automatic_gear_request(edge_up, edge_down, held_now, body);
    if (request >= 0) {
        pending_gear = static_cast<std::int8_t>(request);
        gear_change_pending = 1;
    }
}

// The gear a manual gearbox's edge asks for, or -1.
std::int32_t CarControls::manual_gear_request(bool edge_up, bool edge_down) const noexcept
{
    // Shifting down wins when both edges arrive together. Down from gear 0 or 1 leads to 7, and up
    // from 7 goes straight to 1, passing over 0. Down in 7 and up in 6 ask for nothing.
    if (edge_down) {
        if (gear == 0 || gear == 1) {
            return 7;
        }
        return gear <= 6 ? gear - 1 : -1;
    }
    if (edge_up) {
        if (gear >= 0 && gear <= 5) {
            return gear + 1;
        }
        return gear == 7 ? 1 : -1;
    }
    return -1;
}

// The gear the automatic gearbox asks for, or -1: shifts by engine speed, then the reverse rules
// for gears 0, 1 and 7 (which set or clear the reverse pedal of a human car).
std::int32_t CarControls::automatic_gear_request(bool edge_up, bool edge_down, HeldControls const& held_now,
                                                 ControlBodyInput const& body) noexcept
{
    std::int32_t request = -1;
    if (gear >= 1 && gear <= 5 && engine_speed >= gear_up_speed) {
        request = gear + 1;
    } else if (gear == 2 && engine_speed <= first_gear_down_speed) {
        request = 1;
    } else if (gear >= 3 && gear <= 6 && engine_speed <= gear_down_speed) {
        request = gear - 1;
    }
    // Gears 2 to 6 are finished here. For gear 1 the rules below may still replace an upshift
    // chosen above. In gear 0 no rule applies and the result stays -1, so an automatic car leaves
    // it through set_hold's release or a gear set from outside.
    if (gear != 0 && gear != 1 && gear != 7) {
        return request;
    }
    if (ai_owned == 0) {
        // Braking on when almost stopped, at about 0.04 or slower, asks for gear 7. reverse_pedal
        // changes at once, a step before the gear does, so this step's pedals already treat the
        // brake as the driving pedal.
        if (gear == 1 && held_now.brake && body.speed <= 2620) {
            request = 7;
            reverse_pedal = 1;
        } else if (gear == 7 && held_now.throttle && !held_now.brake) {
            request = 1;
            reverse_pedal = 0;
        }
    } else if ((gear == 1 || gear == 7) && (edge_up || edge_down)) {
        request = gear == 1 ? 7 : 1;
    }
    return request;
}

// `direct`: the throttle follows its slot; otherwise it follows a quarter sine of its ramp.
void CarControls::step_throttle(bool direct, HeldControls const& held_now) noexcept
{
    if (direct) {
        throttle = mul64(throttle_input, throttle_limit);
        return;
    }
    // Under the reverse pedal the brake key feeds the throttle ramp, and step_brake then keeps the
    // brake itself at zero.
    if (held_now.throttle || (reverse_pedal != 0 && held_now.brake)) {
        throttle_ramp = std::min(throttle_ramp + throttle_step, q16_one);
    } else {
        // Letting go empties the ramp three times as fast as holding fills it: with a
        // throttle_step of 1000, 66 steps fill it and 22 empty it.
        throttle_ramp = std::max(saturate(static_cast<std::int64_t>(throttle_ramp) - 3LL * throttle_step), 0);
    }
    throttle = mul64(quarter_sine(throttle_ramp), throttle_limit);
}

// Under the reverse pedal the brake drives the car instead of braking it.
void CarControls::step_brake(bool analog_brake, HeldControls const& held_now) noexcept
{
    if (analog_brake) {
        brake = 0;
        if (brake_input != 0) {
            if (reverse_pedal != 0) {
                // Replaces the value from step_throttle, which knows nothing of the brake axis, so
                // this has to run after it.
                throttle = mul64(brake_input, throttle_limit);
            } else {
                brake = mul64(brake_input, maximum_brake);
            }
        }
    } else if (held_now.brake) {
        if (reverse_pedal != 0) {
            brake = brake_ramp = 0;
        } else {
            brake_ramp = std::min(brake_ramp + brake_step, q16_one);
            brake = mul64(quarter_sine(brake_ramp), maximum_brake);
        }
    } else {
        // Unlike the throttle, the brake does not fade out; it and its ramp drop to zero on
        // release, and the next press starts from the bottom.
        brake = brake_ramp = 0;
    }
}

// Less lock at speed: the lock shrinks from 398 at rest to 119 at the speed factor's cap.
void CarControls::step_steering_angle(SourceStep const& step, ControlBodyInput const& body, bool computer,
                                      bool analog_steering, HeldControls const& held_now) noexcept
{
    // The direction of travel does not matter. A forward speed of 32768 gives s = 19275 and a lock
    // of 280; the cap of 45875, or 0.7, is reached at about 77989, and the lock then stays at 119.
    std::int64_t const forward = std::llabs(static_cast<std::int64_t>(body.forward_speed));
    auto const s = static_cast<std::int32_t>(std::min<std::int64_t>((forward * 38550) >> 16, 45875));
    std::int32_t const lock = ((q16_one - s) * 398) >> 16;
    if (computer) {
        // The computer has the full lock of 398 at any speed and no limit on how fast the angle
        // changes.
        steering_angle =
            static_cast<std::int16_t>(mul64(static_cast<std::int64_t>(right_input) - left_input, 398));
    } else if (analog_steering) {
        steer_by_axis(lock);
    } else {
        steer_by_keys(step, lock, held_now);
    }
}

// The angle moves towards the axis's target by at most 90 a step; the sensitivity scales the axis.
void CarControls::steer_by_axis(std::int32_t lock) noexcept
{
    // Gains of 1.0, 1.5 and 2.0. At the highest sensitivity an axis of 40000 becomes 80000 and is
    // clamped to 65536, so half the axis travel already reaches full lock.
    static constexpr std::array<std::int64_t, 3> gains{0x10000, 0x18000, 0x20000};
    std::int64_t const gain = gains[static_cast<std::size_t>(std::clamp(steering_profile, 1, 3) - 1)];
    std::int64_t const raw = ((static_cast<std::int64_t>(right_input) - left_input) * gain) >> 16;
    auto const t = static_cast<std::int32_t>(std::clamp<std::int64_t>(raw, -q16_one, q16_one));
    std::int32_t const target = steering_angle_of(t, lock);
    // At rest, going from the centre to the full lock of 398 takes five steps: four of 90 and one
    // of 38.
    std::int32_t const delta = std::clamp(target - steering_angle, -90, 90);
    steering_angle = static_cast<std::int16_t>(steering_angle + delta);
}

// The keyboard value is pushed by a held key (harder near the centre) and returns towards 0
// without one; a held key keeps at least the profile's minimum lock.
void CarControls::steer_by_keys(SourceStep const& step, std::int32_t lock,
                                HeldControls const& held_now) noexcept
{
    static constexpr std::array<std::int32_t, 3> rates{4915, 5898, 6881};
    static constexpr std::array<std::int32_t, 3> minimums{13107, 19660, 29491};
    auto const profile = static_cast<std::size_t>(std::clamp(steering_profile, 1, 3) - 1);
    bool const key = held_now.left || held_now.right;
    std::int32_t const r = key ? mul64(rates[profile], step.fraction) : 0;
    // Never positive, since steering stays within one; squaring gives the push its shape. With
    // profile 1 and a fraction of 1.0 the push is 4915 at the centre, 1228 at half lock and 0 at
    // full lock.
    std::int32_t const excess = std::abs(steering) - q16_one;
    std::int32_t push = mul64(mul64(excess, excess), r);
    if (held_now.right) {
        push = -push;
    }
    std::int32_t const ret = steering >= 0 ? -return_step : return_step;
    if (!key) {
        // Within one return step of the centre the value becomes exactly 0, so it cannot swing
        // from side to side around it.
        steering = std::abs(steering) <= std::abs(ret) ? 0 : steering + ret;
    } else {
        // A key held against the current side first unwinds with return and push together,
        // stopping at 0 if that would reach or cross the centre.
        if ((held_now.left && steering < 0) || (held_now.right && steering >= 0 && ret != 0)) {
            std::int32_t const both = ret + push;
            steering = std::abs(steering) > std::abs(both) ? steering + both : 0;
        }
        std::int32_t const minimum = minimums[profile];
        // The clamp puts the value on the key's own side at once. With profile 1, a steering of
        // -40000 and the left key held, the value ends this step at 13107.
        steering = held_now.right ? std::clamp(steering + push, -q16_one, -minimum)
                                  : std::clamp(steering + push, minimum, q16_one);
    }
    // The keyboard value is positive for left while the angle is positive for right, hence the
    // minus sign.
    steering_angle = static_cast<std::int16_t>(-steering_angle_of(steering, lock));
}

// The engine torque against its drag, and the drive each wheel takes of it in gear.
void CarControls::step_engine(HeldControls const& held_now) noexcept
{
    engine_throttle = 0;
    // Drag grows with the square of the engine speed. At 623902 it is 11872, so a throttle of
    // 26869 leaves a torque of 14997.
    std::int32_t const drag = mul64(mul64(engine_speed, engine_speed), 131);
    if (over_rev != 0) {
        engine_torque = -over_rev_torque;
    } else if (engine_speed < engine_maximum) {
        if (gear != 0 && gear_change_pending != 0) {
            engine_torque = drag;
        } else {
            engine_torque = throttle - drag;
            engine_throttle = throttle;
        }
    } else if (gear == 0 || held != 0) {
        // Free-running at the top: with the throttle held the torque is 0 and the engine stays at
        // its maximum, and without it drag pulls the speed down.
        engine_speed = engine_maximum;
        engine_torque = held_now.throttle ? 0 : -drag;
    } else {
        engine_torque = 0;
    }
    if (gear != 0 && gear_change_pending == 0 && held == 0) {
        std::int32_t const t = mul64(engine_torque, gear_ratios[static_cast<std::size_t>(gear & 7)]);
        // Each value is for one wheel. The rear takes what the front leaves of half the torque, so
        // rounding loses nothing there: a t of 10000 with a share of 42598 gives 3249 per front
        // wheel and 1751 per rear wheel, 10000 in all.
        std::int32_t const f = mul64(front_drive_share, t) / 2;
        std::int32_t const r = t / 2 - f;
        wheel_drive = {f, f, r, r};
    } else {
        wheel_drive = {};
    }
}

// With the drive cut, torque moves the engine speed by five times its value. In gear the wheels
// dictate it: each pair is averaged after applying the gear ratio, then mixed by
// front_drive_share, so 65536 follows the front wheels and 0 the rear. The over-rev result takes
// effect in the next step_engine.
void CarControls::update_engine_speed(ControlBodyInput const& body) noexcept
{
    std::int64_t speed = 0;
    if (gear == 0 || gear_change_pending != 0 || body.held != 0) {
        speed = static_cast<std::int64_t>(engine_speed) + 5LL * engine_torque;
    } else {
        std::int64_t const k = gear_ratios[static_cast<std::size_t>(gear & 7)];
        auto const turn = [k](std::int32_t w) { return (k * w) >> 16; };
        std::int64_t const rear = (turn(body.wheel_speed[2]) + turn(body.wheel_speed[3])) >> 1;
        std::int64_t const front = (turn(body.wheel_speed[0]) + turn(body.wheel_speed[1])) >> 1;
        speed = rear + ((front_drive_share * (front - rear)) >> 16);
    }
    over_rev = 0;
    if (speed < 0) {
        speed = 0;
    }
    if (speed > engine_maximum) {
        if (speed - engine_maximum > 52428) {
            // The torque grows over one 16.16 unit and then stops at 20971. With a maximum of
            // 623902, a speed of 709098 is 32768 beyond the start and gives 10485. step_engine
            // applies it negated, so it slows the car.
            std::int64_t const beyond = speed - over_rev_start;
            over_rev_torque = beyond > 65536 ? 20971 : static_cast<std::int32_t>((beyond * 20971) >> 16);
            over_rev = 1;
        }
        speed = engine_maximum;
    }
    engine_speed = static_cast<std::int32_t>(speed);
}

// A shorter route than update_engine_speed: one wheel speed stands for all four and the over-rev
// state is left alone. During a gear change the old speed is kept, brought into range.
void CarControls::set_distant_engine_speed(std::int32_t wheel_speed) noexcept
{
    engine_speed = std::clamp(engine_speed, 0, engine_maximum);
    if (gear_change_pending == 0) {
        engine_speed = mul64(wheel_speed, gear_ratios[static_cast<std::size_t>(gear & 7)]);
    }
}

CarControls::PedalState CarControls::pedal_state() const noexcept
{
    return {throttle_step, brake_step, throttle_ramp, brake_ramp, throttle, brake};
}

CarControls::SteeringState CarControls::steering_state() const noexcept
{
    return {return_step, steering, steering_angle};
}

// Writes the car's set-up values, while export_snapshot_controls writes the live slots, throttle
// and over-rev state. The two share no field, and neither writes the gear, engine speed or
// steering.
void CarControls::export_original(OriginalCarSnapshot& snapshot) const noexcept
{
    set_controls_word(snapshot, controls_at::throttle_limit, throttle_limit);
    set_controls_word(snapshot, controls_at::base_throttle, base_throttle);
    set_controls_word(snapshot, controls_at::throttle_rate, throttle_rate);
    set_controls_word(snapshot, controls_at::front_drive_share, front_drive_share);
    set_controls_word(snapshot, controls_at::engine_sound_scale, engine_sound_scale);
    set_controls_word(snapshot, controls_at::maximum_brake, maximum_brake);
    set_controls_word(snapshot, controls_at::brake_rate, brake_rate);
    set_controls_word(snapshot, controls_at::return_rate, return_rate);
}

void CarControls::export_snapshot_controls(OriginalCarSnapshot& snapshot) const noexcept
{
    set_controls_word(snapshot, controls_at::throttle, throttle);
    set_controls_word(snapshot, controls_at::left_input, left_input);
    set_controls_word(snapshot, controls_at::right_input, right_input);
    set_controls_word(snapshot, controls_at::throttle_input, throttle_input);
    set_controls_word(snapshot, controls_at::brake_input, brake_input);
    snapshot.set_u8(snapshot_at::over_rev, over_rev);
    snapshot.set_i32(snapshot_at::over_rev_torque, over_rev_torque);
}

void CarControls::restore_original(OriginalCarSnapshot const& snapshot)
{
    auto const mode = static_cast<GearboxMode>(controls_word(snapshot, controls_at::gearbox_mode));
    std::array<std::int32_t, 3> const flags = replay_analog_flags(snapshot);
    check_replay_source(mode, flags);
    std::int32_t const profile = snapshot.i32(snapshot_at::steering_mode);
    if (profile < 1 || profile > 3 || controls_byte(snapshot, controls_at::gear) > 7 ||
        controls_byte(snapshot, controls_at::pending_gear) > 7) {
        throw std::runtime_error("Original snapshot has unsupported steering profile or gear state");
    }
    std::int32_t const launch = snapshot.i32(snapshot_at::launch_correction);
    // 5242 either way is the range launch_correction_for covers for speeds up to the maximum.
    if (launch < -5242 || launch > 5242) {
        throw std::runtime_error("Original local launch correction exceeds448130 range");
    }

    // Built aside so that the object changes only once every field is known.
    CarControls rebuilt(0, false, 1);
    rebuilt.base_throttle = controls_word(snapshot, controls_at::base_throttle);
    // maximum_throttle has no snapshot word of its own here and follows the limit.
    rebuilt.maximum_throttle = rebuilt.throttle_limit = controls_word(snapshot, controls_at::throttle_limit);
    rebuilt.maximum_brake = controls_word(snapshot, controls_at::maximum_brake);
    rebuilt.front_drive_share = controls_word(snapshot, controls_at::front_drive_share);
    // Zero fits each accepted source: keyboard modes have no analog bits, and for a computer-owned
    // car network_controls does not read this word.
    rebuilt.flag_word = 0;
    rebuilt.manual_gearbox = mode == GearboxMode::manual ? 1 : 0;
    rebuilt.ai_owned = mode == GearboxMode::computer ? 1 : 0;
    rebuilt.launch_correction = launch;
    rebuilt.steering_profile = profile;
    rebuilt.handoff = replay_handoff(snapshot, mode, flags);
    rebuilt.restore_controls_block(snapshot);
    *this = rebuilt;
}

void CarControls::restore_controls_block(OriginalCarSnapshot const& snapshot) noexcept
{
    namespace c = controls_at;
    held = controls_word(snapshot, c::held) != 0 ? 1 : 0;
    throttle_step = controls_word(snapshot, c::throttle_step);
    throttle_rate = controls_word(snapshot, c::throttle_rate);
    brake_step = controls_word(snapshot, c::brake_step);
    brake_rate = controls_word(snapshot, c::brake_rate);
    return_step = controls_word(snapshot, c::return_step);
    return_rate = controls_word(snapshot, c::return_rate);
    throttle_ramp = controls_word(snapshot, c::throttle_ramp);
    brake_ramp = controls_word(snapshot, c::brake_ramp);
    over_rev_torque = snapshot.i32(snapshot_at::over_rev_torque);
    throttle_input = controls_word(snapshot, c::throttle_input);
    brake_input = controls_word(snapshot, c::brake_input);
    left_input = controls_word(snapshot, c::left_input);
    right_input = controls_word(snapshot, c::right_input);
    throttle = controls_word(snapshot, c::throttle);
    brake = controls_word(snapshot, c::brake);
    steering = controls_word(snapshot, c::steering);
    steering_angle = snapshot.i16(snapshot_at::in_controls(c::steering_angle));
    gear = static_cast<std::int8_t>(controls_byte(snapshot, c::gear));
    pending_gear = static_cast<std::int8_t>(controls_byte(snapshot, c::pending_gear));
    gear_edge_request = controls_byte(snapshot, c::gear_edge);
    gear_change_pending = controls_word(snapshot, c::gear_change_pending) != 0 ? 1 : 0;
    reverse_pedal = controls_word(snapshot, c::reverse_pedal) != 0 ? 1 : 0;
    engine_speed = controls_word(snapshot, c::engine_speed);
    engine_sound_scale = controls_word(snapshot, c::engine_sound_scale);
    engine_throttle = controls_word(snapshot, c::engine_throttle);
    over_rev = snapshot.u8(snapshot_at::over_rev);
    for (std::size_t i = 0; i < 4; ++i) {
        tire_offset[i] = controls_word(snapshot, c::tire_offset + 4 * i);
        tire_grip[i] = controls_word(snapshot, c::tire_grip + 4 * i);
    }
}

// The stored record's gear and tyre sets may be out of date, so the copy takes them from the live
// fields; the member itself is not changed.
ControllerHandoff CarControls::handoff_state() const noexcept
{
    ControllerHandoff record = handoff;
    record.gear = gear;
    record.tire_offset = tire_offset;
    record.tire_grip = tire_grip;
    return record;
}

// Clearing manual_gearbox makes step_gear use the automatic rules. The player's flag_word stays,
// but network_controls ignores it while ai_owned is set.
void CarControls::hand_over_to_ai(std::int32_t tire_value)
{
    ControllerHandoff const record =
        make_controller_handoff(handoff_to_computer, tire_value, handoff_state());
    handoff = record;
    ai_owned = 1;
    manual_gearbox = 0;
    tire_offset = record.tire_offset;
    tire_grip = record.tire_grip;
}

void CarControls::return_to_player()
{
    ControllerHandoff const record = make_controller_handoff(handoff_to_player, 0, handoff_state());
    handoff = record;
    // A car without a player keeps the new record but stays with the computer.
    if (record.player == -1) {
        return;
    }
    ai_owned = 0;
    manual_gearbox = record.gearbox_mode() == GearboxMode::manual ? 1 : 0;
    gear_edge_request = 0;
    tire_offset = record.tire_offset;
    tire_grip = record.tire_grip;
    // The record lists steering, throttle, brake, while the flag word has throttle in bit 24,
    // brake in 25 and steering in 26, so the indices do not run in step with the bits.
    flag_word = (record.analog[1] != 0 ? 1u << 24 : 0u) | (record.analog[0] != 0 ? 1u << 26 : 0u) |
                (record.analog[2] != 0 ? 1u << 25 : 0u);
}

void CarControls::return_to_player_centered()
{
    return_to_player();
    left_input = right_input = 0;
    steering_angle = 0;
}

NetworkControls CarControls::network_controls() const noexcept
{
    NetworkControls out;
    if (left_input != 0) {
        out.left = pack_network_value(left_input);
    } else {
        out.right = pack_network_value(right_input);
    }
    out.throttle = static_cast<std::uint32_t>(pack_network_value(throttle_input));
    out.brake = static_cast<std::uint32_t>(pack_network_value(brake_input));
    // Bits 24 and 26 mark throttle and steering as analog and leave the brake as a key, matching
    // the 1, 1, 0 filters of a computer-owned car.
    out.flags = ai_owned != 0 ? 0x5000000u : flag_word;
    if (held != 0) {
        out.flags |= network_controls_hold;
    }
    return out;
}

void CarControls::set_network_controls(NetworkControls const& controls)
{
    if (!network_controls_in_range(controls)) {
        throw std::runtime_error("Network controls exceed original packed field ranges");
    }
    take_network_controls(controls);
}

// Does no range check; set_network_controls makes one first. held is written directly, without
// set_hold, so the gear stays as it is and has to come through set_network_gear. A computer-owned
// car keeps its own filters in the hand-off record.
void CarControls::take_network_controls(NetworkControls const& controls) noexcept
{
    flag_word = controls.flags & network_analog_bits;
    held = (controls.flags & network_controls_hold) != 0 ? 1 : 0;
    left_input = controls.left;
    right_input = controls.right;
    throttle_input = static_cast<std::int32_t>(controls.throttle);
    brake_input = static_cast<std::int32_t>(controls.brake);
    if (ai_owned == 0) {
        handoff.analog = {static_cast<std::int32_t>((controls.flags >> 26) & 1u),
                          static_cast<std::int32_t>((controls.flags >> 24) & 1u),
                          static_cast<std::int32_t>((controls.flags >> 25) & 1u),
                          gearbox_mode_word(player_gearbox(manual_gearbox != 0))};
    }
}

void CarControls::apply_network_state(NetworkBodyState const& state, bool with_controls) noexcept
{
    if (with_controls) {
        take_network_controls(state.controls);
    }
    engine_speed = static_cast<std::int32_t>(state.engine_speed);
    // A message without a throttle means zero, not the last known value.
    throttle = state.throttle_present ? state.throttle : 0;
    steering_angle = static_cast<std::int16_t>(state.steering_angle);
}

// Takes effect at once, without the request and commit of step_gear.
void CarControls::set_network_gear(std::uint8_t new_gear, std::uint8_t reverse_flag)
{
    if (new_gear > 7) {
        throw std::runtime_error("Network gear exceeds original0..7 range");
    }
    gear = static_cast<std::int8_t>(new_gear);
    reverse_pedal = reverse_flag;
}

void CarControls::set_steering_profile(std::int32_t profile)
{
    if (profile < 1 || profile > 3) {
        throw std::runtime_error("Network steering profile exceeds original1..3 range");
    }
    steering_profile = profile;
}

// The tyre sets are stored twice: live for immediate use, and pending so that begin_step can put
// them back after a launch correction has decayed over them. That happens once, so a correction
// still running overwrites them again in later steps.
void CarControls::apply_car_boost(CarBoostOutput const& boost) noexcept
{
    maximum_throttle = throttle_limit = boost.maximum_throttle;
    tire_offset = pending_tire_offset = boost.tire_offsets;
    tire_grip = pending_tire_grip = boost.tire_grips;
    boost_pending = 1;
}

} // namespace varn::simulation
