/*
 * Animates the cockpit parts of one car: two hands, the steering wheel and the wiper. Each update
 * saves the last state, turns the wheel part of the way to its target, takes the gear-shifting
 * hand through its phases and advances the wiper. Starting a gear shift sets up the phase that
 * later updates carry on. Presenting leaves this state alone: it blends the saved and current
 * values by a fraction and multiplies each part's local matrix by the car's. Positions are 16.16
 * in the car's frame, and angles are 4096ths of a turn.
 */
#include "scene/draw/cockpit.hpp"

#include "data/fixed_point.hpp"
#include "data/fixed_point_float.hpp"
#include "scene/draw/model_transforms.hpp"
#include "simulation/car_roster.hpp"
#include "track/pose_interpolation.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace varn::scene {
namespace {

using Vec = std::array<std::int32_t, 3>;

constexpr Vec gear_lever{26214, -26214, 0};
// The hand's travel per update, about 0.1. The comparisons with 6552 further down are this step
// less one, so the two must change together.
constexpr std::int32_t hand_step = 6553;
constexpr std::int32_t wheel_ratio = 168615;

// The wiper's states; the numbers are what traces show.
constexpr std::uint32_t wiper_off = 0;
constexpr std::uint32_t wiper_rising = 1;
constexpr std::uint32_t wiper_falling = 2;
constexpr std::uint32_t wiper_pausing = 3; // at the bottom a while, in a storm

std::int32_t shr16(std::int64_t value) noexcept
{
    return static_cast<std::int32_t>(value >> 16);
}

std::int32_t mul(std::int32_t a, std::int32_t b) noexcept
{
    return shr16(static_cast<std::int64_t>(a) * b);
}

std::uint32_t squared_length(Vec const& v) noexcept
{
    std::uint64_t sum = 0;
    for (std::int32_t c : v) {
        // Each square is shifted back to 16.16 before summing, so that the root taken in length is
        // 16.16 as well.
        sum += static_cast<std::uint64_t>((static_cast<std::int64_t>(c) * c) >> 16);
    }
    return static_cast<std::uint32_t>(sum);
}

std::int32_t length(Vec const& v) noexcept
{
    return q16_sqrt(squared_length(v));
}

// A zero vector stays zero, which avoids a division by zero. For length 131072 (2.0) the inverse
// is 32768, which halves each component.
Vec normalise(Vec const& v) noexcept
{
    std::int32_t const len = length(v);
    if (len == 0) {
        return {};
    }
    std::int64_t const inverse = (std::int64_t{1} << 32) / len;
    return {shr16(v[0] * inverse), shr16(v[1] * inverse), shr16(v[2] * inverse)};
}

Vec minus(Vec const& a, Vec const& b) noexcept
{
    return {static_cast<std::int32_t>(static_cast<std::int64_t>(a[0]) - b[0]),
            static_cast<std::int32_t>(static_cast<std::int64_t>(a[1]) - b[1]),
            static_cast<std::int32_t>(static_cast<std::int64_t>(a[2]) - b[2])};
}

// The wheel moves half way to 168615/65536 times `angle`, in 16-bit wrap-around arithmetic.
std::uint16_t wheel_towards(std::uint16_t wheel, std::int16_t angle) noexcept
{
    auto const old = static_cast<std::int16_t>(wheel);
    auto const target = static_cast<std::int32_t>((static_cast<std::int64_t>(angle) * wheel_ratio) >> 16);
    // Taking the difference in 16 bits sends the wheel the short way round the wrap. The shift
    // below rounds down: angle 400 has target 1029, so a wheel at 0 goes to 514, then 771, and
    // from below it settles at 1028.
    auto const difference = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(target) - static_cast<std::uint32_t>(old)));
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(old) +
                                      static_cast<std::uint32_t>(static_cast<std::int32_t>(difference) >> 1));
}

// Rows 0 to 2 take the hand's axes and row 3 its position. Axes made by set_hand_pose have unit
// length and are scaled by 1.5, or by about 2.55 when enlarged; a hand that was never aimed keeps
// its stored axes. The position is not scaled, so the hand grows in place.
Pose hand_pose(CockpitHand const& hand, bool enlarged)
{
    Pose pose{};
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
            std::int32_t v = hand.axes[r][c];
            if (hand.valid != 0) {
                v = mul(v, 0x18000);
                if (enlarged) {
                    v = mul(v, 0x1B333);
                }
            }
            pose[r * 4 + c] = v;
        }
    }
    pose[12] = hand.position[0];
    pose[13] = hand.position[1];
    pose[14] = hand.position[2];
    pose[15] = 65536;
    return pose;
}

Matrix4 pose_matrix(Pose const& pose)
{
    Matrix4 out{};
    for (std::size_t i = 0; i < 16; ++i) {
        out[i] = q16_to_float(pose[i]);
    }
    return out;
}

} // namespace

// The mask has bits 1, 2, 4 and 7 set: those cars have the wheel on the +z side. The result also
// serves as the index of the gear-shifting hand.
std::uint8_t cockpit_wheel_side(unsigned car) noexcept
{
    return simulation::is_ordinary_car(car) && ((0x96u >> car) & 1u) != 0 ? 1 : 0;
}

// Both grips lie on the rim, a circle of radius 18677 (0.285) round the wheel's centre, on
// opposite sides. At angle 0, h lifts them above the centre: 227 is about 20 degrees, 512 is 45.
// The first grip is for the hand that stays on the wheel, the second for the one that shifts
// gears. Each hint is the rim's tangent at the grip, from which set_hand_pose derives the hand's
// up axis.
std::pair<HandAim, HandAim> steering_grip_aims(unsigned car, std::int16_t angle)
{
    bool const right = cockpit_wheel_side(car) == 1;
    std::int32_t const h = car == simulation::second_bonus_car ? 512 : 227;
    std::int32_t const e = right ? angle + h : angle - h;
    std::int32_t const f = right ? angle - h : angle + h;
    std::int32_t const r = right ? 18677 : -18677;
    std::int32_t const c = right ? 26214 : -26214;
    HandAim first;
    first.position = {52428, mul(q16_sin(e), r) - 3276, mul(q16_cos(e), r) + c};
    first.aim = {6553, -42598, 6553};
    first.hint_z = -q16_sin(e);
    first.hint_y = q16_cos(e);
    HandAim second;
    second.position = {52428, mul(-q16_sin(f), r) - 3276, mul(-q16_cos(f), r) + c};
    second.aim = right ? Vec{45875, -42598, 6553} : Vec{6553, -42598, -45875};
    second.hint_z = -q16_sin(f);
    second.hint_y = q16_cos(f);
    return {first, second};
}

Cockpit::Cockpit(unsigned car, unsigned weather) : car_(car), weather_(weather)
{
    (void)cockpit_archive_path(car);
    if (weather < 1 || weather > 5) {
        throw std::runtime_error("Cockpit requires resolved original weather1..5");
    }
    // In weather 1 and 2 the wiper stays off for good, as move_wiper does nothing in that state.
    wiper_state_ = weather > 2 ? wiper_rising : wiper_off;
    // No shifting hand is moved for bonus cars in update, so this one gets its place on the lever
    // here.
    if (car == simulation::second_bonus_car) {
        hands_[0].position = gear_lever;
    }
    // Lets a present before the first update blend between equal hands.
    previous_hands_ = hands_;
}

// Builds axes at right angles: forward runs from the aim point to the hand, up is the hint with
// its share along forward taken out, and side is their cross product. The hint has no x part, so d
// needs only two products. A hint parallel to forward would leave up and side zero.
void Cockpit::set_hand_pose(unsigned index, HandAim const& aim)
{
    CockpitHand& hand = hands_.at(index);
    hand.position = aim.position;
    Vec const forward = normalise(minus(aim.position, aim.aim));
    std::int32_t const d = mul(aim.hint_z, forward[2]) + mul(aim.hint_y, forward[1]);
    Vec const up =
        normalise({-mul(d, forward[0]), aim.hint_y - mul(forward[1], d), aim.hint_z - mul(forward[2], d)});
    Vec const side = normalise({mul(forward[1], up[2]) - mul(forward[2], up[1]),
                                mul(forward[2], up[0]) - mul(forward[0], up[2]),
                                mul(forward[0], up[1]) - mul(forward[1], up[0])});
    hand.axes = {forward, up, side};
    hand.valid = 1;
}

// Saving must come first, or present would have no earlier state to blend from. The wheel turns
// before the shifting hand moves, because that hand uses the new angle and grips.
void Cockpit::update(int steering)
{
    previous_hands_ = hands_;
    previous_wheel_angle_ = wheel_angle_;
    previous_wiper_angle_ = wiper_angle_;
    WheelTurn const turn = turn_wheel(steering);
    if (!simulation::is_bonus_car(car_)) {
        move_shifting_hand(turn);
    }
    move_wiper();
}

// The grips are filled in only when turned is true, so readers must test it first. The hand posed
// here is the one that does not shift; without a turn it keeps its last pose.
Cockpit::WheelTurn Cockpit::turn_wheel(int steering)
{
    auto const s = static_cast<std::uint16_t>(static_cast<unsigned>(steering));
    WheelTurn turn;
    turn.turned = s != wheel_angle_;
    if (turn.turned) {
        wheel_angle_ = wheel_towards(wheel_angle_, static_cast<std::int16_t>(s));
        turn.grips = steering_grip_aims(car_, static_cast<std::int16_t>(wheel_angle_));
        set_hand_pose(1u - cockpit_wheel_side(car_), turn.grips.first);
    }
    return turn;
}

void Cockpit::move_shifting_hand(WheelTurn const& turn)
{
    unsigned const shifting = cockpit_wheel_side(car_);
    bool place = false;
    switch (shift_phase_) {
    case ShiftPhase::on_wheel:
        place = follow_wheel(shifting, turn);
        break;
    case ShiftPhase::to_lever:
        place = reach_for_lever();
        break;
    case ShiftPhase::back_to_wheel:
        place = return_to_wheel(shifting, turn.turned);
        break;
    case ShiftPhase::at_lever:
        rest_at_lever();
        break;
    }
    // On the way back set_hand_pose has already put the hand on the rim with the right axes; this
    // moves it to the point it has really reached.
    if (place) {
        hands_[shifting].position = shift_position_;
    }
}

bool Cockpit::follow_wheel(unsigned hand, WheelTurn const& turn)
{
    if (!turn.turned) {
        return false;
    }
    set_hand_pose(hand, turn.grips.second);
    shift_position_ = turn.grips.second.position;
    return true;
}

// Makes shift_steps_ - 1 moves and then snaps to the lever, which removes the rounding error. A
// distance of 65536 gives ten steps: nine of 6553 and the snap.
bool Cockpit::reach_for_lever()
{
    if (shift_counter_ == shift_steps_ - 1) {
        shift_phase_ = ShiftPhase::at_lever;
        shift_position_ = gear_lever;
        // The hand rests for six updates: five count down to 0, and the sixth changes the phase.
        shift_counter_ = 5;
    } else {
        ++shift_counter_;
        for (std::size_t i = 0; i < 3; ++i) {
            shift_position_[i] += shift_step_[i];
        }
    }
    return true;
}

// The grip is worked out anew on each update, since the wheel may turn while the hand is coming
// back. Once less than a step remains, the hand is set on the grip, so it cannot overshoot.
bool Cockpit::return_to_wheel(unsigned hand, bool turned)
{
    auto const angle =
        turned
            ? static_cast<std::int16_t>(wheel_angle_)
            : static_cast<std::int16_t>(wheel_towards(wheel_angle_, static_cast<std::int16_t>(wheel_angle_)));
    HandAim const aim = steering_grip_aims(car_, angle).second;
    set_hand_pose(hand, aim);
    Vec const towards = minus(aim.position, shift_position_);
    if (length(towards) > 6552) {
        Vec const unit = normalise(towards);
        for (std::size_t i = 0; i < 3; ++i) {
            shift_position_[i] += mul(unit[i], hand_step);
        }
    } else {
        shift_phase_ = ShiftPhase::on_wheel;
        shift_position_ = aim.position;
    }
    return true;
}

void Cockpit::rest_at_lever()
{
    if (shift_counter_ < 1) {
        shift_phase_ = ShiftPhase::back_to_wheel;
    } else {
        --shift_counter_;
    }
}

void Cockpit::move_wiper()
{
    if (wiper_state_ == wiper_rising || wiper_state_ == wiper_falling) {
        sweep_wiper();
    } else if (wiper_state_ == wiper_pausing) {
        // A pause of 30 takes 30 updates to run out, and the next one sets the wiper rising.
        if (wiper_pause_ < 1) {
            wiper_state_ = wiper_rising;
        } else {
            --wiper_pause_;
        }
    }
}

// One step of a sweep between the ends (113 and 2048): its speed changes on the ramps by either
// end; at the top it turns, at the bottom it rises again, in a storm after a pause.
void Cockpit::sweep_wiper()
{
    bool const storm = weather_ == 5;
    std::int32_t const l = storm ? 34 : 45;
    std::int32_t const ramp = storm ? 204 : 270;
    std::int32_t a = wiper_angle_;
    std::int32_t t = wiper_speed_;
    bool const rising = wiper_state_ == wiper_rising;
    // The bottom ramp. Rising from 113 at speed 0 in weather 3 or 4, steps of 45, 90 and 135 reach
    // 383 and leave it; in a storm 34, 68 and 102 cover the 204 in the same way.
    if (a <= ramp + 112) {
        if (rising) {
            t += l;
            a += t;
        } else if (a > 2048 - ramp) {
            t += l;
            a -= t;
        } else {
            // The speed never drops below l, or the wiper could come to a stop before the end.
            t = std::max(t - l, l);
            a -= t;
        }
    } else if (a <= 2048 - ramp) {
        a = rising ? a + t : a - t;
    } else if (rising) {
        t = std::max(t - l, l);
        a += t;
    } else {
        t += l;
        a -= t;
    }
    // The speed is not reset at the ends, so a sweep starts with what the last one left.
    wiper_speed_ = t;
    // The angle is set to the end exactly, so an overshoot is not carried into the next sweep.
    if (a > 2047) {
        wiper_angle_ = 2048;
        wiper_state_ = wiper_falling;
    } else if (a <= 113) {
        wiper_angle_ = 113;
        wiper_pause_ = 30;
        wiper_state_ = storm ? wiper_pausing : wiper_rising;
    } else {
        wiper_angle_ = a;
    }
}

// Measures from where the hand is now, so a shift begun while it is still travelling starts at
// that point. Within one step of the lever the hand is placed there at once, and a call while it
// rests there starts the rest again.
void Cockpit::start_gear_shift()
{
    if (simulation::is_bonus_car(car_) || cockpit_archive_path(car_).empty()) {
        return;
    }
    Vec const d = minus(gear_lever, shift_position_);
    std::int32_t const len = length(d);
    if (len > 6552) {
        shift_phase_ = ShiftPhase::to_lever;
        shift_counter_ = 0;
        Vec const unit = normalise(d);
        for (std::size_t i = 0; i < 3; ++i) {
            shift_step_[i] = mul(unit[i], hand_step);
        }
        // Ten steps for each unit of distance, rounded down. At least one is needed, because the
        // counter starts at 0 and is compared with shift_steps_ - 1.
        shift_steps_ = std::max<std::int32_t>(
            1, static_cast<std::int32_t>((static_cast<std::int64_t>(len) * 10) / 65536));
    } else {
        shift_position_ = gear_lever;
        hands_[cockpit_wheel_side(car_)].position = gear_lever;
        shift_counter_ = 5;
        shift_phase_ = ShiftPhase::at_lever;
    }
}

CockpitPresentation& Cockpit::present(CockpitPresentation& out, std::array<float, 16> const& car_matrix,
                                      bool cockpit_variant, bool enlarged_hands, float fraction) const
{
    if (!std::isfinite(fraction)) {
        throw std::runtime_error("Cockpit presentation requires a finite fraction");
    }
    float const t = std::clamp(fraction, 0.0f, 1.0f);
    auto const current = static_cast<std::int16_t>(wheel_angle_);
    auto const previous = static_cast<std::int16_t>(previous_wheel_angle_);
    std::int32_t angle = current;
    if (t != 1.0f) {
        // Takes the short way round the turn: from 4090 to 10 the difference is 16, not -4080.
        // Half way gives 4098, which the sine and cosine treat as 2.
        std::int32_t const difference = ((current - previous + 2048) & 4095) - 2048;
        angle = previous + static_cast<std::int32_t>(std::lroundf(static_cast<float>(difference) * t));
    }
    // The wiper swings between two ends and does not wrap, so a plain blend is enough.
    auto const wiper = static_cast<std::int32_t>(
        std::lround(std::lerp(static_cast<double>(previous_wiper_angle_), static_cast<double>(wiper_angle_),
                              static_cast<double>(t))));
    out.visible = {};

    std::array<Matrix4, cockpit_role_count> roles{};
    for (unsigned h = 0; h < 2; ++h) {
        Pose pose = hand_pose(hands_[h], enlarged_hands);
        if (t != 1.0f) {
            pose = interpolate_pose(hand_pose(previous_hands_[h], enlarged_hands), pose, t);
        }
        roles[h] = pose_matrix(pose);
    }
    // This part does not move within the car: a quarter turn about x and a fixed offset.
    roles[2] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, q16_to_float(-6553), q16_to_float(3276), 0, 1};
    bool const right = cockpit_wheel_side(car_) == 1;
    float const sin_a = q16_to_float(q16_sin(angle));
    float const cos_a = q16_to_float(q16_cos(angle));
    // Turns about the x axis at the wheel's centre. The offset must match the centre used in
    // steering_grip_aims, or the hands would leave the rim.
    roles[4] = {1,
                0,
                0,
                0,
                0,
                cos_a,
                -sin_a,
                0,
                0,
                sin_a,
                cos_a,
                0,
                q16_to_float(52428),
                q16_to_float(-3276),
                q16_to_float(right ? 26214 : -26214),
                1};
    float const k = enlarged_hands ? 2.0f : 1.0f;
    float const s = k * q16_to_float(q16_sin(wiper));
    // The sign mirrors the sweep for cars with the wheel on the -z side.
    float const c = (right ? k : -k) * q16_to_float(q16_cos(wiper));
    Matrix4 const sweep{0, -s, c, 0, 0, c, s, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    constexpr float diagonal = 0.70709228515625f;
    Matrix4 const base{diagonal, diagonal, 0, 0, -diagonal,           diagonal,          0, 0,
                       0,        0,        1, 0, 1.1999969482421875f, 0.29998779296875f, 0, 1};
    // With row vectors the left factor acts first: the wiper swings, then is tilted by 45 degrees
    // and moved to its mounting point.
    roles[3] = multiply_rounded(sweep, base);
    for (std::size_t r = 0; r < cockpit_role_count; ++r) {
        out.transforms[r] = multiply_rounded(roles[r], car_matrix);
    }
    // A car without a cockpit archive shows nothing, though its transforms are still filled in.
    if (!cockpit_archive_path(car_).empty()) {
        out.visible[0] = out.visible[1] = out.visible[4] = 1;
        if (!cockpit_variant) {
            out.visible[2] = out.visible[3] = 1;
        }
    }
    return out;
}

CockpitPresentation& Cockpit::publish_pose(CockpitPresentation& out, std::array<float, 16> const& car_matrix,
                                           PublishedCockpit const& published) const
{
    if (published.car != car_ || published.wiper_templates != 0) {
        throw std::runtime_error("Published cockpit requires the loaded car and its single-wiper template");
    }
    out.visible = {};
    for (std::size_t r = 0; r < cockpit_role_count; ++r) {
        // Each role is checked just before it is written, so a throw can leave the earlier roles
        // already in the result.
        PublishedCockpit::Role const& role = published.roles[r];
        bool valid = role.mask <= 15 && role.second_mask <= 15;
        for (std::size_t i = 0; i < 16; ++i) {
            valid = valid && std::isfinite(role.a[i]) && std::isfinite(role.b[i]);
        }
        if (!valid) {
            throw std::runtime_error(
                "Published cockpit pose requires finite matrices and four viewport bits");
        }
        out.transforms[r] = multiply_rounded(multiply_rounded(role.a, role.b), car_matrix);
        // Bit 0 alone decides visibility here; the other bits and second_mask are only checked for
        // range.
        out.visible[r] = (role.mask & 1u) != 0 ? 1 : 0;
    }
    return out;
}

} // namespace varn::scene
