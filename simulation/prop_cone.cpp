// Traffic cones: they slide, tumble and come to rest on the ground.
#include "simulation/prop_contacts_impl.hpp"

namespace varn::simulation {
namespace {

// Magnitude-limits v to `limit` by the factor trunc(numerator / length).
void limit_length(Q16Vector& v, std::int32_t length, std::int32_t limit, std::int64_t numerator) noexcept
{
    if (length > limit) {
        // The numerator is the limit shifted left by 16, so the factor is a 16.16 fraction below
        // 1. A speed of 0x40000 against the limit 0x20000 gives 0x200000000 / 0x40000 = 0x8000,
        // which halves the vector. Being longer than the limit, the length cannot be zero here.
        auto const factor = static_cast<std::int32_t>(numerator / length);
        v = vec_scale(v, factor);
    }
}

// Friction on the ground (a cone slower than 64 stops, one turning slower than 64 stops turning),
// gravity in the air.
void slow_or_drop_cone(ConeProp& cone, bool low_gravity)
{
    if (cone.grounded != 0) {
        // 58982 / 65536 is about 0.9, so a sliding cone loses a tenth of its speed each step. The
        // stop below makes it end at exactly zero, which it needs in order to rest.
        cone.velocity = vec_scale(cone.velocity, 58982);
        if (q16_length(cone.velocity) <= 64) {
            cone.velocity = {0, 0, 0};
            cone.moving = 0;
        }
        cone.spin = vec_scale(cone.spin, 58982);
        if (q16_length(cone.spin) <= 64) {
            cone.spin = {0, 0, 0};
            cone.rotating = 0;
        }
    } else {
        // Marked as moving even at zero speed, since the position is advanced only for a moving
        // cone.
        cone.velocity[1] = wrap_sub(cone.velocity[1], low_gravity ? 655 : 6553);
        cone.moving = 1;
    }
}

// A strike's pending spin and push, each limited in length; the cone is free from now on.
void take_cone_strike(ConeProp& cone)
{
    cone.spin[0] = wrap_sub(cone.spin[0], cone.pending_spin[0]);
    cone.spin[1] = wrap_sub(cone.spin[1], wrap_add(cone.pending_spin[1], cone.pending_spin[1]));
    cone.spin[2] = wrap_sub(cone.spin[2], cone.pending_spin[2]);
    std::int32_t const spin_length = q16_length(cone.spin);
    cone.rotating = spin_length != 0 ? 1 : 0;
    limit_length(cone.spin, spin_length, 0x8000, 0x80000000LL);
    for (int k = 0; k < 3; ++k) {
        // The two factors are about 0.1 and 0.2. A closing speed of 1.0 in normal gravity arrives
        // as a push of 40.0 and adds about 0.8 to the velocity.
        cone.velocity[k] = wrap_add(cone.velocity[k], mul(mul(cone.pending_push[k], 6553), 13107));
    }
    std::int32_t const speed = q16_length(cone.velocity);
    cone.moving = speed != 0 ? 1 : 0;
    limit_length(cone.velocity, speed, 0x20000, 0x200000000LL);
    // Leaving the struck state keeps the same pending push from being applied again in the next
    // step.
    cone.state = ConeState::free;
}

// The cone moves by its velocity and turns by its spin about rows 1, 2 and 0, every turn taken
// from the spin before any is applied.
void move_and_turn_cone(ConeProp& cone)
{
    if (cone.moving != 0) {
        for (int k = 0; k < 3; ++k) {
            cone.position[k] = wrap_add(cone.position[k], cone.velocity[k]);
        }
    }
    if (cone.rotating == 0) {
        return;
    }
    std::array<std::int16_t, 3> turns{};
    for (int k = 0; k < 3; ++k) {
        // The product is floored, so a positive spin below 101 turns nothing: 100 * 651 is still
        // under 65536, while 101 * 651 gives 1.
        turns[k] = static_cast<std::int16_t>((static_cast<std::int64_t>(cone.spin[k]) * 651) >> 16);
    }
    for (int k : {1, 2, 0}) {
        if (turns[k] == 0) {
            continue;
        }
        Q16Rows const rotation = prop_rotation_matrix(cone.rows[k], turns[k]);
        for (int i = 0; i < 3; ++i) {
            if (i != k) {
                // The row turned about stays as it is. The other two are brought back to unit
                // length, or rounding would build up over many turns.
                cone.rows[i] = unit_vector_q16(from_frame(cone.rows[i], rotation));
            }
        }
    }
}

// The cone laid along the ground: upright when nearly so, else on its side.
void align_cone(ConeProp& cone, Q16Vector const& n)
{
    std::int32_t const d = prop_dot(cone.rows[1], n);
    if (d > 32826) {
        cone.rows[1] = n;
    } else {
        // What is left of row 1 after taking out its part along the normal. If that is zero the
        // cone has no direction to lie in, and it is set upright instead.
        Q16Vector p = wrap_sub(cone.rows[1], vec_scale(n, d));
        if (q16_length(p) == 0) {
            cone.rows[1] = n;
        } else {
            p = unit_vector_q16(p);
            cone.rows[1] = unit_vector_q16(wrap_sub(p, vec_scale(n, 61602)));
        }
    }
    Q16Vector const row1 = cone.rows[1];
    // Row 1 has changed, so row 0 is made perpendicular to it and row 2 is rebuilt from both. This
    // order keeps the three rows a proper frame.
    Q16Vector const row0 = unit_vector_q16(prop_reject(cone.rows[0], row1));
    cone.rows[0] = row0;
    cone.rows[2] = unit_vector_q16(prop_cross(row0, row1));
    cone.aligned = 1;
}

} // namespace

// The support height of a tumbling cone from the support curve of its tilt against the ground.
std::int32_t PropContacts::Impl::tumbling_cone_support(Q16Vector const& row1, Q16Vector const& n) const
{
    std::int32_t const d = prop_dot(row1, n);
    // The limit keeps q at 4095 or less. A dot product of exactly 65536 would otherwise give 4096
    // / 4095, outside the range of asin.
    std::int64_t const magnitude = std::min<std::int64_t>(std::llabs(d), 0xFFFF);
    auto const q = static_cast<std::int32_t>(magnitude >> 4);
    double const theta = std::asin(q / 4095.0);
    auto const t0 = static_cast<std::int32_t>(std::trunc(theta * 65536.0));
    auto const t = static_cast<std::int32_t>((static_cast<std::int64_t>(t0) * 651) >> 16);
    // 1024 stands for a cone with row 1 at a right angle to the normal. Row 1 along the normal
    // gives t = 1022 and a tilt of 2046; pointing against it gives 2. The tilt then selects one of
    // three straight pieces.
    std::int32_t const tilt = d > 0 ? 1024 + t : 1024 - t;
    if (tilt < support_knee_low) {
        return mul(support_slope_low, tilt) + 30146;
    }
    if (tilt < support_knee_high) {
        return mul(support_slope_mid, tilt) + support_offset_mid;
    }
    return mul(support_slope_high, tilt) + support_offset_high;
}

// A cone touching the ground at height h stands on its support height there (a tumbling cone on
// its tilt's, a still one upright or lying, and then at rest) and slides along the ground.
void PropContacts::Impl::settle_cone(ConeProp& cone, std::int32_t h, Q16Vector const& n) const
{
    std::int32_t support = 0;
    if (cone.rotating != 0) {
        // Cleared while the cone turns, so that it is aligned once, in the first step on the
        // ground after the turning ends.
        cone.aligned = 0;
        support = tumbling_cone_support(cone.rows[1], n);
    } else {
        if (cone.aligned == 0) {
            align_cone(cone, n);
        }
        std::int64_t const upright = std::llabs(prop_dot(cone.rows[1], n));
        support = upright > 32826 ? 30146 : lying_height;
        if (cone.moving == 0) {
            cone.state = ConeState::resting;
        }
    }
    if (n[1] == 0) {
        throw std::runtime_error("Props: original fixed division has a zero divisor");
    }
    // The support is measured along the normal and is turned into a vertical rise. On level ground
    // 30146 stays 30146; with a normal height of 52428, about 0.8, it becomes 37683.
    auto const lift = static_cast<std::int32_t>((static_cast<std::int64_t>(support) << 16) / n[1]);
    cone.position[1] = wrap_add(h, lift);
    if (cone.moving != 0) {
        cone.velocity = prop_reject(cone.velocity, n);
    }
    cone.grounded = 1;
}

// Advances one cone by one step: friction or gravity first, then a waiting strike, then motion,
// then the ground. The strike follows the friction, so its new speed is not slowed in the same
// step. A resting cone is skipped until a contact marks it as struck.
void PropContacts::Impl::step_cone(ConeProp& cone)
{
    if (cone.state == ConeState::resting) {
        return;
    }
    slow_or_drop_cone(cone, low_gravity);
    if (cone.state == ConeState::struck) {
        take_cone_strike(cone);
    }
    move_and_turn_cone(cone);

    // Bit 16 marks the cached face as valid, which tells face 0 apart from no face at all.
    std::uint32_t const key = cone.cached_face | (cone.face_valid != 0 ? 0x10000u : 0u);
    if (auto const sample = height_query(cone.position[0], cone.position[2], key)) {
        cone.cached_face = sample->face();
        cone.face_valid = 1;
        cone.ground_normal = sample->plane;
        // A cone counts as airborne only from its radius plus 26214, about 0.4, above the surface.
        // Anything lower, even below the ground, is set onto the surface.
        if (cone.position[1] >= wrap_add(wrap_add(sample->height, cone_radius), 26214)) {
            cone.grounded = 0;
        } else {
            settle_cone(cone, sample->height, cone.ground_normal);
        }
    } else {
        // Without a surface the cone keeps its last normal and grounded flag.
        current.prop_missing_surface = true;
    }
    write_pose(current.cone_poses[cone.node], cone.rows, cone.position);
}

// Tests one cone against one body's box, pushes it out and stores the strike for the next
// step_cone. The pending push and spin are overwritten, so of several hits before that step the
// last one counts, while the position shifts add up.
void PropContacts::Impl::contact_cone(ConeProp& cone, PropContactBody const& body, BodyBox const& box,
                                      PropContactResponse& response)
{
    std::int32_t const r = cone_radius;
    Q16Vector const d = wrap_sub(cone.position, body.pose.position);
    if (beyond_reach(d, box.half[0]) ||
        static_cast<std::int64_t>(q16_length(d)) >= static_cast<std::int64_t>(box.reach) + r) {
        return;
    }
    Q16Vector const q = to_frame(d, body.pose.rows);
    // In the body's own frame the box is grown by the cone's radius on each axis.
    for (int k = 0; k < 3; ++k) {
        if (std::llabs(q[k]) > static_cast<std::int64_t>(box.half[k]) + r) {
            return;
        }
    }
    response.contacts += 1;

    Q16Vector const n = cone.ground_normal;
    Q16Vector w{};
    Q16Vector u{};
    if (cone.grounded != 0) {
        Q16Vector const flat = wrap_sub(d, vec_scale(n, prop_dot(n, d)));
        std::int32_t const flat_length = q16_length(flat);
        // On the ground the push runs along the surface. If the cone's centre is almost straight
        // above or below the body's, the flat offset is too short to give a direction and the full
        // offset is used. w and u are the same direction in world and body frames.
        w = flat_length < 262 ? unit_vector_q16(d) : unit_vector_q16(flat);
        u = flat_length > 261 ? to_frame(w, body.pose.rows) : unit_vector_q16(q);
    } else {
        w = unit_vector_q16(d);
        u = unit_vector_q16(q);
    }

    std::optional<std::int64_t> t;
    for (int k = 0; k < 3; ++k) {
        std::int64_t const reach = static_cast<std::int64_t>(box.half[k]) + r;
        std::int64_t t_k = 0;
        // Distance along u to the face of the grown box on this axis; the smallest one is where
        // the cone first leaves the box. With reach 2.0, q 1.5 and u 0.5 it is 1.0. Components
        // under 656, about 0.01, are skipped because the division would blow up.
        if (u[k] >= 656) {
            t_k = (reach - q[k]) * 0x10000 / u[k];
        } else if (u[k] < -655) {
            t_k = std::llabs(q[k] + reach) * 0x10000 / -static_cast<std::int64_t>(u[k]);
        } else {
            continue;
        }
        if (t_k < 0x7D000000 && (!t || t_k < *t)) {
            t = t_k;
        }
    }
    if (t) {
        auto const distance = static_cast<std::int32_t>(*t);
        for (int k = 0; k < 3; ++k) {
            cone.position[k] = wrap_add(cone.position[k], mul(w[k], distance));
        }
    }

    std::int32_t const closing = prop_dot(w, wrap_sub(body.velocity, cone.velocity));
    std::int32_t const scale = low_gravity ? 0x60000 : 0x40000;
    // The unsigned multiplication lets a very large value wrap instead of overflowing a signed
    // integer.
    auto const impulse = static_cast<std::int32_t>(static_cast<std::uint32_t>(mul(scale, closing)) * 10u);
    cone.pending_spin = {0, 0, 0};
    cone.pending_push = vec_scale(w, impulse);
    // Only a fast enough hit on a grounded cone lifts and tumbles it. An equal push along the
    // normal is added, and the spin comes from that push acting at a point one radius below the
    // centre. Slower hits just slide the cone.
    if (cone.grounded != 0 && std::llabs(closing) > (low_gravity ? 1310 : 13107)) {
        Q16Vector const kick = vec_scale(n, impulse);
        for (int k = 0; k < 3; ++k) {
            cone.pending_push[k] = wrap_add(cone.pending_push[k], kick[k]);
        }
        Q16Vector const a = to_frame(cone.pending_push, cone.rows);
        Q16Vector const b = to_frame({0, -r, 0}, cone.rows);
        cone.pending_spin = prop_cross(b, a);
    }
    cone.state = ConeState::struck;
    write_pose(current.cone_poses[cone.node], cone.rows, cone.position);

    // Tripled in 64 bits to avoid overflow, then capped at 1.0, which is reached at a closing
    // speed of about a third.
    std::int64_t const tripled = 3 * static_cast<std::int64_t>(closing);
    auto const strength = static_cast<std::int32_t>(tripled <= 0x10000 ? tripled : 0x10000);
    raise_feedback(response, body.own_car, strength);
    add_event(cone.position, ContactKind::cone_struck, strength, body.own_car);
}

} // namespace varn::simulation
