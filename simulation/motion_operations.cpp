/*
 * Carries out the operations on a car body that surround its physics steps: start events, brake
 * lights, contacts with props and cars, damage, network exchange and snapshots. Contacts do not
 * change velocities directly; they add to the pending slots, which begin_step leaves alone so that
 * the next integration can use them. Network states are packed into narrow fields on the way out
 * and blended into the pose on the way in. Snapshot exports write body and controls at fixed byte
 * offsets, and restore_original_controls reads a small part of them back.
 */
#include "data/fixed_point_float.hpp"
#include "simulation/body_vector.hpp"
#include "simulation/car_body_extents.hpp"
#include "simulation/damage_context.hpp"
#include "simulation/motion.hpp"
#include "simulation/motion_impl.hpp"
#include "simulation/original_snapshot_layout.hpp"
#include "simulation/wall_held_push.hpp"
#include "track/barrier_data.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn::simulation {
namespace {

// A value reduced to six bits with sign extension.
std::int16_t six_bits(std::int16_t value) noexcept
{
    // The low six bits hold -32..31: 31 stays 31, 32 becomes -32, 33 becomes -31 and 70 becomes 6.
    auto const low = static_cast<std::int32_t>(static_cast<std::uint16_t>(value) & 0x3Fu);
    return static_cast<std::int16_t>(low >= 32 ? low - 64 : low);
}

} // namespace

void Motion::begin_step() noexcept
{
    Impl& m = *impl_;
    // Must be read before barrier_contacts is cleared below, or the record of the previous step
    // would be lost.
    m.driver.last_step_barrier_contacts = m.body.barrier_contacts != 0;
    m.driver.reverse_pass_done = m.driver.controls_prepared = m.driver.full_contact_done = false;
    m.driver.distant_done = m.driver.righting_ran = m.driver.rollover_copy = false;
    // Without the snapshot and the pending flag, a contact step deferred earlier but not completed
    // can no longer act on this step.
    m.snapshot.reset();
    m.contact_step_pending = false;
    m.body.impact_records.clear();
    m.body.prop_feedback = 0;
    m.body.feedback_kind = 0;
    m.body.feedback_value = 0;
    m.body.barrier_contacts = 0;
    m.body.barrier_sector = -1;
    m.body.contact_outputs = {};
}

// The hold flag is written directly, so ending the hold here computes no launch correction by
// itself; the launch event has to ask for it. When launch and decay arrive together, the decay
// works on the correction just computed.
void Motion::apply_start_events(StartEvents const& events)
{
    CarControls& c = impl_->controls;
    c.held = events.hold;
    if (events.tire_offset_reset != 0) {
        c.reset_tire_sets();
    }
    if (events.launch != 0) {
        c.compute_launch_correction();
    }
    if (events.launch_decay_step != 0) {
        c.decay_launch_correction();
    }
}

// Changes the flag without the launch correction that a release through set_start_hold brings.
void Motion::set_hold(bool hold) noexcept
{
    impl_->controls.held = hold ? 1 : 0;
}

void Motion::set_start_hold(bool hold) noexcept
{
    impl_->controls.set_start_hold(hold);
}

bool Motion::start_held() const noexcept
{
    return impl_->controls.is_held();
}

// update_brake_lights reads this latched value and not the live input, so it sees a new brake
// position only after this call.
void Motion::publish_frame_brake()
{
    publish_frame_brakes(&impl_->controls.brake_input, 1, &impl_->body.frame_brake, 1);
}

// Starts from the light now showing, so `forced` does not switch the lamps on: it keeps the
// current state. For a computer-driven car that state is the driver's own light, which is thereby
// copied into the stored flag.
void Motion::update_brake_lights(bool forced) noexcept
{
    bool lights = brake_lights();
    CarControls const& c = impl_->controls;
    if (!forced && c.handoff.human_driven != 0) {
        // 0.1 in 16.16 is 6553.6, so the lights come on from a raw brake of 6553. A nonzero
        // reverse_pedal keeps them off however hard the pedal is pressed.
        lights = impl_->body.frame_brake > 6552 && c.reverse_pedal == 0;
    }
    impl_->brake_lights = lights;
}

// While the computer drives, its driver decides and the stored flag is ignored; with no driver
// installed the answer is false.
bool Motion::brake_lights() const noexcept
{
    if (impl_->driver.ai_controlled) {
        return impl_->ai && impl_->ai->brake_light();
    }
    return impl_->brake_lights;
}

DamageState const& Motion::damage_state() const noexcept
{
    return impl_->body.damage;
}

// Several prop contacts in one step add up in force and moment, with wrapping sums, but the
// feedback keeps the strongest one: 0.4 followed by 0.7 gives 0.7, not 1.1. The feedback is
// limited to 0..1.0 and starts again from zero in begin_step.
void Motion::add_prop_contact_response(PropContactResponse const& response) noexcept
{
    PendingSlots& p = impl_->pending;
    p.prop_force = wrap_add(p.prop_force, response.force);
    p.prop_moment = wrap_add(p.prop_moment, response.moment);
    impl_->body.prop_feedback =
        std::max(impl_->body.prop_feedback, std::clamp(response.feedback, 0, q16_one));
}

// The impulse is added in every case, even when the spin is dropped. The impulse collected here is
// also what apply_car_damage takes as its velocity, so a contact added after that call does not
// count in it.
void Motion::apply_car_contact(Q16Vector const& impulse, Q16Vector const& spin,
                               Q16Vector const& displacement) noexcept
{
    PendingSlots& p = impl_->pending;
    p.car_impulse = wrap_add(p.car_impulse, impulse);
    Q16Vector const& w = impl_->body.angular_velocity;
    // The dot product of pending spin and rotation, summed in 64 bits so that it cannot overflow.
    // With nothing pending it is 0 and the spin is accepted; a pending (0, -0.5, 0) against a
    // rotation of (0, 1, 0) gives -0.5 and the new spin is dropped.
    std::int64_t const along = static_cast<std::int64_t>(mul(p.car_spin[0], w[0])) +
                               mul(p.car_spin[1], w[1]) + mul(p.car_spin[2], w[2]);
    // A new spin is dropped while the pending one already works against the rotation.
    if (along >= 0) {
        p.car_spin = wrap_add(p.car_spin, spin);
    }
    // Each axis is limited to 2.0 either way, so a pending 1.5 plus a new 1.0 ends as 2.0.
    for (auto& v : p.car_spin) {
        v = std::clamp(v, -0x20000, 0x20000);
    }
    displace(displacement);
}

Q16Vector const& Motion::pending_contact_spin() const noexcept
{
    return impl_->pending.car_spin;
}

// A pure translation: the centre and the corners move by the same vector, so the box keeps its
// shape and the rotation part of the presentation matrix stays valid. The corner samples still
// describe the surface at the old place.
void Motion::displace(Q16Vector const& displacement) noexcept
{
    BodyPose& pose = impl_->body.pose;
    // A recovering car is moved by its ring, not held by the walls.
    bool const held =
        impl_->barriers != nullptr && impl_->barrier_contacts_enabled && impl_->body.recovery.active == 0;
    // The push may come back altered by the walls, so the code below must use `by` and not
    // `displacement`.
    Q16Vector const by = held ? wall_held_push(*impl_->barriers, pose.position, displacement) : displacement;
    pose.position = wrap_add(pose.position, by);
    for (auto& corner : pose.corners) {
        corner = wrap_add(corner, by);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        pose.presentation[12 + i] = q16_to_float(pose.position[i]);
    }
}

// Everything the part needs is gathered from the body as it stands now, so pose and velocity must
// be up to date before damage is applied.
void spawn_detached_part(Motion::Impl& body, std::uint8_t part)
{
    DetachedPartSpawn spawn;
    spawn.pose = body.body.pose;
    spawn.velocity = body.body.velocity;
    spawn.car = body.car;
    spawn.active = 1;
    spawn.model_detail = body.model_detail;
    spawn.damage_owner = body.damage_owner;
    spawn.model_key = body.model_key;
    body.damage->spawn_detached_part(part, spawn);
}

// The reciprocals are computed before the damage model runs, so a zero extent throws with the
// damage state unchanged. The velocity passed on is the pending car impulse, not the body's own
// velocity.
DamageResult Motion::apply_car_damage(Q16Vector const& impact, bool other_local_player)
{
    Impl& m = *impl_;
    DamageInput input;
    input.velocity = m.pending.car_impulse;
    input.point = impact;
    for (std::size_t i = 0; i < 3; ++i) {
        if (m.half_extents[i] == 0) {
            throw std::runtime_error("Original fixed reciprocal has a zero divisor");
        }
        // 2^32 divided by a 16.16 extent gives a 16.16 reciprocal: 0.5 is 0x8000 and yields
        // 0x20000, which is 2.0.
        input.reciprocal_extents[i] = static_cast<std::uint32_t>(
            (std::uint64_t{1} << 32) / static_cast<std::uint32_t>(m.half_extents[i]));
    }
    input.car = static_cast<std::uint32_t>(m.car);
    input.record = other_local_player ? 1 : 0;
    // The callback holds a reference to this body, so it may run during apply but must not be kept
    // beyond the body's lifetime.
    input.detach = [&m](std::uint8_t part) { spawn_detached_part(m, part); };
    return m.damage->apply(m.body.damage, input);
}

// The range is checked before either field is written, so a rejected actor changes nothing. reset
// carries both values over, and apply_network_state passes on whether the flag is set.
void Motion::set_damage_owner(std::uint32_t actor, std::uint8_t owner_flag)
{
    if (actor > 15) {
        throw std::runtime_error("Damage owner requires an original actor index0..15");
    }
    impl_->damage_owner = static_cast<std::int32_t>(actor);
    impl_->owner_flag = owner_flag;
}

void Motion::set_model_detail(std::uint8_t detail) noexcept
{
    impl_->model_detail = detail;
}

void Motion::set_model_key(std::uint16_t key) noexcept
{
    impl_->model_key = key;
}

void Motion::set_local_player(bool local) noexcept
{
    impl_->local_player = local ? 1 : 0;
}

bool Motion::local_player() const noexcept
{
    return impl_->local_player != 0;
}

void Motion::apply_car_boost(CarBoostOutput const& boost) noexcept
{
    impl_->controls.apply_car_boost(boost);
}

// Narrows the values to the widths of the network record without changing the body, so the
// published state can differ slightly from the local one.
NetworkBodyState Motion::network_state() const noexcept
{
    Impl const& m = *impl_;
    NetworkBodyState state;
    state.position = m.body.pose.position;
    state.velocity = m.body.velocity;
    state.angular_velocity = m.body.angular_velocity;
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
            // Rounding can push a matrix element just past one; 0x10001 is sent as 0x10000.
            state.orientation[3 * r + c] = std::clamp(m.body.pose.rows[r][c], -0x10000, 0x10000);
        }
    }
    state.visual_angles = {six_bits(m.body.visual_angles[0]), six_bits(m.body.visual_angles[1])};
    // Twelve bits are kept, so a negative angle wraps round: -1 is published as 0xFFF and -16 as
    // 0xFF0.
    state.steering_angle =
        static_cast<std::uint16_t>(static_cast<std::uint16_t>(m.controls.steering_angle) & 0xFFFu);
    state.engine_speed = static_cast<std::uint32_t>(m.controls.engine_speed) & 0xFFFFFu;
    // A throttle of zero or below leaves both fields at their defaults. The cast keeps the low 16
    // bits, so 0x10000 is published as 0 with throttle_present set, and the flag tells it from no
    // throttle.
    if (m.controls.throttle > 0) {
        state.throttle = static_cast<std::uint16_t>(m.controls.throttle);
        state.throttle_present = true;
    }
    state.controls = m.controls.network_controls();
    return state;
}

NetworkControls Motion::network_controls() const noexcept
{
    return impl_->controls.network_controls();
}

// The controls are set first because they may throw; the body is then not marked as network
// driven.
void Motion::apply_network_controls(NetworkControls const& controls)
{
    impl_->controls.set_network_controls(controls);
    impl_->network_driven = impl_->remote = 1;
}

// Position is eased towards the received one when close, while orientation, visual angles and both
// velocities are taken over directly. The ground record and corner samples are not touched here.
void Motion::apply_network_state(NetworkBodyState const& state)
{
    Impl& m = *impl_;
    m.controls.apply_network_state(state, m.owner_flag != 0);

    BodyPose& pose = m.body.pose;
    // Near means within 4.0 on both axes 0 and 2; the height difference is not considered. The
    // differences are taken in 64 bits because two distant 32-bit positions could overflow.
    bool const near =
        std::llabs(static_cast<std::int64_t>(state.position[0]) - pose.position[0]) <= 0x40000 &&
        std::llabs(static_cast<std::int64_t>(state.position[2]) - pose.position[2]) <= 0x40000;
    // A near body moves a third of the way: 10.0 with a received 13.0 becomes 11.0. A far one
    // jumps straight to the received position.
    for (std::size_t i = 0; i < 3; ++i) {
        pose.position[i] =
            near ? static_cast<std::int32_t>(
                       (2 * static_cast<std::int64_t>(pose.position[i]) + state.position[i]) / 3)
                 : state.position[i];
    }
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
            pose.rows[r][c] = state.orientation[3 * r + c];
        }
    }
    m.body.visual_angles = state.visual_angles;
    // Corners and presentation matrix are derived from position and rows, so this has to come
    // after both have been written.
    refresh_body_pose(pose, static_cast<std::uint32_t>(m.car));
    m.body.velocity = state.velocity;
    m.body.angular_velocity = state.angular_velocity;
    m.network_driven = m.remote = 1;
}

void Motion::set_network_gear(std::uint8_t gear, std::uint8_t reverse_flag)
{
    impl_->controls.set_network_gear(gear, reverse_flag);
}

// Leaves network_driven as it is, unlike the two calls that apply received data.
void Motion::mark_remote() noexcept
{
    impl_->remote = 1;
}

// All levels are checked before the assignment, so one bad entry leaves the old set whole.
void Motion::apply_network_damage(std::array<std::uint8_t, 17> const& levels)
{
    for (std::uint8_t level : levels) {
        if (level > 3) {
            throw std::runtime_error("Network visual damage variant exceeds original0..3 range");
        }
    }
    impl_->body.damage.part_levels = levels;
}

void Motion::set_steering_profile(std::int32_t profile)
{
    impl_->controls.set_steering_profile(profile);
}

// Writes the body part of the record and leaves other bytes as the caller had them. The offsets
// are in bytes: a vector takes 12, a word 4, a half-word 2.
void Motion::export_original(OriginalCarSnapshot& s) const noexcept
{
    namespace at = snapshot_at;
    namespace ctl = controls_at;
    Impl const& m = *impl_;
    BodyState const& b = m.body;
    BodyPose const& pose = b.pose;
    auto const vector = [&s](std::size_t offset, Q16Vector const& v) {
        for (std::size_t i = 0; i < 3; ++i) {
            s.set_i32(offset + 4 * i, v[i]);
        }
    };
    // Projecting the ground normal on the three body rows gives the normal in body axes; a level
    // car on flat ground yields (0, 1.0, 0).
    Q16Vector const& n = m.ground.normal;
    for (std::size_t r = 0; r < 3; ++r) {
        s.set_i32(at::ground_attitude + 4 * r, rounded_dot(pose.rows[r], n));
    }
    vector(at::position, pose.position);
    vector(at::velocity, b.velocity);
    s.set_i32(at::speed, b.speed);
    vector(at::angular_velocity, b.angular_velocity);
    for (std::size_t k = 0; k < 8; ++k) {
        vector(at::corners + 12 * k, pose.corners[k]);
        s.set_i32(at::corner_heights + 4 * k, pose.corner_samples[k].height);
        s.set_i16(at::in_controls(ctl::corner_faces) + 2 * k,
                  static_cast<std::int16_t>(pose.corner_samples[k].face()));
        // The record stores the opposite of in_contact: 1 means that the corner is clear of the
        // ground.
        s.set_u8(at::corner_clear + k, m.ground.in_contact[k] != 0 ? 0 : 1);
        s.set_u8(at::contact_list + k, m.ground.supporting[k]);
        s.set_u8(at::in_controls(ctl::surface_kinds) + k, m.ground.surface_kind[k]);
    }
    for (std::size_t r = 0; r < 3; ++r) {
        vector(at::rows + 12 * r, pose.rows[r]);
    }
    vector(at::ground_normal, n);
    // The five pending slots are folded into two vectors here, so a reader of the snapshot cannot
    // tell prop, car and barrier shares apart.
    vector(at::pending_force, wrap_add(m.pending.prop_force, m.pending.car_impulse));
    vector(at::pending_moment,
           wrap_add(wrap_add(m.pending.barrier_moment, m.pending.prop_moment), m.pending.car_spin));
    vector(at::previous_position, b.previous_position);
    s.set_i16(at::feedback_value, static_cast<std::int16_t>(b.feedback_value));
    s.set_u8(at::feedback_kind, b.feedback_kind);
    s.set_u8(at::contact_count, m.ground.count);
    // The byte after the count is cleared so that it keeps no earlier value.
    s.set_u8(at::contact_count + 1, 0);
    for (std::size_t w = 0; w < 4; ++w) {
        s.set_i32(at::in_controls(ctl::wheel_speed) + 4 * w, b.wheel_speed[w]);
        s.set_i32(at::in_controls(ctl::longitudinal_slip) + 4 * w, b.longitudinal_slip[w]);
        s.set_i32(at::in_controls(ctl::lateral_slip) + 4 * w, b.lateral_slip[w]);
        s.set_i32(at::in_controls(ctl::rumble) + 4 * w, b.rumble[w]);
        s.set_i32(at::in_controls(ctl::previous_rumble) + 4 * w, b.previous_rumble[w]);
    }
    // Entries 0 and 2 of the wheel vectors are stored next to each other; entries 1 and 3 are not
    // exported.
    vector(at::in_controls(ctl::wheel_forward), b.wheel_forward[0]);
    vector(at::in_controls(ctl::wheel_forward) + 12, b.wheel_forward[2]);
    vector(at::in_controls(ctl::wheel_lateral), b.wheel_lateral[0]);
    vector(at::in_controls(ctl::wheel_lateral) + 12, b.wheel_lateral[2]);
    for (std::size_t v = 0; v < 3; ++v) {
        vector(at::in_controls(ctl::contact_vectors) + 12 * v, m.contact_vectors[v]);
    }
    s.set_i16(at::in_controls(ctl::visual_angles), b.visual_angles[0]);
    s.set_i16(at::in_controls(ctl::visual_angles) + 2, b.visual_angles[1]);
    for (std::size_t f = 0; f < 3; ++f) {
        s.set_i32(at::in_controls(ctl::rollover) + 4 * f, b.righting.rollover[f]);
        s.set_u8(at::in_controls(ctl::rollover_ticks) + f, b.righting.rollover_ticks[f]);
    }
    s.set_i32(at::in_controls(ctl::patch_latch), static_cast<std::int32_t>(m.patch_latch));
    s.set_i32(at::in_controls(ctl::tire_effect_gate), b.tire_effect_gate);
    s.set_i32(at::in_controls(ctl::player_righting), b.righting.player_righting);
}

// Extends export_original, which it runs first, with the driver inputs and engine values. The
// start engine speed comes from the body and not from the controls; restore_original_controls
// reads it back from the same offset.
void Motion::export_original_with_controls(OriginalCarSnapshot& s) const noexcept
{
    namespace at = snapshot_at;
    namespace ctl = controls_at;
    export_original(s);
    Impl const& m = *impl_;
    CarControls const& c = m.controls;
    s.set_i32(at::in_controls(ctl::throttle), c.throttle);
    s.set_i32(at::in_controls(ctl::start_engine_speed), m.body.start_engine_speed);
    s.set_i32(at::in_controls(ctl::engine_throttle), c.engine_throttle);
    s.set_i32(at::in_controls(ctl::left_input), c.left_input);
    s.set_i32(at::in_controls(ctl::right_input), c.right_input);
    s.set_i32(at::in_controls(ctl::throttle_input), c.throttle_input);
    s.set_i32(at::in_controls(ctl::brake_input), c.brake_input);
    s.set_i32(at::in_controls(ctl::gear_edge), c.handoff.gear_edge);
    s.set_i32(at::active, 1);
    // The ownership flag is inverted on the way out: a computer-owned car is stored as 0, another
    // as 1.
    s.set_i32(at::driven_by, c.ai_owned != 0 ? 0 : 1);
    for (std::size_t i = 0; i < 4; ++i) {
        s.set_i32(at::saved_analog + 4 * i, c.handoff.saved[i]);
    }
    s.set_u8(at::over_rev, c.over_rev);
    s.set_i32(at::over_rev_torque, c.over_rev_torque);
}

void Motion::export_snapshot_fields(OriginalCarSnapshot& target) const noexcept
{
    namespace at = snapshot_at;
    namespace ctl = controls_at;
    // The exports fill a scratch record first, because they write more than the named fields; the
    // rest of `target` must stay untouched.
    OriginalCarSnapshot scratch;
    scratch.set_i32(at::steering_mode, 2);
    export_original(scratch);
    impl_->controls.export_snapshot_controls(scratch);
    struct Field {
        std::size_t offset, length;
    };
    // The named snapshot fields: the body's, those of the controls block, then the over-rev byte and
    // torque word.
    static constexpr std::array<Field, 5> body_fields{{{at::velocity, 12},
                                                       {at::speed, 4},
                                                       {at::angular_velocity, 12},
                                                       {at::pending_force, 12},
                                                       {at::pending_moment, 12}}};
    // These offsets count from the start of the controls block and pass through in_controls before
    // copying, while those of body_fields are used as they are. Lengths are in bytes: 16 is four
    // words, as for the four wheel speeds.
    static constexpr std::array<Field, 13> control_fields{{{ctl::wheel_speed, 16},
                                                           {ctl::longitudinal_slip, 16},
                                                           {ctl::lateral_slip, 16},
                                                           {ctl::visual_angles, 4},
                                                           {ctl::rumble, 16},
                                                           {ctl::previous_rumble, 16},
                                                           {ctl::rollover, 12},
                                                           {ctl::patch_latch, 4},
                                                           {ctl::tire_effect_gate, 4},
                                                           {ctl::player_righting, 4},
                                                           {ctl::rollover_ticks, 3},
                                                           {ctl::throttle, 4},
                                                           {ctl::left_input, 16}}};
    auto const copy = [&](std::size_t offset, std::size_t length) {
        std::copy_n(scratch.bytes.begin() + static_cast<std::ptrdiff_t>(offset), length,
                    target.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    };
    for (Field const& f : body_fields) {
        copy(f.offset, f.length);
    }
    for (Field const& f : control_fields) {
        copy(at::in_controls(f.offset), f.length);
    }
    // One byte for the over-rev flag and four for the torque word, which relies on the two lying
    // side by side in the layout.
    copy(at::over_rev, 5);
}

// Of the body, this restores the start engine speed, the previous position and the latched brake;
// its current position and velocity stay as they are. The controls come first since they may
// throw.
void Motion::restore_original_controls(OriginalCarSnapshot const& snapshot)
{
    namespace at = snapshot_at;
    impl_->controls.restore_original(snapshot);
    impl_->body.start_engine_speed = snapshot.i32(at::in_controls(controls_at::start_engine_speed));
    Q16Vector& previous = impl_->body.previous_position;
    for (std::size_t i = 0; i < 3; ++i) {
        previous[i] = snapshot.i32(at::previous_position + 4 * i);
    }
    // Gives update_brake_lights a brake value to work from before publish_frame_brake next runs.
    impl_->body.frame_brake = snapshot.i32(at::brake_input);
}

} // namespace varn::simulation
