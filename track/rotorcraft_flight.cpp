/*
 * Flies a rotorcraft round a closed circuit in fixed-point steps: it waits on the pad, climbs,
 * alternates four quarter turns with three straights, slows on the approach, hovers and descends.
 * The constructor finds the rotor nodes and derives the rates from the route; after that, each
 * call of advance moves one step and writes the result to the poses and visibility bytes. The body
 * rows carry heading and position on the root node, while the tilt rows carry pitch and bank on
 * the child. State changes snap the position to a waypoint or the pad, so rounding errors do not
 * add up from leg to leg.
 */
#include "track/rotorcraft_flight.hpp"

#include "data/fixed_point_float.hpp"
#include "track/world_units.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace varn::scene {
namespace {

constexpr auto w = world_units;
constexpr auto p = world_point;

constexpr std::int32_t cruise_speed = 26214; // 0.4 per step
// About 0.005 per step, so cruise speed is reached on the 81st climbing step.
constexpr std::int32_t climb_acceleration = 327;
// Counted in steps, both on the pad and in the hover above it.
constexpr std::int32_t pad_wait = 100;

// The numbers within a route depend on each other. On track 8 the last waypoint at z -150 and the
// pad at z 80 give the approach of 230, and the heights 31 and 19 give the descent of 12, which is
// 786432 / 65536. Changing one without the others makes the craft jump where the position snaps.
RotorcraftRoute const routes[] = {
    // track 1
    {{w(77), 3774873, w(-305)},
     {p(-242, 75, -305), p(-322, 75, -225), p(-322, 75, 345), p(-242, 75, 425), p(287, 75, 425),
      p(367, 75, 345), p(367, 75, -225), p(287, 75, -305)},
     p(-1, 0, 0),
     p(0, 0, 1),
     {-65470, 3538, 0},
     w(80),
     20936785,
     {w(570), w(529), w(570)},
     w(210),
     1140326},
    // track 3
    {{w(-144), 609484, w(-178)},
     {p(-274, 30, -178), p(-314, 30, -138), p(-314, 30, 82), p(-274, 30, 122), p(156, 30, 122),
      p(196, 30, 82), p(196, 30, -138), p(156, 30, -178)},
     p(-1, 0, 0),
     p(0, 0, 1),
     {-64749, 10289, 0},
     w(40),
     8627159,
     {w(220), w(430), w(220)},
     w(300),
     1356595},
    // track 4
    {{w(-60), 1199308, w(30)},
     {p(-60, 38, 250), p(-10, 38, 300), p(540, 38, 300), p(590, 38, 250), p(590, 38, -230), p(540, 38, -280),
      p(-10, 38, -280), p(-60, 38, -230)},
     p(0, 0, 1),
     p(1, 0, 0),
     {0, 5832, 65273},
     w(50),
     14475591,
     {w(550), w(480), w(550)},
     w(260),
     1291059},
    // track 7
    {{w(80), 85196, w(100)},
     {p(270, 10, 100), p(370, 10, 0), p(370, 10, -170), p(270, 10, -270), p(40, 10, -270), p(-60, 10, -170),
      p(-60, 10, 0), p(40, 10, 100)},
     p(1, 0, 0),
     p(0, 0, -1),
     {65470, 3014, 0},
     w(100),
     12464947,
     {w(170), w(230), w(170)},
     w(40),
     570163},
    // track 8
    {p(110, 19, 80),
     {p(110, 31, 150), p(140, 31, 180), p(560, 31, 180), p(590, 31, 150), p(590, 31, -150), p(560, 31, -180),
      p(140, 31, -180), p(110, 31, -150)},
     p(0, 0, 1),
     p(1, 0, 0),
     {0, 11075, 64618},
     w(30),
     4654366,
     {w(420), w(300), w(420)},
     w(230),
     786432},
};

Q16Vector negated(Q16Vector const& v)
{
    return {-v[0], -v[1], -v[2]};
}
Q16Vector plus(Q16Vector const& a, Q16Vector const& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Q16Vector scaled(Q16Vector const& v, std::int32_t k)
{
    return {mul(v[0], k), mul(v[1], k), mul(v[2], k)};
}

// v turned about the up axis by `angle`, in double precision, rounded half to even and normalised.
Q16Vector turned(Q16Vector const& v, std::int32_t angle)
{
    double const c = q16_to_double(q16_cos(angle));
    double const s = q16_to_double(q16_sin(angle));
    double const x = q16_to_double(v[0]);
    double const z = q16_to_double(v[2]);
    auto const fixed = [](double value) {
        return static_cast<std::int32_t>(std::nearbyint(value * 65536.0));
    };
    // The vertical part passes through unturned; normalising stops repeated turns from changing
    // the length.
    return unit_vector_q16({fixed(x * c + z * s), v[1], fixed(-x * s + z * c)});
}

std::array<Q16Vector, 3> identity_rows()
{
    return {{{q16_one, 0, 0}, {0, q16_one, 0}, {0, 0, q16_one}}};
}

} // namespace

// Only these five tracks have a route; the numbers are track numbers, not table indices.
RotorcraftRoute const& rotorcraft_route(std::uint32_t track)
{
    switch (track) {
    case 1:
        return routes[0];
    case 3:
        return routes[1];
    case 4:
        return routes[2];
    case 7:
        return routes[3];
    case 8:
        return routes[4];
    default:
        throw std::runtime_error("Horizon: no source rotorcraft route for track");
    }
}

RotorcraftFlight::RotorcraftFlight(std::span<ModelContainer::Node const> nodes, std::vector<Pose>& poses,
                                   std::vector<std::uint8_t>& visible, std::uint32_t root,
                                   std::uint32_t child, std::uint32_t track)
    : route_(rotorcraft_route(track)), root_(root), child_(child)
{
    // Takes the first four children of `child` in node order; further children are not touched.
    std::size_t found = 0;
    for (std::size_t i = 0; i < nodes.size() && found < rotor_frames_.size(); ++i) {
        if (nodes[i].parent >= 0 && static_cast<std::uint32_t>(nodes[i].parent) == child) {
            rotor_frames_[found++] = static_cast<std::uint32_t>(i);
        }
    }
    if (found < rotor_frames_.size()) {
        throw std::runtime_error("Horizon: rotorcraft requires four original rotor siblings");
    }
    for (std::size_t i = 0; i < rotor_frames_.size(); ++i) {
        visible.at(rotor_frames_[i]) = i == 0 ? 1 : 0;
    }
    position_ = route_.pad;
    Q16Vector const& a = route_.heading_axis;
    // The rows are the horizontal normal to the flight direction, the reverse of that direction,
    // and straight down. For the heading (-1, 0, 0) they are (0, 0, -1), (1, 0, 0) and (0, -1, 0).
    body_rows_ = {unit_vector_q16({-a[2], 0, a[0]}), negated(a), Q16Vector{0, -q16_one, 0}};
    Pose& child_pose = poses.at(child_);
    // write() changes only the 3x3 part of this pose, so the zero translation and the fourth
    // values are set here once.
    child_pose = Pose{q16_one, 0, 0, 0, 0, q16_one, 0, 0, 0, 0, q16_one, 0, 0, 0, 0, q16_one};
    tilt_rows_ = identity_rows();
    saved_tilt_rows_ = identity_rows();
    wait_ = pad_wait;
    state_ = static_cast<std::uint8_t>(RotorcraftState::on_pad);

    // The angle per step at cruise speed, in units of 1/4096 turn. 1717960704 is cruise_speed *
    // 65536, 23592960 is 360 * 65536, and 5760 is one unit in Q16 degrees. For a radius of 80, q
    // is 52, e is 18720 and the rate is 3, with each division dropping its fraction.
    std::int64_t const circumference = 2 * ((static_cast<std::int64_t>(route_.turn_radius) * 205783) >> 16);
    std::int64_t const q = 1717960704 / circumference;
    auto const e = static_cast<std::int32_t>(static_cast<std::uint32_t>((q * 23592960) >> 16));
    turn_rate_ = static_cast<std::int16_t>(e / 5760);
    // Speed squared over twice the distance, the constant being the square of cruise_speed in Q16,
    // scaled up by 65536. A length of 210 gives -24 per step.
    approach_deceleration_ = -(687144960 / (2 * route_.approach_length));
    // Gives a top speed near 0.1 per step halfway down, whatever the height; a descent of 12 gives
    // 54.
    descent_acceleration_ = 42926080 / route_.descent_height;
    // Makes the poses valid before the first advance.
    write(poses, visible);
}

void RotorcraftFlight::set_pitch(std::int32_t speed)
{
    // Pitch grows with speed and is full from 0.25 per step; at cruise 4 * 0.4 is cut to 1. Full
    // pitch is 56 units of 1/4096 turn, nearly 5 degrees.
    std::int32_t const pitch = std::min(4 * speed, q16_one);
    std::int32_t const a = static_cast<std::int32_t>((static_cast<std::int64_t>(pitch) * 56) >> 16);
    tilt_rows_[1] = {0, q16_cos(a), -q16_sin(a)};
    tilt_rows_[2] = {0, q16_sin(a), q16_cos(a)};
}

void RotorcraftFlight::bank(std::int32_t angle, bool level)
{
    // Both cases start from the tilt saved before the turn and not from the last step, so rounding
    // does not build up. The axis that turned() leaves alone is the lengthwise one of the body
    // here, which makes this a roll.
    if (level) {
        tilt_rows_ = saved_tilt_rows_;
        return;
    }
    for (std::size_t r = 0; r < 3; ++r) {
        tilt_rows_[r] = turned(saved_tilt_rows_[r], angle);
    }
}

void RotorcraftFlight::advance(std::vector<Pose>& poses, std::vector<std::uint8_t>& visible)
{
    // The rotor cycles through its four frames in every state, including the waits.
    rotor_frame_ = static_cast<std::uint8_t>((rotor_frame_ + 1) & 3);
    switch (static_cast<RotorcraftState>(state_)) {
    case RotorcraftState::on_pad:
        if (wait_ > 0) {
            --wait_;
        } else {
            climb();
        }
        break;
    case RotorcraftState::turning:
        // Advanced before the test, so turn() sees angles below 1024 only, and the step that
        // reaches a quarter turn goes to leave_turn().
        turn_angle_ += turn_rate_;
        if (turn_angle_ < 1024) {
            turn();
        } else {
            leave_turn();
        }
        break;
    case RotorcraftState::straight:
        fly_straight();
        break;
    case RotorcraftState::approach:
        approach();
        break;
    case RotorcraftState::landing:
        if (wait_ > 0) {
            --wait_;
        } else {
            descend();
        }
        break;
    default:
        throw std::runtime_error("Horizon: invalid source rotorcraft state");
    }
    write(poses, visible);
}

Q16Vector const& RotorcraftFlight::waypoint(int leg) const
{
    // Legs count from 1 to 8; leg 0, used on the pad, would throw here.
    return route_.waypoints.at(static_cast<std::size_t>(leg - 1));
}

// Up from the pad to cruise speed; the first turn begins past the take-off length.
void RotorcraftFlight::climb()
{
    if (speed_ != cruise_speed) {
        speed_ = std::min(speed_ + climb_acceleration, cruise_speed);
        velocity_ = scaled(route_.climb, speed_);
    }
    distance_ += speed_;
    bool const turn_begins = distance_ > route_.takeoff_length;
    if (turn_begins) {
        turn_angle_ = 0;
        position_ = waypoint(1);
        // radial_ points from the centre of the turn to the craft, so it is opposite to the axis
        // that leads to the centre.
        radial_ = negated(route_.turn_axis);
        turn_centre_ = plus(position_, scaled(route_.turn_axis, route_.turn_radius));
        state_ = static_cast<std::uint8_t>(RotorcraftState::turning);
        leg_ = 1;
    } else {
        position_ = plus(position_, velocity_);
    }
    set_pitch(speed_);
    // Saved only after set_pitch, because the bank of the coming turn is built on this step's
    // pitch.
    if (turn_begins) {
        saved_tilt_rows_ = tilt_rows_;
    }
}

// One step round a quarter turn, banked most at its middle.
void RotorcraftFlight::turn()
{
    radial_ = turned(radial_, turn_rate_);
    body_rows_[0] = radial_;
    body_rows_[1] = {-radial_[2], 0, radial_[0]};
    // Placed from the centre and not by adding velocity, which holds the craft on the circle.
    position_ = plus(turn_centre_, scaled(radial_, route_.turn_radius));
    // Rises to the middle of the turn and falls again. At 512 units the angle is 512 * 5760 * 1441
    // >> 23 = 506, about 44.5 degrees; below 2 the saved tilt is used unchanged.
    std::int64_t const m = static_cast<std::int64_t>(std::min(turn_angle_, 1024 - turn_angle_)) * 5760;
    auto const angle = static_cast<std::int32_t>((m * 1441) >> 23);
    bank(angle, angle < 2);
}

// The quarter turn is done: on to the next straight, or the approach after the last turn.
void RotorcraftFlight::leave_turn()
{
    Q16Vector const& a = route_.heading_axis;
    Q16Vector const& b = route_.turn_axis;
    int const previous = leg_;
    ++leg_;
    position_ = waypoint(leg_);
    distance_ = 0;
    Q16Vector d;
    // Odd legs are turns and even legs are straights. With a as the heading axis and b as the turn
    // axis, legs 2, 4, 6 and 8 run along b, -a, -b and a, and the last is the approach.
    if (leg_ == 8) {
        d = a;
        state_ = static_cast<std::uint8_t>(RotorcraftState::approach);
    } else {
        state_ = static_cast<std::uint8_t>(RotorcraftState::straight);
        d = previous == 1 ? b : previous == 3 ? negated(a) : negated(b);
    }
    velocity_ = scaled(d, speed_);
    body_rows_[0] = {-d[2], 0, d[0]};
    body_rows_[1] = negated(d);
    // turn_angle_ is 1024 or more here, so the product is zero or negative and the shift rounds
    // down. An overshoot of 0 or 1 gives 0 or -1, and both restore the saved tilt.
    auto const angle =
        static_cast<std::int32_t>((static_cast<std::int64_t>(1024 - turn_angle_) * 5760 * 1441) >> 23);
    bank(angle, angle == 0 || angle == -1);
}

// Along a straight; past its length the next quarter turn begins.
void RotorcraftFlight::fly_straight()
{
    Q16Vector const& a = route_.heading_axis;
    Q16Vector const& b = route_.turn_axis;
    std::int32_t const radius = route_.turn_radius;
    distance_ += speed_;
    // Legs 2, 4 and 6 use lengths 0, 1 and 2.
    std::size_t const index = static_cast<std::size_t>(leg_ / 2 - 1);
    if (distance_ <= route_.leg_lengths.at(index)) {
        position_ = plus(position_, velocity_);
        return;
    }
    turn_angle_ = 0;
    saved_tilt_rows_ = tilt_rows_;
    // The centre lies towards the direction of the next straight, and radial_ points the other
    // way. After leg 2 the next straight runs along -a, so the centre is one radius from waypoint
    // 3 towards -a and radial_ is a.
    if (leg_ == 2) {
        radial_ = a;
        position_ = waypoint(3);
        turn_centre_ = plus(position_, negated(scaled(a, radius)));
    } else if (leg_ == 4) {
        radial_ = b;
        position_ = waypoint(5);
        turn_centre_ = plus(position_, negated(scaled(b, radius)));
    } else {
        radial_ = negated(a);
        position_ = waypoint(7);
        turn_centre_ = plus(position_, scaled(a, radius));
    }
    ++leg_;
    state_ = static_cast<std::uint8_t>(RotorcraftState::turning);
}

// Slowing towards the pad; at rest or past the approach length it hovers above the pad.
void RotorcraftFlight::approach()
{
    std::int32_t s = speed_ + approach_deceleration_;
    distance_ += s;
    velocity_ = scaled(route_.heading_axis, s);
    // The rate was rounded down, so the distance test can end the approach while some speed is
    // left.
    if (s < 1 || distance_ >= route_.approach_length) {
        distance_ = 0;
        // Only the horizontal position snaps to the pad; the height stays for descend() to use up.
        position_[0] = route_.pad[0];
        position_[2] = route_.pad[2];
        tilt_rows_ = identity_rows();
        state_ = static_cast<std::uint8_t>(RotorcraftState::landing);
        // Clearing the distance and the speed here lets the descent begin at rest and measure its
        // own height.
        leg_ = 0;
        wait_ = pad_wait;
        s = 0;
    } else {
        position_ = plus(position_, velocity_);
        set_pitch(s);
    }
    speed_ = s;
}

// Down onto the pad, speeding up over the first half of the descent and slowing over the second.
void RotorcraftFlight::descend()
{
    bool stopped = false;
    std::int32_t s;
    // Past the halfway point the same rate is subtracted, so the speed returns to about zero at
    // the pad. If rounding brings it to zero early, `stopped` ends the descent.
    if (route_.descent_height < 2 * distance_) {
        s = speed_ - descent_acceleration_;
        stopped = s < 1;
    } else {
        s = speed_ + descent_acceleration_;
    }
    distance_ += s;
    speed_ = s;
    velocity_ = {0, -s, 0};
    if (stopped || distance_ >= route_.descent_height) {
        speed_ = 0;
        distance_ = 0;
        state_ = static_cast<std::uint8_t>(RotorcraftState::on_pad);
        // Landing exactly on the pad gives each circuit the same starting point.
        position_ = route_.pad;
        wait_ = pad_wait;
    } else {
        position_[1] -= s;
    }
}

void RotorcraftFlight::write(std::vector<Pose>& poses, std::vector<std::uint8_t>& visible) const
{
    for (std::size_t i = 0; i < rotor_frames_.size(); ++i) {
        visible.at(rotor_frames_[i]) = i == rotor_frame_ ? 1 : 0;
    }
    Pose& root = poses.at(root_);
    Pose& child = poses.at(child_);
    // The fourth value of each row in both poses is left as it was.
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
            root[r * 4 + c] = body_rows_[r][c];
            child[r * 4 + c] = tilt_rows_[r][c];
        }
    }
    for (std::size_t c = 0; c < 3; ++c) {
        root[12 + c] = position_[c];
    }
}

} // namespace varn::scene
