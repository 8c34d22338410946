#pragma once

#include "simulation/body_pose.hpp"

#include <array>
#include <cmath>
#include <cstdint>

namespace varn::test {

inline std::int32_t q16(double v)
{
    return static_cast<std::int32_t>(std::lround(v * 65536.0));
}

// A level body at (x, y, z) whose forward axis points `degrees` from +x towards +z.
inline simulation::BodyPose level_body(double x, double y, double z, double degrees = 0.0)
{
    double const r = degrees * 3.14159265358979323846 / 180.0;
    simulation::BodyPose body;
    body.position = {q16(x), q16(y), q16(z)};
    body.rows = {
        {{q16(std::cos(r)), 0, q16(std::sin(r))}, {0, 65536, 0}, {q16(-std::sin(r)), 0, q16(std::cos(r))}}};
    return body;
}

// The point (x, y, z) times the row-vector matrix m.
inline std::array<float, 3> transform_point(std::array<float, 16> const& m, std::array<float, 3> const& p)
{
    std::array<float, 3> out{};
    for (std::size_t c = 0; c < 3; ++c) {
        out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
    }
    return out;
}

} // namespace varn::test
