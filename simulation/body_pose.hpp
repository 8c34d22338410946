#pragma once

#include "data/fixed_point.hpp"
#include "data/hpc_surface.hpp"
#include "simulation/race_grid.hpp"
#include "simulation/start_placement.hpp"
#include "track/track_records.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace varn::simulation {

// A car body's box on the track: 16.16 position, orientation rows (forward, up, lateral), the
// eight box corners (0..3 bottom, 0 and 1 at the front), the ground under each corner, the ground
// normal and the drawing transform.
struct BodyPose {
    std::array<std::int32_t, 3> position{};
    Q16Rows rows{};
    std::array<std::array<std::int32_t, 3>, 8> corners{};
    std::array<HpcSample, 8> corner_samples{};
    std::array<std::int32_t, 3> ground_normal{};
    std::array<float, 16> presentation{};

    // Recomputes the eight corners from position and rows.
    void update_corners(std::array<std::int32_t, 3> const& half_extents);
    // Rewrites the drawing transform from the rows and the position.
    void update_presentation() noexcept;
    // The unit ground normal (pointing up) through the samples under corners 0, 1 and 2.
    std::array<std::int32_t, 3> contact_normal() const;
};

// Fills the corner samples from the surface, each query starting from face 0 when `search` is set,
// else from the corner's current face. Throws std::runtime_error "Initial body contact <k> lies
// outside the HPC surface" for the first corner on no face.
void drop_body_corners(BodyPose& pose, HpcSurface const& surface, bool search);

// The ground under one start slot, kept from loading.
struct InitialBodySupport {
    std::array<HpcSample, 8> corner_samples{};
    std::array<std::int32_t, 3> contact_normal{};

    // The flat box of `car` dropped at the placement. Throws as drop_body_corners and
    // car_body_half_extents.
    static InitialBodySupport compute(HpcSurface const& surface, StartPlacement const& placement,
                                      std::uint32_t car);
};

// The car's first pose at the placement: tilted to the ground and, when `current`, lifted onto it.
// Throws std::runtime_error for a car above 9, a noncurrent pose without support, a corner off the
// surface or a degenerate basis.
BodyPose& place_initial_body(BodyPose& out, HpcSurface const& surface, StartPlacement const& placement,
                             std::uint32_t car, InitialBodySupport const* support, bool current);

// place_initial_body at the SGRID slot of the actor's grid position; throws as position_of too.
BodyPose& place_grid_body(BodyPose& out, HpcSurface const& surface,
                          std::array<scene::SgridRecord, 32> const& sgrid, RaceGrid const& grid,
                          std::uint32_t actor, std::uint32_t car, InitialBodySupport const* support,
                          bool current);

// place_initial_body at the qualifying approach of the actor slot.
BodyPose& place_qualifying_body(BodyPose& out, HpcSurface const& surface,
                                std::span<std::uint8_t const> points, std::uint32_t first_slot,
                                std::uint32_t actor_slot, std::uint32_t car,
                                InitialBodySupport const* support, bool current);

} // namespace varn::simulation
