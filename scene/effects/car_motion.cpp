/*
 * Carries points made at a car's step pose over to the pose shown in the frame. make_car_motion
 * multiplies the presented pose by the inverse of the step pose, and CarMotion::apply later finds
 * the record by slot and moves 16.16 points with it. The unchanged flag links the two: while it is
 * set the matrix is still all zeros and must not be used.
 */
#include "scene/effects/car_motion.hpp"

#include <algorithm>
#include <cmath>

namespace varn::scene {

namespace {

// Inverse of a column-major 4x4 matrix by Gauss-Jordan elimination; false when singular.
bool invert(std::array<double, 16> const& in, std::array<double, 16>& out)
{
    double a[4][8];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            a[r][c] = in[static_cast<std::size_t>(c * 4 + r)];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r) {
            // Taking the largest remaining entry of the column limits rounding error, and the
            // inversion fails only if even that entry is zero or not finite.
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) {
                pivot = r;
            }
        }
        if (a[pivot][col] == 0.0 || !std::isfinite(a[pivot][col])) {
            return false;
        }
        if (pivot != col) {
            for (int c = 0; c < 8; ++c) {
                std::swap(a[pivot][c], a[col][c]);
            }
        }
        double const p = a[col][col];
        for (int c = 0; c < 8; ++c) {
            a[col][c] /= p;
        }
        for (int r = 0; r < 4; ++r) {
            // Rows above the pivot are cleared too, so the right half ends as the inverse without
            // back substitution.
            if (r != col && a[r][col] != 0.0) {
                double const f = a[r][col];
                for (int c = 0; c < 8; ++c) {
                    a[r][c] -= f * a[col][c];
                }
            }
        }
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out[static_cast<std::size_t>(c * 4 + r)] = a[r][c + 4];
        }
    }
    return true;
}

// Rounds halves away from zero and saturates to the 32-bit range. The negated comparison also
// catches NaN, which becomes INT32_MIN instead of reaching the cast.
std::int32_t rounded(double value)
{
    double const r = std::round(value);
    if (!(r >= -2147483648.0)) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(std::min(r, 2147483647.0));
}

} // namespace

Q16Vector CarMotion::apply(Q16Vector const& point, std::int32_t slot, std::span<CarMotion const> motions)
{
    for (CarMotion const& motion : motions) {
        if (motion.car_slot != slot) {
            continue;
        }
        if (motion.unchanged) {
            return point;
        }
        auto const& m = motion.matrix;
        Q16Vector out{};
        for (std::size_t i = 0; i < 3; ++i) {
            // The linear part works on 16.16 input as it stands, but the translation is in world
            // units and needs the factor 65536: a shift of 0.5 adds 32768.
            out[i] =
                rounded(m[i] * point[0] + m[4 + i] * point[1] + m[8 + i] * point[2] + 65536.0 * m[12 + i]);
        }
        return out;
    }
    return point;
}

CarMotion make_car_motion(std::int32_t car_slot, std::array<float, 16> const& step,
                          std::array<float, 16> const& presented)
{
    CarMotion motion;
    motion.car_slot = car_slot;
    if (step == presented) {
        return motion;
    }
    std::array<double, 16> s{};
    std::array<double, 16> p{};
    for (std::size_t i = 0; i < 16; ++i) {
        s[i] = step[i];
        p[i] = presented[i];
    }
    std::array<double, 16> inverse{};
    if (!invert(s, inverse)) {
        return motion;
    }
    for (std::size_t c = 0; c < 4; ++c) {
        for (std::size_t r = 0; r < 4; ++r) {
            double sum = 0.0;
            for (std::size_t k = 0; k < 4; ++k) {
                sum += p[k * 4 + r] * inverse[c * 4 + k];
            }
            motion.matrix[c * 4 + r] = sum;
        }
    }
    motion.unchanged = false;
    return motion;
}

} // namespace varn::scene
