#include "simulation/wheel_forces.hpp"

#include "simulation/body_vector.hpp"
#include "simulation/surface_kind.hpp"
#include "simulation/surface_roughness.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace varn::simulation {
namespace {

// By surface kind; every index passes known_surface_kind, whatever was stored.
using Table = std::array<std::int32_t, surface_kinds>;

// By weather class 0..2, then surface kind.
constexpr std::array<Table, 3> sliding_grip{{
    {10485, 10485, 6553, 9175},
    {9830, 9830, 5898, 8520},
    {9175, 9175, 5243, 7865},
}};
constexpr std::array<Table, 3> holding_grip{{
    {10485, 10485, 7864, 13107},
    {9830, 9830, 7209, 12452},
    {9175, 9175, 6554, 11797},
}};
constexpr Table sliding_multiplier{268697, 249036, 98304, 262144};
constexpr Table holding_multiplier{262144, 262144, 98304, 262144};
constexpr Table soft_drag{0, 0, 6553, 52428};
constexpr Table rolling_loss{0, 0, 0, 52428};

constexpr std::array<std::int32_t, 10> front_brake_share{39321, 36044, 52428, 42598, 58982,
                                                         36044, 42598, 42598, 32768, 39321};

constexpr std::int32_t tenth = 0x199a;
constexpr std::int32_t demand_floor = 0x6666; // 0.4

std::int32_t gear_ratio(std::int8_t gear)
{
    return gear >= 0 && gear <= 7 ? gear_ratios[static_cast<std::size_t>(gear)] : 0;
}

// (-(a·b)) >> 16: the product negated before its shift.
std::int32_t negated_product(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>((-static_cast<std::int64_t>(a) * b) >> 16);
}

std::int32_t times_four(std::int32_t v)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) * 4u);
}

std::int32_t clamp_signed(std::int32_t v, std::int32_t limit)
{
    return std::max(wrap_neg(limit), std::min(v, limit));
}

std::int32_t squared_length(Q16Vector const& v)
{
    return wrap_add(wrap_add(mul(v[0], v[0]), mul(v[1], v[1])), mul(v[2], v[2]));
}

// v + n·(-(v·n)), normalised: v laid into the ground plane.
Q16Vector in_ground_plane(Q16Vector const& v, Q16Vector const& n)
{
    return unit_vector_q16(wrap_add(v, vec_scale(n, wrap_neg(vec_dot(v, n)))));
}

// The factor of the tyre limit for a combined demand: 1.0 for a purely longitudinal demand up
// to the multiplier for a purely lateral one.
std::int32_t ellipse_factor(std::int32_t lateral, std::int32_t longitudinal, std::int32_t multiplier)
{
    std::int32_t const u = mul(longitudinal, multiplier);
    if (u == 0) {
        return multiplier;
    }
    std::int32_t const lo = std::min(lateral, u);
    std::int32_t const hi = std::max(lateral, u);
    auto const q = static_cast<std::int32_t>(((static_cast<std::int64_t>(lo) * 65536) / hi) >> 7);
    std::int32_t const theta = q == 512 ? 0 : radians_to_angle(std::atan(q / 511.0));
    auto const& table = sine_table();
    auto const at = [&](std::int32_t i) { return table[static_cast<std::uint32_t>(i) & 4095u]; };
    std::int32_t const x = lateral < u ? at(1024 - theta) : at(theta);
    std::int32_t const y = lateral < u ? at(2048 - theta) : at(theta + 1024);
    std::int32_t const ky = mul(multiplier, y);
    return q16_sqrt(static_cast<std::uint32_t>(mul(x, x)) + static_cast<std::uint32_t>(mul(ky, ky)));
}

struct PointForces {
    std::array<Q16Vector, 8> normal{};
    std::array<Q16Vector, 8> contact{};
    std::array<std::int32_t, 8> sliding{}; // limit P
    std::array<std::int32_t, 8> holding{}; // limit Q
};

// The holding force of a wheel against gravity along the ground, with the gear's sign rules.
std::int32_t holding_force(std::int32_t h, std::int32_t momentum, std::int32_t ratio, std::int32_t brake)
{
    bool disagree = false;
    bool brake_rule = false;
    if (h >= 1 && momentum < 0) {
        disagree = ratio < 0;
    } else {
        disagree = h < 0 && momentum > 0;
        bool skip = false;
        if (!disagree) {
            if (std::llabs(std::int64_t{h}) <= std::llabs(std::int64_t{momentum})) {
                h = 0;
                skip = true;
            } else {
                h = wrap_sub(h, momentum);
                disagree = h < 0;
            }
        }
        if (!skip) {
            if (ratio >= 1 && disagree) {
                brake_rule = true;
            } else {
                disagree = h > 0 && ratio < 0;
            }
        }
    }
    if (!brake_rule && ratio != 0 && !disagree) {
        return h;
    }
    return brake != 0 ? h : 0;
}

// What the brake, spin and tyre stages share in one step.
struct WheelStepRates {
    std::int32_t front_brake;
    std::int32_t rear_brake;
    std::int32_t rate;       // per-point mass per time
    std::int32_t spin_rate;  // 0.9375 per time
    std::int32_t spin_step;  // about 16/15 of the step
    std::int32_t ratio;      // of the current gear
    Q16Vector point_gravity; // a point's share of gravity along the ground
};

// The holding forces remembered from the last wheel of this step that computed one.
struct HeldTyreForces {
    std::int32_t longitudinal = 0;
    std::int32_t lateral = 0;
};

struct TyreDemand {
    Q16Vector direction;
    std::int32_t value; // the squared length, not the length
};

struct TyreLimits {
    std::int32_t sliding;
    std::int32_t holding;
};

// Stage A: gravity (laid along the ground while there are contacts) and each supporting corner's
// normal force and sliding and holding limits from its load.
Q16Vector load_supporting_corners(Motion::Impl const& body, std::int32_t count, std::int32_t per_point_mass,
                                  PointForces& points)
{
    GroundContact const& ground = body.ground;
    CarControls const& controls = body.controls;
    Q16Vector const& n = ground.normal;
    Q16Vector gravity{0, mul(wrap_neg(body.mass), 0x8000), 0};
    if (count == 0) {
        return gravity;
    }
    std::int32_t const gn = vec_dot(gravity, n);
    for (int i = 0; i < 3; ++i) {
        gravity[i] = mul(wrap_add(gravity[i], mul(n[i], gn)), tenth);
    }
    std::size_t const weather = static_cast<std::size_t>(std::clamp(body.wet_class, 0, 2));
    bool const gate = body.body.tire_effect_gate != 0;
    std::int32_t const load = negated_product(wrap_neg(n[1]) >> 1, wrap_add(per_point_mass, 0x1E0000));
    for (std::int32_t i = count - 1; i >= 0; --i) {
        std::size_t const k = ground.supporting[static_cast<std::size_t>(i)] & 7u;
        if (count != 4) {
            points.normal[k] = vec_scale(n, load);
        }
        std::size_t const s = known_surface_kind(ground.surface_kind[k]);
        std::size_t const axle = k <= 1 ? 0 : 1;
        if (k <= 3 && gate) {
            points.sliding[k] = mul(wrap_add(sliding_grip[weather][s], controls.tire_grip[axle]), load);
            points.holding[k] = mul(wrap_add(holding_grip[weather][s], controls.tire_offset[axle]), load);
        } else {
            points.sliding[k] = mul(mul(sliding_multiplier[s], sliding_grip[weather][s]), load);
            points.holding[k] = mul(mul(holding_multiplier[s], holding_grip[weather][s]), load);
        }
    }
    return gravity;
}

// Stage B: each wheel's forward and lateral direction in the ground plane, the front pair steered;
// returns which wheels kept a direction.
std::array<bool, 4> set_wheel_directions(BodyState& state, BodyRows const& rows, std::int16_t steering_angle,
                                         Q16Vector const& n)
{
    std::int32_t const c = q16_cos(steering_angle);
    std::int32_t const sn = q16_sin(steering_angle);
    Q16Vector steered{};
    for (int j = 0; j < 3; ++j) {
        steered[j] = rounded_product_sum(raw_product(c, rows[0][j]) - raw_product(sn, rows[2][j]));
    }
    Q16Vector const steered_side = vec_cross(steered, rows[1]);
    std::array<bool, 4> has_direction{};
    for (std::size_t w = 0; w < 4; ++w) {
        bool const front = w <= 1;
        state.wheel_forward[w] = in_ground_plane(front ? steered : rows[0], n);
        state.wheel_lateral[w] = in_ground_plane(front ? steered_side : rows[2], n);
        has_direction[w] = !vec_is_zero(state.wheel_forward[w]);
    }
    return has_direction;
}

// Stage C: the front and rear brakes, the per-point mass rates and a point's gravity along the ground.
WheelStepRates brakes_and_rates(Motion::Impl const& body, std::int32_t count, std::int32_t per_point_mass,
                                SourceStep const& step)
{
    CarControls const& controls = body.controls;
    Q16Vector const& n = body.ground.normal;
    WheelStepRates rates{};
    std::int32_t const base_brake =
        controls.throttle_input == 0 && controls.brake_input == 0 && controls.gear != 0 ? 6553
                                                                                        : controls.brake;
    std::size_t const car = static_cast<std::size_t>(std::clamp(body.car, 0, 9));
    rates.front_brake = 0x50000;
    rates.rear_brake = 0x50000;
    if (controls.held == 0) {
        rates.front_brake = mul(front_brake_share[car], base_brake);
        rates.rear_brake = mul(wrap_sub(q16_one, front_brake_share[car]), base_brake);
    }
    rates.rate = count != 0 ? mul(per_point_mass, step.reciprocal) : 0;
    rates.spin_rate = static_cast<std::int32_t>((static_cast<std::int64_t>(step.reciprocal) * 15) >> 4);
    rates.spin_step = mul(step.fraction, 0x11113);
    rates.ratio = gear_ratio(controls.gear);

    std::int32_t const half_point = mul(wrap_neg(per_point_mass), 0x8000);
    std::int32_t const lift = wrap_neg(mul(half_point, n[1]));
    rates.point_gravity = {mul(mul(n[0], lift), tenth), mul(wrap_add(half_point, mul(n[1], lift)), tenth),
                           mul(mul(n[2], lift), tenth)};
    return rates;
}

// Stage D steps 1-3: the brake and the tyre's pull on the drive, the wheel's new spin and its
// direction lock; stores and returns the spin.
std::int32_t spin_wheel(Motion::Impl& body, std::size_t w, bool touching, bool has_direction,
                        std::int32_t v_f, WheelStepRates const& rates, PointForces const& points)
{
    CarControls const& controls = body.controls;
    BodyState& state = body.body;
    bool const front = w <= 1;
    std::int32_t const loss = rolling_loss[known_surface_kind(state.wheel_surface[w])];
    std::int32_t const spin = state.wheel_speed[w];
    std::int32_t drive = controls.wheel_drive[w];
    if (touching) {
        std::int32_t const brake = front ? rates.front_brake : rates.rear_brake;
        if (spin >= 1) {
            drive = wrap_sub(drive, brake);
        } else if (spin < 0) {
            drive = wrap_add(drive, brake);
        }
        if (has_direction) {
            std::int32_t x = times_four(mul(wrap_sub(times_four(v_f), spin), rates.spin_rate));
            x = clamp_signed(x, points.sliding[w]);
            if (loss != 0) {
                x = mul(x, wrap_sub(q16_one, loss));
            }
            drive = wrap_add(drive, x >> 2);
        }
    }
    std::int32_t new_spin = wrap_add(spin, mul(drive, rates.spin_step));
    bool const driven = front ? controls.front_drive_share != 0 : controls.front_drive_share != q16_one;
    std::int32_t const reference =
        controls.gear != 0 && controls.gear_change_pending == 0 && driven ? rates.ratio : spin;
    if ((reference > 0 && new_spin < 0) || (reference < 0 && new_spin > 0)) {
        new_spin = 0;
    }
    state.wheel_speed[w] = new_spin;
    return new_spin;
}

// Stage D steps 5-6: the longitudinal force the tyre is asked for (the slip stored), the holding
// force renewed while the slip is under 1.0.
std::int32_t longitudinal_force(Motion::Impl& body, std::size_t w, std::int32_t v_f, std::int32_t new_spin,
                                WheelStepRates const& rates, HeldTyreForces& held)
{
    BodyState& state = body.body;
    std::int32_t const loss = rolling_loss[known_surface_kind(state.wheel_surface[w])];
    std::int32_t const slip = wrap_sub(times_four(v_f), new_spin);
    state.longitudinal_slip[w] = slip;
    if (std::llabs(std::int64_t{slip}) < q16_one) {
        held.longitudinal = holding_force(wrap_neg(vec_dot(rates.point_gravity, state.wheel_forward[w])),
                                          mul(v_f, rates.rate), rates.ratio, body.controls.brake);
    }
    std::int32_t drag = mul(slip >> 2, rates.rate);
    if (loss != 0) {
        drag = mul(drag, wrap_sub(q16_one, loss));
    }
    return wrap_sub(held.longitudinal, drag);
}

// Stage D step 7: the lateral force (the slip stored), the holding force renewed under 1.0.
std::int32_t lateral_force(BodyState& state, std::size_t w, Q16Vector const& v_w, WheelStepRates const& rates,
                           HeldTyreForces& held)
{
    Q16Vector const& lateral = state.wheel_lateral[w];
    std::int32_t const v_l = vec_dot(v_w, lateral);
    state.lateral_slip[w] = v_l;
    if (std::llabs(std::int64_t{v_l}) < q16_one) {
        held.lateral = wrap_neg(vec_dot(rates.point_gravity, lateral));
    }
    return wrap_sub(held.lateral, mul(rates.rate, v_l));
}

// Stage D step 8: the demand's direction and value; forces past 1.0 are scaled down first.
TyreDemand tyre_demand(std::int32_t f_l, std::int32_t f_t, Q16Vector const& forward, Q16Vector const& lateral)
{
    std::int32_t const largest = std::max(wrap_abs(f_t), wrap_abs(f_l));
    Q16Vector demand{};
    std::int32_t d = 0;
    if (largest <= q16_one) {
        demand = wrap_add(vec_scale(forward, f_l), vec_scale(lateral, f_t));
        d = squared_length(demand);
    } else {
        std::int32_t const k = q16_reciprocal(largest);
        demand = wrap_add(vec_scale(forward, mul(f_l, k)), vec_scale(lateral, mul(f_t, k)));
        d = mul(squared_length(demand), largest);
    }
    return {unit_vector_q16(demand), d};
}

// Stage D step 9: the wheel's limits widened by the tyre: by the multipliers for a mostly lateral
// demand, by their ellipse for a combined one.
TyreLimits tyre_limits(Motion::Impl const& body, std::size_t w, std::int32_t f_l, std::int32_t f_t,
                       PointForces const& points)
{
    CarControls const& controls = body.controls;
    std::size_t const s = known_surface_kind(body.body.wheel_surface[w]);
    std::int32_t const a = wrap_abs(f_t);
    std::int32_t const b = wrap_abs(f_l);
    std::size_t const axle = w <= 1 ? 2 : 3;
    std::int32_t const k_p = wrap_add(sliding_multiplier[s], controls.tire_grip[axle]);
    std::int32_t const k_q = wrap_add(holding_multiplier[s], controls.tire_offset[axle]);
    TyreLimits limits{points.sliding[w], points.holding[w]};
    if (b < demand_floor) {
        limits.sliding = mul(limits.sliding, k_p);
        limits.holding = mul(limits.holding, k_q);
    } else if (a >= demand_floor) {
        limits.holding = mul(ellipse_factor(a, b, k_q), limits.holding);
        limits.sliding = mul(ellipse_factor(a, b, k_p), limits.sliding);
    }
    return limits;
}

// Stage D steps 5-11 for a wheel on the ground: the tyre holds (the demand) or slides (its
// sliding limit), soft ground drags; returns the wheel's contact force.
Q16Vector tyre_force(Motion::Impl& body, std::size_t w, Q16Vector const& v_w, std::int32_t v_f,
                     std::int32_t new_spin, bool has_direction, WheelStepRates const& rates,
                     HeldTyreForces& held, PointForces const& points)
{
    BodyState& state = body.body;
    std::size_t const s = known_surface_kind(state.wheel_surface[w]);
    std::int32_t const loss = rolling_loss[s];
    Q16Vector const& forward = state.wheel_forward[w];
    std::int32_t const f_l =
        has_direction ? longitudinal_force(body, w, v_f, new_spin, rates, held) : held.longitudinal;
    std::int32_t const f_t = lateral_force(state, w, v_w, rates, held);

    TyreDemand const demand = tyre_demand(f_l, f_t, forward, state.wheel_lateral[w]);
    TyreLimits const limits = tyre_limits(body, w, f_l, f_t, points);
    std::int32_t magnitude = 0;
    if (demand.value <= limits.holding) {
        magnitude = demand.value;
        if (loss == 0) {
            state.longitudinal_slip[w] = 0;
            state.lateral_slip[w] = 0;
        }
    } else {
        magnitude = limits.sliding;
    }
    if (loss != 0) {
        state.longitudinal_slip[w] = mul(state.longitudinal_slip[w], loss);
        state.lateral_slip[w] = mul(state.lateral_slip[w], loss);
    }
    Q16Vector contact = vec_scale(demand.direction, magnitude);
    std::int32_t const soft = soft_drag[s];
    if (soft != 0 && v_f != 0) {
        contact = wrap_add(contact, vec_scale(forward, negated_product(mul(soft, rates.rate), v_f >> 2)));
    }
    return contact;
}

// Stage E: corners scraping over the ground (the wheels too while the body is tilted) drag with
// the square of their sliding speed, up to their sliding limit.
void scrape_corners(GroundContact const& ground, CornerVelocities const& corner_velocities, bool gate,
                    std::int32_t per_point_mass, PointForces& points)
{
    Q16Vector const& n = ground.normal;
    for (std::size_t k = 0; k < 8; ++k) {
        if (ground.in_contact[k] == 0 || (k <= 3 && gate)) {
            continue;
        }
        Q16Vector const& v_k = corner_velocities[k];
        Q16Vector const along = wrap_sub(v_k, vec_scale(n, vec_dot(v_k, n)));
        std::int32_t const speed = q16_length(along);
        if (speed != 0) {
            std::int32_t const drag =
                clamp_signed(wrap_neg(mul(per_point_mass, mul(speed, speed))) >> 2, points.sliding[k]);
            points.contact[k] = wrap_add(points.contact[k], vec_scale(unit_vector_q16(along), drag));
        }
    }
}

// Stage F: the force and moment sums over the supporting corners.
void sum_supporting_corners(Motion::Impl const& body, BodyRows const& rows, std::int32_t count,
                            PointForces const& points, WheelForces& out)
{
    for (std::int32_t i = count - 1; i >= 0; --i) {
        std::size_t const k = body.ground.supporting[static_cast<std::size_t>(i)] & 7u;
        out.force = wrap_add(out.force, points.contact[k]);
        Q16Vector const p = to_body_rounded(wrap_add(points.contact[k], points.normal[k]), rows);
        out.moment = wrap_add(out.moment, vec_cross(p, body.corner_offsets[k]));
    }
}

} // namespace

WheelForces wheel_forces(Motion::Impl& body, CornerVelocities const& corner_velocities,
                         SourceStep const& step)
{
    GroundContact const& ground = body.ground;
    BodyState& state = body.body;
    BodyRows const rows{state.pose.rows[0], state.pose.rows[1], state.pose.rows[2]};
    std::int32_t const count = std::min<std::int32_t>(ground.count, 8);
    bool const gate = state.tire_effect_gate != 0;
    std::int32_t const per_point_mass = count != 0 ? body.mass / count : 0;

    WheelForces out;
    PointForces points;
    out.gravity = load_supporting_corners(body, count, per_point_mass, points);
    out.force = out.gravity;
    std::array<bool, 4> const has_direction =
        set_wheel_directions(state, rows, body.controls.steering_angle, ground.normal);
    WheelStepRates const rates = brakes_and_rates(body, count, per_point_mass, step);

    // Stage D: wheels 3 down to 0.
    HeldTyreForces held;
    for (std::size_t w = 4; w-- > 0;) {
        bool const touching = ground.in_contact[w] != 0 && gate;
        std::int32_t const v_f = vec_dot(corner_velocities[w], state.wheel_forward[w]);
        std::int32_t const new_spin = spin_wheel(body, w, touching, has_direction[w], v_f, rates, points);
        if (touching) {
            points.contact[w] = tyre_force(body, w, corner_velocities[w], v_f, new_spin, has_direction[w],
                                           rates, held, points);
        }
    }

    scrape_corners(ground, corner_velocities, gate, per_point_mass, points);
    if (count != 0) {
        sum_supporting_corners(body, rows, count, points, out);
    }
    return out;
}

std::size_t sample_corner_surfaces(Motion::Impl& body, GroundContact& working)
{
    BodyState& state = body.body;
    state.previous_rumble = state.rumble;
    for (std::size_t k = 0; k < 8; ++k) {
        BodyPose& pose = state.pose;
        auto sample = body.surface->query_height_or_cached(pose.corners[k][0], pose.corners[k][2],
                                                           pose.corner_samples[k].face());
        if (!sample) {
            return k;
        }
        std::uint8_t const kind = surface_kind(sample->attribute());
        if ((kind == 2 || kind == 3) && state.speed > 0x8000) {
            sample->height = wrap_add(sample->height, body.roughness->next());
        }
        pose.corner_samples[k] = *sample;
        if (k < 4) {
            state.wheel_surface[k] = kind;
            state.rumble[k] = kind == 1 ? body.previous_in_contact[k] : 0;
        }
        working.surface_kind[k] = kind;
    }
    return 8;
}

} // namespace varn::simulation
