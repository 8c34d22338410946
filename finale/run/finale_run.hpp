#pragma once

#include "data/hpc_surface.hpp"
#include "data/source_random.hpp"
#include "finale/run/finale_credits.hpp"
#include "race/session.hpp"
#include "scene/draw/car_presentation.hpp"
#include "scene/effects/finish_camera.hpp"
#include "simulation/body_state.hpp"
#include "simulation/car_controls.hpp"
#include "simulation/damage_context.hpp"
#include "simulation/finale_drive_state.hpp"
#include "simulation/motion.hpp"
#include "simulation/qualifying_setup.hpp"
#include "track/barrier_data.hpp"
#include "track/track_scene_content.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace varn::simulation {
class SurfaceRoughness;
}

namespace varn::race {

// The complete presentation state of one finale step. The vehicles carry only their pose, steering,
// wheel spin and lean angles; the rest of each presentation keeps its defaults.
struct FinaleRunSnapshot {
    scene::CarPresentation pace_car;
    scene::CarPresentation transporter;
    std::array<std::uint32_t, 3> teams{};          // teams 0..7 of championship places 1..3
    std::array<float, 16> camera{};                // world to camera, row vectors
    std::array<std::int32_t, 3> camera_position{}; // 16.16 world position of the camera
    std::vector<FinaleCreditLine> lines;
    FinaleCreditsPhase phase = FinaleCreditsPhase::orbit;
    std::uint64_t camera_key =
        0; // finish camera phases: phase << 32 | the selected finish camera; 0 in orbit
    std::uint64_t page_number = 0;
};

// The finale's POINTS: the bytes with the two inner points of every record moved midway between its
// outer two. Throws std::runtime_error "Finale requires complete POINTS records" for fewer than four
// bytes and "Finale requires18..256 original POINTS records" for another count or missing records.
std::vector<std::uint8_t> prepare_finale_points(std::span<std::uint8_t const> points);

// The little-endian u32 at `offset`; throws std::runtime_error "Finale requires complete POINTS
// records" when four bytes are not there.
std::uint32_t read_finale_u32(std::span<std::uint8_t const> bytes, std::size_t offset);

// The championship finale's convoy: the car transporter (actor 0) and the pace car (actor 1) driven
// round the finale circuit by computer drivers that keep them together, with the orbit and finish cameras
// and the credits on one 40 ms step. No player input reaches it. Main thread only.
class FinaleRun {
  public:
    // Builds the run over `content`, which must outlive it, with the first two drivers of `drivers`.
    // Throws std::runtime_error "Championship finale requires the finale circuit and original team
    // indices0..7", "Finale requires a positive original route length", the POINTS errors above,
    // the credits' errors and what the surface, barriers, sessions, bodies and drivers throw.
    static std::unique_ptr<FinaleRun>
    create(scene::TrackSceneContent const& content, simulation::QualifyingSetup const& drivers,
           std::string_view credit_text, SourceRandom& random, std::array<std::uint32_t, 3> teams,
           simulation::SurfaceRoughness* roughness, std::int16_t orbit_heading);
    ~FinaleRun();
    FinaleRun(FinaleRun const&) = delete;
    FinaleRun& operator=(FinaleRun const&) = delete;

    // Adds active time and runs every due step. Throws std::runtime_error "Finale active clock
    // overflow", "Finale convoy left the original drivable surface" and what the bodies, drivers,
    // sessions and credits throw; a run whose step failed must not be advanced again.
    void advance(std::uint64_t ns);

    FinaleRunSnapshot snapshot() const;

    bool can_exit() const noexcept { return credits_.can_exit(); }
    std::uint64_t active_ms() const noexcept { return credits_.active_ms(); }
    FinaleCredits const& credits() const noexcept { return credits_; }

    // Actor 0 (transporter) or 1 (pace car); another throws std::runtime_error "Finale source actor
    // must be0 or1".
    simulation::BodyState const& body(std::uint32_t actor) const;
    simulation::CarControls const& controls(std::uint32_t actor) const;
    std::int16_t wheel_spin(std::uint32_t actor, std::uint32_t wheel) const
    {
        return wheel_spin_.at(actor).at(wheel);
    }

    // The convoy's route: one point per POINTS record and the distance to each (the last entry the
    // length of the closed route), and the gap the drivers read.
    std::vector<Q16Vector> const& route() const noexcept { return route_; }
    std::vector<std::int32_t> const& route_distance() const noexcept { return route_distance_; }
    simulation::FinaleDriveState const& gap() const noexcept { return gap_; }
    // The actor's distance along the route at the last step.
    std::int32_t distance(std::uint32_t actor) const { return distance_.at(actor); }

  private:
    FinaleRun(scene::TrackSceneContent const& content, std::string_view credit_text);
    void build_route();
    std::int32_t route_distance_of(std::uint32_t actor);

    HpcSurface surface_;
    scene::BarrierData barriers_;
    simulation::DamageContext damage_;
    simulation::FinaleDriveState gap_{0, 1};
    std::vector<std::uint8_t> points_;
    std::array<Session, 2> sessions_;
    std::vector<Q16Vector> route_;
    std::vector<std::int32_t> route_distance_;
    std::array<std::unique_ptr<simulation::Motion>, 2> bodies_;
    std::array<std::array<std::int16_t, 4>, 2> wheel_spin_{};
    FinaleCredits credits_;
    scene::FinishCamera finish_camera_;
    std::array<std::uint32_t, 3> teams_{};
    std::uint16_t orbit_heading_ = 0;
    std::uint64_t pending_ns_ = 0;
    std::array<std::int32_t, 2> distance_{};
};

} // namespace varn::race
