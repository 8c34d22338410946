#include "simulation/body_step.hpp"

#include "data/fixed_point.hpp"
#include "simulation/barrier_response.hpp"
#include "simulation/body_ai.hpp"
#include "simulation/body_vector.hpp"
#include "simulation/car_boost.hpp"
#include "simulation/ground_contact.hpp"
#include "simulation/rollover_righting.hpp"
#include "simulation/speed_bounds.hpp"
#include "simulation/wheel_forces.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace varn::simulation {
namespace {

constexpr std::int32_t creep_speed = 0xccb;        // below this a grounded body does not move
constexpr std::int32_t integration_share = 0x3333; // 0.2
constexpr std::int32_t turn_scale = 651;           // radians per tick to 1/4096 turn
constexpr std::int16_t turn_dead_zone = 10;

// Turns `p` about the unit axis `a` by `angle` and normalises it.
Q16Vector turn_about(Q16Vector const& p, Q16Vector const& a, std::int32_t angle) noexcept
{
    Q16Rows const r = axis_rotation(a, angle);
    return unit_vector_q16({vec_dot(r[0], p), vec_dot(r[1], p), vec_dot(r[2], p)});
}

// The angular velocity component's turn of this step in 1/4096 turn.
std::int16_t turn_angle(std::int32_t spin, std::int32_t fraction) noexcept
{
    return static_cast<std::int16_t>(mul(mul(spin, fraction), turn_scale));
}

// Divides a moment sum back to the angular step: (-(sum >> 16)) * f.
std::int32_t spin_change(std::int64_t sum, std::int32_t fraction) noexcept
{
    return mul(static_cast<std::int32_t>(-(sum >> 16)), fraction);
}

DriverInput input_of(AiControlOutput const& output) noexcept
{
    DriverInput input;
    input.throttle_held = output.throttle != 0 ? 1 : 0;
    input.brake_held = output.brake != 0 ? 1 : 0;
    input.left_held = output.left != 0 ? 1 : 0;
    input.right_held = output.right != 0 ? 1 : 0;
    return input;
}

// Clears what a step reports afresh; false when the body sits on the motion boundary.
bool clear_step_reports(BodyState& state) noexcept
{
    state.impact_records.clear();
    state.barrier_contacts = 0;
    state.barrier_sector = -1;
    state.prop_feedback = 0;
    state.contact_outputs = {};
    return state.motion_boundary == 0;
}

// The rollover righting; true when it took this step.
bool righting_took_step(BodyState& state, DriverBookkeeping& driver)
{
    if (!driver.righting_ran) {
        RightingState const& r = state.righting;
        driver.rollover_copy = r.rollover[0] != 0 || r.rollover[1] != 0 || r.rollover[2] != 0;
        if (apply_righting(state.righting, driver.righting_allowed, state.pose, state.angular_velocity)) {
            return true;
        }
    }
    driver.righting_ran = false;
    return false;
}

CornerVelocities corner_velocities_of(Motion::Impl const& body) noexcept
{
    BodyState const& state = body.body;
    CornerVelocities corner_velocities;
    for (std::size_t k = 0; k < 8; ++k) {
        Q16Vector const u = vec_cross(state.angular_velocity, body.corner_offsets[k]);
        Q16Vector v = state.velocity;
        for (std::size_t r = 0; r < 3; ++r) {
            v = wrap_add(v, vec_scale(state.pose.rows[r], u[r]));
        }
        corner_velocities[k] = v;
    }
    return corner_velocities;
}

// The route observation and this step's controls from the player, the network or the AI driver;
// returns the input the step goes on with.
DriverInput step_body_controls(Motion::Impl& body, SourceStep const& step, DriverInput input)
{
    BodyState& state = body.body;
    DriverBookkeeping& driver = body.driver;
    bool const ai_owned = body.controls.ai_owned != 0;
    if (body.ai && (body.remote == 0 || ai_owned) && !driver.route_observed) {
        body.ai->observe_route(state.pose, speed_times_100(state), driver.next_route_point);
    }
    driver.route_observed = false;

    ControlBodyInput const control_input = control_body_input(body);
    if (body.network_driven != 0 && !ai_owned) {
        return body.controls.step_remote(step, control_input);
    }
    if (ai_owned) {
        AiControlOutput const output = take_ai_output(body);
        body.controls.step_ai(output, step, control_input, true);
        ai_after_step(body);
        return input_of(output);
    }
    body.controls.step_driver(input, step, control_input);
    return input;
}

// Linear motion: the forces less the drag, a fifth of it per tick, plus the contact pushes.
// Returns the velocity change.
Q16Vector integrate_velocity(Motion::Impl& body, WheelForces const& forces, std::int32_t f) noexcept
{
    BodyState& state = body.body;
    PendingSlots const& pending = body.pending;
    Q16Vector const push = wrap_add(pending.prop_force, pending.car_impulse);
    std::int32_t const drag_speed = wrap_abs(state.speed);
    Q16Vector dv{};
    for (std::size_t i = 0; i < 3; ++i) {
        std::int32_t const net = wrap_sub(forces.force[i], mul(state.velocity[i], drag_speed));
        std::int32_t const a = mul(wrap_add(push[i], mul(net, body.mass_reciprocal)), integration_share);
        dv[i] = mul(a, f);
        state.velocity[i] = wrap_add(state.velocity[i], dv[i]);
    }
    hold_length(state.velocity, body_speed_bound);
    state.speed = q16_length(state.velocity);
    return dv;
}

// Angular motion; the yaw axis reacts twice as strongly. However hard a body's contacts twist it,
// its spin stays within its bound (speed_bounds.hpp).
void integrate_spin(Motion::Impl& body, WheelForces const& forces, std::int32_t f) noexcept
{
    PendingSlots const& pending = body.pending;
    Q16Vector const twist = wrap_add(wrap_add(pending.barrier_moment, pending.prop_moment), pending.car_spin);
    Q16Vector& spin = body.body.angular_velocity;
    for (std::size_t i = 0; i < 3; ++i) {
        std::int64_t sum = wrap_add(mul(twist[i], body.mass), forces.moment[i]);
        if (i == 1) {
            sum *= 2;
        }
        spin[i] = wrap_add(spin[i], spin_change(sum, f));
    }
    hold_length(spin, spin_bound);
}

// A grounded body at creep speed does not move.
Q16Vector position_change(BodyState const& state, Q16Vector const& dv, std::int32_t f) noexcept
{
    Q16Vector dp{};
    if (state.contacts == 0 || state.speed > creep_speed) {
        for (std::size_t i = 0; i < 3; ++i) {
            dp[i] = wrap_sub(mul(state.velocity[i], f), mul(dv[i], f / 2));
        }
    }
    return dp;
}

// This step's turns; small ones are dropped while the wheels hold the body.
std::array<std::int16_t, 3> step_turns(BodyState const& state, DriverInput const& input,
                                       std::int32_t f) noexcept
{
    Q16Vector const& spin = state.angular_velocity;
    std::array<std::int16_t, 3> turn{turn_angle(spin[0], f), turn_angle(spin[1], f), turn_angle(spin[2], f)};
    auto const small = [](std::int16_t angle) { return angle > -turn_dead_zone && angle < turn_dead_zone; };
    if (state.contacts == 4 && small(turn[0])) {
        turn[0] = 0;
    }
    if (state.contacts != 0) {
        if (small(turn[1]) && input.left_held == 0 && input.right_held == 0) {
            turn[1] = 0;
        }
        if (small(turn[2])) {
            turn[2] = 0;
        }
    }
    return turn;
}

// Turns the rows about yaw, then roll, then pitch.
void apply_turns(BodyPose& pose, std::array<std::int16_t, 3> const& turn) noexcept
{
    for (std::size_t const axis : {std::size_t{1}, std::size_t{2}, std::size_t{0}}) {
        if (turn[axis] == 0) {
            continue;
        }
        Q16Vector const a = pose.rows[axis];
        for (std::size_t r = 0; r < 3; ++r) {
            if (r != axis) {
                pose.rows[r] = turn_about(pose.rows[r], a, turn[axis]);
            }
        }
    }
}

} // namespace

void hold_length(Q16Vector& v, std::int32_t bound) noexcept
{
    auto const squared = [&v] {
        std::uint64_t sum = 0;
        for (std::int32_t const c : v) {
            auto const m = static_cast<std::uint64_t>(wide_abs(c));
            sum += m * m;
        }
        return sum;
    };
    auto const most = static_cast<std::uint64_t>(bound) * static_cast<std::uint64_t>(bound);
    std::uint64_t const length_squared = squared();
    if (length_squared <= most) {
        return;
    }
    auto const length = static_cast<std::int64_t>(integer_sqrt(length_squared) + 1);
    for (std::int32_t& c : v) {
        c = static_cast<std::int32_t>(static_cast<std::int64_t>(c) * bound / length);
    }
    while (squared() > most) { // rounding: a unit off the longest component
        std::int32_t& c = *std::max_element(
            v.begin(), v.end(), [](std::int32_t a, std::int32_t b) { return wide_abs(a) < wide_abs(b); });
        c -= c > 0 ? 1 : -1;
    }
}

bool tyres_face_ground(Q16Vector const& n, BodyPose const& pose) noexcept
{
    std::int32_t const a = rounded_dot(n, pose.rows[0]);
    std::int32_t const b = rounded_dot(n, pose.rows[1]);
    std::int32_t const c = rounded_dot(n, pose.rows[2]);
    return b > 262 && wide_abs(a) <= mul(b, 37837) && wide_abs(c) <= mul(b, 78102);
}

std::int32_t speed_times_100(BodyState const& body) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(body.speed) * 100u);
}

ControlBodyInput control_body_input(Motion::Impl const& body) noexcept
{
    ControlBodyInput input;
    for (std::size_t w = 0; w < 4; ++w) {
        input.wheel_speed[w] = body.body.wheel_speed[w];
    }
    input.speed = wrap_abs(body.body.speed);
    input.forward_speed = vec_dot(body.body.velocity, body.body.pose.rows[0]);
    input.held = body.controls.held;
    return input;
}

void body_step(Motion::Impl& body, SourceStep const& step, bool defer_contacts, DriverInput input)
{
    std::int32_t const f = step.fraction;
    if (f < 1 || f > 0x30000 || step.reciprocal < 1) {
        throw std::runtime_error("Motion requires a positive bounded source time step");
    }
    // Computer-owned controls (a restored computer snapshot, say) take their output from the driver.
    if (body.controls.ai_owned != 0 && !body.ai) {
        throw std::runtime_error("Computer-owned body requires an installed AI driver");
    }
    BodyState& state = body.body;
    BodyPose& pose = state.pose;
    if (!clear_step_reports(state)) {
        return;
    }

    state.previous_position = pose.position;
    state.speed_integer = static_cast<std::int32_t>((static_cast<std::int64_t>(state.speed) * 100) >> 16);
    PreStepSnapshot local{state, body.ground, body.controls};
    state.start_engine_speed = body.controls.engine_speed;
    state.tire_effect_gate = tyres_face_ground(body.ground.normal, pose) ? 1 : 0;
    if (righting_took_step(state, body.driver)) {
        return;
    }

    CornerVelocities const corner_velocities = corner_velocities_of(body);
    input = step_body_controls(body, step, input);
    WheelForces const forces = wheel_forces(body, corner_velocities, step);
    update_visual_angles(state.visual_angles, state.contacts, forces.moment[0], forces.moment[2]);

    Q16Vector const dv = integrate_velocity(body, forces, f);
    integrate_spin(body, forces, f);
    Q16Vector const dp = position_change(state, dv, f);
    continue_righting(state.righting, body.body_frame_normal[1], pose.rows[2][1], state.angular_velocity);
    // The righting sets its roll over the spin held above: a car off the ground, which no settling
    // holds again, would keep a spin past its bound.
    hold_length(state.angular_velocity, spin_bound);
    std::array<std::int16_t, 3> const turn = step_turns(state, input, f);
    pose.position = wrap_add(pose.position, dp);
    apply_turns(pose, turn);
    refresh_body_pose(pose, static_cast<std::uint32_t>(body.car));

    state.signed_speed = vec_dot(state.velocity, pose.rows[0]);
    body.controls.update_engine_speed(control_body_input(body));

    PendingSlots& pending = body.pending;
    pending.barrier_moment = {};
    pending.car_impulse = {};
    pending.car_spin = {};

    run_barrier_stage(body, local.body.pose.position);

    pending.prop_force = {};
    pending.prop_moment = {};
    body.contact_step_pending = true;
    body.snapshot = std::move(local);

    if (!defer_contacts) {
        contact_step(body);
    }
}

} // namespace varn::simulation
