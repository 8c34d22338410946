/*
 * Produces in-between camera and car states from two successive ones and a fraction. The view and
 * car functions start from a copy of the current state, reject a non-finite fraction, clamp the
 * rest to 0..1 and overwrite just the blended fields. Matrices go through blend_rotation, which
 * turns both into quaternions and back; a view matrix is inverted before that and inverted again
 * after it. Matrices hold their translation in elements 12 to 14. Nothing is kept between calls.
 */
#include "scene/draw/presentation_blend.hpp"

#include "scene/effects/effect_math.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace varn::scene {

namespace {

using Matrix = std::array<float, 16>;

constexpr char const* fraction_message = "Presentation interpolation requires a finite fraction";

struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;
};

// The negated comparison also catches a NaN length, so a zero or NaN quaternion becomes the
// identity instead of a division by zero.
Quaternion normalised(Quaternion q)
{
    float const length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(length > 0.0f)) {
        return {};
    }
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}

// Finds the largest of the four components from the diagonal and derives the others by dividing by
// it, which keeps the divisor well away from zero for a rotation. The identity has tw = 3, so s =
// sqrt(4) / 2 = 1 and the result is w = 1. A half turn about x has the diagonal 1, -1, -1: tx = 3
// but tw = -1, so working from w would divide by zero.
Quaternion to_quaternion(Matrix const& m)
{
    float const d0 = m[0], d1 = m[5], d2 = m[10];
    float const tx = d0 - d1 - d2;
    float const ty = d1 - d0 - d2;
    float const tz = d2 - d0 - d1;
    float const tw = d0 + d1 + d2;
    float const g = tx > tw ? tx : tw;
    enum { X, Y, Z, W } largest = W;
    if (ty > g) {
        largest = tz > ty ? Z : Y;
    } else {
        largest = tz > g ? Z : (tx > tw ? X : W);
    }
    float const t = largest == X ? tx : largest == Y ? ty : largest == Z ? tz : tw;
    float const s = std::sqrt(t + 1.0f) * 0.5f;
    float const k = 0.25f / s;
    Quaternion q;
    switch (largest) {
    case W:
        q = {(m[6] - m[9]) * k, (m[8] - m[2]) * k, (m[1] - m[4]) * k, s};
        break;
    case X:
        q = {s, (m[4] + m[1]) * k, (m[2] + m[8]) * k, (m[6] - m[9]) * k};
        break;
    case Y:
        q = {(m[4] + m[1]) * k, s, (m[9] + m[6]) * k, (m[8] - m[2]) * k};
        break;
    case Z:
        q = {(m[2] + m[8]) * k, (m[9] + m[6]) * k, s, (m[1] - m[4]) * k};
        break;
    }
    return normalised(q);
}

// The general 4x4 inverse (adjugate over determinant); nothing when the determinant is zero or
// not finite.
std::optional<Matrix> inverse(Matrix const& m)
{
    Matrix inv{};
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // The determinant reuses the cofactors just computed: the elements 0 to 3 of m times the
    // matching unscaled entries of inv, so it has to come before the scaling.
    float const det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f || !std::isfinite(det)) {
        return std::nullopt;
    }
    float const k = 1.0f / det;
    for (float& v : inv) {
        v *= k;
    }
    // A tiny but nonzero determinant can still make the scaled entries overflow, hence this second
    // test.
    for (float v : inv) {
        if (!std::isfinite(v)) {
            return std::nullopt;
        }
    }
    return inv;
}

// A proper rotation-like basis: positive, finite volume.
bool blendable_pose(Matrix const& m)
{
    // The sign of this 3x3 determinant tells a mirrored basis, which a unit quaternion cannot
    // represent, from a proper one; zero means the axes are flat.
    float const det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
                      m[2] * (m[4] * m[9] - m[5] * m[8]);
    return std::isfinite(det) && det > 0.0f;
}

} // namespace

float blend_float(float a, float b, float t) noexcept
{
    // With ends on opposite sides of zero, b - a could overflow: 3e38 and -3e38 differ by more
    // than a float holds, while the weighted sum stays in range. Ends of one sign cannot overflow
    // that way and take the path below.
    if ((a <= 0.0f && 0.0f <= b) || (a >= 0.0f && 0.0f >= b)) {
        return t * b + (1.0f - t) * a;
    }
    // a + (b - a) may round to something other than b, so the end is returned exactly.
    if (t == 1.0f) {
        return b;
    }
    float const x = a + t * (b - a);
    return b > a ? std::min(x, b) : std::max(x, b);
}

// The difference is wrapped into -2048..2047 before scaling. From 4000 to 100 the raw value is
// -1852 & 4095 = 2244, so d = 196 and not -3900; at t = 0.5 the result is 4098. A difference of
// exactly half a turn gives d = -2048 and so turns downwards. The casts through unsigned types
// keep the low 16 bits of the sum.
std::int16_t blend_angle(std::int16_t a, std::int16_t b, float t) noexcept
{
    std::uint32_t const raw = static_cast<std::uint32_t>(static_cast<std::int32_t>(b) - a + 2048) & 4095u;
    std::int32_t const d = static_cast<std::int32_t>(raw) - 2048;
    auto const step = static_cast<std::int32_t>(std::round(static_cast<float>(d) * t));
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(a + step)));
}

// Only the rotation survives the trip through quaternions, so scale or shear in either input is
// lost, even at t = 0 or 1. Callers that need the exact ends copy them instead of calling this.
std::array<float, 16> blend_rotation(std::array<float, 16> const& a, std::array<float, 16> const& b, float t)
{
    Quaternion const q1 = to_quaternion(a);
    Quaternion q2 = to_quaternion(b);
    float dot = q1.x * q2.x + q1.y * q2.y + q1.z * q2.z + q1.w * q2.w;
    // A quaternion and its negative describe the same rotation; flipping one when the dot product
    // is negative selects the shorter arc.
    if (dot < 0.0f) {
        q2 = {-q2.x, -q2.y, -q2.z, -q2.w};
        dot = -dot;
    }
    Quaternion q;
    // For nearly equal rotations sin_theta approaches zero, and rounding may push the dot product
    // above 1, where acos gives NaN. A linear blend avoids both, and the normalisation below
    // restores its length.
    if (dot > 0.9999999f) {
        q = {(1 - t) * q1.x + t * q2.x, (1 - t) * q1.y + t * q2.y, (1 - t) * q1.z + t * q2.z,
             (1 - t) * q1.w + t * q2.w};
    } else {
        float const theta = std::acos(dot);
        float const sin_theta = std::sin(theta);
        float const k1 = std::sin((1 - t) * theta) / sin_theta;
        float const k2 = std::sin(t * theta) / sin_theta;
        q = {k1 * q1.x + k2 * q2.x, k1 * q1.y + k2 * q2.y, k1 * q1.z + k2 * q2.z, k1 * q1.w + k2 * q2.w};
    }
    q = normalised(q);
    Matrix m{};
    m[0] = 1 - 2 * (q.y * q.y + q.z * q.z);
    m[1] = 2 * (q.x * q.y + q.z * q.w);
    m[2] = 2 * (q.x * q.z - q.y * q.w);
    m[4] = 2 * (q.x * q.y - q.z * q.w);
    m[5] = 1 - 2 * (q.x * q.x + q.z * q.z);
    m[6] = 2 * (q.y * q.z + q.x * q.w);
    m[8] = 2 * (q.x * q.z + q.y * q.w);
    m[9] = 2 * (q.y * q.z - q.x * q.w);
    m[10] = 1 - 2 * (q.x * q.x + q.y * q.y);
    // Elements 3, 7 and 11 stay zero from the initialisation of m.
    for (std::size_t i = 12; i < 15; ++i) {
        m[i] = blend_float(a[i], b[i], t);
    }
    m[15] = 1.0f;
    return m;
}

PlayerView interpolate_view(PlayerView const& previous, PlayerView const& current, float fraction)
{
    // Tested before the clamp, which would let NaN through and would turn an infinity into a valid
    // end.
    if (!std::isfinite(fraction)) {
        throw std::runtime_error(fraction_message);
    }
    PlayerView result = current;
    // This return comes before the case of fraction 0 too, so a change of projection shows the
    // current view in full at every fraction.
    if (!previous.same_projection(current)) {
        return result;
    }
    float const f = std::clamp(fraction, 0.0f, 1.0f);
    // The previous matrix is copied as it is, free of the rounding of two inversions, and works
    // even if singular. A fraction of 1 needs no branch because result already holds the current
    // view.
    if (f == 0.0f) {
        result.camera.matrix = previous.camera.matrix;
        result.camera_position = previous.camera_position;
        result.has_camera_position = previous.has_camera_position;
    } else if (f < 1.0f) {
        // The camera's placement in the world blends; a singular matrix shows the current view.
        std::optional<Matrix> const from = inverse(previous.camera.matrix);
        std::optional<Matrix> const to = inverse(current.camera.matrix);
        // Leaving here also skips the fixed-point blend at the end, so matrix and positions all
        // stay those of the current view.
        if (!from || !to) {
            return result;
        }
        // Blending happens on the inverted matrices, where the translation is the camera's place
        // in the world. Blending the view matrices directly would mix that place with the rotation
        // and bend the camera's path.
        std::optional<Matrix> const view = inverse(blend_rotation(*from, *to, f));
        if (!view) {
            return result;
        }
        result.camera.matrix = *view;
        if (previous.has_camera_position && current.has_camera_position) {
            for (std::size_t i = 0; i < 3; ++i) {
                result.camera_position[i] =
                    blend_float(previous.camera_position[i], current.camera_position[i], f);
            }
        } else {
            // With a position on one side only there is nothing to blend, and the current one
            // would not match the blended matrix, so the result is marked as having none.
            result.has_camera_position = false;
        }
    }
    if (result.has_camera_position_q16) {
        result.camera_position_q16 = blend_q16(previous.camera_position_q16, current.camera_position_q16, f);
    }
    return result;
}

CarPresentation interpolate_car(CarPresentation const& previous, CarPresentation const& current,
                                float fraction)
{
    if (!std::isfinite(fraction)) {
        throw std::runtime_error(fraction_message);
    }
    CarPresentation result = current;
    float const f = std::clamp(fraction, 0.0f, 1.0f);
    if (f == 0.0f) {
        result.pose = previous.pose;
        result.steering_angle = previous.steering_angle;
        result.wheel_angles = previous.wheel_angles;
        result.lean_angles = previous.lean_angles;
    } else if (f < 1.0f) {
        // Only the pose depends on this test; the angles below blend even when the current pose is
        // kept.
        if (blendable_pose(previous.pose) && blendable_pose(current.pose)) {
            result.pose = blend_rotation(previous.pose, current.pose, f);
        }
        result.steering_angle = blend_angle(previous.steering_angle, current.steering_angle, f);
        for (std::size_t i = 0; i < 4; ++i) {
            result.wheel_angles[i] = blend_angle(previous.wheel_angles[i], current.wheel_angles[i], f);
        }
        for (std::size_t i = 0; i < 2; ++i) {
            result.lean_angles[i] = blend_angle(previous.lean_angles[i], current.lean_angles[i], f);
        }
    }
    // These blends stand outside the branches above, so they also run at fractions 0 and 1. An
    // outline present in only one of the two records is not blended: the current record decides
    // whether and where it shows.
    if (previous.has_shadow && result.has_shadow) {
        for (std::size_t i = 0; i < result.shadow.points.size(); ++i) {
            result.shadow.points[i] = blend_q16(previous.shadow.points[i], current.shadow.points[i], f);
        }
    }
    if (previous.has_wheels && result.has_wheels) {
        for (std::size_t i = 0; i < 4; ++i) {
            result.wheels.corners[i] = blend_q16(previous.wheels.corners[i], current.wheels.corners[i], f);
            result.wheels.ground_heights[i] =
                blend_q16(previous.wheels.ground_heights[i], current.wheels.ground_heights[i], f);
        }
    }
    return result;
}

} // namespace varn::scene
