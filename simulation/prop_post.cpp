// Posts: struck ones topple, lie down and spring back up unless hit hard.
#include "simulation/prop_contacts_impl.hpp"

namespace varn::simulation {
namespace {

// Every row replaced by unit(from_frame(row, rotation)), each from the rows before the turn.
void turn_rows(Q16Rows& rows, Q16Rows const& rotation)
{
    Q16Rows const before = rows;
    for (int r = 0; r < 3; ++r) {
        // Rescaling to unit length at every turn keeps rounding errors from building up over many
        // steps.
        rows[r] = unit_vector_q16(from_frame(before[r], rotation));
    }
}

} // namespace

// Advances one post by one step. A struck post spends a step preparing its rotation, then topples
// until it meets the ground; a waiting one counts down and then turns back up. Standing and both
// down states keep their pose here.
void PropContacts::Impl::step_post(PostProp& post)
{
    PostState const at_start = post.state;
    switch (post.state) {
    case PostState::struck:
        // The rate set by contact_post, 0x190000, gives 1638400 / 5760 = 284, so the post turns by
        // 284/4096 of a circle, about 25 degrees, per step.
        post.step_rotation = prop_rotation_matrix(post.topple_axis, -(post.topple_rate / 5760));
        post.state = PostState::toppling;
        break;
    case PostState::waiting:
        // A delay of 10 takes ten steps to reach 0, and the eleventh starts the return.
        if (post.delay != 0) {
            post.delay -= 1;
        } else {
            post.state = PostState::springing_back;
            add_event(post.base_point, ContactKind::post_springs_back, 0x10000, 0);
        }
        break;
    case PostState::springing_back:
        // 52427 is just under 0.8 in 16.16. Once the post's long axis is that close to vertical it
        // takes its home pose exactly, which drops the error gathered while turning.
        if (post.rows[1][1] > 52427) {
            post.rows = pose_rows(post.home_pose);
            post.state = PostState::standing;
        } else {
            turn_rows(post.rows, post.step_rotation);
        }
        write_pose(current.post_poses[post.node], post.rows, post.position);
        break;
    case PostState::toppling: {
        turn_rows(post.rows, post.step_rotation);
        write_pose(current.post_poses[post.node], post.rows, post.position);
        Q16Vector const& n = post.ground_normal;
        std::int32_t const d = prop_dot(post.rows[1], n);
        // The long axis has reached or passed the ground plane. Taking away its part along the
        // normal lays it flat: with normal (0, 1, 0) and d = -0.2, the y of row 1 returns to 0.
        // Rows 0 and 2 are then rebuilt around it.
        if (d <= 0) {
            Q16Vector const row1 = unit_vector_q16(wrap_sub(post.rows[1], vec_scale(n, d)));
            Q16Vector const row0 = unit_vector_q16(prop_reject(post.rows[0], row1));
            post.rows[1] = row1;
            post.rows[0] = row0;
            post.rows[2] = unit_vector_q16(prop_cross(row0, row1));
            // The pose written above still holds the rows from before the flattening, so it has to
            // be written again.
            write_pose(current.post_poses[post.node], post.rows, post.position);
            post.state = post.hard_hit != 0 ? PostState::down_for_good : PostState::down;
        }
        break;
    }
    case PostState::standing:
    case PostState::down:
    case PostState::down_for_good:
        break;
    }
    // Tested on the state at entry, because a post that began as struck or waiting has not turned
    // in this step.
    if (at_start != PostState::struck && at_start != PostState::waiting) {
        post.top_point[0] = wrap_add(post.position[0], mul(post.rows[1][0], prop_post_height));
        post.top_point[2] = wrap_add(post.position[2], mul(post.rows[1][2], prop_post_height));
    }
}

// Tests run from cheap to costly: a reach check, the distance, then the foot and top points
// against the box. A toppling or lying post still counts as a contact but gives no force, feedback
// or event.
void PropContacts::Impl::contact_post(PostProp& post, PropContactBody const& body, BodyBox const& box,
                                      PropContactResponse& response)
{
    if (post.state == PostState::down_for_good) {
        return;
    }
    Q16Vector const d = wrap_sub(post.position, body.pose.position);
    if (beyond_reach(d, box.half[0]) ||
        static_cast<std::int64_t>(q16_length(d)) >= static_cast<std::int64_t>(box.reach) + prop_post_height) {
        return;
    }
    if (!in_box(post.base_point, body, box, 13107) && !in_box(post.top_point, body, box, 13107)) {
        return;
    }
    response.contacts += 1;
    post.touched = 1;
    switch (post.state) {
    case PostState::waiting:
        // Each touch restarts the countdown, so a post does not rise while something is still on
        // it.
        post.delay = 10;
        return;
    case PostState::standing:
    case PostState::springing_back:
        break;
    default:
        return;
    }
    Q16Vector const& v = body.velocity;
    // Three times the speed, capped at 1.0: a speed of 0x4000 gives 0xC000, while 0x8000 already
    // reaches the cap.
    std::int32_t strength = static_cast<std::int32_t>(
        std::min<std::int64_t>(3 * static_cast<std::int64_t>(q16_length(v)), 0x10000));
    ContactKind kind = ContactKind::post_struck;
    // A post hit while springing back is struck again with its earlier axis, rate and hard_hit,
    // and does not brake the body.
    if (post.state == PostState::standing) {
        std::int32_t const s = q16_sqrt(static_cast<std::uint32_t>(mul(v[0], v[0])) +
                                        static_cast<std::uint32_t>(mul(v[2], v[2])));
        if (s <= 262) {
            post.topple_axis = {q16_one, 0, 0};
        } else {
            // The 16.16 reciprocal of s: 0x8000 (0.5) gives 0x20000 (2.0). The slow branch keeps s
            // at 263 or more, which rules out division by zero and a quotient beyond 32 bits.
            auto const k = static_cast<std::int32_t>((std::int64_t{1} << 32) / s);
            // The horizontal velocity turned a quarter turn and scaled to unit length; with the
            // negative angle used in step_post, the post falls the way the body was moving.
            post.topple_axis = {mul(wrap_sub(0, v[2]), k), 0, mul(v[0], k)};
        }
        post.topple_rate = 0x190000;
        Q16Vector const brake = vec_scale(v, -6553);
        for (int c = 0; c < 3; ++c) {
            response.force[c] = wrap_add(response.force[c], brake[c]);
        }
        // The lever arm and the brake are both brought into the body's axes before the cross
        // product, so the moment is in body axes while the force keeps the axes of the velocity.
        Q16Vector const p = to_frame(d, body.pose.rows);
        Q16Vector const local = to_frame(brake, body.pose.rows);
        Q16Vector const moment = prop_cross(p, local);
        for (int c = 0; c < 3; ++c) {
            response.moment[c] = wrap_add(response.moment[c], moment[c]);
        }
        // Horizontal speed above 1.0 makes the fall final: step_post later ends it in
        // down_for_good.
        post.hard_hit = s > 0x10000 ? 1 : 0;
        if (post.hard_hit != 0) {
            kind = ContactKind::post_struck_hard;
            strength = 0x10000;
        }
    }
    post.state = PostState::struck;
    raise_feedback(response, body.own_car, strength);
    add_event(post.base_point, kind, strength, body.own_car);
}

} // namespace varn::simulation
