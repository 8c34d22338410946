/*
 * Computes an oval circuit from a few constants and writes it out as test track data. oval_centre
 * turns a distance into a point with its directions, and oval_position goes the other way. The
 * route, the barriers and the start placements are offsets from oval_centre, while the height
 * surface and the points take their heights from the same oval_ground, so they agree with each
 * other.
 */
#include "tests/support/oval_track.hpp"

#include "tests/support/hpc_writer.hpp"
#include "tests/support/track_writers.hpp"

#include <cmath>
#include <numbers>

namespace varn::test {
namespace {

constexpr double one = 65536.0;

std::int32_t fixed(double units)
{
    // Rounds to the nearest 16.16 value: 0.5 gives 32768 and -512 gives -33554432.
    return static_cast<std::int32_t>(std::lround(units * one));
}

Point3 on_ground(double x, double z)
{
    return {fixed(x), fixed(oval_ground(x, z)), fixed(z)};
}

double bend_length()
{
    return std::numbers::pi * oval_radius;
}

} // namespace

double oval_lap_length()
{
    return 2 * oval_straight + 2 * bend_length();
}

OvalFrame oval_centre(double s)
{
    double const lap = oval_lap_length();
    // Distance 0 lies halfway up the right straight, hence the shift by 200. The second fmod
    // brings negative distances into range: s = -300 becomes -100, then lap - 100, on the last
    // bend.
    s = std::fmod(std::fmod(s + oval_straight / 2, lap) + lap, lap); // from the start of the right straight
    OvalFrame f;
    if (s < oval_straight) {
        f.x = oval_radius, f.z = -oval_straight / 2 + s, f.out_x = 1, f.out_z = 0;
    } else if ((s -= oval_straight) < bend_length()) {
        // The angle runs from 0 to pi over this bend and from pi to 2 pi over the other one.
        double const a = s / oval_radius;
        f.out_x = std::cos(a), f.out_z = std::sin(a);
        f.x = oval_radius * f.out_x, f.z = oval_straight / 2 + oval_radius * f.out_z;
    } else if ((s -= bend_length()) < oval_straight) {
        f.x = -oval_radius, f.z = oval_straight / 2 - s, f.out_x = -1, f.out_z = 0;
    } else {
        double const a = std::numbers::pi + (s - oval_straight) / oval_radius;
        f.out_x = std::cos(a), f.out_z = std::sin(a);
        f.x = oval_radius * f.out_x, f.z = -oval_straight / 2 + oval_radius * f.out_z;
    }
    // The normal turned by a quarter: (1, 0) on the right straight gives travel along (0, 1),
    // toward +z.
    f.along_x = -f.out_z;
    f.along_z = f.out_x;
    return f;
}

OvalPosition oval_position(double x, double z)
{
    double const half = oval_straight / 2;
    double const lap = oval_lap_length();
    OvalPosition p;
    if (z >= -half && z <= half) {
        if (x >= 0) {
            p.distance = z;
            p.offset = x - oval_radius;
        } else {
            // Travel is toward -z here, so the distance grows as z falls: about 985.4 at z = 200
            // and 1385.4 at z = -200.
            p.distance = oval_straight / 2 + bend_length() + (half - z);
            p.offset = -x - oval_radius;
        }
    } else {
        double const cz = z > half ? half : -half;
        double a = std::atan2(z - cz, x); // 0..pi above, -pi..0 below
        if (z > half) {
            p.distance = half + a * oval_radius;
        } else {
            if (a < 0) {
                // Moves the angle into pi..2 pi, so that the bend starts at pi, where the left
                // straight ends.
                a += 2 * std::numbers::pi;
            }
            p.distance = half + bend_length() + oval_straight + (a - std::numbers::pi) * oval_radius;
        }
        p.offset = std::hypot(x, z - cz) - oval_radius;
    }
    // Points just before the start line have a negative distance up to here: z = -50 on the right
    // straight becomes lap - 50, about 2320.8.
    p.distance = std::fmod(p.distance + lap, lap);
    return p;
}

double oval_ground(double x, double z)
{
    return 2.0 * std::sin(x / 97.0) * std::cos(z / 131.0) + 0.004 * x;
}

std::int32_t oval_ground_q16(std::int32_t x, std::int32_t z)
{
    return fixed(oval_ground(x / one, z / one));
}

Bytes oval_hpc()
{
    return write_hpc(hpc_uniform_surface(4, 4, 2, fixed(-512), fixed(-512), oval_ground_q16));
}

Bytes oval_points()
{
    PointsSpec spec;
    double const step = oval_lap_length() / oval_route_records;
    for (int i = 0; i < oval_route_records; ++i) {
        OvalFrame const f = oval_centre(i * step);
        double const w = oval_half_width;
        RoutePointSpec record;
        record.a = on_ground(f.x - w * f.out_x, f.z - w * f.out_z);
        record.b = on_ground(f.x, f.z);
        record.c = on_ground(f.x + w / 2 * f.out_x, f.z + w / 2 * f.out_z);
        record.d = on_ground(f.x + w * f.out_x, f.z + w * f.out_z);
        record.driver = {0, 600, 0, 0};
        spec.route.push_back(record);
    }
    for (double const side : {-oval_barrier_offset, oval_barrier_offset}) {
        for (int i = 0; i < oval_route_records; ++i) {
            OvalFrame const a = oval_centre(i * step);
            // For the last i this is a whole lap on, which oval_centre wraps to the start, so the
            // ring closes.
            OvalFrame const b = oval_centre((i + 1) * step);
            spec.barriers.push_back({on_ground(a.x + side * a.out_x, a.z + side * a.out_z),
                                     on_ground(b.x + side * b.out_x, b.z + side * b.out_z), 0});
        }
    }
    return write_points(spec);
}

std::vector<std::array<std::int32_t, 2>> oval_sector_centres()
{
    std::vector<std::array<std::int32_t, 2>> centres;
    for (int row = 0; row < 16; ++row) {
        for (int column = 0; column < 16; ++column) {
            // Columns vary fastest: the first centre is (-480, 480), the second (-416, 480) and
            // the last (480, -480).
            centres.push_back({fixed(-480.0 + 64.0 * column), fixed(480.0 - 64.0 * row)});
        }
    }
    return centres;
}

OvalStart oval_start(double s, double lateral)
{
    OvalFrame const f = oval_centre(s);
    // A heading h faces (cos h, 0, -sin h).
    double const turn = std::atan2(-f.along_z, f.along_x) / (2 * std::numbers::pi) * 4096.0;
    // The mask wraps negative turns: at the start line travel is (0, 1), the turn is -1024 and the
    // heading 3072.
    auto const heading = static_cast<std::uint32_t>(std::lround(turn) & 4095);
    return {fixed(f.x + lateral * f.out_x), fixed(f.z + lateral * f.out_z), heading};
}

} // namespace varn::test
