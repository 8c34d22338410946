#include "simulation/ground_contact.hpp"

#include "simulation/body_step.hpp"
#include "simulation/body_vector.hpp"
#include "simulation/damage_context.hpp"
#include "simulation/rollover_righting.hpp"
#include "simulation/speed_bounds.hpp"
#include "simulation/wheel_forces.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace varn::simulation {
namespace {

constexpr std::int32_t touch_margin = 0x1999;  // 0.1
constexpr std::int32_t landing_speed = -13107; // -0.2
constexpr std::int32_t landing_push = 0x3333;  // 0.2
constexpr std::int32_t patch_upright = 58982;  // 0.9
// The least length of an axis's part in the ground plane that gives a direction there. A shorter
// part makes, through unit_vector_q16 (its squares cut to 16.16), a row that misses unit length by
// more than the 1/8 in its square that a car's rows keep (a part 1/200 long comes out a quarter too
// long), and the turn about the axis is as far off.
constexpr std::int32_t least_in_plane = 0x800; // 1/32: the axis within 1.8 degrees of the normal

// Corners 7 down to 0 within 0.1 above their ground (or below it) support the body.
void find_touching(BodyPose const& pose, GroundContact& working)
{
    working.count = 0;
    working.in_contact = {};
    working.supporting = {};
    for (std::size_t k = 8; k-- > 0;) {
        if (pose.corners[k][1] <= wrap_add(pose.corner_samples[k].height, touch_margin)) {
            working.in_contact[k] = 1;
            working.supporting[working.count++] = static_cast<std::uint8_t>(k);
        }
    }
}

// The unit normal through the ground under corner 0 and two corners chosen by the body's most
// vertical axis, pointing up; zero for collinear points.
Q16Vector ground_normal(BodyPose const& pose)
{
    auto const ground = [&](std::size_t k) {
        return Q16Vector{pose.corners[k][0], pose.corner_samples[k].height, pose.corners[k][2]};
    };
    std::int64_t const fy = wide_abs(pose.rows[0][1]);
    std::int64_t const uy = wide_abs(pose.rows[1][1]);
    std::int64_t const ly = wide_abs(pose.rows[2][1]);
    std::size_t first = 1;
    std::size_t second = 2;
    if (fy > std::max(uy, ly)) {
        second = 4; // nose or tail down
    } else if (uy < ly) {
        first = 2; // on its side
        second = 4;
    }
    Q16Vector const p0 = ground(0);
    Q16Vector n = vec_cross(wrap_sub(ground(second), p0), wrap_sub(ground(first), p0));
    if (n[1] < 0) {
        n = wrap_neg(n);
    }
    return unit_vector_q16(n);
}

BodyRows rows_of(BodyPose const& pose)
{
    return {pose.rows[0], pose.rows[1], pose.rows[2]};
}

void store_body_frame_normal(Motion::Impl& body, Q16Vector const& n)
{
    body.body_frame_normal = to_body(n, rows_of(body.body.pose));
    body.uprightness = body.body_frame_normal[1];
}

void land(Motion::Impl& body, GroundContact const& working)
{
    Q16Vector sum{};
    for (std::size_t i = 0; i < working.count; ++i) {
        sum = wrap_add(sum, body.corner_offsets[working.supporting[i]]);
    }
    if (working.count == 0) {
        throw std::runtime_error("Original fixed reciprocal has a zero divisor");
    }
    std::int32_t const share = q16_reciprocal(static_cast<std::int32_t>(working.count) << 16);
    Q16Vector const mean = vec_scale(sum, share);
    body.pending.prop_force = {landing_push, 0, 0};
    DamageInput input;
    input.velocity = {landing_push, 0, 0};
    input.point = mean;
    input.car = static_cast<std::uint32_t>(body.car);
    input.record = body.local_player;
    DamageResult const result = body.damage->apply(body.body.damage, input);
    ImpactRecord record;
    record.position = wrap_add(body.body.pose.position, from_body_rounded(mean, rows_of(body.body.pose)));
    record.kind = ContactKind::landing;
    record.intensity = static_cast<std::int32_t>(result.speed);
    record.owner = body.owner_flag;
    record.extra = -1;
    body.body.impact_records.push_back(record);
}

// Puts back the body as it was before the step and freezes it.
void leave_surface(Motion::Impl& body, std::int32_t boundary)
{
    if (body.snapshot) {
        body.body = body.snapshot->body;
        body.body.impact_records.clear();
        body.ground = body.snapshot->ground;
        body.controls = body.snapshot->controls;
        body.snapshot.reset();
    }
    body.body.motion_boundary = boundary;
}

void lay_wheel_patch(Motion::Impl& body)
{
    BodyPose& pose = body.body.pose;
    Q16Vector const a = vec_scale(pose.rows[0], 0x13333);
    Q16Vector const b = vec_scale(pose.rows[2], 0x3333);
    Q16Vector const c = vec_scale(pose.rows[0], 0xe666);
    body.wheel_patch = {a, b, c};
    body.patch_latch = 1;
    pose.corners[0] = wrap_sub(pose.corners[0], wrap_add(a, b));
    pose.corners[1] = wrap_add(pose.corners[1], wrap_sub(b, a));
    pose.corners[2] = wrap_add(pose.corners[2], wrap_sub(c, b));
    pose.corners[3] = wrap_add(pose.corners[3], wrap_add(c, b));
}

// Lays row `axis` along its in-plane direction `p`, squares row `keep` to it and rebuilds the third
// row from the two. False, the rows untouched, when row `keep` lies along p (within the least part
// that gives a direction): an earlier snap put it there, as when the frame turned far against the
// ground since the last contact (a received state that replaced it), and making it square to p
// would leave it, and the third row with it, of no length.
bool snap_axis(Q16Rows& r, std::size_t axis, std::size_t keep, Q16Vector const& p)
{
    Q16Vector const kept = wrap_sub(r[keep], vec_scale(p, vec_dot(p, r[keep])));
    if (q16_length(kept) < least_in_plane) {
        return false;
    }
    r[axis] = p;
    r[keep] = unit_vector_q16(kept);
    r[3 - axis - keep] = unit_vector_q16(vec_cross(r[keep], r[axis]));
    return true;
}

} // namespace

void contact_step(Motion::Impl& body)
{
    if (!body.contact_step_pending || body.body.motion_boundary != 0) {
        return;
    }
    body.contact_step_pending = false;
    BodyState& state = body.body;
    BodyPose& pose = state.pose;
    GroundContact working{};
    working.normal = body.ground.normal;
    working.supporting = body.ground.supporting;
    working.count = body.ground.count;
    std::uint8_t const old_count = body.ground.count;

    if (sample_corner_surfaces(body, working) < 8) {
        leave_surface(body, 1);
        return;
    }
    find_touching(pose, working);
    Q16Vector n = working.normal;
    if (working.count != 0) {
        n = ground_normal(pose);
        if (vec_is_zero(n)) {
            leave_surface(body, 2);
            return;
        }
        std::int32_t lift = INT32_MIN;
        for (std::size_t i = 0; i < working.count; ++i) {
            std::size_t const k = working.supporting[i];
            lift = std::max(lift, wrap_sub(pose.corner_samples[k].height, pose.corners[k][1]));
        }
        pose.position[1] = wrap_add(pose.position[1], lift);
        for (auto& corner : pose.corners) {
            corner[1] = wrap_add(corner[1], lift);
        }
        find_touching(pose, working);

        if (old_count != 0) {
            settle_on_ground(body, n);
            refresh_body_pose(pose, static_cast<std::uint32_t>(body.car));
        } else {
            if (vec_dot(state.velocity, n) < landing_speed) {
                land(body, working);
            }
            store_body_frame_normal(body, n);
        }
        std::int32_t const along = vec_dot(state.velocity, n);
        state.velocity = wrap_sub(state.velocity, vec_scale(n, along));
        // As with the spin: the normal misses unit length by a few 16.16 units, so a car at the
        // speed bound can come out of the ground a little past it.
        hold_length(state.velocity, body_speed_bound);
    }

    state.contacts = working.count;
    body.previous_in_contact = working.in_contact;
    for (std::size_t w = 0; w < 4; ++w) {
        state.wheel_contact[w] = working.in_contact[w];
    }
    working.normal = n;
    working.upright = tyres_face_ground(n, pose) ? 1 : 0;
    body.ground = working;
    pose.ground_normal = n;
    state.signed_speed = vec_dot(state.velocity, pose.rows[0]);
    refresh_body_pose(pose, static_cast<std::uint32_t>(body.car));

    if (vec_dot(n, pose.rows[1]) > patch_upright) {
        lay_wheel_patch(body);
    }
    std::int32_t const scale = std::clamp(mul(state.speed, 623902), 0, q16_one);
    state.wheel_speed_scale.fill(scale);
    if (body.local_player != 0) {
        state.feedback_kind = state.damage.impact_zone;
        state.damage.impact_zone = 0;
        state.feedback_value = static_cast<std::uint16_t>(state.damage.feedback_strength);
    }
    state.impacts += state.impact_records.size();
    body.snapshot.reset();
}

void settle_on_ground(Motion::Impl& body, Q16Vector const& n)
{
    BodyPose& pose = body.body.pose;
    Q16Vector& spin = body.body.angular_velocity;
    BodyRows const rows = rows_of(pose);
    std::array<std::int32_t, 3> turning{};
    std::array<bool, 3> crossed{};
    std::array<Q16Vector, 3> in_plane{};
    Q16Vector attitude{};
    for (std::size_t i = 0; i < 3; ++i) {
        Q16Vector const& a = rows[i];
        Q16Vector const axis = to_body_rounded(unit_vector_q16(vec_cross(a, n)), rows);
        turning[i] = vec_dot(axis, spin);
        std::int32_t const before = body.body_frame_normal[i];
        std::int32_t const now = vec_dot(n, a);
        attitude[i] = now;
        Q16Vector const part = wrap_sub(a, vec_scale(n, vec_dot(a, n)));
        // An axis that crossed the plane by jumping from one side to the other (a received state
        // that turned the car over or stood it on its nose in one step) may lie along the normal,
        // or within a degree or two of it: it has no direction in the plane to be snapped to.
        bool const jumped = (before > 0 && now < 0) || (before < 0 && now > 0);
        crossed[i] = jumped && q16_length(part) >= least_in_plane;
        in_plane[i] = unit_vector_q16(part);
    }
    body.body_frame_normal = attitude;
    body.uprightness = attitude[1];
    observe_attitude(body.body.righting, attitude[0], attitude[1], attitude[2]);

    int snapped = 0;
    std::size_t snapped_axis = 0;
    // Forward keeping side, side keeping up, up keeping forward.
    auto const snap = [&](std::size_t axis, std::size_t keep, std::int64_t most_turning) {
        if (wide_abs(turning[axis]) <= most_turning && crossed[axis] &&
            snap_axis(pose.rows, axis, keep, in_plane[axis])) {
            ++snapped;
            snapped_axis = axis;
        }
    };
    snap(0, 2, 0x7fff);
    snap(2, 1, 0x7fff);
    snap(1, 0, 3275);
    if (snapped == 1) {
        Q16Vector const k = unit_vector_q16(vec_cross(in_plane[snapped_axis], n));
        spin = wrap_sub(spin, vec_scale(k, vec_dot(k, spin)));
    }
    std::int64_t const up = wide_abs(attitude[1]);
    if (up < 11403 || up > 64552) {
        std::int32_t const t = vec_dot(n, spin);
        for (std::size_t i = 0; i < 3; ++i) {
            std::int32_t const kept = mul(n[i], t);
            spin[i] = wrap_add(kept, mul(wrap_sub(spin[i], kept), 62259));
        }
    }
    // The normal misses unit length by a few 16.16 units, so the spin kept along it can come out
    // longer than the step held it to.
    hold_length(spin, spin_bound);
}

} // namespace varn::simulation
