#pragma once

#include "data/hpc_surface.hpp"
#include "data/source_random.hpp"
#include "simulation/body_mode.hpp"
#include "simulation/car_contacts.hpp"
#include "simulation/cold_grid.hpp"
#include "simulation/driver_input.hpp"
#include "simulation/fleet_scene_context.hpp"
#include "simulation/motion.hpp"
#include "simulation/qualifying_setup.hpp"
#include "simulation/race_grid.hpp"
#include "simulation/route_observation.hpp"
#include "simulation/source_step.hpp"
#include "track/track_records.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace varn::scene {
class BarrierData;
}

namespace varn::simulation {

class DamageContext;
class SurfaceRoughness;
class PropContacts;

// The fifteen computer-driven rivals of a one-player race or qualifying session, stepped with the
// local player's car (which the scene session owns and lends to every call that needs it) as one
// field of sixteen actors: body modes within a budget of four full bodies, route and traffic for
// every driver, the props and the car-to-car contacts. Movable, not copyable; main thread only. The
// surface, damage context, roughness cursor, barrier data and random stream given to a start are
// borrowed and must outlive the fleet.
class RivalFleet {
  public:
    // The rivals on their grid slots, standing, held at the start. Throws std::runtime_error
    // "Single Race grid requires each original actor exactly once", "Single Race local actor exceeds
    // original grid" (both before any body is built), and what placement, bodies and drivers throw.
    static RivalFleet start_single_race(HpcSurface const& surface,
                                        std::array<scene::SgridRecord, 32> const& sgrid,
                                        std::span<std::uint8_t const> points, QualifyingSetup const& setup,
                                        std::uint32_t weather, SourceRandom& random, RaceGrid const& grid,
                                        DamageContext* damage, SurfaceRoughness* roughness,
                                        scene::BarrierData const* barriers, bool low_gravity,
                                        bool difficulty_tuning);
    // A Single Race start adopting a cold or warm grid's result. Throws std::runtime_error "Native
    // startup must continue the generated final RNG without another classification" and "Native
    // startup requires the ordinary pre-selection release, contact reset and body modes" first.
    static RivalFleet start_native(HpcSurface const& surface, std::array<scene::SgridRecord, 32> const& sgrid,
                                   std::span<std::uint8_t const> points, ColdGridInitResult const& result,
                                   std::uint32_t weather, SourceRandom& random, DamageContext* damage,
                                   SurfaceRoughness* roughness, scene::BarrierData const* barriers,
                                   bool low_gravity);
    // The rivals rolling on the qualifying approach; four actors run. Throws std::runtime_error
    // "Qualifying startup requires its generated two-call RNG, points and contact reset", "Single Race
    // grid requires each original actor exactly once" and "Qualifying startup requires the four
    // active443f60 actor slots" first.
    static RivalFleet
    start_qualifying(HpcSurface const& surface, std::array<scene::SgridRecord, 32> const& sgrid,
                     std::span<std::uint8_t const> points, QualifyingStartInitResult const& result,
                     std::uint32_t weather, SourceRandom& random, DamageContext* damage,
                     SurfaceRoughness* roughness, scene::BarrierData const* barriers, bool low_gravity);

    // The retained start poses, once on the first step (the local car in the local slot). Throws
    // std::runtime_error "Qualifying fleet requires its443f60 physical handoff" /
    // "Qualifying physical handoff requires the443f60 fleet" for the wrong kind of fleet.
    void apply_physical_handoff(std::span<BodyPose const, 16> poses, Motion& local);
    void apply_qualifying_physical_handoff(std::span<BodyPose const, 16> poses, Motion& local);
    // Every rival's controls from its start record.
    void restore_actor_controls(ColdGridInitResult const& result);

    // Per-step inputs. Throw std::runtime_error "Single Race grid requires each original actor
    // exactly once", "Rival route distances must lie inside the source total distance" and "Rivals
    // scene context has an invalid model detail"; nothing is stored then.
    void set_spatial_ring(std::array<std::uint32_t, 16> const& order);
    void set_route_distances(std::array<std::int32_t, 16> const& distances, std::int32_t route_length);
    void set_release_counter(std::uint32_t steps);
    void set_scene_context(FleetSceneContext const& context);
    void set_scrape_gate(std::function<bool(unsigned, unsigned)> gate);
    void set_car_contacts_enabled(bool enabled) noexcept { hooks_.enabled = enabled; }

    // One 40 ms step of all sixteen actors. Throws std::runtime_error "Qualifying fleet has no NoQual
    // launch hold" for a held qualifying fleet (nothing changed); what the bodies, drivers, props
    // and contacts throw passes through and leaves the step half done.
    void step(SourceStep const& source_step, Motion& local, std::array<std::uint32_t, 16> const& next_points,
              std::array<std::uint8_t, 16> const& finished, bool start_held, DriverInput const& local_input,
              PropContacts* props);

    std::uint32_t local_actor() const noexcept { return setup_.player_actor; }
    RaceGrid const& grid() const noexcept { return grid_; }
    bool is_qualifying() const noexcept { return qualifying_; }
    // These throw std::out_of_range above 15.
    BodyMode body_mode(std::uint32_t actor) const { return body_modes_.at(actor); }
    bool is_distant(std::uint32_t actor) const { return body_modes_.at(actor) == BodyMode::distant; }
    std::uint32_t actor_car(std::uint32_t actor) const { return setup_.drivers.at(actor).car; }
    Motion* motion(std::uint32_t actor) { return bodies_.at(actor).get(); }
    Motion const* motion(std::uint32_t actor) const { return bodies_.at(actor).get(); }
    // A rival's body; std::runtime_error "Rival actor access requires a nonlocal actor" otherwise.
    BodyState const& rival_body(std::uint32_t actor) const;
    // std::runtime_error "Rival controls access requires a nonlocal actor" otherwise.
    CarControls const& rival_controls(std::uint32_t actor) const;
    TrafficMode rival_traffic_mode(std::uint32_t actor) const;
    scene::CarEffectInput rival_car_effect_input(std::uint32_t actor) const;
    scene::EngineEffectInput rival_engine_effect_input(std::uint32_t actor) const;
    // Each rival's position, `fallback` in the local slot.
    std::array<Q16Vector, 16> actor_positions(Q16Vector const& fallback) const;
    void publish_frame_brakes(Motion& local);

    // Valid until the next step.
    std::span<CarContactImpact const> car_impacts() const noexcept { return car_impacts_; }
    CarContactOutputs const& contact_outputs() const noexcept { return contacts_.outputs(); }
    CarContactState const& contacts() const noexcept { return contacts_; }
    std::span<std::uint32_t const> stepped_actors() const noexcept { return stepped_; }
    std::span<scene::CarImpact const> fragment_requests() const noexcept { return fragment_requests_; }
    std::span<scene::SparkSource const> spark_requests() const noexcept { return spark_requests_; }
    std::uint32_t release_counter() const noexcept { return release_counter_; }
    std::int32_t route_length() const noexcept { return route_length_; }

  private:
    RivalFleet() = default;
    static RivalFleet prepared(QualifyingSetup const& setup, RaceGrid const& grid, bool qualifying);
    Motion& body_of(std::size_t actor, Motion& local)
    {
        return actor == setup_.player_actor ? local : *bodies_[actor];
    }
    std::array<Motion*, 16> fleet_bodies(Motion& local); // by actor, `local` in the local slot
    Motion const& rival(std::uint32_t actor, char const* message) const;
    std::uint8_t palette(std::size_t actor) const noexcept;
    bool active(std::uint32_t actor) const noexcept { return body_modes_[actor] != BodyMode::absent; }

    // The stages of a step, in its order (simulation/fleet_step.hpp names them).
    using FleetObservations = std::array<RouteObservation, 16>;
    void clear_step_outputs();
    void begin_bodies(Motion& local);
    void release_start(bool start_held);
    FleetObservations observe_routes(Motion& local, std::array<std::uint32_t, 16> const& next_points);
    void link_ring(FleetObservations& observations, Motion& local);
    std::int32_t ring_gap(std::uint32_t actor, std::uint32_t ahead, RouteObservation const& observation,
                          Motion& local);
    void select_modes(FleetObservations const& observations, Motion& local);
    void step_routes(FleetObservations& observations, Motion& local,
                     std::array<std::uint32_t, 16> const& next_points,
                     std::array<std::uint8_t, 16> const& finished);
    void drive_traffic(FleetObservations& observations, Motion& local);
    void hold_and_prepare_controls(bool start_held, Motion& local);
    void step_bodies(SourceStep const& source_step, Motion& local, DriverInput const& local_input);
    void queue_contact_effects(Motion& local);
    void run_car_contacts(Motion& local);
    void contact_props(PropContacts& props, Motion& local);
    void complete_bodies(Motion& local);

    std::array<std::unique_ptr<Motion>, 16> bodies_{};
    QualifyingSetup setup_{};
    RaceGrid grid_{};
    std::array<std::uint32_t, 16> spatial_ring_{};
    std::array<std::int32_t, 16> route_distances_{};
    std::int32_t route_length_ = 0;
    std::uint32_t release_counter_ = 0;
    std::array<BodyMode, 16> body_modes_{};
    std::array<std::uint8_t, 16> finished_latch_{};
    bool start_held_ = true;
    bool qualifying_ = false;
    std::vector<CarContactImpact> car_impacts_;
    CarContactState contacts_;
    FleetSceneContext scene_{};
    CarContactHooks hooks_{};
    std::vector<std::uint32_t> stepped_;
    std::vector<scene::CarImpact> fragment_requests_;
    std::vector<scene::SparkSource> spark_requests_;
};

} // namespace varn::simulation
