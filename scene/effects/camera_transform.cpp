/*
 * Turns a car's pose into the world-to-camera matrix of each race view. The entry functions choose
 * a distance or mounting point and a pitch by view, split shape, car and detail, then build up and
 * forward axes and an eye position, which end in one shared step that derives the side axis and
 * inverts the basis. Settings are 16.16 integers, converted to float just before the vector maths.
 * No state is kept between calls; results go to the output matrix and, when a pointer is given, to
 * the uninverted camera rows.
 */
#include "scene/effects/camera_transform.hpp"

#include "data/fixed_point.hpp"
#include "data/fixed_point_float.hpp"
#include "simulation/car_roster.hpp"

#include <cmath>
#include <stdexcept>

namespace varn::scene {

namespace {

using Vec = std::array<float, 3>;

// Vec is an alias of std::array, so argument-dependent lookup would search std; these operators
// are found because they sit in the namespace that uses them.
Vec operator*(float k, Vec const& v)
{
    return {k * v[0], k * v[1], k * v[2]};
}
Vec operator+(Vec const& a, Vec const& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec operator-(Vec const& a, Vec const& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// The order matters: up (0,1,0) with forward (0,0,1) gives side (1,0,0), and swapping the
// arguments would mirror the picture.
Vec cross(Vec const& u, Vec const& f)
{
    return {u[1] * f[2] - u[2] * f[1], u[2] * f[0] - u[0] * f[2], u[0] * f[1] - u[1] * f[0]};
}

// Sine and cosine in 16.16, to be changed as a pair so that their squares still sum to about one;
// otherwise the axes lose unit length. The default is level, and a positive sine tilts forward
// downwards.
struct Pitch {
    std::int32_t sin = 0;
    std::int32_t cos = 65536;
};

// The camera from its up and forward axes and eye; side = up x forward. Writes the rows when asked,
// then the general inverse of the basis.
void finish(CameraTransform& out, Vec const& up, Vec const& forward, Vec const& eye, CameraRows* rows)
{
    Vec const side = cross(up, forward);
    std::array<Vec, 3> const m{side, up, forward};
    // Written before the determinant test, so a throw leaves the new rows here while the output
    // matrix keeps its old value.
    if (rows != nullptr) {
        for (std::size_t r = 0; r < 3; ++r) {
            (*rows)[r * 4 + 0] = m[r][0];
            (*rows)[r * 4 + 1] = m[r][1];
            (*rows)[r * 4 + 2] = m[r][2];
            (*rows)[r * 4 + 3] = 0.0f;
        }
        (*rows)[12] = eye[0];
        (*rows)[13] = eye[1];
        (*rows)[14] = eye[2];
        (*rows)[15] = 1.0f;
    }
    // These cofactors repeat the side vector, so the determinant is side's squared length: about 1
    // for unit axes at right angles, and 0 when up and forward are parallel.
    float const c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    float const c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    float const c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    float const det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    if (!std::isfinite(det) || det == 0.0f) {
        throw std::runtime_error("Initial follow camera has no invertible basis");
    }
    float const k = 1.0f / det;
    std::array<Vec, 3> inv{};
    inv[0] = {c00 * k, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k,
              (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k};
    inv[1] = {c01 * k, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k,
              (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k};
    inv[2] = {c02 * k, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k,
              (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k};
    CameraTransform t{};
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
            t[r * 4 + c] = inv[r][c];
        }
    }
    for (std::size_t c = 0; c < 3; ++c) {
        // Vectors are rows multiplied from the left, so the translation is minus the eye times the
        // inverse, which brings the eye to the origin.
        t[12 + c] = -(eye[0] * inv[0][c] + eye[1] * inv[1][c] + eye[2] * inv[2][c]);
    }
    t[15] = 1.0f;
    out = t;
}

// The heading's ahead direction a = (cos h, 0, -sin h) and l = a x y = (sin h, 0, cos h).
struct HeadingFrame {
    Vec ahead;
    Vec left;
};

HeadingFrame heading_frame(std::uint16_t heading)
{
    auto const table = sine_table();
    // A turn has 4096 steps and cosine is read as sine a quarter turn (1024) on. The unsigned
    // subtraction may wrap, and the mask brings it back into the table. Heading 1024 reads entries
    // 0 and 3072, giving ahead (0, 0, -1).
    float const cos_h = q16_to_float(table[(1024u - heading) & 4095u]);
    float const minus_sin_h = q16_to_float(table[(0u - heading) & 4095u]);
    return {{cos_h, 0.0f, minus_sin_h}, {-minus_sin_h, 0.0f, cos_h}};
}

constexpr Vec world_up{0.0f, 1.0f, 0.0f};

// Behind the car along the heading, raised and pitched down.
void chase(CameraTransform& out, simulation::BodyPose const& body, std::uint16_t heading, std::int32_t dist,
           std::int32_t height, Pitch pitch, CameraRows* rows)
{
    Vec const a = heading_frame(heading).ahead;
    float const s = q16_to_float(pitch.sin);
    float const c = q16_to_float(pitch.cos);
    Vec const forward = c * a - s * world_up;
    Vec const up = s * a + c * world_up;
    Vec const eye = q16_to_float(body.position) - q16_to_float(dist) * a + q16_to_float(height) * world_up;
    finish(out, up, forward, eye, rows);
}

// Fixed to the body: forward along `sign` times its forward row, pitched about its up row.
void mounted(CameraTransform& out, simulation::BodyPose const& body, std::int32_t k, std::int32_t e,
             Pitch pitch, bool rear, CameraRows* rows)
{
    Vec const f = q16_to_float(body.rows[0]);
    Vec const u = q16_to_float(body.rows[1]);
    float const s = q16_to_float(pitch.sin);
    float const c = q16_to_float(pitch.cos);
    // Looking back negates only the forward row and keeps the downward tilt. Up's forward part
    // changes sign too, which keeps the two axes perpendicular.
    Vec const forward = rear ? Vec{0.0f, 0.0f, 0.0f} - c * f - s * u : c * f - s * u;
    Vec const up = rear ? Vec{0.0f, 0.0f, 0.0f} - s * f + c * u : s * f + c * u;
    // The offset follows the car's own forward row even when looking back, so a rear mount needs a
    // negative k to sit behind the body's position.
    Vec const eye = q16_to_float(body.position) + q16_to_float(k) * f + q16_to_float(e) * u;
    finish(out, up, forward, eye, rows);
}

// Offsets along the body's forward row in 16.16, indexed by car: 19660 is about 0.3 units. Only
// ordinary cars may index it, so their numbers must stay below 8.
constexpr std::array<std::int32_t, 8> near_full_forward{19660, 20971, 21626, 19660,
                                                        22937, 19660, 26214, 20971};
// One entry for each car 0..9, the range race_camera_transform checks before coming here; -78643
// is about 1.2 units behind the body's position.
constexpr std::array<std::int32_t, 10> rear_forward{-78643, -72089, -65536, -65536, -85196,
                                                    -65536, -65536, -78643, -52428, -45875};

void near_view(CameraTransform& out, simulation::BodyPose const& body, std::uint32_t car,
               std::uint32_t detail, SplitShape shape, CameraRows* rows)
{
    // Detail 0 and 1 move the mount only for the first bonus car, and not in the same direction of
    // tuning as other settings: unsplit, it goes from about 0.3 to 0.5 units forward.
    bool const low_detail = detail < 2;
    std::int32_t k = 0;
    std::int32_t e = 0;
    Pitch pitch;
    switch (shape) {
    case SplitShape::full:
        e = 45875;
        k = simulation::is_ordinary_car(car)     ? near_full_forward[car]
            : car == simulation::first_bonus_car ? (low_detail ? 32767 : 19660)
                                                 : 62259;
        break;
    case SplitShape::stacked:
        pitch = {11006, 64605};
        if (simulation::is_ordinary_car(car)) {
            k = 56282;
            e = 45889;
        } else if (car == simulation::first_bonus_car) {
            k = low_detail ? 39321 : 26214;
            e = 55705;
        } else {
            k = 65536;
            e = 58982;
        }
        break;
    case SplitShape::side_by_side:
        pitch = {6023, 65258};
        if (simulation::is_ordinary_car(car)) {
            k = 49549;
            e = 30200;
        } else {
            k = car == simulation::first_bonus_car ? (low_detail ? 32767 : 19660) : 62259;
            e = 45875;
        }
        break;
    }
    mounted(out, body, k, e, pitch, false, rows);
}

void rear_view(CameraTransform& out, simulation::BodyPose const& body, std::uint32_t car, SplitShape shape,
               CameraRows* rows)
{
    // The stacked shape uses one pitched mount for all cars; the other two shapes share a level
    // mount whose distance depends on the car.
    if (shape == SplitShape::stacked) {
        mounted(out, body, -76208, 59019, {11006, 64605}, true, rows);
    } else {
        mounted(out, body, rear_forward[car], 49152, {}, true, rows);
    }
}

} // namespace

SplitShape split_shape(std::uint16_t split_word) noexcept
{
    // A zero high byte means no split whatever the low byte holds: 0x0001 is full, 0x0100 stacked
    // and 0x0101 side by side.
    if ((split_word >> 8) == 0) {
        return SplitShape::full;
    }
    return (split_word & 0xffu) != 0 ? SplitShape::side_by_side : SplitShape::stacked;
}

void follow_camera_transform(CameraTransform& out, simulation::BodyPose const& body, std::uint16_t heading,
                             bool raised, std::uint16_t split_word, CameraRows* rows)
{
    if (raised) {
        // One small angle's sine and cosine and their products; the split shape does not matter.
        HeadingFrame const frame = heading_frame(heading);
        float const s = q16_to_float(3516);
        float const c = q16_to_float(65441);
        // The axes come from two turns by the same angle of about 3 degrees, so they stay
        // perpendicular. At heading 0 forward is about (-0.054, -0.999, 0.003), almost straight
        // down, and up points nearly against the heading.
        Vec const up = (-c * c) * frame.ahead + s * world_up + (s * c) * frame.left;
        Vec const forward = (-s * c) * frame.ahead - c * world_up + (s * s) * frame.left;
        Vec const eye = q16_to_float(body.position) + 40.0f * world_up;
        finish(out, up, forward, eye, rows);
        return;
    }
    // The split shape changes only the distance, about 5.4 units when full, 5.2 stacked and 6.9
    // side by side; height and pitch are shared.
    std::int32_t dist = 353934;
    switch (split_shape(split_word)) {
    case SplitShape::full:
        break;
    case SplitShape::stacked:
        dist = 340828;
        break;
    case SplitShape::side_by_side:
        dist = 453494;
        break;
    }
    chase(out, body, heading, dist, 98319, {11006, 64605}, rows);
}

void race_camera_transform(CameraTransform& out, simulation::BodyPose const& body, std::uint16_t heading,
                           RaceCameraView view, std::uint32_t car, bool raised, std::uint32_t detail,
                           std::uint16_t split_word, CameraRows* rows)
{
    // Checked for every view, even those that ignore car or detail, because the car number later
    // indexes fixed tables unchecked.
    if (!uses_race_transform(view) || !is_named_view(view) || car > 9 || detail > 4) {
        throw std::runtime_error("Race camera requires source view2..5, car0..9 and detail0..4");
    }
    SplitShape const shape = split_shape(split_word);
    // A raised far chase gives the same overhead camera as a raised follow; the near and rear
    // views ignore the flag.
    if (view == RaceCameraView::follow || (view == RaceCameraView::far_chase && raised)) {
        follow_camera_transform(out, body, heading, raised, split_word, rows);
        return;
    }
    if (view == RaceCameraView::far_chase) {
        switch (shape) {
        case SplitShape::full:
            chase(out, body, heading, 458752, 131072, {5622, 65294}, rows);
            break;
        case SplitShape::stacked:
            chase(out, body, heading, 445676, 137637, {11006, 64605}, rows);
            break;
        case SplitShape::side_by_side:
            chase(out, body, heading, 498034, 108799, {11006, 64605}, rows);
            break;
        }
        return;
    }
    if (view == RaceCameraView::near) {
        near_view(out, body, car, detail, shape, rows);
        return;
    }
    // The earlier returns and the check at the top leave only the rear view here.
    rear_view(out, body, car, shape, rows);
}

void cockpit_camera_transform(CameraTransform& out, simulation::BodyPose const& body,
                              Q16Basis const& smoothed, Q16Basis const& head,
                              std::array<std::int32_t, 3> const& eye_offset, CameraRows* rows)
{
    std::array<Vec, 3> const s{q16_to_float(smoothed[0]), q16_to_float(smoothed[1]),
                               q16_to_float(smoothed[2])};
    // Takes a vector given along the smoothed car axes into world space as a weighted sum of their
    // rows. Head axes and eye offset both pass through it, so the eye moves with the smoothed
    // attitude, while the position added to it comes straight from the body.
    auto in_car = [&](std::array<std::int32_t, 3> const& v) {
        return q16_to_float(v[0]) * s[0] + q16_to_float(v[1]) * s[1] + q16_to_float(v[2]) * s[2];
    };
    Vec const up = in_car(head[1]);
    Vec const forward = in_car(head[2]);
    Vec const eye = q16_to_float(body.position) + in_car(eye_offset);
    // The side row is up x forward like every camera's; the head's own side row is not needed.
    finish(out, up, forward, eye, rows);
}

} // namespace varn::scene
