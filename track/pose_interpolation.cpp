/*
 * Blends two fixed-point poses for display between simulation steps. Translation is blended
 * directly; the three axis rows are split into lengths, a mirror sign and a proper rotation, the
 * rotations are blended as quaternions, and the parts are multiplied together again. Cases that
 * need no rotation blending return early, which keeps their stored integers free of rounding.
 * Poses that cannot be split alike fall back to the target pose as a whole.
 */
#include "track/pose_interpolation.hpp"

#include "data/fixed_point_float.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace varn::scene {
namespace {

using Rows = std::array<std::array<float, 3>, 3>;
using Quaternion = std::array<float, 4>; // w, x, y, z

// a to b at t, exact at both ends and never leaving the interval between them.
template <class T> T blend(T a, T b, T t)
{
    // With ends of opposite sign the weighted sum cannot overflow. With ends of one sign the
    // difference form is used, and the final min or max stops rounding from carrying it past b.
    if ((a <= 0 && b >= 0) || (b <= 0 && a >= 0)) {
        return t * b + (1 - t) * a;
    }
    T const x = a + t * (b - a);
    return b > a ? std::min(x, b) : std::max(x, b);
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. The step through 64 bits makes a value
// just outside the 32-bit range wrap instead of being an undefined conversion.
std::int32_t round_away(double value)
{
    return static_cast<std::int32_t>(static_cast<std::int64_t>(std::round(value)));
}

Rows axis_rows(Pose const& pose)
{
    Rows rows{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            rows[r][c] = q16_to_float(pose[r * 4 + c]);
        }
    }
    return rows;
}

// Negative when the rows describe a mirrored frame.
float determinant(Rows const& m)
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

float length(std::array<float, 3> const& v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The unit quaternion of a proper rotation matrix m (m[r][c]).
Quaternion to_quaternion(Rows const& m)
{
    // Each branch divides by four times a component that is well away from zero, which keeps the
    // quotients accurate. The identity has trace 3, so s = 4 and w = 1; a half turn about x has
    // trace -1 and takes the second branch, where s = 4 and x = 1.
    float const trace = m[0][0] + m[1][1] + m[2][2];
    Quaternion q{};
    if (trace > 0.0f) {
        float const s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {0.25f * s, (m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s};
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        float const s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f;
        q = {(m[2][1] - m[1][2]) / s, 0.25f * s, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s};
    } else if (m[1][1] > m[2][2]) {
        float const s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2.0f;
        q = {(m[0][2] - m[2][0]) / s, (m[0][1] + m[1][0]) / s, 0.25f * s, (m[1][2] + m[2][1]) / s};
    } else {
        float const s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2.0f;
        q = {(m[1][0] - m[0][1]) / s, (m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, 0.25f * s};
    }
    return q;
}

// Holds only for a unit quaternion, so the caller normalises first.
Rows to_rows(Quaternion const& q)
{
    float const w = q[0], x = q[1], y = q[2], z = q[3];
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
             {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
             {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

struct Axes {
    Rows unit; // a proper rotation: row 0 flipped by `sign`
    std::array<float, 3> lengths;
    float sign;
};

// The axes split into a proper rotation, row lengths and the mirror sign; false for a zero length.
bool split_axes(Pose const& pose, Axes& axes)
{
    Rows const rows = axis_rows(pose);
    // A quaternion cannot express a mirror, so a mirrored frame gets row 0 negated, which turns
    // its determinant positive.
    axes.sign = determinant(rows) < 0.0f ? -1.0f : 1.0f;
    for (int r = 0; r < 3; ++r) {
        axes.lengths[r] = length(rows[r]);
        if (axes.lengths[r] == 0.0f) {
            return false;
        }
        for (int c = 0; c < 3; ++c) {
            axes.unit[r][c] = rows[r][c] / axes.lengths[r] * (r == 0 ? axes.sign : 1.0f);
        }
    }
    return true;
}

} // namespace

Pose interpolate_pose(Pose const& from, Pose const& to, float fraction)
{
    // Tested before the clamp, which would let a NaN through.
    if (!std::isfinite(fraction)) {
        throw std::runtime_error("Pose presentation requires a finite fraction");
    }
    float const t = std::clamp(fraction, 0.0f, 1.0f);
    if (t == 1.0f) {
        return to;
    }
    if (t == 0.0f) {
        return from;
    }
    if (from == to) {
        return to;
    }

    // Starting from `to` supplies the fourth value of each row; only the other twelve values are
    // ever overwritten.
    Pose result = to;
    for (int i = 12; i < 15; ++i) {
        // Blended in double because a float cannot hold every 32-bit coordinate; 0 to 3 at one
        // half gives 1.5, stored as 2.
        result[i] = round_away(blend<double>(from[i], to[i], t));
    }
    bool same_axes = true;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            same_axes = same_axes && from[r * 4 + c] == to[r * 4 + c];
        }
    }
    if (same_axes) {
        return result;
    }

    Axes a{};
    Axes b{};
    // The whole target is returned here, so the translation blended above is dropped too.
    if (!split_axes(from, a) || !split_axes(to, b) || a.sign != b.sign) {
        return to;
    }
    Quaternion const qa = to_quaternion(a.unit);
    Quaternion qb = to_quaternion(b.unit);
    float c = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
    // q and -q are the same rotation; negating one makes the blend take the shorter way round.
    if (c < 0.0f) {
        for (float& v : qb) {
            v = -v;
        }
        c = -c;
    }
    Quaternion q{};
    // For nearly equal rotations sin(theta) approaches zero, and rounding can lift c above 1,
    // where acos gives NaN, so the weights are linear here.
    if (c > 0.99999988f) {
        for (int i = 0; i < 4; ++i) {
            q[i] = (1.0f - t) * qa[i] + t * qb[i];
        }
    } else {
        float const theta = std::acos(c);
        float const wa = std::sin((1.0f - t) * theta);
        float const wb = std::sin(t * theta);
        float const s = std::sin(theta);
        for (int i = 0; i < 4; ++i) {
            q[i] = (wa * qa[i] + wb * qb[i]) / s;
        }
    }
    // Rounding and the linear branch leave the length slightly off 1; a zero length would keep the
    // identity.
    float const norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    Rows rows{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    if (norm > 0.0f) {
        for (float& v : q) {
            v /= norm;
        }
        rows = to_rows(q);
    }
    for (int r = 0; r < 3; ++r) {
        // The sign taken out of row 0 in split_axes goes back in with its length.
        float const row_length = blend<float>(a.lengths[r], b.lengths[r], t) * (r == 0 ? a.sign : 1.0f);
        for (int col = 0; col < 3; ++col) {
            result[r * 4 + col] = round_away(static_cast<double>(rows[r][col] * row_length) * 65536.0);
        }
    }
    return result;
}

} // namespace varn::scene
