#pragma once

#include "data/fixed_point.hpp"
#include "tests/support/track_writers.hpp"

#include <cmath>
#include <cstdint>

// A round track driven counter-clockwise: record j's gate runs outward across the track at angle
// 2πj/N, its reference point in the middle of the road.
namespace varn::test {

inline constexpr double circle_radius = 200.0; // world units

inline Point3 circle_point(double record, double radius, std::uint32_t n)
{
    double const angle = 2.0 * 3.14159265358979323846 * record / n;
    return {static_cast<std::int32_t>(std::lround(std::cos(angle) * radius * 65536.0)), 0,
            static_cast<std::int32_t>(std::lround(std::sin(angle) * radius * 65536.0))};
}

inline Bytes circle_points(std::uint32_t n)
{
    PointsSpec spec;
    for (std::uint32_t j = 0; j < n; ++j) {
        RoutePointSpec record;
        record.a = circle_point(j, circle_radius - 5.0, n);
        record.b = circle_point(j, circle_radius, n);
        record.c = circle_point(j, circle_radius + 2.0, n);
        record.d = circle_point(j, circle_radius + 5.0, n);
        spec.route.push_back(record);
    }
    return write_points(spec);
}

// The car's position a fractional number of records along the track (negative: before the line).
inline Q16Vector on_circle(double record, std::uint32_t n)
{
    return circle_point(record, circle_radius, n);
}

} // namespace varn::test
