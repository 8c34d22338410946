#include "simulation/car_controls.hpp"

#include "data/fixed_point.hpp"
#include "simulation/network_state_check.hpp"
#include "simulation/speed_bounds.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace varn::simulation {
namespace {

struct CarConstants {
    std::int32_t base_throttle;
    std::int32_t maximum_brake;
    std::int32_t front_drive_share;
};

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

constexpr std::int32_t gear_up_speed = 611421;      // 0.98 of the maximum
constexpr std::int32_t first_gear_down_speed = 311951; // 0.5
constexpr std::int32_t gear_down_speed = 411768;    // 0.66
constexpr std::int32_t over_rev_start = 676330;

// a·b >> 16 for values whose product may pass 32 bits, narrowed after the shift.
std::int32_t mul64(std::int64_t a, std::int64_t b) noexcept
{
    return static_cast<std::int32_t>((a * b) >> 16);
}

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
    std::int64_t const scaled = (static_cast<std::int64_t>(value) * m * 5760) >> 16;
    return static_cast<std::int32_t>(scaled / 5760);
}

bool step_in_bounds(SourceStep const& step, ControlBodyInput const& body) noexcept
{
    return step.fraction >= 1 && step.fraction <= 0x30000 && body.speed >= 0 && body.speed <= controls_speed_bound &&
           body.forward_speed >= -controls_speed_bound && body.forward_speed <= controls_speed_bound;
}

} // namespace

CarControls::CarControls(int car, bool manual, int keyboard_profile)
{
    if (car < 0 || car > 9 || keyboard_profile < 1 || keyboard_profile > 3) {
        throw std::runtime_error("Local controls require original car 0..9 and keyboard profile 1..3");
    }
    auto const& constants = car_constants[static_cast<std::size_t>(car)];
    base_throttle = maximum_throttle = throttle_limit = constants.base_throttle;
    maximum_brake = constants.maximum_brake;
    front_drive_share = constants.front_drive_share;
    steering_profile = keyboard_profile;
    manual_gearbox = manual ? 1 : 0;
    std::int32_t const mode = manual ? 1 : 2;
    handoff.analog = {0, 0, 0, mode};
    handoff.saved = {0, 0, 0, mode};
}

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

std::int32_t CarControls::launch_correction_for(std::int32_t speed, std::int32_t maximum)
{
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

void CarControls::step_ai(AiControlOutput const& output, SourceStep const& step, ControlBodyInput const& body,
                          bool full)
{
    if (ai_owned == 0) {
        throw std::runtime_error("AI controls require the original ownership handoff");
    }
    run_step(step, body, &output, false, full, DriverInput{});
}

DriverInput CarControls::step_remote(SourceStep const& step, ControlBodyInput const& body)
{
    DriverInput input;
    input.throttle_held = throttle_input != 0 ? 1 : 0;
    input.brake_held = brake_input != 0 ? 1 : 0;
    input.left_held = left_input != 0 ? 1 : 0;
    input.right_held = right_input != 0 ? 1 : 0;
    if (flag_word != 0) {
        input.analog_mode = 1;
        input.steering_axis = left_input != 0 ? saturate(-static_cast<std::int64_t>(left_input)) : right_input;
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

void CarControls::run_step(SourceStep const& step, ControlBodyInput const& body, AiControlOutput const* output,
                           bool remote, bool full, DriverInput input)
{
    if (!step_in_bounds(step, body)) {
        throw std::runtime_error("Local controls need a positive bounded source step and bounded actual body speed");
    }
    bool const analog = output == nullptr && input.analog_mode != 0;
    if (analog && (input.sensitivity < 1 || input.sensitivity > 3 || input.steering_axis < -0x10000 ||
                   input.steering_axis > 0x10000 || input.throttle_axis < 0 || input.throttle_axis > 0x10000 ||
                   input.brake_axis < 0 || input.brake_axis > 0x10000)) {
        throw std::runtime_error("Local analog controls require bounded Q16 axes and sensitivity1..3");
    }
    bool const steering_analog = analog && input.steering_analog != 0;
    bool const throttle_analog = analog && input.throttle_analog != 0;
    bool const brake_analog = analog && input.brake_analog != 0;
    std::int32_t const mode = 2 - manual_gearbox;

    if (!remote) {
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
            handoff.analog = {1, 1, 0, 0};
        }
    }
    if (analog) {
        steering_profile = input.sensitivity;
    }

    gear_committed = 0;
    if (full) {
        throttle_step = mul64(throttle_rate, step.fraction);
        brake_step = mul64(brake_rate, step.fraction);
        return_step = mul64(return_rate, step.fraction);
    }
    if (!remote && ai_owned == 0) {
        decay_launch_correction();
    }
    if (boost_pending != 0) {
        tire_offset = pending_tire_offset;
        tire_grip = pending_tire_grip;
        boost_pending = 0;
    }

    bool throttle_held = input.throttle_held != 0;
    bool brake_held = input.brake_held != 0;
    bool left_held = input.left_held != 0;
    bool right_held = input.right_held != 0;
    if (!remote) {
        throttle_input = throttle_held ? q16_one : 0;
        brake_input = brake_held ? q16_one : 0;
        left_input = left_held ? q16_one : 0;
        right_input = right_held && !left_held ? q16_one : 0;
    }
    if (throttle_analog) {
        throttle_input = input.throttle_axis;
        throttle_held = input.throttle_axis != 0;
    }
    if (brake_analog) {
        brake_input = input.brake_axis;
        brake_held = input.brake_axis != 0;
    }
    if (steering_analog) {
        std::int32_t const a = input.steering_axis;
        left_input = a > 0 ? -a : 0;
        right_input = a > 0 ? 0 : a;
    }
    bool const centred = full && body.speed <= 3275;
    if (centred) {
        left_input = right_input = 0;
        left_held = right_held = false;
    }
    if (output != nullptr) {
        throttle_input = output->throttle;
        brake_input = output->brake;
        if (!centred) {
            left_input = output->left;
            right_input = output->right;
        }
        throttle_held = throttle_input != 0;
        brake_held = brake_input != 0;
        if (output->forced_gear >= 0) {
            gear = output->forced_gear;
        }
        if (output->clear_reverse_pedal != 0) {
            reverse_pedal = 0;
        }
    }

    // Gear: a request of the last step is committed now, else a new one may be made.
    if (gear_change_pending != 0) {
        gear = pending_gear;
        gear_change_pending = 0;
        gear_committed = 1;
    } else {
        std::int32_t request = -1;
        bool const edge_up = input.gear_up != 0;
        bool const edge_down = input.gear_down != 0;
        if (manual_gearbox != 0) {
            if (edge_down) {
                if (gear == 0 || gear == 1) {
                    request = 7;
                } else if (gear <= 6) {
                    request = gear - 1;
                }
            } else if (edge_up) {
                if (gear >= 0 && gear <= 5) {
                    request = gear + 1;
                } else if (gear == 7) {
                    request = 1;
                }
            }
        } else {
            if (gear >= 1 && gear <= 5 && engine_speed >= gear_up_speed) {
                request = gear + 1;
            } else if (gear == 2 && engine_speed <= first_gear_down_speed) {
                request = 1;
            } else if (gear >= 3 && gear <= 6 && engine_speed <= gear_down_speed) {
                request = gear - 1;
            }
            if (gear == 0 || gear == 1 || gear == 7) {
                if (ai_owned == 0) {
                    if (gear == 1 && brake_held && body.speed <= 2620) {
                        request = 7;
                        reverse_pedal = 1;
                    } else if (gear == 7 && throttle_held && !brake_held) {
                        request = 1;
                        reverse_pedal = 0;
                    }
                } else if ((gear == 1 || gear == 7) && (edge_up || edge_down)) {
                    request = gear == 1 ? 7 : 1;
                }
            }
        }
        if (request >= 0) {
            pending_gear = static_cast<std::int8_t>(request);
            gear_change_pending = 1;
        }
    }

    // Throttle.
    if (output != nullptr || throttle_analog) {
        throttle = mul64(throttle_input, throttle_limit);
    } else {
        if (throttle_held || (reverse_pedal != 0 && brake_held)) {
            throttle_ramp = std::min(throttle_ramp + throttle_step, q16_one);
        } else {
            throttle_ramp = std::max(saturate(static_cast<std::int64_t>(throttle_ramp) - 3LL * throttle_step), 0);
        }
        throttle = mul64(quarter_sine(throttle_ramp), throttle_limit);
    }

    // Brake.
    if (brake_analog) {
        brake = 0;
        if (brake_input != 0) {
            if (reverse_pedal != 0) {
                throttle = mul64(brake_input, throttle_limit);
            } else {
                brake = mul64(brake_input, maximum_brake);
            }
        }
    } else if (brake_held) {
        if (reverse_pedal != 0) {
            brake = brake_ramp = 0;
        } else {
            brake_ramp = std::min(brake_ramp + brake_step, q16_one);
            brake = mul64(quarter_sine(brake_ramp), maximum_brake);
        }
    } else {
        brake = brake_ramp = 0;
    }

    // Steering angle: less lock at speed.
    std::int64_t const forward = std::llabs(static_cast<std::int64_t>(body.forward_speed));
    auto const s = static_cast<std::int32_t>(std::min<std::int64_t>((forward * 38550) >> 16, 45875));
    std::int32_t const m = ((q16_one - s) * 398) >> 16;
    if (output != nullptr) {
        steering_angle = static_cast<std::int16_t>(
            mul64(static_cast<std::int64_t>(right_input) - left_input, 398));
    } else if (steering_analog) {
        static constexpr std::array<std::int64_t, 3> gains{0x10000, 0x18000, 0x20000};
        std::int64_t const gain = gains[static_cast<std::size_t>(std::clamp(steering_profile, 1, 3) - 1)];
        std::int64_t const raw = ((static_cast<std::int64_t>(right_input) - left_input) * gain) >> 16;
        auto const t = static_cast<std::int32_t>(std::clamp<std::int64_t>(raw, -q16_one, q16_one));
        std::int32_t const target = steering_angle_of(t, m);
        std::int32_t const delta = std::clamp(target - steering_angle, -90, 90);
        steering_angle = static_cast<std::int16_t>(steering_angle + delta);
    } else {
        static constexpr std::array<std::int32_t, 3> rates{4915, 5898, 6881};
        static constexpr std::array<std::int32_t, 3> minimums{13107, 19660, 29491};
        auto const profile = static_cast<std::size_t>(std::clamp(steering_profile, 1, 3) - 1);
        bool const key = left_held || right_held;
        std::int32_t const r = key ? mul64(rates[profile], step.fraction) : 0;
        std::int32_t const excess = std::abs(steering) - q16_one;
        std::int32_t push = mul64(mul64(excess, excess), r);
        if (right_held) {
            push = -push;
        }
        std::int32_t const ret = steering >= 0 ? -return_step : return_step;
        if (!key) {
            steering = std::abs(steering) <= std::abs(ret) ? 0 : steering + ret;
        } else {
            if ((left_held && steering < 0) || (right_held && steering >= 0 && ret != 0)) {
                std::int32_t const both = ret + push;
                steering = std::abs(steering) > std::abs(both) ? steering + both : 0;
            }
            std::int32_t const minimum = minimums[profile];
            steering = right_held ? std::clamp(steering + push, -q16_one, -minimum)
                                  : std::clamp(steering + push, minimum, q16_one);
        }
        steering_angle = static_cast<std::int16_t>(-steering_angle_of(steering, m));
    }

    if (!full) {
        return;
    }
    // Engine.
    engine_throttle = 0;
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
        engine_speed = engine_maximum;
        engine_torque = throttle_held ? 0 : -drag;
    } else {
        engine_torque = 0;
    }
    if (gear != 0 && gear_change_pending == 0 && held == 0) {
        std::int32_t const t = mul64(engine_torque, gear_ratios[static_cast<std::size_t>(gear & 7)]);
        std::int32_t const f = mul64(front_drive_share, t) / 2;
        std::int32_t const r = t / 2 - f;
        wheel_drive = {f, f, r, r};
    } else {
        wheel_drive = {};
    }
}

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
            std::int64_t const beyond = speed - over_rev_start;
            over_rev_torque = beyond > 65536 ? 20971 : static_cast<std::int32_t>((beyond * 20971) >> 16);
            over_rev = 1;
        }
        speed = engine_maximum;
    }
    engine_speed = static_cast<std::int32_t>(speed);
}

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

void CarControls::export_original(OriginalCarSnapshot& snapshot) const noexcept
{
    snapshot.set_i32(1352, throttle_limit);
    snapshot.set_i32(1356, base_throttle);
    snapshot.set_i32(1364, throttle_rate);
    snapshot.set_i32(1368, front_drive_share);
    snapshot.set_i32(1376, engine_sound_scale);
    snapshot.set_i32(1388, maximum_brake);
    snapshot.set_i32(1400, brake_rate);
    snapshot.set_i32(1412, return_rate);
}

void CarControls::export_snapshot_controls(OriginalCarSnapshot& snapshot) const noexcept
{
    snapshot.set_i32(1624, throttle);
    snapshot.set_i32(1652, left_input);
    snapshot.set_i32(1656, right_input);
    snapshot.set_i32(1660, throttle_input);
    snapshot.set_i32(1664, brake_input);
    snapshot.set_u8(2543, over_rev);
    snapshot.set_i32(2544, over_rev_torque);
}

void CarControls::restore_original(OriginalCarSnapshot const& snapshot)
{
    std::int32_t const mode = snapshot.i32(1976);
    std::array<std::int32_t, 3> const flags{snapshot.i32(2124), snapshot.i32(2128), snapshot.i32(2132)};
    bool const computer = mode == 0 && flags == std::array<std::int32_t, 3>{1, 1, 0};
    bool const keyboard = (mode == 1 || mode == 2) && flags == std::array<std::int32_t, 3>{0, 0, 0};
    if (!computer && !keyboard) {
        throw std::runtime_error("Original snapshot replay requires keyboard1/2 or source AI0 with1/1/0 filters");
    }
    std::int32_t const profile = snapshot.i32(2556);
    if (profile < 1 || profile > 3 || snapshot.u8(2156) > 7 || snapshot.u8(2160) > 7) {
        throw std::runtime_error("Original snapshot has unsupported steering profile or gear state");
    }
    std::int32_t const launch = snapshot.i32(2548);
    if (launch < -5242 || launch > 5242) {
        throw std::runtime_error("Original local launch correction exceeds448130 range");
    }

    // Built aside so that the object changes only once every field is known.
    CarControls rebuilt(0, false, 1);
    rebuilt.base_throttle = snapshot.i32(1356);
    rebuilt.maximum_throttle = rebuilt.throttle_limit = snapshot.i32(1352);
    rebuilt.maximum_brake = snapshot.i32(1388);
    rebuilt.front_drive_share = snapshot.i32(1368);
    rebuilt.flag_word = 0;
    rebuilt.manual_gearbox = mode == 1 ? 1 : 0;
    rebuilt.ai_owned = mode == 0 ? 1 : 0;
    rebuilt.launch_correction = launch;
    rebuilt.steering_profile = profile;

    ControllerHandoff h;
    h.human_driven = snapshot.i32(2172);
    h.reverse_at_handoff = snapshot.i32(2204);
    h.controller_code = snapshot.u8(2295);
    h.player = static_cast<std::int8_t>(snapshot.u8(2292));
    h.gear = snapshot.u8(2156);
    h.gear_edge = snapshot.i32(1672);
    h.analog = {flags[0], flags[1], flags[2], mode};
    for (std::size_t i = 0; i < 4; ++i) {
        h.saved[i] = snapshot.i32(2260 + 4 * i);
    }
    rebuilt.handoff = h;

    rebuilt.held = snapshot.i32(1668) != 0 ? 1 : 0;
    rebuilt.throttle_step = snapshot.i32(1360);
    rebuilt.throttle_rate = snapshot.i32(1364);
    rebuilt.brake_step = snapshot.i32(1396);
    rebuilt.brake_rate = snapshot.i32(1400);
    rebuilt.return_step = snapshot.i32(1408);
    rebuilt.return_rate = snapshot.i32(1412);
    rebuilt.throttle_ramp = snapshot.i32(1628);
    rebuilt.brake_ramp = snapshot.i32(1648);
    rebuilt.over_rev_torque = snapshot.i32(2544);
    rebuilt.throttle_input = snapshot.i32(1660);
    rebuilt.brake_input = snapshot.i32(1664);
    rebuilt.left_input = snapshot.i32(1652);
    rebuilt.right_input = snapshot.i32(1656);
    rebuilt.throttle = snapshot.i32(1624);
    rebuilt.brake = snapshot.i32(1644);
    rebuilt.steering = snapshot.i32(1676);
    rebuilt.steering_angle = snapshot.i16(1968);
    rebuilt.gear = static_cast<std::int8_t>(snapshot.u8(2156));
    rebuilt.pending_gear = static_cast<std::int8_t>(snapshot.u8(2160));
    rebuilt.gear_edge_request = snapshot.u8(1672);
    rebuilt.gear_change_pending = snapshot.i32(2120) != 0 ? 1 : 0;
    rebuilt.reverse_pedal = snapshot.i32(2112) != 0 ? 1 : 0;
    rebuilt.engine_speed = snapshot.i32(1632);
    rebuilt.engine_sound_scale = snapshot.i32(1376);
    rebuilt.engine_throttle = snapshot.i32(1640);
    rebuilt.over_rev = snapshot.u8(2543);
    for (std::size_t i = 0; i < 4; ++i) {
        rebuilt.tire_offset[i] = snapshot.i32(1560 + 4 * i);
        rebuilt.tire_grip[i] = snapshot.i32(1576 + 4 * i);
    }
    *this = rebuilt;
}

ControllerHandoff CarControls::handoff_state() const noexcept
{
    ControllerHandoff record = handoff;
    record.gear = gear;
    record.tire_offset = tire_offset;
    record.tire_grip = tire_grip;
    return record;
}

void CarControls::hand_over_to_ai(std::int32_t tire_value)
{
    ControllerHandoff const record = make_controller_handoff(handoff_to_computer, tire_value, handoff_state());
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
    if (record.player == -1) {
        return;
    }
    ai_owned = 0;
    manual_gearbox = record.analog[3] == 1 ? 1 : 0;
    gear_edge_request = 0;
    tire_offset = record.tire_offset;
    tire_grip = record.tire_grip;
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
    flag_word = controls.flags & network_analog_bits;
    held = (controls.flags & network_controls_hold) != 0 ? 1 : 0;
    left_input = controls.left;
    right_input = controls.right;
    throttle_input = static_cast<std::int32_t>(controls.throttle);
    brake_input = static_cast<std::int32_t>(controls.brake);
    if (ai_owned == 0) {
        handoff.analog = {static_cast<std::int32_t>((controls.flags >> 26) & 1u),
                          static_cast<std::int32_t>((controls.flags >> 24) & 1u),
                          static_cast<std::int32_t>((controls.flags >> 25) & 1u), 2 - manual_gearbox};
    }
}

void CarControls::apply_network_state(NetworkBodyState const& state, bool with_controls)
{
    if (char const* fault = network_fields_fault(state)) {
        throw std::runtime_error(fault);
    }
    if (with_controls) {
        set_network_controls(state.controls);
    }
    engine_speed = static_cast<std::int32_t>(state.engine_speed);
    throttle = state.throttle_present ? state.throttle : 0;
    steering_angle = static_cast<std::int16_t>(state.steering_angle);
}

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

void CarControls::apply_car_boost(CarBoostOutput const& boost) noexcept
{
    maximum_throttle = throttle_limit = boost.maximum_throttle;
    tire_offset = pending_tire_offset = boost.tire_offsets;
    tire_grip = pending_tire_grip = boost.tire_grips;
    boost_pending = 1;
}

} // namespace varn::simulation
