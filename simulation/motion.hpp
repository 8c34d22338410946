#pragma once

#include "data/hpc_surface.hpp"
#include "simulation/ai_driver.hpp"
#include "simulation/body_mode.hpp"
#include "simulation/body_pose.hpp"
#include "simulation/body_state.hpp"
#include "simulation/car_boost.hpp"
#include "simulation/car_controls.hpp"
#include "simulation/damage_model.hpp"
#include "simulation/driver_input.hpp"
#include "simulation/ground_scrape_source.hpp"
#include "simulation/network_state.hpp"
#include "simulation/original_car_snapshot.hpp"
#include "simulation/prop_contacts.hpp"
#include "simulation/source_step.hpp"
#include "track/effect_inputs.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace varn::scene {
class BarrierData;
}

namespace varn::simulation {

class DamageContext;
class SurfaceRoughness;

// What the scene session asks of a car in one step of a race start.
struct StartEvents {
    std::uint8_t hold = 0;
    std::uint8_t launch = 0;
    std::uint8_t launch_decay_step = 0;
    std::uint8_t tire_offset_reset = 0;
};

// One car body: its pose, motion, controls, damage and contact bookkeeping. Movable, not
// copyable; a moved-from body may only be destroyed. The surface, barrier data, damage context and
// roughness cursor are borrowed and must outlive the body. Main thread only.
class Motion {
  public:
    // The body's whole state; its stages are functions over it (motion_impl.hpp).
    struct Impl;

    // A body of car 0..9 at `pose`, in resolved weather 1..5. `light_particles` is carried through
    // resets. Throws std::runtime_error "Initial body pose requires original car 0..9", "Motion
    // requires resolved original weather 1..5" or the controls' errors; std::invalid_argument
    // "Motion requires a damage context and a roughness cursor" for a null pointer.
    Motion(HpcSurface const& surface, BodyPose const& pose, std::uint32_t car, bool manual_gearbox,
           std::int32_t weather, bool rolling_start, DamageContext* damage, SurfaceRoughness* roughness,
           scene::BarrierData const* barriers, bool light_particles);
    ~Motion();
    Motion(Motion&&) noexcept;
    Motion& operator=(Motion&&) noexcept;
    Motion(Motion const&) = delete;
    Motion& operator=(Motion const&) = delete;

    // Rebuilds the body at `pose`, keeping its damage owner, owner and local-player flags and model
    // detail and key; damage, driver and contact state start afresh. A rolling reset releases the
    // start hold, a standing one holds the car. On failure the body is unchanged.
    void reset(BodyPose const& pose, bool rolling);
    void reset_standing(BodyPose const& pose) { reset(pose, false); }
    void reset_rolling(BodyPose const& pose) { reset(pose, true); }

    BodyState const& body() const noexcept;
    // 0x10000 for a level car.
    std::int32_t upright() const noexcept;
    CarControls const& controls() const noexcept;

    // Moves the body to a start placement; motion, wheels and controls are untouched.
    void set_pose(BodyPose const& pose);
    // set_pose with the rolling-start velocity and wheel speeds.
    void set_pose_rolling(BodyPose const& pose);

    // Step bookkeeping: clears the outputs of the last step and drops an uncompleted contact step.
    void begin_step() noexcept;
    // Before the step: with `allowed` an upside-down car is put back on its wheels (returns false:
    // the owner skips this step's body step), a car on its side starts rolling back; a car on its
    // nose or tail is kicked round either way.
    bool apply_player_righting(bool allowed) noexcept;
    // One full-physics step (BodyMode::full) with the player's `input` (zero for computer and Linkup
    // cars). With `defer_contacts` the ground contact waits for complete_step(BodyMode::full), so that prop
    // and car contacts of the same step come first. Throws std::runtime_error "Motion requires a positive
    // bounded source time step" and, for computer-owned controls without a driver, "Computer-owned body
    // requires an installed AI driver" (the body unchanged both times), and what the controls, the computer
    // driver, the barrier test and the damage model throw.
    void step(DriverInput const& input, SourceStep const& step, bool defer_contacts);
    // One step of a distant computer car (BodyMode::distant); with `defer_placement` it is placed on the
    // surface by complete_step(BodyMode::distant). Throws std::runtime_error "Distant body requires AI
    // ownership and bounded source time" without a driver that owns the car or for a fraction outside 1..3.0.
    void step_distant(SourceStep const& step, bool defer_placement);
    // Ends the step by body mode: full the deferred ground contact, distant the placement on the
    // surface, rolled_over the rollover step of a car left so; rolled_left and absent nothing. Throws what
    // the ground contact, the barrier test and the damage model throw.
    void complete_step(BodyMode mode);

    // Start of a race: the hold flag alone, then the tire reset, launch and decay the events ask.
    void apply_start_events(StartEvents const& events);
    void set_hold(bool hold) noexcept;
    // A release also computes the launch correction.
    void set_start_hold(bool hold) noexcept;
    bool start_held() const noexcept;

    // Latches the controls' raw brake into the body record.
    void publish_frame_brake();
    // A player's car shows brake lights while braking beyond 0.1 and not reversing on the brake.
    void update_brake_lights(bool forced) noexcept;
    bool brake_lights() const noexcept;
    DamageState const& damage_state() const noexcept;

    // What the presentation, the effects and the sounds read of the body after a step. `distant`
    // is the caller's flag for a fleet body in its distant mode.
    scene::WheelPresentation wheel_presentation(std::uint8_t distant) const noexcept;
    scene::EngineEffectInput engine_effect_input() const noexcept;
    scene::CarEffectInput car_effect_input() const noexcept;
    GroundScrapeSource ground_scrape_source() const noexcept;

    // Contacts between the step and its completion: forces for the next integration.
    void add_prop_contact_response(PropContactResponse const& response) noexcept;
    void apply_car_contact(Q16Vector const& impulse, Q16Vector const& spin,
                           Q16Vector const& displacement) noexcept;
    Q16Vector const& pending_contact_spin() const noexcept;
    // Moves the body and its corners, not its orientation, samples or velocities; a body with
    // barrier contacts keeps its centre on its side of the walls (wall_held_push.hpp).
    void displace(Q16Vector const& displacement) noexcept;
    // One car-to-car impact on this body, tearing parts off into the race's pool. Throws as
    // DamageContext::apply.
    DamageResult apply_car_damage(Q16Vector const& impact, bool other_local_player);
    // Throws std::runtime_error "Damage owner requires an original actor index0..15" above 15.
    void set_damage_owner(std::uint32_t actor, std::uint8_t owner_flag);
    void set_model_detail(std::uint8_t detail) noexcept;
    void set_model_key(std::uint16_t key) noexcept;
    void set_local_player(bool local) noexcept;
    bool local_player() const noexcept;

    void apply_car_boost(CarBoostOutput const& boost) noexcept;

    // Linkup: the body as its driving machine publishes it, and a received copy applied.
    NetworkBodyState network_state() const noexcept;
    NetworkControls network_controls() const noexcept;
    // Throws as CarControls::set_network_controls; the body then runs remote steps.
    void apply_network_controls(NetworkControls const& controls);
    // Blends a received state into the body: one the Linkup race accepted on receipt, which
    // network_state_fault found fit for every step of this car over its surface.
    void apply_network_state(NetworkBodyState const& state);
    // Throws as CarControls::set_network_gear.
    void set_network_gear(std::uint8_t gear, std::uint8_t reverse_flag);
    void mark_remote() noexcept;
    // Throws std::runtime_error "Network visual damage variant exceeds original0..3 range"; then
    // nothing changes.
    void apply_network_damage(std::array<std::uint8_t, 17> const& levels);
    // Throws as CarControls::set_steering_profile.
    void set_steering_profile(std::int32_t profile);

    // Computer driver. The driver is installed first and drives once the car is handed over.
    // Throws std::runtime_error "Cannot replace an active AI driver" while the installed one drives.
    void install_ai_driver(AiDriver&& driver);
    // `coast` keeps the driver off the throttle above the route speed. Throws std::runtime_error "AI
    // handoff requires source route and AIBIN configuration" without a driver, or as the controls'
    // hand-over; then nothing changes.
    void hand_over_to_ai(std::uint8_t coast);
    // The player takes the car back, unless its hand-off record names none. Throws as the controls.
    void return_to_player();
    void return_to_player_centred();
    bool ai_controlled() const noexcept;
    // Headlights of a computer-driven car in wet weather.
    bool ai_headlights() const noexcept;
    // 1 without a driver.
    TrafficMode ai_traffic_mode() const noexcept;
    // The installed driver, or null.
    AiDriver const* ai_driver() const noexcept;

    // Throws std::runtime_error "AI start release requires a prepared driver" without a driver.
    void release_ai_start();
    // Without a driver nothing happens. Throws as AiDriver::set_release_counter.
    void set_ai_release_counter(std::uint32_t steps);
    void set_ai_start_hold(std::uint8_t held, std::uint8_t second) noexcept;

    // Per-step inputs of the computer driver, in the fleets' order.
    void set_next_point(std::int32_t point) noexcept;
    std::int32_t next_point() const noexcept;
    // Throws std::runtime_error "Pit guidance requires source route and AIBIN configuration"
    // without a driver.
    void set_pit_guidance(std::optional<Q16Vector> point);
    // Barrier contacts off near the pit exit.
    void set_barrier_contacts(bool on) noexcept;
    // A rival: no player righting; `distant` while it takes the distant step. Throws
    // std::runtime_error "Rival body requires prepared AI" without a driver.
    void mark_rival(std::uint8_t distant);
    // The driver observes its route at the next point; nothing without a driver. Throws as
    // AiDriver::observe_route.
    void observe_route();
    // Throws std::runtime_error "Rival route observation requires AI ownership" unless the
    // installed driver drives the car.
    void observe_rival_route();
    // Start hold, running and stuck-car recovery of a computer-driven car (nothing otherwise).
    void ai_reverse_pass();
    // This step's computer output, which the body step then takes (nothing for a player-driven
    // car). Throws std::runtime_error "AI controls were already prepared for this body step" or "AI
    // reverse pass must precede descending control preparation".
    void prepare_ai_controls();
    // Traffic against all actors' entries (`lap_length` 16.16); nothing without a driver. Throws as
    // AiDriver::traffic_step.
    void update_ai_traffic(RouteObservation const& own, std::span<RouteObservation const> all,
                           std::int32_t lap_length);
    void check_ai_car_ahead(RouteObservation const& own, std::span<RouteObservation const> all);
    // This car's own part of the traffic entries.
    RouteObservation route_observation() const noexcept;

    // Start snapshots in the per-car layout of the race logic's start records.
    void export_original(OriginalCarSnapshot& snapshot) const noexcept;
    void export_original_with_controls(OriginalCarSnapshot& snapshot) const noexcept;
    // Copies only the named snapshot fields of a fresh export into `snapshot`.
    void export_snapshot_fields(OriginalCarSnapshot& snapshot) const noexcept;
    // Throws as CarControls::restore_original, before the body changes.
    void restore_original_controls(OriginalCarSnapshot const& snapshot);

    Impl& impl() noexcept { return *impl_; }
    Impl const& impl() const noexcept { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

// Recomputes the corners and presentation matrix of `pose` for car 0..9 after a move or turn.
// Throws std::runtime_error "Initial body pose requires original car 0..9" for another car.
void refresh_body_pose(BodyPose& pose, std::uint32_t car);

} // namespace varn::simulation
