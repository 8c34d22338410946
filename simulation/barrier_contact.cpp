/*
 * Keeps a car body from going through track barriers and guides it back after it has crossed a
 * recovery edge. barrier_contact_test runs one of two modes per call, depending on whether a
 * recovery is active. The wall mode pushes the pose out of end posts and wall planes, changes the
 * velocity, gathers a turning moment and may start a recovery. The recovery mode walks a ring of
 * linked segments, ends once the body is outside an edge, and otherwise pushes and turns the car.
 * Pose, velocity and recovery are changed in place, so each step sees what earlier steps left.
 */
#include "simulation/barrier_contact.hpp"

#include "simulation/body_vector.hpp"
#include "simulation/car_body_extents.hpp"
#include "simulation/motion.hpp"
#include "simulation/wall_line.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace varn::simulation {
namespace {

using scene::BarrierKind;
using scene::BarrierSegment;

constexpr std::int32_t far_bound = 655360000;  // 10000.0
// Serves as the starting maximum in searches for the shortest distance and as the limit from which
// a travel counts as none.
constexpr std::int32_t no_travel = 0x7d000000; // 32000.0
constexpr std::int32_t recovery_push = 1966;   // 0.03
constexpr std::int32_t max_impulse = 216268;   // 3.3
constexpr std::int32_t max_moment = 32768000;  // 500.0

std::int32_t clamp_to(std::int64_t v, std::int32_t bound)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -std::int64_t{bound}, bound));
}

// (a·65536) / b on 64 bits; nothing when it would not fit 32 bits.
std::optional<std::int64_t> wide_div(std::int64_t a, std::int64_t b)
{
    // A zero divisor gives nothing. The size of the quotient is left to the caller: end_post drops
    // values from no_travel upwards before it narrows them.
    if (b == 0) {
        return std::nullopt;
    }
    return (a * 65536) / b;
}

// The corners move with the position, because the tests that follow read the corners without
// rebuilding them.
void move_body(BodyPose& pose, Q16Vector const& by)
{
    pose.position = wrap_add(pose.position, by);
    for (auto& corner : pose.corners) {
        corner = wrap_add(corner, by);
    }
}

struct Reach {
    bool in_reach = false;
    bool from_front = false; // s: the previous position lay on the normal's side of the plane
};

// Tells whether the body's centre came up to or through the wall plane in this step. p is the
// present position, q the previous one and v the velocity.
Reach plane_reach(BarrierSegment const& s, Q16Vector const& p, Q16Vector const& q, Q16Vector const& v,
                  std::int32_t extent_length)
{
    // Signed distance from the body to the plane along the normal, so the sign changes when the
    // centre crosses.
    std::int32_t const now = vec_dot(s.normal, wrap_sub(s.start, p));
    std::int32_t const prev = vec_dot(s.normal, wrap_sub(s.start, q));
    Reach reach;
    reach.from_front = prev >= 0;
    bool const crossed = (now >= 1 && prev < 0) || (now < 0 && prev >= 1);
    // Without a crossing, the centre must lie between its old distance and the plane. From 5.0 to
    // 3.0 goes on to the next test; from 5.0 to 7.0 is moving away and ends here.
    if (!crossed && (now < std::min(prev, 0) || now > std::max(prev, 0))) {
        return reach;
    }
    std::int32_t const w = vec_dot(s.normal, v);
    // The velocity along the normal leads away from the plane, so there is nothing to stop, even
    // after a crossing.
    if ((prev < 0 && w >= 1) || (prev >= 1 && w < 0)) {
        return reach;
    }
    // The plane has no ends in this test, so a centre further off than twice the body's extent is
    // refused.
    reach.in_reach = wide_abs(now) <= 2 * std::int64_t{extent_length};
    return reach;
}

// The side of each of the eight corners and whether it lies within the wall's ends. in_front and
// behind add up to eight; the two span counts cover only the corners within the ends.
struct CornerClass {
    std::array<std::int32_t, 8> side{};
    std::array<bool, 8> in_span{};
    int in_front = 0, behind = 0, front_span = 0, back_span = 0;
};

CornerClass classify(BarrierSegment const& s, BodyPose const& pose)
{
    CornerClass c;
    for (std::size_t k = 0; k < 8; ++k) {
        Q16Vector const& corner = pose.corners[k];
        c.side[k] = wall_side(s, corner);
        c.in_span[k] = within_wall_ends(s, corner);
        // A corner exactly on the plane counts as in front.
        bool const front = c.side[k] >= 0;
        (front ? c.in_front : c.behind) += 1;
        if (c.in_span[k]) {
            (front ? c.front_span : c.back_span) += 1;
        }
    }
    return c;
}

// Pushes the body out of an end post E inside its footprint; true for a touch.
bool end_post(Q16Vector const& e, BodyPose& pose, Q16Vector const& q, Q16Vector const& h,
              std::int32_t extent_length)
{
    Q16Vector const& p = pose.position;
    Q16Vector const d = wrap_sub(e, p);
    std::int64_t const reach = 4 * std::int64_t{h[0]};
    // This rough box test comes first and keeps the squares below small, as mul returns a 32-bit
    // fixed-point value.
    if (wide_abs(d[0]) > reach || wide_abs(d[1]) > reach || wide_abs(d[2]) > reach) {
        return false;
    }
    std::int64_t const distance2 = std::int64_t{mul(d[0], d[0])} + mul(d[1], d[1]) + mul(d[2], d[2]);
    if (distance2 >= mul(extent_length, extent_length)) {
        return false;
    }
    // The footprint axis is a body row laid flat. If row 0 is within about 0.99 of vertical,
    // hardly any of it is left on the ground and its direction would be mostly rounding, so row 1
    // is used.
    Q16Vector const& axis_row = wide_abs(pose.rows[0][1]) > 64880 ? pose.rows[1] : pose.rows[0];
    Q16Vector const u = unit_vector_q16({axis_row[0], 0, axis_row[2]});
    auto const along_of = [&](Q16Vector const& w) { return wrap_add(mul(u[0], w[0]), mul(u[2], w[2])); };
    // The across axis is (u.z, -u.x): its second term is the product with -u.x, which rounds
    // down unlike the negated product u.x·w.z.
    auto const across_of = [&](Q16Vector const& w) {
        return wrap_add(mul(u[2], w[0]), mul(wrap_neg(u[0]), w[2]));
    };
    std::int32_t const along = along_of(d);
    std::int32_t const across = across_of(d);
    std::int32_t reach_along = 0;
    std::int32_t reach_across = 0;
    // The footprint is measured from the corners and taken as equal on both sides of the centre,
    // so only the largest positive reach is kept.
    for (auto const& corner : pose.corners) {
        Q16Vector const c = wrap_sub(corner, p);
        reach_along = std::max(reach_along, along_of(c));
        reach_across = std::max(reach_across, across_of(c));
    }
    if (reach_along < wide_abs(along) || reach_across < wide_abs(across)) {
        return false;
    }
    Q16Vector const toward{wrap_sub(e[0], q[0]), 0, wrap_sub(e[2], q[2])};
    // The body is pushed back along the line from its previous position to the post; if the two
    // coincide there is no such direction.
    if (q16_length(toward) < 1) {
        return false;
    }
    Q16Vector const m = unit_vector_q16(toward);
    std::int32_t const mu = along_of(m);
    std::int32_t const mw = across_of(m);
    // How far the body must go back until the post leaves through one pair of sides. The sign of
    // the rate tells which side it leaves by, and a zero rate means it never does.
    auto const travel = [](std::int32_t inside, std::int32_t outside,
                           std::int32_t rate) -> std::optional<std::int64_t> {
        std::optional<std::int64_t> t;
        if (rate > 0) {
            t = wide_div(inside, rate);
        } else if (rate < 0) {
            t = wide_div(wide_abs(outside), -std::int64_t{rate});
        }
        if (t && *t >= no_travel) {
            t.reset();
        }
        return t;
    };
    auto const t_along = travel(wrap_sub(reach_along, along), wrap_add(along, reach_along), mu);
    auto const t_across = travel(wrap_sub(reach_across, across), wrap_add(across, reach_across), mw);
    if (!t_along && !t_across) {
        return false;
    }
    // The shorter way out is enough. With 0.4 left along at rate 0.8 and 0.6 left across at rate
    // 0.6, the travels are 0.5 and 1.0, and the body goes back 0.5. Height and velocity are not
    // changed.
    auto const t =
        static_cast<std::int32_t>(std::min(t_along.value_or(no_travel), t_across.value_or(no_travel)));
    move_body(pose, {wrap_neg(mul(t, m[0])), 0, wrap_neg(mul(t, m[2]))});
    return true;
}

// The wall plane of a solid-wall segment; true for a touch, which also names the corner hit.
bool wall(BarrierSegment const& s, BodyPose& pose, Q16Vector& v, Q16Vector const& q,
          std::int32_t extent_length, Q16Vector& moment, std::size_t& hit_corner)
{
    Reach const reach = plane_reach(s, pose.position, q, v, extent_length);
    if (!reach.in_reach) {
        return false;
    }
    CornerClass const c = classify(s, pose);
    // Corners within the wall's ends on both sides mean that the body straddles the wall. If they
    // are on one side only, a touch needs all eight corners to have gone over to the far side.
    bool const both = c.front_span != 0 && c.back_span != 0;
    bool const one = (c.front_span != 0) != (c.back_span != 0);
    std::optional<std::size_t> chosen;
    if (reach.from_front) {
        // Looks for the corner that is furthest through, which has the most negative side value
        // here and the most positive in the other branch. Equal values keep the lower corner
        // number.
        std::int32_t best = far_bound;
        bool const all_corners = one && c.behind == 8;
        for (std::size_t k = 0; k < 8 && (both || all_corners); ++k) {
            bool const candidate = all_corners || (c.side[k] < 0 && c.in_span[k]);
            if (candidate && c.side[k] < best) {
                best = c.side[k];
                chosen = k;
            }
        }
    } else {
        std::int32_t best = -far_bound;
        bool const all_corners = one && c.behind == 0;
        for (std::size_t k = 0; k < 8 && (both || all_corners); ++k) {
            bool const candidate = all_corners || (c.side[k] >= 0 && c.in_span[k]);
            if (candidate && c.side[k] > best) {
                best = c.side[k];
                chosen = k;
            }
        }
    }
    if (!chosen) {
        return false;
    }
    std::size_t const k = *chosen;
    hit_corner = k;
    std::int32_t const d = c.side[k];
    if (d != 0) {
        // The whole body moves by the deepest corner's side value, which is why the corner
        // furthest through had to be found.
        move_body(pose, vec_scale(s.normal, d));
    }
    Q16Vector change{};
    std::int32_t const w = vec_dot(s.normal, v);
    if (w != 0) {
        for (int i = 0; i < 3; ++i) {
            std::int32_t const delta = mul(s.normal[i], w);
            // This takes away the velocity along the normal and adds about a tenth of it in the
            // other direction: 2.0 into the wall becomes about 0.2 away from it. The part along
            // the wall is kept.
            change[i] = wrap_sub(mul(delta, -6553), delta);
        }
        v = wrap_add(v, change);
    }
    // The turning effect uses twice the velocity change, with its length limited to 3.3. A change
    // of 2.2 gives 4.4, which is scaled by 0.75.
    Q16Vector impulse{wrap_add(change[0], change[0]), wrap_add(change[1], change[1]),
                      wrap_add(change[2], change[2])};
    std::int32_t const length = q16_length(impulse);
    if (length > max_impulse) {
        auto const k_scale = static_cast<std::int32_t>((std::int64_t{max_impulse} << 16) / length);
        impulse = vec_scale(impulse, k_scale);
    }
    Q16Vector lever = wrap_sub(pose.corners[k], pose.position);
    // The lever's height is lowered by 4.0 for a corner above the centre and by 2.5 otherwise.
    lever[1] = wrap_sub(lever[1], pose.corners[k][1] > pose.position[1] ? 0x40000 : 0x28000);
    BodyRows const rows{pose.rows[0], pose.rows[1], pose.rows[2]};
    Q16Vector const j = to_body_rounded(impulse, rows);
    Q16Vector const r = to_body_rounded(lever, rows);
    // The cross product of impulse and lever, both in body axes, so the moment is in body axes
    // too.
    std::int64_t const turn[3] = {
        std::int64_t{mul(j[1], r[2])} - mul(j[2], r[1]),
        std::int64_t{mul(j[2], r[0])} - mul(j[0], r[2]),
        std::int64_t{mul(j[0], r[1])} - mul(j[1], r[0]),
    };
    for (int i = 0; i < 3; ++i) {
        // The limit of 500.0 holds for each axis and each wall; the moments of several walls in
        // one step add up.
        moment[i] = wrap_add(moment[i], clamp_to(turn[i], max_moment));
    }
    return true;
}

// 0.03 times the head's normal, turned so that its deciding component points to the outer side.
Q16Vector push_direction(BarrierSegment const& s)
{
    Q16Vector push = vec_scale(s.normal, recovery_push);
    // For axis 2 the line has a fixed x, so x decides; for the others z does. Side 0 has its inner
    // side at the smaller coordinate, so its push must not be negative there.
    std::int32_t const deciding = s.axis == 2 ? push[0] : push[2];
    if ((s.side == 0 && deciding < 0) || (s.side != 0 && deciding > 0)) {
        push = wrap_neg(push);
    }
    return push;
}

// secondary and slide are not set here. They are read only after wall_latch is set, and
// contain_recovery fills them in at that moment.
void start_recovery(BarrierRecovery& recovery, BarrierSegment const& s, Q16Vector const& v)
{
    recovery.active = 1;
    recovery.wall_latch = 0;
    recovery.head = static_cast<std::int32_t>(s.index);
    recovery.heading = v;
    recovery.push = push_direction(s);
}

// A straddled edge starts a recovery at once. With corners within the ends on one side only, all
// eight must be on the side opposite to where the body came from. With none within the ends it
// does not start.
bool starts_recovery(CornerClass const& c, bool from_front)
{
    if (c.front_span != 0 && c.back_span != 0) {
        return true;
    }
    if ((c.front_span != 0) == (c.back_span != 0)) {
        return false;
    }
    return (c.behind == 0 && !from_front) || (c.in_front == 0 && from_front);
}

// Fills in the contact entry and the output values for one wall. Pose and velocity come from after
// all walls have acted, so speed is what is then left along the normal.
void record_hit(BarrierContactResult& out, BarrierSegment const& s, std::size_t k, BodyPose const& pose,
                Q16Vector const& v)
{
    std::int32_t const w = vec_dot(s.normal, v);
    auto const speed = static_cast<std::int32_t>(std::min<std::int64_t>(wide_abs(w), INT32_MAX));
    BarrierContactEntry entry;
    entry.impulse =
        static_cast<std::uint32_t>(mul(speed, s.kind == BarrierKind::scraping_wall ? 0x100000 : 0x50000));
    bool const front = (k & 2) == 0;
    // The contact point is a fixed place on the body, chosen by two bits of the corner number: bit
    // 1 selects front or rear, bit 0 the side. Corner 6 gives -2.1, 0.075, 0.8, the same as corner
    // 2.
    Q16Vector const local{front ? 124518 : -137625, front ? -13107 : 4915, (k & 1) == 0 ? 52428 : -52428};
    BodyRows const rows{pose.rows[0], pose.rows[1], pose.rows[2]};
    Q16Vector const& p = pose.position;
    entry.point = wrap_add(p, from_body_rounded(local, rows));
    // Only x and z enter the distance to the wall, so a height difference does not count.
    std::int32_t const depth =
        wrap_add(mul(s.normal[0], wrap_sub(s.start[0], p[0])), mul(s.normal[2], wrap_sub(s.start[2], p[2])));
    entry.push = to_body_rounded(vec_scale(s.normal, depth), rows);
    entry.segment = static_cast<std::int32_t>(s.index);
    out.contacts.push_back(entry);
    out.outputs.contact_point = entry.point;
    if (speed > 0x8000) {
        // The strength rises from 0 at 0.5 to its limit of 1.0 at 0.75; a speed of 0.6 gives 0.4.
        // At 0.5 or less the value from the reset result stays.
        out.outputs.impact_strength = std::min(mul(speed - 0x8000, 0x40000), 0x10000);
    }
    if (s.kind == BarrierKind::scraping_wall) {
        Q16Vector const along = wrap_sub(v, vec_scale(s.normal, w));
        std::int32_t const l = q16_length(along);
        // Slower sliding than 0.25 leaves no scrape values. The limit also keeps the argument of
        // the reciprocal below above zero. An l of 0.5 gives an intensity of 0.75.
        if (l > 0x4000) {
            out.outputs.scrape_velocity = along;
            out.outputs.scrape_speed = std::min(l, 0x10000);
            out.outputs.scrape_intensity = std::min(mul(l - 0x4000, 0x30000), 0x10000);
            Q16Vector direction = vec_scale(along, q16_reciprocal(l - 0x4000));
            // The direction is turned so that it points against the travel.
            if (vec_dot(direction, v) > 0) {
                direction = wrap_neg(direction);
            }
            out.outputs.scrape_direction = direction;
        }
    }
}

// Runs the solid walls first and the recovery edges second, so that the edges are tested with the
// pose and velocity the walls have left.
void wall_test(BarrierContactResult& out, scene::BarrierData const& barriers, BodyPose& pose, Q16Vector& v,
               Q16Vector const& q, Q16Vector const& h, BarrierRecovery& recovery)
{
    // The list is taken once for the position at the start; pushes during the loop do not change
    // it.
    auto const list = barriers.sector_segments(pose.position);
    auto const segments = barriers.segments();
    std::int32_t const extent_length = q16_length(h);
    BarrierSegment const* hit_segment = nullptr;
    std::size_t hit_corner = 0;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        BarrierSegment const& s = segments[*it];
        if (!is_solid_wall(s.kind)) {
            continue;
        }
        bool touched = end_post(s.start, pose, q, h, extent_length);
        // The call stands before the "or" because a touch at the start post would otherwise skip
        // the end post.
        touched = end_post(s.end, pose, q, h, extent_length) || touched;
        std::size_t corner = 0;
        if (wall(s, pose, v, q, extent_length, out.moment, corner)) {
            touched = true;
            // Each later hit replaces the earlier one, so only the last wall plane hit is
            // recorded. Touches of end posts alone raise contact_count but give no contact entry.
            hit_segment = &s;
            hit_corner = corner;
        }
        if (touched) {
            ++out.contact_count;
        }
    }
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        BarrierSegment const& s = segments[*it];
        if (s.kind != BarrierKind::recovery_edge) {
            continue;
        }
        Reach const reach = plane_reach(s, pose.position, q, v, extent_length);
        if (reach.in_reach && starts_recovery(classify(s, pose), reach.from_front)) {
            // The first edge that qualifies takes the recovery; a second one would overwrite its
            // head and heading.
            start_recovery(recovery, s, v);
            out.recovery_started = 1;
            break;
        }
    }
    if (hit_segment != nullptr) {
        record_hit(out, *hit_segment, hit_corner, pose, v);
    }
}

// The walk of a recovery chain from `head` along the links, calling `visit` on each segment until
// it returns true or the ring closes.
template <class Visit> void walk_chain(scene::BarrierData const& barriers, std::int32_t head, Visit&& visit)
{
    auto const segments = barriers.segments();
    if (segments.empty()) {
        throw std::runtime_error("Barrier recovery chain does not close");
    }
    // Every index is checked before use, both the head and each link: it must be in range and name
    // a segment that belongs to a recovery ring.
    auto const checked = [&](std::int64_t index) -> BarrierSegment const& {
        if (index < 0 || static_cast<std::uint64_t>(index) >= segments.size() ||
            !in_recovery_ring(segments[index].kind)) {
            throw std::runtime_error("Barrier recovery has an invalid chain index");
        }
        return segments[static_cast<std::size_t>(index)];
    };
    BarrierSegment const* s = &checked(head);
    for (std::size_t steps = 0;;) {
        if (visit(*s)) {
            return;
        }
        BarrierSegment const& next = checked(s->link);
        if (static_cast<std::int64_t>(next.index) == head) {
            return;
        }
        // Catches links that run into a loop without the head. With three segments linked 0 to 1,
        // 1 to 2 and 2 to 1, the third step throws.
        if (++steps >= segments.size()) {
            throw std::runtime_error("Barrier recovery chain does not close");
        }
        s = &next;
    }
}

void check_axis(BarrierSegment const& s)
{
    if (s.axis < 1 || s.axis > 3) {
        throw std::runtime_error("Barrier recovery has an invalid prepared axis");
    }
}

bool on_inner_side(BarrierSegment const& s, Q16Vector const& point)
{
    check_axis(s);
    std::int32_t const coordinate = s.axis == 2 ? point[0] : point[2];
    std::int32_t const line = s.axis == 1 ? wrap_add(mul(s.line, point[0]), s.intercept) : s.line;
    return s.side == 0 ? coordinate <= line : coordinate >= line;
}

// The point on the segment's line that belongs to the given point. The height is copied, so the
// distance between the two is purely horizontal.
Q16Vector foot_point(BarrierSegment const& s, Q16Vector const& point)
{
    check_axis(s);
    if (s.axis == 2) {
        return {s.line, point[1], point[2]};
    }
    if (s.axis == 3) {
        return {point[0], point[1], s.line};
    }
    std::int32_t const x =
        wrap_sub(wrap_sub(mul(s.foot_x_pz, point[2]), mul(s.foot_x_px, point[0])), s.foot_x_c);
    std::int32_t const z =
        wrap_add(wrap_sub(mul(s.foot_z_pz, point[2]), mul(s.foot_z_px, point[0])), s.foot_z_c);
    return {x, point[1], z};
}

// Both ends are included and may come in either order.
bool between(std::int32_t value, std::int32_t a, std::int32_t b)
{
    return value >= std::min(a, b) && value <= std::max(a, b);
}

// Exit: some recovery edge of the chain has every corner outside it (or there is none).
bool recovery_exits(scene::BarrierData const& barriers, BodyPose const& pose, BarrierRecovery const& recovery)
{
    bool any_head = false;
    bool outside = false;
    walk_chain(barriers, recovery.head, [&](BarrierSegment const& s) {
        if (s.kind != BarrierKind::recovery_edge) {
            return false;
        }
        any_head = true;
        // The walk stops at the first edge with no inner corner, so a later edge cannot overwrite
        // a true result.
        outside = std::none_of(pose.corners.begin(), pose.corners.end(),
                               [&](Q16Vector const& c) { return on_inner_side(s, c); });
        return outside;
    });
    return outside || !any_head;
}

// The nearest recovery edge whose foot lies on the segment becomes the head.
void choose_recovery_head(scene::BarrierData const& barriers, Q16Vector const& p, BarrierRecovery& recovery)
{
    std::int32_t nearest = no_travel;
    BarrierSegment const* winner = nullptr;
    walk_chain(barriers, recovery.head, [&](BarrierSegment const& s) {
        if (s.kind != BarrierKind::recovery_edge) {
            return false;
        }
        Q16Vector const foot = foot_point(s, p);
        // For a fixed x or z the foot has that very coordinate, so only the other one needs
        // testing.
        bool const in_x = s.axis == 2 || between(foot[0], s.start[0], s.end[0]);
        bool const in_z = s.axis == 3 || between(foot[2], s.start[2], s.end[2]);
        if (in_x && in_z) {
            std::int32_t const distance = q16_length({wrap_sub(foot[0], p[0]), 0, wrap_sub(foot[2], p[2])});
            // The walk begins at the present head and only a shorter distance replaces the winner,
            // so the head does not change on a tie.
            if (distance < nearest) {
                nearest = distance;
                winner = &s;
            }
        }
        return false;
    });
    // Without a winner the old head and push stay in force. The push must change along with the
    // head, because it is derived from the head's normal.
    if (winner != nullptr && static_cast<std::int32_t>(winner->index) != recovery.head) {
        recovery.head = static_cast<std::int32_t>(winner->index);
        recovery.push = push_direction(*winner);
    }
}

// Containment: the first recovery wall with a corner on its inner side pushes the body back and
// turns its travel along the wall.
void contain_recovery(scene::BarrierData const& barriers, BodyPose& pose, Q16Vector& v,
                      BarrierRecovery& recovery)
{
    walk_chain(barriers, recovery.head, [&](BarrierSegment const& s) {
        if (s.kind != BarrierKind::recovery_wall) {
            return false;
        }
        // Starts below any possible length, so the first inner corner is always taken.
        std::int32_t longest = -655360;
        Q16Vector back{};
        for (auto const& corner : pose.corners) {
            if (!on_inner_side(s, corner)) {
                continue;
            }
            Q16Vector const to_foot = wrap_sub(foot_point(s, corner), corner);
            std::int32_t const length = q16_length(to_foot);
            if (length > longest) {
                longest = length;
                // The longest correction wins, since it brings the deepest corner back to the
                // line.
                back = to_foot;
            }
        }
        // Corners that only touch the line need no push, and the walk goes on to the next wall.
        if (longest < 1) {
            return false;
        }
        move_body(pose, back);
        std::int32_t const w = vec_dot(s.normal, v);
        v = wrap_sub(v, vec_scale(s.normal, w));
        // On first contact with this wall the speed lost along the normal is given back along the
        // wall: 0.5 into the wall becomes 0.5 of sliding. The tangent is turned to agree with the
        // push, so the car slides the way the recovery leads.
        if (recovery.wall_latch == 0 || recovery.secondary != static_cast<std::int32_t>(s.index)) {
            Q16Vector tangent{wrap_neg(s.normal[2]), 0, s.normal[0]};
            if (std::int64_t{mul(tangent[0], recovery.push[0])} + mul(tangent[2], recovery.push[2]) < 0) {
                tangent = wrap_neg(tangent);
            }
            std::int32_t const slide = wrap_abs(w);
            v[0] = wrap_add(v[0], mul(tangent[0], slide));
            v[2] = wrap_add(v[2], mul(tangent[2], slide));
            recovery.slide = vec_scale(tangent, recovery_push);
            recovery.secondary = static_cast<std::int32_t>(s.index);
            recovery.wall_latch = 1;
        } else {
            // On repeated contact with the same wall only the stored slide of 0.03 is added, since
            // giving back the full speed each time would keep speeding the car up. The heading
            // follows, so the body turns along the wall.
            v = wrap_add(v, recovery.slide);
            recovery.heading = wrap_add(recovery.heading, recovery.slide);
        }
        // Ends the walk, so at most one wall pushes the body per step.
        return true;
    });
}

// Steer the body to face its travel (its tail, in reverse), at most 0.1 per step.
void face_recovery_heading(BodyPose& pose, Q16Vector const& heading, bool reverse)
{
    Q16Vector const flat_heading{heading[0], 0, heading[2]};
    std::int32_t const l = q16_length(flat_heading);
    Q16Vector const forward_flat = unit_vector_q16({pose.rows[0][0], 0, pose.rows[0][2]});
    // With no horizontal heading, or a forward row that has no horizontal part, there is no angle
    // to steer by and the pose stays as it is. This also keeps the divisor l above zero.
    if (l <= 0 || vec_is_zero(forward_flat)) {
        return;
    }
    auto const divide = [](std::int32_t a, std::int32_t b) {
        return static_cast<std::int32_t>((std::int64_t{a} * 65536) / b);
    };
    Q16Vector target{divide(flat_heading[0], l), 0, divide(flat_heading[2], l)};
    if (reverse) {
        target = wrap_neg(target);
    }
    Q16Vector const turn = wrap_sub(target, forward_flat);
    std::int32_t const turn_length = q16_length(turn);
    // The target is replaced by a point 0.1 along the straight line from the present direction to
    // the wanted one; it is brought back to unit length below.
    if (turn_length > 0x1999) {
        for (int i : {0, 2}) {
            target[i] = wrap_add(forward_flat[i], mul(0x1999, divide(turn[i], turn_length)));
        }
    }
    Q16Vector& forward = pose.rows[0];
    Q16Vector& up = pose.rows[1];
    // The old height part of the forward row is kept, so steering does not level the car's pitch.
    forward = unit_vector_q16({target[0], forward[1], target[2]});
    std::int32_t const lean = vec_dot(up, forward);
    if (lean > 0) {
        up = unit_vector_q16(wrap_sub(up, vec_scale(forward, lean)));
        if (vec_is_zero(up)) {
            pose.rows[2] = {};
            return;
        }
    }
    // The third row comes last because it is built from the two rows just renewed.
    pose.rows[2] = unit_vector_q16(vec_cross(forward, up));
}

// One step of an active recovery. The exit is tested first, on the pose as it arrived, and an
// ending step changes neither pose nor velocity.
void recovery_test(BarrierContactResult& out, scene::BarrierData const& barriers, BodyPose& pose,
                   Q16Vector& v, BarrierRecovery& recovery, bool reverse)
{
    if (recovery_exits(barriers, pose, recovery)) {
        recovery.active = 0;
        out.recovery_ended = 1;
        return;
    }
    // The head is chosen before the containment because contain_recovery uses the head's push to
    // choose its sliding direction.
    choose_recovery_head(barriers, pose.position, recovery);
    contain_recovery(barriers, pose, v, recovery);

    // The limit of 1.0 is applied before the push, so the speed can end slightly above it, up to
    // about 1.03.
    if (q16_length(v) > 0x10000) {
        v = unit_vector_q16(v);
    }
    v = wrap_add(v, recovery.push);
    recovery.heading = wrap_add(recovery.heading, recovery.push);

    face_recovery_heading(pose, recovery.heading, reverse);
    pose.update_presentation();
    out.recovery_ended = 0;
}

} // namespace

// The entry point, called once per step. A recovery started by the wall test takes effect in the
// next call, which then runs recovery_test instead.
void barrier_contact_test(BarrierContactResult& out, scene::BarrierData const& barriers, BodyPose& pose,
                          Q16Vector& velocity, Q16Vector const& previous_position, std::uint32_t car,
                          BarrierRecovery& recovery, bool reverse)
{
    // Cleared first because the moment, the contact count and the contact list are only added to
    // afterwards.
    out = BarrierContactResult{};
    Q16Vector const h = car_body_half_extents(car);
    if (recovery.active != 0) {
        recovery_test(out, barriers, pose, velocity, recovery, reverse);
        return;
    }
    wall_test(out, barriers, pose, velocity, previous_position, h, recovery);
    // Rebuilds the pose's derived data after the pushes; the recovery branch returns earlier and
    // uses update_presentation instead.
    refresh_body_pose(pose, car);
}

} // namespace varn::simulation
