#pragma once

#include "data/fixed_point.hpp"
#include "data/hpc_surface.hpp"
#include "data/source_random.hpp"
#include "simulation/ai_control_output.hpp"
#include "simulation/body_pose.hpp"
#include "simulation/finale_drive_state.hpp"
#include "simulation/qualifying_setup.hpp"
#include "simulation/route_observation.hpp"
#include "simulation/traffic_mode.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varn::simulation {

// One POINTS record as the computer driver follows it.
struct AiRouteRecord {
    Q16Vector a{}, b{}, c{}, d{}; // b is the racing line; a-d crosses the track
    std::int32_t speed = 0;       // 16.16
    std::int32_t alternative_speed = 0;
    std::int16_t half_across_x = 0; // half the unit direction from d to a, 16.16
    std::int16_t half_across_z = 0;
    std::uint8_t lane_b = 0; // start-line fraction from d towards a, 0..255
    std::uint8_t lane_a = 0;
};

// The route part of a driver, as a grid copies it.
struct AiRouteState {
    std::int32_t target_index = 0;
    TrafficMode traffic_mode = TrafficMode::route;
    Q16Vector target{};
    Q16Vector second{};
    std::int32_t target_speed = 0;
    std::int32_t alternative_speed = 0;
    std::int32_t speed_variation = 0;
    std::int32_t distance = 0;
    std::int32_t projected_distance = 0;
    std::int16_t bearing_to_target = 0;
    std::int16_t bearing_to_second = 0;
    std::int16_t reference_bearing = 0;
    std::int16_t bearing_to_edge_a = 0;
    std::int16_t bearing_to_edge_d = 0;
};

// The traffic part of a driver.
struct AiTrafficState {
    TrafficMode mode = TrafficMode::route;
    std::uint8_t blocked = 0;
    std::uint8_t pass_requested = 0;
    std::uint8_t stop_pass = 0;
    std::uint8_t stop = 0;
    std::uint8_t corner_bearings_computed = 0;
    std::int32_t pass_actor = -1;
    std::int32_t second_actor = -1;
    std::array<std::uint8_t, 4> side_bits{};
    std::uint8_t near_corner = 2; // 0..3
    std::uint8_t far_corner = 3;
    std::array<std::int16_t, 2> corner_bearings{};
    std::uint8_t headlight_timer = 0;
    std::uint8_t first_flash = 0;
    std::uint8_t second_flash = 0;
    std::uint8_t headlight = 0;
};

// The driving state a body and its driver exchange at hand-overs: the last output and the gear,
// reversing and brake-light bookkeeping. 32 bytes.
struct AiGearState {
    std::int32_t left = 0; // the last output, 16.16
    std::int32_t right = 0;
    std::int32_t throttle = 0;
    std::int32_t brake = 0;
    std::int8_t forced_gear = -1; // negative: none
    std::uint8_t clear_reverse_pedal = 0;
    std::uint8_t reserved0[2]{};
    std::uint8_t reversing = 0;
    std::uint8_t brake_light = 0;
    std::uint8_t reverse_cycle = 0; // 0..49
    std::uint8_t hold_countdown = 0;
    std::uint8_t step_counter = 0; // counts steps; every 16th refreshes the brake light
    std::uint8_t gear = 0;         // 0..7
    std::uint8_t reserved1[2]{};
    std::int32_t reverse_pedal = 0; // from the controls
};
static_assert(sizeof(AiGearState) == 32);

// What the body tells its driver before the controls are prepared.
struct AiBodyFlags {
    std::uint8_t stopped = 0;        // rolled over: the driver lets go of everything
    std::uint8_t force_throttle = 0; // full throttle, no brake
    std::uint8_t force_no_brake = 0;
    std::uint8_t coast = 0;          // coast instead of braking for the route speed
    std::uint8_t ignore_blocker = 0; // no queue braking and no corner steering below 65.0
    std::uint8_t brake_light_request = 0;
    std::uint8_t righting_allowed = 1;
    std::uint8_t stuck = 0; // the car touched a barrier in the last step
    // Steering gains: small and large turns of a distant body, small and large of a full one.
    std::int32_t distant_small_gain = 321;
    std::int32_t small_gain = 381;
    std::int32_t large_gain = 1191;
    std::int32_t distant_large_gain = 774;
};

// The driver's data from the driver table: its 40-byte row and the shared variation samples.
struct AiDriverData {
    std::array<std::uint8_t, 40> row{};
    std::array<std::vector<std::int16_t>, 3> variations; // samples in units of 0.01
    std::int32_t reference_speed_factor = 0;
    std::int32_t tire_value = 0;
};

// The 32-bit little-endian value at `offset`. Throws std::runtime_error "AI driver: truncated
// POINTS/AIBIN field" when fewer than four bytes are left.
std::uint32_t read_source_u32(std::span<std::uint8_t const> bytes, std::size_t offset);

// The POINTS bytes with every point's height replaced by the surface's. Throws std::runtime_error
// "AI driver: truncated POINTS/AIBIN field", "AI route height setup requires3..256 complete POINTS
// records" or "AI route height setup lies outside the HPC root".
std::vector<std::uint8_t> build_ai_route_heights(std::span<std::uint8_t const> points,
                                                 HpcSurface const& surface);

// The direction (dx, dz) from the pose's forward axis in 1/4096 turn: 0 straight ahead, positive to
// one side, +-2048 behind.
std::int16_t bearing_from(BodyPose const& pose, std::int32_t dx, std::int32_t dz);

// The computer driver of one car: its route, the choice of the next target and its driving. Draws
// from the race's random stream, which must outlive it. Main thread only.
class AiDriver {
  public:
    static constexpr std::size_t start_line_target_count = 33;

    // Throws std::runtime_error "AI driver: truncated POINTS/AIBIN field", "AI driver
    // requires3..256 complete POINTS records", "AI driver variation count exceeds signed source
    // byte", "AI driver has invalid source throttle" or "AI driver route speed is outside the source
    // speed table"; std::invalid_argument "AI driver requires a random stream" for a null stream.
    AiDriver(std::span<std::uint8_t const> route, AiDriverData const& data, SourceRandom* random,
             bool difficulty_tuning);

    void reset_to_route_start() noexcept;
    // Aims at route record `index`, with the start-line targets while released from a standing
    // start. Throws std::runtime_error "Source start-line target index exceeds initialized table".
    void set_route_target(std::int32_t index);
    // Follows the car at `pose` past route point `point`. Throws std::runtime_error "AI driver
    // received an invalid route point or source speed" or "AI route cadence requires nonnegative
    // signed source bytes".
    void observe_route(BodyPose const& pose, std::int32_t speed100, std::int32_t point);
    void observe_route_and_reset_traffic(BodyPose const& pose, std::int32_t speed100, std::int32_t point);

    AiRouteState route_state() const noexcept;
    AiTrafficState const& traffic_state() const noexcept { return traffic_; }
    // Throws std::runtime_error "Source traffic state exceeds original mode/corner bounds".
    void set_traffic_state(AiTrafficState const& state);

    // The stopping distance from actual speed `speed` to `target`, from the driver's table. Throws
    // std::runtime_error "AI stopping lookup exceeds the recovered source memory window: ..." with
    // both values and indices.
    std::int32_t stopping_distance(std::int32_t speed, std::int32_t target) const;

    // Throws std::runtime_error "AI release counter exceeds source360 initialization" above 360.
    void set_release_counter(std::int32_t counter);
    std::int32_t release_counter() const noexcept { return release_counter_; }
    void set_rival_flags(bool in_traffic, bool distant) noexcept;
    void set_rolling_start(bool rolling) noexcept { rolling_start_ = rolling; }
    void set_must_coast(bool coast) noexcept { must_coast_ = coast; }
    void set_pit_guidance(std::optional<Q16Vector> point) noexcept { pit_guidance_ = point; }

    // Start: a held car revs in bursts; with `second` it also stands on the brake.
    void set_start_hold(bool held, bool second) noexcept;
    void release_start() noexcept;
    void set_wet(bool wet) noexcept { wet_ = wet; }
    bool wet() const noexcept { return wet_; }
    // The start record taken when the driver is installed in a body: no hold. Throws as
    // set_release_counter.
    void install_flags(std::int32_t release_counter, bool rolling_start, bool wet);
    // Drives finale car 0 or 1, braking as `state` asks; null ends it. Throws std::runtime_error
    // "Finale AI requires source actor0 or1" for another actor.
    void set_finale_actor(std::int32_t actor, FinaleDriveState const* state);

    // Throws std::runtime_error "Source AI gear exceeds original bounds" for a gear above 7.
    void set_gear_state(AiGearState const& state);
    AiGearState const& gear_state() const noexcept { return gear_; }
    // The controls' gear and reverse pedal before a reverse pass, and the output to start from.
    // Throws std::runtime_error "Source AI physical gear exceeds original bounds" above 7.
    void set_physical_gear(std::uint8_t gear, std::uint8_t reverse_pedal,
                           std::optional<AiControlOutput> last);
    // At a hand-over: reverse gear marks the driver as reversing.
    void note_handover_gear(std::uint8_t gear, bool coast) noexcept;
    // After a full controls step: a car at rest lets go of the steering.
    void clear_steering_at_rest(std::int32_t speed, bool flag) noexcept;
    void set_body_flags(AiBodyFlags const& flags) noexcept { body_flags_ = flags; }

    // The car's own part of its traffic entry.
    RouteObservation fill_route_observation(BodyPose const& pose, std::int32_t speed100,
                                            std::int32_t next_point) const noexcept;
    // Passing and following against the other cars' entries; `lap_length` (16.16) closes the ring.
    // Throws std::runtime_error "Traffic during source release requires initialized start-line
    // targets", "Traffic start-line target exceeds its original allocation", "AI driver received an
    // invalid route point or source speed" (the car ahead's next point) or "Traffic blocker chain
    // requires an allocated actor: self=..., ahead=..., blocker=..."; then the traffic state is as
    // it was.
    void traffic_step(BodyPose const& pose, std::int32_t speed100, RouteObservation const& own,
                      std::span<RouteObservation const> all, std::int32_t lap_length);
    // Whether to stop for the car ahead, from the entries and the last traffic step.
    void check_car_ahead(std::int32_t speed100, RouteObservation const& own,
                         std::span<RouteObservation const> all) noexcept;

    // Start hold, running and the stuck-car reverse recovery.
    void reverse_pass(std::int32_t speed100, bool stuck) noexcept;
    // This step's controls from the route, traffic, start, pit and finale state; with
    // `with_reverse_pass` the reverse pass runs first (with the body flags' stuck flag). Starts from
    // the output that set_physical_gear handed in.
    AiControlOutput const& prepare_controls(BodyPose const& pose, std::int32_t speed100,
                                            bool with_reverse_pass);
    AiControlOutput const& output() const noexcept { return output_; }

    bool brake_light() const noexcept { return gear_.brake_light != 0; }
    bool headlight() const noexcept { return traffic_.headlight != 0; }
    bool reversing() const noexcept { return gear_.reversing != 0; }
    bool must_coast() const noexcept { return must_coast_; }
    std::int32_t stopping_distance_ahead() const noexcept { return stopping_ahead_; }

    std::span<AiRouteRecord const> route() const noexcept { return records_; }
    std::span<std::uint8_t const> nearest_route_map() const noexcept { return nearest_; }
    std::span<std::array<Q16Vector, 2> const> start_line_targets() const noexcept { return start_targets_; }
    std::int32_t tire_value() const noexcept { return data_.tire_value; }
    std::int32_t target_index() const noexcept { return route_.target_index; }
    std::int16_t bearing_to_target() const noexcept { return route_.bearing_to_target; }
    TrafficMode traffic_mode() const noexcept { return traffic_.mode; }
    std::int32_t last_observed_point() const noexcept { return last_observed_; }
    std::uint8_t countdown() const noexcept { return countdown_; }
    void set_countdown(std::uint8_t value) noexcept { countdown_ = value; }
    std::uint8_t start_lane() const noexcept { return start_lane_; }
    void set_start_lane(std::uint8_t lane) noexcept { start_lane_ = lane; }

  private:
    std::int32_t draw(std::size_t vector, std::size_t count) noexcept;
    std::int32_t speed_factor(std::size_t which) const noexcept;
    std::int32_t stopping_for(std::int32_t speed100, RouteObservation const& other) const;
    void flash_headlights(AiTrafficState& t) noexcept;
    void reverse_recovery(std::int32_t speed100, bool stuck) noexcept;
    // The steps of traffic_step.
    enum class TrafficNext;
    struct TrafficPass;
    TrafficNext traffic_against_ahead(TrafficPass& p);
    void traffic_side_test(TrafficPass& p) const;
    TrafficNext traffic_not_blocked(TrafficPass& p) const;
    TrafficNext traffic_blocked(TrafficPass& p) const;
    TrafficNext traffic_chain(TrafficPass& p) const;
    // The steps of prepare_controls.
    struct SpeedChoice {
        bool brake_decision = false; // a full brake that fast steering may release
        bool steered = false;
    };
    bool hold_controls(AiControlOutput& out) noexcept;
    std::int32_t steering_bearing(BodyPose const& pose, std::int32_t speed100, TrafficMode mode);
    std::int32_t route_speed_target() const noexcept;
    bool limit_speed(AiControlOutput& out, std::int32_t speed100, std::int32_t target_speed) const;
    SpeedChoice choose_speed(AiControlOutput& out, std::int32_t speed100, std::int32_t target_speed,
                             bool reversing, TrafficMode mode) const;
    SpeedChoice follow_blocker(AiControlOutput& out, std::int32_t speed100, std::int32_t target_speed,
                               bool reversing, TrafficMode mode) const;
    void steer_by_bearing(AiControlOutput& out, std::int32_t speed100, std::int32_t bearing,
                          bool brake_decision) const noexcept;
    void apply_brake_light(AiControlOutput& out, std::int32_t speed100) noexcept;
    AiControlOutput const& commit_controls(AiControlOutput const& out) noexcept;
    static void pick_corners(AiTrafficState& t, std::int16_t reference) noexcept;
    static void compute_corner_bearings(AiTrafficState& t, BodyPose const& pose,
                                        RouteObservation const& other, std::int32_t gap) noexcept;
    static void choose_corner_mode(AiTrafficState& t) noexcept;
    void compute_side_bits(AiTrafficState& t, BodyPose const& pose, RouteObservation const& other) const;
    std::int32_t stopping_entry(std::int32_t index) const noexcept;
    void recompute_bearings(BodyPose const& pose);

    AiDriverData data_;
    SourceRandom* random_;
    std::vector<AiRouteRecord> records_;
    std::vector<std::uint8_t> nearest_;
    std::array<std::uint8_t, 256> nearest_copy_{};
    std::vector<std::array<Q16Vector, 2>> start_targets_; // lane A, lane B
    std::array<std::int32_t, 237> stopping_{};
    std::int32_t cadence_ = 0;
    std::array<std::int32_t, 4> variation_counts_{};
    std::int32_t throttle_ = 0;

    AiRouteState route_{};
    AiTrafficState traffic_{};
    std::int32_t last_observed_ = -1;
    std::int32_t cadence_counter_ = 0;
    std::uint8_t countdown_ = 0;
    std::uint8_t start_lane_ = 0;
    std::int32_t release_counter_ = 0;
    bool rolling_start_ = false;
    bool in_traffic_ = false;
    bool distant_ = false;
    bool must_coast_ = false;
    std::optional<Q16Vector> pit_guidance_;

    AiGearState gear_{};
    AiControlOutput output_{};
    AiBodyFlags body_flags_{};
    bool held_ = false;
    bool hold_second_ = false;
    bool running_ = true;
    bool wet_ = false;
    std::int32_t finale_actor_ = -1;
    FinaleDriveState const* finale_ = nullptr;
    std::int32_t stopping_ahead_ = 0;
    std::optional<RouteObservation> ahead_;
    std::optional<RouteObservation> blocker_;
    std::optional<RouteObservation> self_;
};

// The computer driver of race actor 0..15 from its driver row and the race's shared tables, reset
// to the route start; draws from `random`, which must outlive it. Throws std::out_of_range "Computer
// driver actor exceeds sixteen actors" above 15, and as the AiDriver constructor.
AiDriver make_actor_ai_driver(std::span<std::uint8_t const> route, QualifyingSetup const& setup,
                              std::uint32_t actor, SourceRandom& random, bool difficulty_tuning);

} // namespace varn::simulation
