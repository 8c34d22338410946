/*
 * Holds the view selection, chase heading and cockpit smoothing of a player's race camera and
 * turns them into matrices. The view controls change view_, which decides what step() smooths and
 * which transform pose() calls. follow_heading() and step() advance separate state: the first
 * serves the chase views, the second the cockpit. Angles are in 1/4096 turn and vectors in 16.16,
 * so most of the work is wrapping integer arithmetic.
 */
#include "scene/effects/race_camera.hpp"

#include "data/fixed_point.hpp"
#include "scene/effects/direction_heading.hpp"
#include "scene/effects/effect_math.hpp"
#include "simulation/car_roster.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn::scene {

namespace {

// Rows are side, up and forward in the car's own axes: the head looks along the car's forward
// axis, with its side opposite to the car's lateral axis.
constexpr Q16Basis default_head{{{0, 0, -65536}, {0, 65536, 0}, {65536, 0, 0}}};
constexpr Q16Basis identity_basis{{{65536, 0, 0}, {0, 65536, 0}, {0, 0, 65536}}};

bool is_zero(Q16Vector const& v) noexcept
{
    return v[0] == 0 && v[1] == 0 && v[2] == 0;
}

// v turned about the unit axis k by the angle whose cosine is c and sine s (Rodrigues).
Q16Vector rotate_about(Q16Vector const& v, Q16Vector const& k, std::int32_t c, std::int32_t s) noexcept
{
    Q16Vector const along = scale(k, mul(dot(k, v), wrap_sub(65536, c)));
    return wrap_add(wrap_add(scale(v, c), scale(cross(k, v), s)), along);
}

// (a·b) / d on 64 bits, truncated toward zero; d is nonzero.
std::int32_t scaled_ratio(std::int32_t a, std::int32_t b, std::int32_t d) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::int64_t>(a) * b / d);
}

// a·65536 / b on 64 bits; b is positive.
std::int32_t q16_ratio(std::int32_t a, std::int32_t b) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::int64_t>(a) * 65536 / b);
}

} // namespace

RaceCamera::RaceCamera(std::uint16_t heading, bool raised_view, std::uint32_t car, bool trackside_allowed,
                       std::uint32_t detail, bool helicopter_code, bool camera_actor_available)
{
    if (car > 9 || detail > 4) {
        throw std::runtime_error("Race camera requires original car0..9 and detail0..4");
    }
    heading_ = heading;
    raised_ = raised_view ? 1 : 0;
    car_ = car;
    detail_ = detail;
    view_ = raised_view ? RaceCameraView::far_chase : RaceCameraView::follow;
    saved_view_ = RaceCameraView::follow;
    trackside_allowed_ = trackside_allowed ? 1 : 0;
    helicopter_code_ = helicopter_code ? 1 : 0;
    camera_actor_available_ = camera_actor_available ? 1 : 0;
    // The eye sits 0.4 up and 0.4 to one side along the lateral axis; these four cars use the
    // positive side.
    bool const right_hand = car == 1 || car == 2 || car == 4 || car == 7;
    cockpit_.base_eye_offset = {0, 26214, right_hand ? 26214 : -26214};
    cockpit_.eye_offset = cockpit_.base_eye_offset;
    cockpit_.head = default_head;
    cockpit_.reset = true;
}

void RaceCamera::set_split_screen(std::uint16_t word) noexcept
{
    // split_word() joins the two bytes again, so 0x0100 is stored as 0 and 1 and reads back
    // unchanged.
    side_by_side_ = static_cast<std::uint8_t>(word & 0xffu);
    split_ = static_cast<std::uint8_t>(word >> 8);
}

void RaceCamera::next_view() noexcept
{
    // While the rear view is held, view_ is rear and its release restores saved_view_, so a change
    // made here would be lost.
    if (rear_held_ != 0) {
        return;
    }
    trackside_ = 0;
    using enum RaceCameraView;
    if (car_ == simulation::first_bonus_car) {
        // No cockpit: the cycle is follow, far chase, near.
        view_ = view_ == follow ? far_chase : view_ == far_chase ? near : follow;
        return;
    }
    switch (view_) {
    case camera0:
        view_ = cockpit;
        return;
    case cockpit:
        view_ = follow;
        return;
    case follow:
        view_ = far_chase;
        return;
    case far_chase:
        view_ = near;
        return;
    case near:
    case rear:
        break;
    }
    // Near leads to camera0 when it has a source: the camera actor first, then the trackside
    // camera, which also sets its flag. With neither, the cycle goes on to the cockpit.
    if (helicopter_code_ != 0 && camera_actor_available_ != 0) {
        view_ = camera0;
    } else if (trackside_allowed_ != 0) {
        view_ = camera0;
        trackside_ = 1;
    } else {
        view_ = cockpit;
    }
}

void RaceCamera::set_rear_view(bool held) noexcept
{
    // Repeated calls with the same state must do nothing: a second press would otherwise save rear
    // as the view to return to.
    if (held == (rear_held_ != 0)) {
        return;
    }
    if (held) {
        saved_view_ = view_;
        view_ = RaceCameraView::rear;
    } else {
        view_ = saved_view_;
    }
    rear_held_ = held ? 1 : 0;
}

void RaceCamera::toggle_trackside() noexcept
{
    if (trackside_allowed_ == 0) {
        return;
    }
    // In camera0 without a camera actor the trackside flag cannot be switched off or on. Asking
    // for the selected view applies this while the rear view is held too.
    if (selected_view() != RaceCameraView::camera0 || camera_actor_available_ != 0) {
        trackside_ ^= 1;
    }
}

void RaceCamera::follow_heading(simulation::BodyPose const& body, bool gentle) noexcept
{
    if (raised_ != 0 && view_ == RaceCameraView::far_chase) {
        return;
    }
    // The chase heading runs opposite to the car's direction heading, so their sum is the error
    // and falls to zero when they agree. Folding it to -2048..2047 turns the short way: a sum of
    // 4000 becomes -96, and the heading rises by 12.
    std::uint32_t const sum =
        static_cast<std::uint32_t>(heading_) + static_cast<std::uint32_t>(direction_heading(body.rows[0]));
    std::int32_t error = static_cast<std::int32_t>(sum & 4095u);
    if (error >= 2048) {
        error -= 4096;
    }
    // Division truncates, so errors under 8, or under 16 when gentle, leave the heading where it
    // is. Gentle steps jump from 17 at an error of 284 to 22 at 285.
    std::int32_t step = error / 8;
    if (gentle) {
        step = error > 284 ? 22 : error < -284 ? -22 : error / 16;
    }
    // Wrapping at 65536 does no harm, since that is a multiple of 4096 and the error is masked.
    heading_ =
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(heading_) - static_cast<std::uint32_t>(step));
}

void RaceCamera::step(simulation::BodyPose const& body, Q16Vector const& previous_velocity,
                      Q16Vector const& velocity, std::int32_t yaw_rate) noexcept
{
    CockpitSmoothing& s = cockpit_;
    if (view_ != RaceCameraView::cockpit) {
        // The reset runs once on leaving the cockpit, so no old sway or head turn carries over to
        // the next visit.
        if (!s.reset) {
            s.car = identity_basis;
            s.sway = {0, 0, 0};
            s.head_turn = 0;
            s.head = default_head;
            s.reset = true;
        }
        return;
    }
    s.reset = false;

    // Up lags behind the body's up row, less so the more it has turned.
    Q16Vector const target_up = body.rows[1];
    Q16Vector const up_error = wrap_sub(target_up, s.car[1]);
    std::int32_t const n = q16_length(up_error);
    // lag is the share of the error taken up in this step: 0.1 up to an error of 0.26, then rising
    // to about 0.9. An error of 0.5 gives 0.1 + 0.48 * 0.8, about 0.48.
    std::int32_t lag = 6553;
    if (n > 17039) {
        std::int64_t const over = std::min<std::int64_t>(2 * (static_cast<std::int64_t>(n) - 17039), 65536);
        lag = 6553 + mul(static_cast<std::int32_t>(over), 52428);
    }
    // An error of at most 65 raw units, about 0.001, snaps to the target instead of creeping
    // towards it.
    Q16Vector const up = n <= 65 ? target_up : unit_vector_q16(wrap_add(s.car[1], scale(up_error, lag)));

    Q16Vector lateral = body.rows[2];
    Q16Vector const lateral_error = wrap_sub(lateral, s.car[2]);
    if (q16_length(lateral_error) > 65) {
        lateral = wrap_sub(lateral, scale(up, mul(dot(lateral_error, up), wrap_sub(65536, lag))));
    }
    // Taking out the part along up makes lateral perpendicular to it, which the cross product
    // below needs to give a unit forward axis. Lateral follows the body at once; the delay comes
    // from up.
    lateral = unit_vector_q16(wrap_sub(lateral, scale(up, dot(lateral, up))));
    s.car = {unit_vector_q16(cross(up, lateral)), up, lateral};

    // The head sways against the change of velocity along and across the car.
    Q16Vector const change = wrap_sub(previous_velocity, velocity);
    std::int32_t const g1 = mul(dot(body.rows[0], change), 102891);
    std::int32_t const g3 = mul(dot(body.rows[2], change), 39321);
    std::int32_t const m = q16_length({g1, 0, g3});
    bool tilt = true;
    if (m > 655) {
        // Beyond a dead zone of 0.01 a tenth of the excess is added along the change, and the
        // total is capped at 0.1. With g1 = 7209 and g3 = 0, k is 655 and the forward sway grows
        // by 655.
        std::int32_t const k = mul(m - 655, 6553);
        s.sway[0] = wrap_add(s.sway[0], scaled_ratio(k, g1, m));
        s.sway[2] = wrap_add(s.sway[2], scaled_ratio(k, g3, m));
        if (q16_length(s.sway) > 6553) {
            s.sway = scale(unit_vector_q16(s.sway), 6553);
        }
    } else if (is_zero(s.sway)) {
        s.head = default_head;
        tilt = false;
    } else if (q16_length(s.sway) < 458) {
        s.sway = {0, 0, 0};
    } else {
        // Sway decays by 458 a step, so from the cap it is gone after about 15 quiet steps.
        s.sway = wrap_sub(s.sway, scale(unit_vector_q16(s.sway), 458));
    }

    if (tilt) {
        s.eye_offset = wrap_add(s.base_eye_offset, s.sway);
        // The head is rebuilt from its default in each cockpit step, so tilt and turn are absolute
        // and do not add up over time.
        s.head = default_head;
        std::int32_t const sx = s.sway[0];
        if (sx != 0) {
            // Up becomes (sx, 0.5) and forward (0.5, -sx), both over their common length, so they
            // stay perpendicular. A forward sway of 0.1 pitches the head down by about 11 degrees.
            std::int32_t const length = q16_sqrt(static_cast<std::uint32_t>(mul(sx, sx) + 16384));
            s.head[1] = {q16_ratio(sx, length), q16_ratio(32768, length), 0};
            s.head[2] = {q16_ratio(32768, length), -q16_ratio(sx, length), 0};
        }
        if (s.sway[2] != 0) {
            Q16Vector const t = s.head[2];
            // Starts from half the car's up axis without its part along the head's forward, then
            // leans it against the lateral sway. Up thus stays perpendicular to forward, and the
            // cross product completes the basis.
            s.head[1] = unit_vector_q16({-mul(t[1] / 2, t[0]), 32768 - mul(t[1], t[1]) / 2, -s.sway[2]});
            s.head[0] = unit_vector_q16(cross(s.head[1], s.head[2]));
        }
    }

    // The head turns into the yaw, at most 3 per step.
    std::int64_t target = 0;
    // Yaw rates within about 0.05 aim the head straight ahead. A rate of 6553 gives a target of
    // 325, which takes 109 steps of 3 to reach.
    if (yaw_rate > 3275 || yaw_rate < -3275) {
        target = (static_cast<std::int64_t>(yaw_rate) * 5 * 651) >> 16;
    }
    std::int64_t const move = std::clamp<std::int64_t>(target - s.head_turn, -3, 3);
    s.head_turn = static_cast<std::int16_t>(s.head_turn + move);
    if (s.head_turn != 0) {
        auto const table = sine_table();
        std::uint32_t const angle = static_cast<std::uint32_t>(static_cast<std::int32_t>(s.head_turn));
        // The cosine is read a quarter turn on in the sine table, and the negated index turns the
        // head by minus head_turn. Masking wraps negative indexes: a turn of 3 reads entries 1021
        // and 4093.
        std::int32_t const c = table[(1024u - angle) & 4095u];
        std::int32_t const sn = table[(0u - angle) & 4095u];
        for (Q16Vector& row : s.head) {
            row = unit_vector_q16(rotate_about(row, body.rows[1], c, sn));
        }
    }
}

CameraPose RaceCamera::pose(simulation::BodyPose const& body) const
{
    // camera0 has no transform here, so callers must handle that view before asking for a pose.
    if (view_ == RaceCameraView::camera0) {
        throw std::runtime_error("Camera0 requires its loaded HOR actor or authored trackside consumer");
    }
    CameraPose out;
    if (view_ == RaceCameraView::cockpit) {
        cockpit_camera_transform(out.transform, body, cockpit_.car, cockpit_.head, cockpit_.eye_offset,
                                 &out.rows);
    } else {
        race_camera_transform(out.transform, body, heading_, view_, car_, raised_ != 0, detail_, split_word(),
                              &out.rows);
    }
    out.position = {out.rows[12], out.rows[13], out.rows[14]};
    return out;
}

CameraTransform RaceCamera::view_matrix(simulation::BodyPose const& body, CameraRows* rows) const
{
    // pose() runs first, so if it throws, rows is left untouched.
    CameraPose const p = pose(body);
    if (rows != nullptr) {
        *rows = p.rows;
    }
    return p.transform;
}

std::uint16_t race_camera_start_heading(std::uint32_t track)
{
    static constexpr std::array<std::int32_t, 10> degrees{105, 350, -150, 0, 0, 0, 180, -45, 0, 0};
    // Degrees become 1/4096 turn plus a quarter turn: track 0 gives 1194 + 1024 = 2218. Track 2
    // gives -682, stored as 64854, which follow_heading() masks to the same angle, 3414.
    std::int32_t const angle = degrees.at(track) * 4096 / 360 + 1024;
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(angle));
}

} // namespace varn::scene
