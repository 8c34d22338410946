// Signs: a slow strike tips one over about its foot, a fast one breaks it off.
#include "simulation/prop_contacts_impl.hpp"

namespace varn::simulation {

// Turns a falling sign about its own row 0 by fall_rate each step, until row 2 reaches the ground
// plane. Row 0 is rebuilt last from the other two, so the frame stays square.
void PropContacts::Impl::step_sign(SignProp& sign)
{
    if (sign.state != SignState::falling) {
        return;
    }
    Q16Rows const rotation = prop_rotation_matrix(sign.rows[0], sign.fall_rate);
    Q16Vector row1 = unit_vector_q16(from_frame(sign.rows[1], rotation));
    Q16Vector row2 = unit_vector_q16(from_frame(sign.rows[2], rotation));
    Q16Vector const& n = sign.ground_normal;
    std::int32_t const d = prop_dot(row2, n);
    if (d >= 0) {
        // Removes the overshoot past the plane, so the sign comes to rest flat on the ground, not
        // tilted into it.
        row2 = unit_vector_q16(wrap_sub(row2, vec_scale(n, d)));
        row1 = unit_vector_q16(prop_reject(row1, row2));
        sign.state = SignState::down;
    }
    sign.rows[1] = row1;
    sign.rows[2] = row2;
    sign.rows[0] = unit_vector_q16(prop_cross(row1, row2));
    std::int32_t const s = sign.fall_rate > 0 ? 3276 : -3276;
    // The position is derived from the fixed pivot each step, not moved on from its last value, so
    // its error does not add up.
    sign.position = wrap_sub(sign.pivot, vec_scale(row1, s));
    write_pose(current.sign_poses[sign.node], sign.rows, sign.position);
}

// Reacts to a standing sign alone; once it falls or breaks off, later contacts are ignored.
void PropContacts::Impl::contact_sign(SignProp& sign, PropContactBody const& body, BodyBox const& box,
                                      PropContactResponse& response)
{
    if (sign.state != SignState::standing) {
        return;
    }
    Q16Vector const d = wrap_sub(sign.position, body.pose.position);
    if (beyond_reach(d, box.half[0]) ||
        static_cast<std::int64_t>(q16_length(d)) >= static_cast<std::int64_t>(box.reach) + 0x30000) {
        return;
    }
    if (!in_box(sign.corner_a, body, box, 13107) && !in_box(sign.corner_b, body, box, 13107)) {
        return;
    }
    response.contacts += 1;
    std::int32_t const speed = q16_length(body.velocity);
    // Above 0.5 the sign leaves the scene: its current pose and the body's velocity are recorded
    // for the break, and its whole subtree is hidden. Marking it down keeps step_sign from moving
    // it.
    if (speed > 0x8000) {
        raise_feedback(response, body.own_car, 0x10000);
        current.sign_breaks.push_back({sign.node, current.sign_poses[sign.node], body.velocity[0],
                                       body.velocity[1], body.velocity[2], next_sequence()});
        sign.state = SignState::down;
        for (std::uint32_t node : sign.subtree) {
            current.sign_visible[node] = 0;
        }
        return;
    }
    std::int32_t const strength = 2 * speed;
    raise_feedback(response, body.own_car, std::clamp(strength, 0, 0x10000));
    add_event(sign.position, ContactKind::post_struck, strength, body.own_car);
    // Strength is at most 0x10000 here, so the rate runs from 196608 / 5760 = 34 to 655360 / 5760
    // = 113 units of 1/4096 turn and fits 16 bits.
    auto rate = static_cast<std::int16_t>((7 * static_cast<std::int64_t>(strength) + 0x30000) / 5760);
    std::int32_t offset = 3276;
    Q16Vector const up = sign.rows[1];
    // A body moving against row 1 makes the sign turn the other way.
    if (prop_dot(up, body.velocity) < 0) {
        rate = static_cast<std::int16_t>(-rate);
        offset = 62260;
    }
    sign.fall_rate = rate;
    for (int k = 0; k < 3; ++k) {
        sign.pivot[k] = wrap_add(sign.position[k], mul(offset, up[k]));
    }
    sign.state = SignState::falling;
}

} // namespace varn::simulation
