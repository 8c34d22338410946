#pragma once

#include "data/hpc_surface.hpp"
#include "data/source_random.hpp"
#include "simulation/body_mode.hpp"
#include "simulation/car_contacts.hpp"
#include "simulation/fleet_scene_context.hpp"
#include "simulation/motion.hpp"
#include "simulation/network_state.hpp"
#include "simulation/qualifying_setup.hpp"
#include "simulation/source_step.hpp"
#include "track/track_records.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace varn::scene {
class BarrierData;
}

namespace varn::simulation {

class DamageContext;
class PropContacts;
class SurfaceRoughness;

// One actor of a Linkup race, from the shared roster.
struct LinkupMember {
    std::uint32_t car = 0;              // 0..9
    std::uint32_t steering_profile = 2; // 1..3
    bool manual_transmission = false;
};

// Who races: the human players first, then the computer actors; the grid order (entry g is the
// actor on grid slot g); this process's human and whether it hosts.
struct LinkupFleetRoster {
    std::vector<LinkupMember> members; // 1..8
    std::vector<std::uint8_t> grid;
    std::uint32_t humans = 1;
    std::uint32_t local_actor = 0;
    bool host = false;
};

// What the local car did that the other processes must hear.
enum class LinkupActorEventKind : std::uint32_t {
    gear_change = 0,
    visual_damage = 1, // new visual damage
};

// One such event: the gear and its flag, or the damage levels.
struct LinkupActorEvent {
    LinkupActorEventKind kind = LinkupActorEventKind::gear_change;
    std::uint8_t actor = 0;
    std::uint8_t gear = 0; // 0..7
    bool gear_flag = false;
    std::array<std::uint8_t, 17> damage{};
};

// What became of data from the network: applied, or refused (nothing changed) with the reason.
struct LinkupRemoteResult {
    bool applied = true;
    std::string refusal;
};

// The bodies of one Linkup race in this process and who owns which actor. The local player's body
// belongs to the scene session and is passed in where it may be touched. The surface, barrier
// data, damage context, roughness cursor and random stream are borrowed and must outlive the
// fleet. Main thread only.
class LinkupFleet {
  public:
    // Builds a body for every actor but the local one, each with a computer driver so that any actor
    // can be handed to the computer later. Throws std::runtime_error "Linkup fleet requires1..8
    // actors and an active local human", "Linkup grid must be a shared actor permutation", "Linkup
    // driver selection exceeds original ranges", and the errors of placement, bodies and drivers.
    LinkupFleet(HpcSurface const* surface, std::array<scene::SgridRecord, 32> const& sgrid,
                std::span<std::uint8_t const> points, QualifyingSetup const& setup, std::int32_t weather,
                SourceRandom* random, LinkupFleetRoster&& roster, DamageContext* damage,
                SurfaceRoughness* roughness, scene::BarrierData const* barriers, bool car_boost);
    ~LinkupFleet();
    LinkupFleet(LinkupFleet&&) noexcept;
    LinkupFleet& operator=(LinkupFleet&&) noexcept;

    std::uint32_t actor_count() const noexcept { return static_cast<std::uint32_t>(members_.size()); }
    std::uint32_t local_actor() const noexcept { return local_actor_; }
    // The roster size. Throws std::runtime_error "Linkup actor is outside the active shared roster"
    // unless `actor` is below it; so do the queries below.
    std::uint32_t check_actor(std::uint32_t actor) const;
    // The member's car for a human, the actor itself for a computer actor.
    std::uint32_t actor_car(std::uint32_t actor) const;
    // The member's car for a human, 0 for a computer actor.
    std::uint32_t human_car(std::uint32_t actor) const;
    bool is_active_human(std::uint32_t actor) const;
    // An active human is owned by its own process; computer actors and departed humans by the host.
    bool is_authoritative(std::uint32_t actor) const;
    Motion* body(std::uint32_t actor, Motion* local) const;
    Motion const* body_const(std::uint32_t actor, Motion const* local) const;
    BodyMode body_mode(std::uint32_t actor) const;
    // Each actor's position (the local one's from `local`), zeros beyond the roster.
    std::array<Q16Vector, 16> actor_positions(Motion const* local) const;
    // The last controls received for an actor this process does not own.
    NetworkControls const& remote_controls(std::uint32_t actor) const;
    bool car_boost() const noexcept { return car_boost_; }
    std::uint32_t leader() const noexcept { return leader_; }

    // Data from the network: refused, never thrown, when it names an actor outside the roster, one
    // this process owns, a computer actor's controls or values out of range. A correction takes a
    // state the Linkup race accepted (network::LinkupRace::check_states_over): its values are not
    // looked at again.
    LinkupRemoteResult apply_remote_controls(std::uint32_t actor, NetworkControls const& controls,
                                             Motion* local);
    LinkupRemoteResult apply_remote_correction(std::uint32_t actor, NetworkBodyState const& state,
                                               Motion* local);
    LinkupRemoteResult apply_remote_gear(std::uint32_t actor, std::uint8_t gear, bool flag, Motion* local);
    LinkupRemoteResult apply_remote_visual_damage(std::uint32_t actor,
                                                  std::array<std::uint8_t, 17> const& levels, Motion* local);

    // A player left: its car goes to the computer, owned by the host from now on. Throws
    // std::runtime_error "Linkup takeover only removes a nonlocal active human; reconnect is
    // unavailable" for the local actor or a reconnect; an actor that is no active human is left.
    void take_over(std::uint32_t actor, bool reconnect, Motion* local);

    // Per-step inputs. Throw std::runtime_error "Linkup spatial ring must contain each actor once",
    // "Linkup route length must be positive", "Linkup route distance is outside source route" and as
    // check_actor; then nothing changed.
    void set_spatial_ring(std::array<std::uint32_t, 16> const& ring);
    void set_route_distances(std::array<std::int32_t, 16> const& distances, std::int32_t length);
    void set_leader(std::uint32_t actor);
    // Throws std::runtime_error "Linkup scene context has an invalid model detail" above 2. Until the
    // first context every car is in view and wants contact effects.
    void set_scene_context(FleetSceneContext const& context);
    // Asked by the car contact pass before a scrape sound starts for a pair of actors.
    void set_scrape_gate(std::function<bool(unsigned actor_a, unsigned actor_b)> gate);
    std::array<std::uint32_t, 16> const& spatial_ring() const noexcept { return ring_; }
    std::array<std::int32_t, 16> const& route_distances() const noexcept { return distances_; }
    std::int32_t route_length() const noexcept { return route_length_; }

    // One 40 ms step of every body: preparation, body selection, the computer drivers' traffic,
    // catch-up, distant and full steps, props, fragment and spark requests, car-to-car contacts
    // (a struck parked car settles as a rolled-over one), prop contacts, completion, and the local
    // car's gear and damage events. `next_points` and `finished` come from the race sessions. Throws
    // std::invalid_argument "Linkup fleet step requires the local body" for a null local body, and
    // as the bodies, the body selection and the props.
    void step(SourceStep const& source, Motion* local, DriverInput const& local_input,
              std::array<std::uint32_t, 16> const& next_points, std::array<bool, 8> const& finished,
              bool start_held, PropContacts* props);
    std::span<LinkupActorEvent const> outgoing_events() const noexcept { return events_; }
    std::span<std::uint32_t const> stepped_actors() const noexcept { return stepped_; }
    std::span<CarContactImpact const> car_impacts() const noexcept { return car_impacts_; }
    // At most 10 of each in a step: the bodies' own first, then the car contacts'.
    std::span<scene::CarImpact const> fragment_requests() const noexcept { return fragment_requests_; }
    std::span<scene::SparkSource const> spark_requests() const noexcept { return spark_requests_; }
    CarContactOutputs const& contact_outputs() const noexcept { return contacts_.outputs(); }

  private:
    // One step's route observations and ring links, per actor.
    struct StepTraffic;

    std::array<Motion*, 8> fleet_bodies(Motion* local) const; // by actor, the roster's first
    bool computer_driven(std::uint32_t actor, Motion const* local) const;

    // The stages of `step`, in its order, named as the rival fleet's (simulation/fleet_step.hpp);
    // catch_up and queue_local_events are the Linkup fleet's own.
    void clear_step_outputs(Motion& local);
    void begin_bodies(Motion* local, std::array<bool, 8> const& finished);
    void observe_routes(Motion* local, std::array<std::uint32_t, 16> const& next_points,
                        StepTraffic& traffic);
    void link_ring(StepTraffic& traffic) const;
    void select_modes(Motion* local, StepTraffic const& traffic);
    void step_routes(Motion* local, std::array<std::uint32_t, 16> const& next_points);
    void drive_traffic(Motion* local, StepTraffic& traffic);
    void catch_up(Motion* local);
    void step_bodies(SourceStep const& source, Motion* local, DriverInput const& local_input,
                     bool start_held);
    void queue_contact_effects(Motion* local);
    void run_car_contacts(Motion* local);
    void contact_props(PropContacts& props, Motion* local);
    void complete_bodies(Motion* local);
    void queue_local_events(Motion const& local);

    std::vector<LinkupMember> members_;
    std::vector<std::uint8_t> grid_;
    std::uint32_t humans_ = 1;
    std::uint32_t local_actor_ = 0;
    bool host_ = false;
    std::array<std::unique_ptr<Motion>, 8> bodies_;
    std::array<bool, 8> active_human_{};
    std::array<BodyMode, 16> modes_{};
    std::array<NetworkControls, 8> controls_{};
    std::array<std::array<std::uint8_t, 17>, 8> published_damage_{};
    std::array<bool, 8> finish_handoff_{};
    std::int32_t selection_threshold_ = 0;
    std::array<std::uint32_t, 16> ring_{};
    std::array<std::int32_t, 16> distances_{};
    std::int32_t route_length_ = 0;
    bool car_boost_ = false;
    std::uint32_t leader_ = 0;
    FleetSceneContext scene_{};
    CarContactState contacts_;
    CarContactHooks hooks_{};
    std::vector<CarContactImpact> car_impacts_;
    std::vector<LinkupActorEvent> events_;
    std::vector<std::uint32_t> stepped_;
    std::vector<scene::CarImpact> fragment_requests_;
    std::vector<scene::SparkSource> spark_requests_;
    std::array<std::array<std::int32_t, 2>, 8> boost_{}; // maximum throttle, tire offset
};

} // namespace varn::simulation
