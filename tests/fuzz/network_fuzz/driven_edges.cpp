/*
 * Builds car states by turning a position scaled by 65536 into units, reading the oval's frame at
 * a distance along it, and scaling back. Fields that are not rewritten keep the given state's
 * values.
 */
#include "tests/fuzz/network_fuzz/driven_edges.hpp"

#include "tests/support/oval_track.hpp"

#include <cmath>

namespace varn::fuzz {
namespace {

// Rounds to the nearest step, so 1.5 becomes 98304; the value must stay within about 32768 either
// way to fit.
std::int32_t fixed(double v)
{
    return static_cast<std::int32_t>(std::lround(v * 65536));
}

} // namespace

double distance_along(simulation::NetworkBodyState const& state)
{
    return test::oval_position(state.position[0] / 65536.0, state.position[2] / 65536.0).distance;
}

simulation::NetworkBodyState on_course(simulation::NetworkBodyState const& state, double offset)
{
    test::OvalFrame const at = test::oval_centre(distance_along(state));
    simulation::NetworkBodyState moved = state;
    moved.position[0] = fixed(at.x + at.out_x * offset);
    moved.position[2] = fixed(at.z + at.out_z * offset);
    return moved;
}

simulation::NetworkBodyState driven_state(simulation::NetworkBodyState const& base, double distance,
                                          DrivenEdge const& edge,
                                          std::function<double(double, double, double)> const& ground)
{
    double const offset = test::oval_position(base.position[0] / 65536.0, base.position[2] / 65536.0).offset;
    test::OvalFrame const at = test::oval_centre(distance);
    double const x = at.x + at.out_x * offset;
    double const z = at.z + at.out_z * offset;
    simulation::NetworkBodyState state = base;
    // The base's own height is passed on so that the lookup can pick the surface nearest the car.
    double const y = ground(x, z, base.position[1] / 65536.0) + edge.height;
    state.position = {fixed(x), fixed(y), fixed(z)};
    state.velocity = {fixed(at.along_x * edge.speed), fixed(edge.lift), fixed(at.along_z * edge.speed)};
    return state;
}

} // namespace varn::fuzz
