#pragma once

#include "tests/support/byte_writer.hpp"

#include <array>
#include <cstdint>
#include <vector>

// A synthetic oval circuit for driving tests: two 400-unit straights joined by bends of radius 250
// (the shape of the sample track), 16 units wide, barriers 12 units either side of the centre
// line, on gently rolling ground 1024 units square centred on the origin. The start line is at
// (250, 0); cars drive toward +z first, anticlockwise seen from above.
namespace varn::test {

inline constexpr double oval_radius = 250.0;
inline constexpr double oval_straight = 400.0;
inline constexpr double oval_half_width = 8.0;
inline constexpr double oval_barrier_offset = 12.0;
inline constexpr int oval_route_records = 48;

double oval_lap_length();

// The centre line at distance `s` from the start line (any s, taken modulo a lap).
struct OvalFrame {
    double x = 0, z = 0;             // units
    double out_x = 0, out_z = 0;     // unit normal away from the infield
    double along_x = 0, along_z = 0; // unit direction of travel
};
OvalFrame oval_centre(double s);

// Where a point lies on the circuit: distance along the centre line of its nearest centre point
// (0..lap) and signed distance from the centre line (positive away from the infield).
struct OvalPosition {
    double distance = 0;
    double offset = 0;
};
OvalPosition oval_position(double x, double z);

// The ground height in units, and in 16.16 at a 16.16 point.
double oval_ground(double x, double z);
std::int32_t oval_ground_q16(std::int32_t x, std::int32_t z);

// The height surface (16-unit leaves), and the POINTS member: 48 route records (B on the centre
// line, A 8 units inside, D 8 units outside, C halfway to D; driver values {0, 600, 0, 0}) and two
// rings of kind-0 barriers.
Bytes oval_hpc();
Bytes oval_points();
// The 16 x 16 sector centres (64 units apart) in the order the barrier data takes them.
std::vector<std::array<std::int32_t, 2>> oval_sector_centres();

// A start on the circuit: 16.16 x and z, `lateral` units out from the centre line, and the heading
// (1/4096 turn, as a start placement takes it) of the direction of travel.
struct OvalStart {
    std::int32_t x = 0, z = 0;
    std::uint32_t heading = 0;
};
OvalStart oval_start(double s, double lateral = 0.0);

} // namespace varn::test
