#pragma once

// Car states that move a car's position, speed and height together, as a racer's program would
// send them lap after lap: the car carried along the test oval's centre line by a distance each
// state, at a speed along the track, optionally thrown up above the ground with an upward speed.

#include "simulation/network_state.hpp"

#include <functional>

namespace varn::fuzz {

struct DrivenEdge {
    double distance = 0; // along the centre line since the last state, units
    double speed = 0;    // along the track, units a step
    double lift = 0;     // upward speed, units a step
    double height = 0;   // above the ground, units
};

// `base` moved to `distance` along the centre line at its own offset from it, with the edge's speed,
// upward speed and height over the ground `ground(x, z, y)` gives (units).
simulation::NetworkBodyState driven_state(simulation::NetworkBodyState const& base, double distance,
                                          DrivenEdge const& edge,
                                          std::function<double(double, double, double)> const& ground);

// `state` moved across the track to `offset` units out from the centre line (negative: toward the
// infield), at the same distance along it.
simulation::NetworkBodyState on_course(simulation::NetworkBodyState const& state, double offset);

// Where `state` lies along the centre line.
double distance_along(simulation::NetworkBodyState const& state);

} // namespace varn::fuzz
