#pragma once

#include "data/fixed_point.hpp"
#include "simulation/motion.hpp"
#include "simulation/motion_impl.hpp"
#include "simulation/source_step.hpp"

#include <array>
#include <cstdint>

namespace varn::simulation {

// What the wheel, load and tyre stages put on a body for the integration.
struct WheelForces {
    Q16Vector gravity{}; // G: the gravity term (along the ground with contacts)
    Q16Vector force{};   // F: the force sum, world frame
    Q16Vector moment{};  // M: the moment sum, body frame
};

// The world velocity of each of the eight box corners.
using CornerVelocities = std::array<Q16Vector, 8>;

// The wheel stages of a body step, after its controls ran: loads on the supporting corners, the
// wheel directions, brakes and drive, wheel spin with its lock, the tyres' holding and sliding
// forces, scraping corners and the sums. Reads the body's ground contact record, controls and
// `tire_effect_gate`; writes `wheel_speed`, both slips and the wheel directions. Never throws.
WheelForces wheel_forces(Motion::Impl& body, CornerVelocities const& corner_velocities,
                         SourceStep const& step);

// The surface sampling of a contact step: each corner's sample from the height surface (cached
// face first), its surface kind into `working` and, for the wheels, into the body's wheel kinds and
// rumble (the previous rumble kept), with rough ground drawing from the roughness stream. Returns
// the first corner on no surface (the body has left it; later corners are not sampled), else 8.
// Throws std::runtime_error "HPC: cached triangle outside face table" for a corrupted cached face.
std::size_t sample_corner_surfaces(Motion::Impl& body, GroundContact& working);

} // namespace varn::simulation
