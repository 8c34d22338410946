#pragma once

#include "data/fixed_point.hpp"
#include "data/hpc_surface.hpp"
#include "data/source_random.hpp"
#include "simulation/ai_control_output.hpp"
#include "simulation/body_pose.hpp"
#include "simulation/qualifying_setup.hpp"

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
    std::int32_t traffic_mode = 1;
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
    std::uint8_t mode = 1; // 0..6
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
std::vector<std::uint8_t> build_ai_route_heights(std::span<std::uint8_t const> points, HpcSurface const& surface);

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

    void set_release_counter(std::int32_t counter);
    void set_rival_flags(bool in_traffic, bool distant) noexcept;
    void set_rolling_start(bool rolling) noexcept { rolling_start_ = rolling; }
    void set_must_coast(bool coast) noexcept { must_coast_ = coast; }
    void set_pit_guidance(std::optional<Q16Vector> point) noexcept { pit_guidance_ = point; }

    std::span<AiRouteRecord const> route() const noexcept { return records_; }
    std::span<std::uint8_t const> nearest_route_map() const noexcept { return nearest_; }
    std::span<std::array<Q16Vector, 2> const> start_line_targets() const noexcept { return start_targets_; }
    std::int32_t tire_value() const noexcept { return data_.tire_value; }
    std::int32_t target_index() const noexcept { return route_.target_index; }
    std::int16_t bearing_to_target() const noexcept { return route_.bearing_to_target; }
    std::uint8_t traffic_mode() const noexcept { return traffic_.mode; }
    std::int32_t last_observed_point() const noexcept { return last_observed_; }
    std::uint8_t countdown() const noexcept { return countdown_; }
    void set_countdown(std::uint8_t value) noexcept { countdown_ = value; }
    std::uint8_t start_lane() const noexcept { return start_lane_; }
    void set_start_lane(std::uint8_t lane) noexcept { start_lane_ = lane; }

  private:
    std::int32_t draw(std::size_t vector, std::size_t count) noexcept;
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
    std::int8_t forced_gear_ = -1;
};

// The computer driver of race actor 0..15 from its driver row and the race's shared tables, reset
// to the route start; draws from `random`, which must outlive it. Throws std::out_of_range "Computer
// driver actor exceeds sixteen actors" above 15, and as the AiDriver constructor.
AiDriver make_actor_ai_driver(std::span<std::uint8_t const> route, QualifyingSetup const& setup,
                              std::uint32_t actor, SourceRandom& random, bool difficulty_tuning);

} // namespace varn::simulation
