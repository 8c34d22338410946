#pragma once

// The bounds every car keeps, checked on what the LAN harness's processes accept and step, and the
// track every race of every input runs on.

#include "data/fixed_point.hpp"
#include "data/hpc_surface.hpp"
#include "simulation/drivable_ground.hpp"
#include "simulation/network_state.hpp"
#include "simulation/qualifying_setup.hpp"
#include "tests/simulation/oval_fixture.hpp"
#include "track/track_records.hpp"

#include <array>
#include <cstdint>
#include <memory>

namespace varn::fuzz {

// The bounds a car keeps, in units and radians a step: no faster than 5, spinning no faster than 2,
// and no higher above the ground under it, counting the height its upward speed carries it to under
// a gravity of 0.1 a step, than 197 (one thrown up at 5 from 64 above, and 8 its springs lift as its
// wheels leave the ground) nor lower than 8 below it.
inline constexpr double speed_limit = 5.0;
inline constexpr double spin_limit = 2.0;
inline constexpr double band_top = 197.0;
inline constexpr double band_foot = 8.0;
inline constexpr double gravity = 0.1;
// How far a row's squared length lies from 1 at most.
inline constexpr double row_tolerance = 0.25;

// What every race of every input shares and never changes.
struct Track {
    Track();
    simulation::test_oval::OvalFixture oval;
    std::shared_ptr<HpcSurface const> surface = std::make_shared<HpcSurface const>(oval.surface);
    std::shared_ptr<simulation::DrivableGround const> ground =
        std::make_shared<simulation::DrivableGround const>(oval.points, oval.barriers, oval.surface);
    std::array<scene::SgridRecord, 32> sgrid;
    simulation::QualifyingSetup setup;
};

Track const& track();

// Fails the run unless a car lies as every car can: rows of about unit length whose determinant is
// near +1 (a rotation, neither mirrored nor flat), over the test ground and within its band, no
// faster nor spinning faster than the limits. Worked out in floating point apart from the state
// check's fixed point, against the faces of the track's surface.
void require_sound_car(std::array<std::int32_t, 3> const& position, Q16Rows const& rows,
                       std::array<std::int32_t, 3> const& velocity, std::array<std::int32_t, 3> const& spin,
                       char const* what);

// The same of a received car state.
void require_sound_state(simulation::NetworkBodyState const& state, char const* what);

} // namespace varn::fuzz
