/*
 * Finds cars that touch, pushes them apart, trades their speed along the contact normal and
 * collects the resulting sounds, fragments and sparks. Sector groups name the candidate pairs; a
 * pair goes through a distance test, corner tests and centre-line tests, and a hit leads to the
 * velocity exchange, the impact record and either first-touch damage or an ongoing scrape. The
 * pair table outlives a pass and tells a new touch from a lasting one, while partner lists last
 * for one pass. Later pairs see the positions earlier pairs have changed, so the order of groups
 * and slots affects the result.
 */
#include "simulation/car_contacts.hpp"

#include "simulation/body_vector.hpp"
#include "simulation/car_body_extents.hpp"
#include "simulation/damage_context.hpp"
#include "simulation/motion.hpp"
#include "simulation/prop_contacts.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace varn::simulation {
namespace {

constexpr std::int32_t overflow = INT32_MIN; // a rounded product outside the 32-bit range

// A sum of two rounded values keeps the overflow marker of either part.
std::int32_t marked_add(std::int32_t a, std::int32_t b) noexcept
{
    // A plain sum would turn the marker into an ordinary-looking coordinate, and the box tests
    // could take a point far outside for one inside.
    return a == overflow || b == overflow ? overflow : wrap_add(a, b);
}

std::int32_t contact_mul(std::int32_t a, std::int32_t b) noexcept
{
    return rounded_product_sum(raw_product(a, b));
}

// World vector to the frame whose axes are the rows; from_frame undoes it by using the same rows
// as columns, which works because the axes are perpendicular unit vectors.
Q16Vector to_frame(Q16Rows const& rows, Q16Vector const& v) noexcept
{
    return {rounded_dot(rows[0], v), rounded_dot(rows[1], v), rounded_dot(rows[2], v)};
}

Q16Vector from_frame(Q16Rows const& rows, Q16Vector const& l) noexcept
{
    Q16Vector out{};
    for (std::size_t i = 0; i < 3; ++i) {
        out[i] = rounded_dot({rows[0][i], rows[1][i], rows[2][i]}, l);
    }
    return out;
}

// The squared length of the components that are not overflow markers, taken as unsigned 32 bits.
std::int32_t marked_length(Q16Vector const& v) noexcept
{
    std::uint32_t sum = 0;
    for (std::int32_t c : v) {
        if (c != overflow) {
            sum += static_cast<std::uint32_t>(mul(c, c));
        }
    }
    return q16_sqrt(sum);
}

std::int32_t reciprocal_or_zero(std::int32_t length) noexcept
{
    // 2^32 over a 16.16 length is its 16.16 reciprocal: 0x20000 (2.0) gives 0x8000 (0.5). The zero
    // case makes a direction scaled by it a zero vector and avoids dividing by zero.
    return length == 0 ? 0 : static_cast<std::int32_t>((std::int64_t{1} << 32) / length);
}

std::int32_t half(std::int64_t v) noexcept
{
    return static_cast<std::int32_t>(v / 2);
}

// The damage box a contact point is kept in: -2.1 .. 1.9 along, at most 0.65 up, +-0.8 across.
Q16Vector damage_point(std::int64_t x, std::int64_t y, std::int64_t z) noexcept
{
    return {static_cast<std::int32_t>(std::clamp<std::int64_t>(x, -137625, 124518)),
            static_cast<std::int32_t>(std::min<std::int64_t>(y, 42598)),
            static_cast<std::int32_t>(std::clamp<std::int64_t>(z, -52428, 52428))};
}

// What the narrow phase found. The normal is a world-space axis of one of the two cars, and stays
// zero if a corner is inside but no push direction exists; then no velocity changes hands. Each
// point lies in its own car's frame.
struct Geometry {
    Q16Vector normal{};
    Q16Vector point_a{};
    Q16Vector point_b{};
    bool end_on = false;
};

// The slots a car has touched so far in this pass. Fifteen places suffice for 16 cars, since a
// pair already listed is skipped before it could be added again.
struct Partners {
    std::array<std::uint8_t, 15> slots{};
    std::size_t count = 0;

    bool holds(std::size_t slot) const noexcept
    {
        return std::find(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(count), slot) !=
               slots.begin() + static_cast<std::ptrdiff_t>(count);
    }
    void add(std::size_t slot) noexcept
    {
        if (count < slots.size()) {
            slots[count++] = static_cast<std::uint8_t>(slot);
        }
    }
};

// Working data of one pass over borrowed bodies. Positions are read through the body at each call,
// so a displacement counts at once for the tests that follow. The arrays hold 16 entries, so the
// count must be checked before construction.
class Pass {
  public:
    Pass(CarContactBody const* bodies, std::size_t count) : bodies_(bodies)
    {
        for (std::size_t i = 0; i < count; ++i) {
            extents_[i] = car_body_half_extents(bodies[i].car);
        }
    }

    BodyState const& state(std::size_t i) const { return bodies_[i].body->body(); }
    Q16Rows const& rows(std::size_t i) const { return state(i).pose.rows; }
    Q16Vector const& position(std::size_t i) const { return state(i).pose.position; }
    std::array<std::int32_t, 3> const& extents(std::size_t i) const { return extents_[i]; }
    Partners& partners(std::size_t i) { return partners_[i]; }

    // Moves a body and every body it has touched in this pass.
    void move_group(std::size_t i, Q16Vector const& by)
    {
        // Direct partners come along, which keeps their spacing to this car; partners of partners
        // stay. A third car that both cars of a pair have touched gets both pushes, and equal
        // halves cancel.
        bodies_[i].body->displace(by);
        Partners const& p = partners_[i];
        for (std::size_t k = 0; k < p.count; ++k) {
            bodies_[p.slots[k]].body->displace(by);
        }
    }

    bool broad_phase(std::size_t a, std::size_t b) const;
    bool corner_test(std::size_t a, std::size_t b, Geometry& g);
    bool axis_test(std::size_t a, std::size_t b, Geometry& g);

  private:
    CarContactBody const* bodies_;
    std::array<std::array<std::int32_t, 3>, 16> extents_{};
    std::array<Partners, 16> partners_{};
};

std::int32_t box_radius(std::array<std::int32_t, 3> const& e) noexcept
{
    std::uint32_t const sum = static_cast<std::uint32_t>(mul(e[0], e[0])) +
                              static_cast<std::uint32_t>(mul(e[2], e[2])) +
                              static_cast<std::uint32_t>(mul(e[1], e[1]));
    return q16_sqrt(sum);
}

bool Pass::broad_phase(std::size_t a, std::size_t b) const
{
    Q16Vector const d = wrap_sub(position(a), position(b));
    std::int32_t const r = wrap_add(box_radius(extents(a)), box_radius(extents(b)));
    // Four half lengths, at least 544996 (about 8.3), exceed the largest sum of two box radii,
    // about 6.4, so no touching pair is lost. The test also keeps the squares below from wrapping
    // for distant cars, which could make them look close.
    std::int64_t const reach = 4 * std::int64_t{extents(a)[0]};
    if (wide_abs(d[0]) > reach || wide_abs(d[1]) > reach || wide_abs(d[2]) > reach) {
        return false;
    }
    std::int32_t const squared = static_cast<std::int32_t>(static_cast<std::uint32_t>(mul(d[2], d[2])) +
                                                           static_cast<std::uint32_t>(mul(d[0], d[0])) +
                                                           static_cast<std::uint32_t>(mul(d[1], d[1])));
    return squared < mul(r, r);
}

// Does a corner of a lie in b's box? Pushes the two apart along a's travel in b's frame.
bool Pass::corner_test(std::size_t a, std::size_t b, Geometry& g)
{
    Q16Rows const rb = rows(b);
    Q16Vector const c = to_frame(rb, wrap_sub(position(a), position(b)));
    if (marked_length(c) <= 0) {
        return false;
    }
    // u is the unit direction from b to a at their previous positions, in b's frame. Moving a
    // along it backs it out toward the side it came from.
    Q16Vector const w = to_frame(rb, wrap_sub(state(a).previous_position, state(b).previous_position));
    std::int32_t const k = reciprocal_or_zero(marked_length(w));
    Q16Vector const u{mul(w[0], k), mul(w[1], k), mul(w[2], k)};

    std::array<std::int64_t, 3> e{};
    for (std::size_t i = 0; i < 3; ++i) {
        e[i] = std::int64_t{extents(b)[i]} + 655;
    }
    constexpr std::int64_t far = 0x7D000000;
    std::int64_t best = -0xA0000;
    bool found = false;
    for (Q16Vector const& q : state(a).pose.corners) {
        Q16Vector const offset = to_frame(rb, wrap_sub(q, position(a)));
        Q16Vector l{};
        for (std::size_t i = 0; i < 3; ++i) {
            l[i] = marked_add(c[i], offset[i]);
        }
        if (wide_abs(l[0]) > e[0] || wide_abs(l[1]) > e[1] || wide_abs(l[2]) > e[2]) {
            continue;
        }
        // For each axis, the distance along u at which the corner leaves through the face u points
        // to. With e 100000, l 80000 and u 0x8000 (0.5) that is 20000 * 65536 / 32768 = 40000.
        // Components of 655 or less are left out, as they would give huge distances or divide by
        // zero.
        std::array<bool, 3> usable{};
        std::array<std::int64_t, 3> d{};
        for (std::size_t i = 0; i < 3; ++i) {
            usable[i] = wide_abs(u[i]) > 655;
            if (!usable[i]) {
                continue;
            }
            d[i] = u[i] > 0 ? (e[i] - l[i]) * 65536 / u[i] : (e[i] + l[i]) * 65536 / -std::int64_t{u[i]};
        }
        // The nearest exit wins, because leaving the box on one axis is enough to separate. Strict
        // comparisons settle ties: length before the others, width before height. The axis stays
        // -1 if no distance is below the limit.
        bool const length_counts = usable[0] && d[0] < far;
        std::int64_t const d0 = length_counts ? d[0] : far;
        int axis = -1;
        if (usable[2] && d[2] < d0) {
            axis = usable[1] && d[1] < d[2] ? 1 : 2;
        } else if (usable[1] && d[1] < d0) {
            axis = 1;
        } else if (length_counts) {
            axis = 0;
        }
        found = true;
        // Inside the box but with no way out along u, for instance when both previous positions
        // coincide: a touch without a push.
        if (axis < 0) {
            best = std::max<std::int64_t>(best, 0);
            continue;
        }
        std::int64_t const depth = d[static_cast<std::size_t>(axis)];
        // Across the corners the largest exit distance counts, since a smaller push would leave
        // the deepest corner inside.
        if (depth > best) {
            best = depth;
            g.normal = rb[static_cast<std::size_t>(axis)];
            if (axis == 0) {
                g.end_on = true;
            }
        }
    }

    if (best > 0) {
        auto const depth = static_cast<std::int32_t>(best);
        Q16Vector const p{mul(depth, u[0]), mul(depth, u[1]), mul(depth, u[2])};
        Q16Vector const h{p[0] >> 1, p[1] >> 1, p[2] >> 1};
        bool const a_blocked = state(a).barrier_contacts != 0;
        bool const b_blocked = state(b).barrier_contacts != 0;
        // A car against a barrier is not pushed; the other takes the whole push.
        if (a_blocked == b_blocked) {
            move_group(a, from_frame(rb, h));
            move_group(b, from_frame(rb, wrap_neg(h)));
        } else if (b_blocked) {
            move_group(a, from_frame(rb, p));
        } else {
            move_group(b, from_frame(rb, wrap_neg(p)));
        }
    }
    if (found) {
        // Taken after the push. Half the offset between the centres, seen from either car, is the
        // same world point midway between them; damage_point then limits it to the damage box.
        Q16Vector const d = wrap_sub(position(a), position(b));
        Q16Vector const da = to_frame(rows(a), d);
        Q16Vector const db = to_frame(rb, d);
        g.point_a =
            damage_point(half(-std::int64_t{da[0]}), half(-std::int64_t{da[1]}), half(-std::int64_t{da[2]}));
        g.point_b = damage_point(half(db[0]), half(db[1]), half(db[2]));
    }
    return found;
}

// Does a point on a's centre line lie in b's box? Puts a back where it was.
bool Pass::axis_test(std::size_t a, std::size_t b, Geometry& g)
{
    Q16Rows const ra = rows(a);
    Q16Rows const rb = rows(b);
    std::array<std::int32_t, 3> const& eb = extents(b);
    for (std::int32_t const sign : {1, -1}) {
        // Tries a point a third of the half length ahead of a's centre, then one as far behind.
        // This can catch an overlap in which no corner lies inside the other box.
        std::int32_t const e = sign * (extents(a)[0] / 3);
        Q16Vector const offset{contact_mul(ra[0][0], e), contact_mul(ra[0][1], e), contact_mul(ra[0][2], e)};
        Q16Vector const centre = to_frame(rb, wrap_sub(position(a), position(b)));
        Q16Vector const along = to_frame(rb, offset);
        bool inside = true;
        for (std::size_t i = 0; i < 3; ++i) {
            inside = inside && wide_abs(marked_add(centre[i], along[i])) <= eb[i];
        }
        if (!inside) {
            continue;
        }
        // Partners are not carried along here. The step must come before the lines below, which
        // take q and the normal from the restored position.
        bodies_[a].body->displace(wrap_sub(state(a).previous_position, position(a)));
        // A full length from the centre is past either end of the damage box for cars 0..9, so
        // point_a is pinned to 124518 at the nose or -137625 at the tail.
        std::int32_t const e2 = sign * 2 * extents(a)[0];
        g.point_a = damage_point(e2, 0, 0);
        Q16Vector const q = wrap_add(
            position(a), {contact_mul(ra[0][0], e2), contact_mul(ra[0][1], e2), contact_mul(ra[0][2], e2)});
        Q16Vector const r = to_frame(rb, wrap_sub(q, position(b)));
        g.point_b = damage_point(r[0], r[1], r[2]);
        Q16Vector const c = to_frame(rb, wrap_sub(position(a), position(b)));
        std::int64_t const c0 = wide_abs(c[0]);
        std::int64_t const c1 = wide_abs(c[1]);
        std::int64_t const c2 = wide_abs(c[2]);
        // The normal is the axis of b along which a's restored centre lies farthest out; a tie for
        // the largest goes to width.
        if (c0 > c1 && c0 > c2) {
            g.normal = rb[0];
            g.end_on = true;
        } else if (c1 > c0 && c1 > c2) {
            g.normal = rb[1];
        } else {
            g.normal = rb[2];
        }
        return true;
    }
    return false;
}

// Cross product l x p in body axes. A sideways velocity change (0, 0, 1) at a nose point (1, 0, 0)
// gives (0, 1, 0), a turn about the height axis.
Q16Vector cross_spin(Q16Vector const& p, Q16Vector const& l) noexcept
{
    return {wrap_sub(mul(p[2], l[1]), mul(p[1], l[2])), wrap_sub(mul(p[0], l[2]), mul(p[2], l[0])),
            wrap_sub(mul(p[1], l[0]), mul(p[0], l[1]))};
}

// A hard hit spins harder and turns the car about its length and height axes too.
Q16Vector hard_spin(Q16Vector const& spin, Q16Vector const& l) noexcept
{
    auto const four = [](std::int32_t v) {
        return static_cast<std::int32_t>(4u * static_cast<std::uint32_t>(v));
    };
    // 0x13333 is 1.2. The sideways part of the velocity change feeds the length axis and the
    // forward part the width axis; the height axis is merely scaled.
    return {wrap_add(mul(spin[0], 0x13333), four(l[2])), mul(spin[1], 0x13333),
            wrap_sub(mul(spin[2], 0x13333), four(l[0]))};
}

std::int32_t dot_mul(Q16Vector const& a, Q16Vector const& b) noexcept
{
    return wrap_add(wrap_add(mul(a[0], b[0]), mul(a[1], b[1])), mul(a[2], b[2]));
}

Q16Vector floor_div(Q16Vector const& v, int shift) noexcept
{
    return {v[0] >> shift, v[1] >> shift, v[2] >> shift};
}

std::uint8_t palette(CarContactBody const& body) noexcept
{
    return body.car == 2 && body.local == 0 ? 11 : static_cast<std::uint8_t>(body.car);
}

bool scrape_gate_open(CarContactHooks const& hooks, std::size_t a, std::size_t b)
{
    // Without a gate installed the answer is closed: a side scrape with a local car then reports a
    // start at each step, and its end makes no sound.
    return hooks.scrape_gate && hooks.scrape_gate(static_cast<unsigned>(a), static_cast<unsigned>(b));
}

// The narrow phase: a corner of either car in the other's box, then either centre line.
bool pair_touches(Pass& pass, std::size_t a, std::size_t b, Geometry& g)
{
    if (!pass.broad_phase(a, b)) {
        return false;
    }
    // Both tests run even when the first hits, since either may push the cars; the second sees the
    // positions the first left. A miss leaves g untouched.
    bool const t1 = pass.corner_test(a, b, g);
    bool const t2 = pass.corner_test(b, a, g);
    if (t2) {
        // b played the first car in this test, so the points come out exchanged. When both corner
        // tests hit, the second one's points replace the first's.
        std::swap(g.point_a, g.point_b);
        return true;
    }
    if (t1 || pass.axis_test(a, b, g)) {
        return true;
    }
    if (pass.axis_test(b, a, g)) {
        std::swap(g.point_a, g.point_b);
        return true;
    }
    return false;
}

// Exchange the velocities along the normal; a car on the ground is not pushed down. Returns the
// relative speed.
std::int32_t exchange_velocities(Pass& pass, CarContactBody const& body_a, CarContactBody const& body_b,
                                 std::size_t a, std::size_t b, Geometry const& g)
{
    Q16Vector const zero{};
    Q16Vector const& n = g.normal;
    Q16Vector const va = pass.state(a).velocity;
    Q16Vector const vb = pass.state(b).velocity;
    std::int32_t const van = dot_mul(va, n);
    std::int32_t const vbn = dot_mul(vb, n);
    // Swapping the normal parts is an elastic hit of equal masses: with van 2.0 and vbn -1.0, a
    // changes by -3.0 to -1.0 and b by 3.0 to 2.0. The normal enters twice, so its sign does not
    // matter.
    std::int32_t const to_a = wrap_sub(vbn, van);
    std::int32_t const to_b = wrap_sub(van, vbn);
    Q16Vector dva{mul(n[0], to_a), mul(n[1], to_a), mul(n[2], to_a)};
    Q16Vector dvb{mul(n[0], to_b), mul(n[1], to_b), mul(n[2], to_b)};
    // The refused downward part goes to the other car, so the sum is kept: dva[1] -0.5 with dvb[1]
    // 0.5 becomes 0 and 1.0.
    if (pass.state(a).contacts != 0 && dva[1] < 0) {
        dvb[1] = wrap_sub(dvb[1], dva[1]);
        dva[1] = 0;
    }
    if (pass.state(b).contacts != 0 && dvb[1] < 0) {
        dva[1] = wrap_sub(dva[1], dvb[1]);
        dvb[1] = 0;
    }
    std::int32_t const s = q16_length(wrap_sub(va, vb));
    bool const hard = s > 0x10000;

    Q16Vector const la = to_frame(pass.rows(a), dva);
    Q16Vector spin_a = cross_spin(g.point_a, la);
    if (hard) {
        spin_a = hard_spin(spin_a, la);
    }
    body_a.body->apply_car_contact(dva, spin_a, zero);
    // Must follow a's apply_car_contact: b gets the stronger spin if the hit is hard and a's
    // pending spin now exceeds 0x5998 (about 0.35).
    bool const spun = hard && q16_length(body_a.body->pending_contact_spin()) > 0x5998;
    Q16Vector const lb = to_frame(pass.rows(b), dvb);
    Q16Vector spin_b = cross_spin(g.point_b, lb);
    if (spun) {
        spin_b = hard_spin(spin_b, lb);
    }
    body_b.body->apply_car_contact(dvb, spin_b, zero);
    return s;
}

CarContactImpact pair_impact(Pass const& pass, std::size_t a, std::size_t b, std::int32_t speed)
{
    Q16Vector const& pa = pass.position(a);
    Q16Vector const& pb = pass.position(b);
    Q16Vector midpoint{};
    for (std::size_t c = 0; c < 3; ++c) {
        midpoint[c] = static_cast<std::int32_t>((std::int64_t{pa[c]} + pb[c]) >> 1);
    }
    // Roughly twice the speed, capped at 1.0: a speed of 0x4000 (0.25) gives 65 * 500 = 32500, and
    // the cap is reached from about 0.5.
    std::int64_t const raw_intensity = ((std::int64_t{speed} * 262) >> 16) * 500;
    auto const intensity = static_cast<std::uint32_t>(std::min<std::int64_t>(raw_intensity, 0x10000));
    return {static_cast<std::int32_t>(a), static_cast<std::int32_t>(b), midpoint, intensity};
}

// What the sounds, fragments and sparks of a touching pair are made from.
struct TouchEffects {
    std::int32_t ia = 0;
    std::int32_t ib = 0;
    Q16Vector point{}; // a's contact point in the world
    Q16Vector v_sum{};
    Q16Vector dv{};      // a's velocity less b's
    Q16Vector tangent{}; // level, across the normal, against the relative travel
    bool either_local = false;
    bool both_effects = false;
    std::uint32_t intensity = 0;
};

TouchEffects touch_effects(Pass& pass, CarContactBody const& body_a, CarContactBody const& body_b,
                           CarContactImpact const& impact, Geometry const& g)
{
    auto const a = static_cast<std::size_t>(impact.actor_a);
    auto const b = static_cast<std::size_t>(impact.actor_b);
    Q16Vector const& n = g.normal;
    TouchEffects e;
    e.ia = impact.actor_a;
    e.ib = impact.actor_b;
    e.intensity = impact.intensity;
    e.point = wrap_add(pass.position(a), from_frame(pass.rows(a), g.point_a));
    e.either_local = body_a.local != 0 || body_b.local != 0;
    e.both_effects = body_a.effects != 0 && body_b.effects != 0;
    e.v_sum = wrap_add(pass.state(a).velocity, pass.state(b).velocity);
    e.dv = wrap_sub(pass.state(a).velocity, pass.state(b).velocity);
    std::int32_t const h =
        q16_sqrt(static_cast<std::uint32_t>(mul(n[2], n[2])) + static_cast<std::uint32_t>(mul(n[0], n[0])));
    std::int32_t const kt = reciprocal_or_zero(h);
    // Horizontal perpendicular of the normal at unit length, or zero for an upright normal. The
    // flip below keeps its dot product with dv from being positive.
    e.tangent = {mul(wrap_neg(n[2]), kt), 0, mul(n[0], kt)};
    if (wrap_add(mul(e.dv[2], e.tangent[2]), mul(e.dv[0], e.tangent[0])) > 0) {
        e.tangent = wrap_neg(e.tangent);
    }
    return e;
}

// The first step of a touch: damage both cars, the impact sounds and a fragment burst.
void first_touch(CarContactOutputs& out, CarContactHooks const& hooks, CarContactBody const& body_a,
                 CarContactBody const& body_b, Geometry const& g, TouchEffects const& e)
{
    out.sounds.push_back({4, e.ia, e.ib, {}, ContactKind::none, 0, 0});
    DamageResult da{};
    DamageResult db{};
    if (body_a.full_physics != 0) {
        da = body_a.body->apply_car_damage(g.point_a, body_a.local != 0);
    }
    if (body_b.full_physics != 0) {
        db = body_b.body->apply_car_damage(g.point_b, body_b.local != 0);
    }
    std::uint8_t const own = e.either_local ? 1 : 0;
    auto impact_event = [&](ContactKind kind, std::uint32_t strength) {
        out.sounds.push_back({0, e.ia, e.ib, e.point, kind, strength, own});
    };
    std::uint32_t fragment_strength = da.speed;
    // Counted after the sound pushed at the top, so a fragment burst needs at least one impact
    // event from the chain below.
    std::size_t const before = out.sounds.size();
    // If both cars report a part hit, a's keeps its kind and b's is sounded as a plain impact.
    if (is_part_hit(da.kind)) {
        impact_event(da.kind, da.speed);
        impact_event(ContactKind::impact, db.speed);
    } else if (is_part_hit(db.kind)) {
        impact_event(ContactKind::impact, da.speed);
        impact_event(db.kind, db.speed);
    } else if (da.kind == ContactKind::impact && db.kind == ContactKind::impact) {
        fragment_strength = std::max(da.speed, db.speed);
        impact_event(ContactKind::impact, fragment_strength);
    } else if (da.kind == ContactKind::impact) {
        impact_event(ContactKind::impact, da.speed);
    } else if (db.kind == ContactKind::impact) {
        impact_event(ContactKind::impact, db.speed);
    }
    if (out.sounds.size() > before && e.both_effects && hooks.queued_fragments + out.fragments.size() <= 9) {
        out.fragments.push_back(
            {e.point, floor_div(e.v_sum, 2), fragment_strength, palette(body_a), palette(body_b)});
    }
}

// A touch that goes on along the side: the scrape sound and sparks.
void side_scrape(CarContactOutputs& out, CarContactHooks const& hooks, TouchEffects const& e)
{
    if (e.either_local) {
        if (scrape_gate_open(hooks, static_cast<std::size_t>(e.ia), static_cast<std::size_t>(e.ib))) {
            out.sounds.push_back({2, e.ia, e.ib, e.point, ContactKind::scrape_continue, e.intensity, 1});
        } else {
            out.sounds.push_back({1, e.ia, e.ib, e.point, ContactKind::scrape_start, e.intensity, 1});
        }
    }
    // The tangent points against the travel, so the product is zero or negative and its size is
    // the sliding speed. Sparks need more than 0x1999 (about 0.1).
    std::int64_t const ts = wide_abs(wrap_add(mul(e.dv[2], e.tangent[2]), mul(e.dv[0], e.tangent[0])));
    if (e.both_effects && hooks.queued_sparks + out.sparks.size() <= 9 && ts > 0x1999) {
        out.sparks.push_back({e.point, e.tangent, floor_div(e.v_sum, 1),
                              static_cast<std::uint32_t>(std::min<std::int64_t>(ts, 0x10000)), 0});
    }
}

} // namespace

void CarContactState::reset()
{
    // With no pair marked, the next contact of any two cars counts as a first touch again.
    pairs_ = {};
    outputs_ = CarContactOutputs{};
}

void CarContactState::restore_pairs(std::span<std::array<std::int32_t, 2> const, 256> recorded)
{
    // Entry 35 is the pair 2, 3, as 35 / 16 is 2 with 3 left over. The mirrored entry is not
    // filled in here, so the record must hold both orders to match what the pass writes.
    for (std::size_t i = 0; i < 256; ++i) {
        pairs_[i / 16][i % 16] = recorded[i][0] != 0 ? 1 : 0;
    }
    outputs_.sounds.clear();
    outputs_.fragments.clear();
    outputs_.sparks.clear();
}

ContactSectorGroups build_contact_sector_groups(ContactSectorEntry const* entries, std::size_t count)
{
    if (count > 16) {
        throw std::runtime_error("Source contact sector groups require up to16 actor slots");
    }
    ContactSectorGroups out;
    auto join = [&out](std::int16_t sector, std::size_t slot) {
        std::size_t g = 0;
        while (g < out.group_count && out.groups_[g].sector != sector) {
            ++g;
        }
        if (g == out.group_count) {
            out.groups_.at(g).sector = sector;
            out.group_count = static_cast<std::uint8_t>(out.group_count + 1);
        }
        ContactSectorGroups::Group& group = out.groups_[g];
        if (group.count >= 16) {
            throw std::runtime_error("Source contact sector actor list exceeds16 entries");
        }
        group.actors[group.count++] = static_cast<std::uint8_t>(slot);
    };
    for (std::size_t i = 0; i < count; ++i) {
        ContactSectorEntry const& e = entries[i];
        if (e.active == 0) {
            continue;
        }
        join(e.sector, i);
        // The list ends at the first -1. A sector must not come up twice for one car: the slot
        // would be listed twice, and the pass throws on a pair of equal slots.
        for (std::int16_t const n : e.neighbour_sectors) {
            if (n == -1) {
                break;
            }
            join(n, i);
        }
    }
    return out;
}

std::vector<CarContactImpact> run_car_contact_pass(CarContactState& state, CarContactBody const* bodies,
                                                   std::size_t count, ContactSectorGroups const& groups,
                                                   CarContactHooks const& hooks)
{
    // Checked before Pass is built, whose arrays hold 16 cars and whose constructor reads the
    // bodies' car numbers.
    bool valid = count <= 16;
    for (std::size_t i = 0; valid && i < count; ++i) {
        valid = bodies[i].body != nullptr && bodies[i].car <= 9;
    }
    if (!valid) {
        throw std::runtime_error("Car contact pass requires up to16 original car bodies");
    }
    CarContactOutputs& out = state.outputs_;
    // Emptied even when contacts are disabled, so effects of the last pass are not handed out
    // again; the pair table keeps its marks.
    out.sounds.clear();
    out.fragments.clear();
    out.sparks.clear();
    std::vector<CarContactImpact> impacts;
    if (!hooks.enabled) {
        return impacts;
    }

    Pass pass(bodies, count);
    auto& pairs = state.pairs_;
    for (ContactSectorGroups::Group const& group : groups.groups()) {
        for (std::size_t i = 0; i < group.count; ++i) {
            for (std::size_t k = i + 1; k < group.count; ++k) {
                std::size_t const a = group.actors[i];
                std::size_t const b = group.actors[k];
                if (a >= count || b >= count || a == b) {
                    throw std::runtime_error("Car contact candidate group contains an invalid actor");
                }
                CarContactBody const& body_a = bodies[a];
                CarContactBody const& body_b = bodies[b];
                Q16Vector const zero{};
                // A pair can share several sectors, so one that already touched in this pass is
                // skipped. Skipping leaves the pair table alone: two touching cars that come to
                // rest stay marked, without an end sound.
                if (body_a.active == 0 || body_b.active == 0 || pass.partners(a).holds(b) ||
                    (pass.state(a).velocity == zero && pass.state(b).velocity == zero)) {
                    continue;
                }

                Geometry g;
                if (!pair_touches(pass, a, b, g)) {
                    // The touch has ended, so both orders are cleared and the next contact counts
                    // as new.
                    if (pairs[a][b] != 0) {
                        pairs[a][b] = pairs[b][a] = 0;
                        if (scrape_gate_open(hooks, a, b)) {
                            out.sounds.push_back({3,
                                                  static_cast<std::int32_t>(a),
                                                  static_cast<std::int32_t>(b),
                                                  {},
                                                  ContactKind::scrape_end,
                                                  0,
                                                  0});
                        }
                    }
                    continue;
                }

                std::int32_t const speed = exchange_velocities(pass, body_a, body_b, a, b, g);
                impacts.push_back(pair_impact(pass, a, b, speed));
                TouchEffects const effects = touch_effects(pass, body_a, body_b, impacts.back(), g);
                if (pairs[a][b] == 0) {
                    pairs[a][b] = pairs[b][a] = 1;
                    first_touch(out, hooks, body_a, body_b, g, effects);
                } else if (!g.end_on) {
                    side_scrape(out, hooks, effects);
                }
                // Recorded last, so the pushes for this pair do not carry the other car along,
                // while later pushes of either one do.
                pass.partners(a).add(b);
                pass.partners(b).add(a);
            }
        }
    }
    return impacts;
}

void reset_contacts(CarContactState& state, DamageContext& damage, PropContacts& props)
{
    // This also drops the sounds, fragments and sparks of the last pass, so they must be read
    // before the reset.
    state.reset();
    damage.reset_detached_parts();
    props.reset();
}

} // namespace varn::simulation
