/*
 * Builds the view matrix and eye position of a camera fixed to a moving actor. A constant mount
 * basis is made by three turns of the identity rows, then multiplied by the actor's pose to give
 * the camera's axes in world space. The eye is a fixed offset carried through the same pose.
 * Inverting the axes and moving the eye to the origin gives the view, so the basis must be
 * invertible before any camera is returned.
 */
#include "track/horizon_actor_camera.hpp"

#include "data/fixed_point_float.hpp"

#include <cmath>
#include <stdexcept>

namespace varn::scene {
namespace {

using Row = std::array<float, 3>;
using Rows = std::array<Row, 3>;

// Row `w` turned about the unit row `a` by `angle` (1/4096 turn).
Row turned_about(Row const& w, Row const& a, std::int32_t angle)
{
    // The sums below are the row times the axis-angle rotation matrix, which keeps lengths only
    // while `a` has length one. A quarter turn (1024) of (1, 0, 0) about (0, 1, 0) gives (0, 0,
    // 1).
    float const c = q16_to_float(q16_cos(angle));
    float const s = q16_to_float(q16_sin(angle));
    float const k = 1.0f - c;
    return {w[0] * (c + a[0] * a[0] * k) + w[1] * (a[0] * a[1] * k + s * a[2]) +
                w[2] * (a[0] * a[2] * k - s * a[1]),
            w[0] * (a[0] * a[1] * k - s * a[2]) + w[1] * (c + a[1] * a[1] * k) +
                w[2] * (a[1] * a[2] * k + s * a[0]),
            w[0] * (a[0] * a[2] * k + s * a[1]) + w[1] * (a[1] * a[2] * k - s * a[0]) +
                w[2] * (c + a[2] * a[2] * k)};
}

void turn_rows(Rows& rows, std::size_t axis, std::int32_t angle)
{
    // The axis row is left alone and the other two turn about its current direction, so successive
    // calls compound in the turned frame and cannot be reordered.
    for (std::size_t r = 0; r < 3; ++r) {
        if (r != axis) {
            rows[r] = turned_about(rows[r], rows[axis], angle);
        }
    }
}

Rows build_mount()
{
    Rows rows{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    // In degrees the turns are about 70, -90 and -9.9, since 4096 units make a full circle.
    turn_rows(rows, 1, 796);
    turn_rows(rows, 2, -1024);
    turn_rows(rows, 0, -113);
    return rows;
}

Rows const& mount()
{
    static Rows const rows = build_mount();
    return rows;
}

} // namespace

HorizonActorCamera make_horizon_actor_camera(Pose const& actor, bool on_rotorcraft)
{
    std::array<Row, 4> pose{};
    // The pose is read as four rows of three 16.16 values: three basis rows, then the translation.
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
            pose[r][c] = q16_to_float(actor[r * 4 + c]);
        }
    }
    Rows world{};
    for (std::size_t k = 0; k < 3; ++k) {
        Row const& m = mount()[k];
        for (std::size_t c = 0; c < 3; ++c) {
            world[k][c] = m[0] * pose[0][c] + m[1] * pose[1][c] + m[2] * pose[2][c];
        }
    }
    Row eye{};
    for (std::size_t c = 0; c < 3; ++c) {
        // The offset (10, 1, -4) is along the actor's own axes, so it turns and scales with the
        // actor before the translation is added.
        eye[c] = 10.0f * pose[0][c] + 1.0f * pose[1][c] - 4.0f * pose[2][c] + pose[3][c];
    }

    Rows const& m = world;
    float const det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                      m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                      m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // The divisions below need a finite, non-zero determinant; a NaN or infinity in the basis is
    // caught here as well.
    if (!std::isfinite(det) || det == 0.0f) {
        throw std::runtime_error("Horizon actor camera has no invertible source basis");
    }
    Rows inverse{};
    // A full inverse by cofactors is used, not a transpose, so a scaled or skewed actor pose still
    // inverts correctly.
    inverse[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    inverse[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    inverse[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    inverse[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    inverse[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    inverse[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    inverse[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    inverse[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    inverse[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;

    HorizonActorCamera camera;
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
            camera.view[r * 4 + c] = inverse[r][c];
        }
    }
    for (std::size_t c = 0; c < 3; ++c) {
        // With row vectors the translation is minus the eye times the inverse, which sends the eye
        // itself to the view origin.
        camera.view[12 + c] = -(eye[0] * inverse[0][c] + eye[1] * inverse[1][c] + eye[2] * inverse[2][c]);
        camera.eye_fixed[c] =
            static_cast<std::int32_t>(std::nearbyint(static_cast<double>(eye[c]) * 65536.0));
        camera.actor_position[c] = actor[12 + c];
    }
    camera.view[15] = 1.0f;
    camera.on_rotorcraft = on_rotorcraft ? 1 : 0;
    camera.eye = eye;
    return camera;
}

} // namespace varn::scene
