/*
 * Guides a computer driver along a closed route: which point to aim at, how fast to go there and
 * how the car stands towards it. The constructor decodes the route bytes into records and builds
 * the lookup tables. After that observe_route takes the car's pose, measures it against the route
 * and, when the aim moves on, has set_route_target choose the new point with small random offsets.
 * The release counter and rival flags set from outside count when the next target is chosen. The
 * order of the random draws is part of the result.
 */
#include "simulation/ai_driver.hpp"

#include "simulation/body_vector.hpp"
#include "simulation/speed_bounds.hpp"
#include "track/lighting.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace varn::simulation {
namespace {

constexpr std::size_t record_size = 64;
constexpr std::int32_t nearest_gap = 23;
constexpr std::int32_t start_head = 25;

struct RouteBytes {
    std::uint32_t count;
};

RouteBytes check_route(std::span<std::uint8_t const> bytes, char const* message)
{
    // Reading the count first also proves that 4 bytes are there, so size() - 4 cannot wrap. Three
    // records need 4 + 3 * 64 = 196 bytes; extra bytes are accepted.
    std::uint32_t const count = read_source_u32(bytes, 0);
    if (count < 3 || count > 256 || bytes.size() - 4 < std::size_t{count} * record_size) {
        throw std::runtime_error(message);
    }
    return {count};
}

std::int32_t i32_at(std::span<std::uint8_t const> bytes, std::size_t offset)
{
    return static_cast<std::int32_t>(read_source_u32(bytes, offset));
}

Q16Vector point_at(std::span<std::uint8_t const> bytes, std::size_t offset)
{
    return {i32_at(bytes, offset), i32_at(bytes, offset + 4), i32_at(bytes, offset + 8)};
}

void put_i32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::int32_t value)
{
    auto const v = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Piecewise linear in five segments, each steeper than the last up to 199 and flatter from 200. 20
// gives 404220, and 120 gives 3495034 + 84305 * 20 = 5181134.
std::int32_t stopping_value(std::int32_t i) noexcept
{
    if (i <= 49) {
        return 20211 * i;
    }
    if (i < 100) {
        return 1010565 + 49689 * (i - 50);
    }
    if (i < 150) {
        return 3495034 + 84305 * (i - 100);
    }
    if (i < 200) {
        return 7710310 + 113088 * (i - 150);
    }
    return 13364756 + 60384 * (i - 200);
}

} // namespace

// Reads little-endian on any host. The offset is compared before the subtraction, so one past the
// end cannot wrap and pass.
std::uint32_t read_source_u32(std::span<std::uint8_t const> bytes, std::size_t offset)
{
    if (offset > bytes.size() || bytes.size() - offset < 4) {
        throw std::runtime_error("AI driver: truncated POINTS/AIBIN field");
    }
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// Returns a copy of the route in which the four points of each record take the surface height at
// their x and z. A point off the surface throws, and no partial result comes back.
std::vector<std::uint8_t> build_ai_route_heights(std::span<std::uint8_t const> points,
                                                 HpcSurface const& surface)
{
    std::uint32_t const count =
        check_route(points, "AI route height setup requires3..256 complete POINTS records").count;
    std::vector<std::uint8_t> out(points.begin(), points.end());
    std::optional<std::uint16_t> cached;
    // Runs from record 1 round to record 0. Each query is handed the face found by the one before,
    // so another order would hand over different faces.
    for (std::uint32_t n = 1; n <= count; ++n) {
        std::size_t const record = 4 + std::size_t{n % count} * record_size;
        for (std::size_t p = 0; p < 4; ++p) {
            std::size_t const offset = record + 12 * p;
            auto const sample = surface.query_prop_height_or_cached(i32_at(points, offset),
                                                                    i32_at(points, offset + 8), cached);
            if (!sample) {
                throw std::runtime_error("AI route height setup lies outside the HPC root");
            }
            cached = sample->face();
            put_i32(out, offset + 4, sample->height);
        }
    }
    return out;
}

// Signed bearing of (dx, dz) against the pose's first row, with height ignored. The size of the
// dot product picks a table entry, its sign flips that entry, and the sign of the cross product
// decides the side.
std::int16_t bearing_from(BodyPose const& pose, std::int32_t dx, std::int32_t dz)
{
    Q16Vector const u = unit_vector_q16({dx, 0, dz});
    Q16Vector const& f = pose.rows[0];
    std::int64_t const dot = static_cast<std::int64_t>(mul(f[0], u[0])) + mul(f[2], u[2]);
    std::int32_t const d = static_cast<std::int32_t>(std::clamp<std::int64_t>(dot, -q16_one, q16_one));
    // The cap at 0xffff turns an exact 1.0 into index 4095 instead of 4096.
    auto const magnitude = static_cast<std::size_t>(std::min(std::abs(d), 0xffff) >> 4);
    std::int32_t a = scene::model_lighting_table()[magnitude];
    if (d < 0) {
        a = -a;
    }
    std::int64_t const side = static_cast<std::int64_t>(mul(f[2], u[0])) - mul(f[0], u[2]);
    return static_cast<std::int16_t>(side <= 0 ? 1024 - a : a - 1024);
}

// Route values are decoded into records here, so the route bytes are not needed afterwards, while
// random is kept as a pointer and drawn from later.
AiDriver::AiDriver(std::span<std::uint8_t const> route, AiDriverData const& data, SourceRandom* random,
                   bool difficulty_tuning)
    : data_(data), random_(random)
{
    std::uint32_t const count = check_route(route, "AI driver requires3..256 complete POINTS records").count;
    if (random == nullptr) {
        throw std::invalid_argument("AI driver requires a random stream");
    }
    std::span<std::uint8_t const> const row(data.row);
    for (std::size_t i = 0; i < 4; ++i) {
        // The counts are signed bytes, so 0x80 and above would be negative. draw therefore adds at
        // most 127 samples.
        if ((data.row[21 + i] & 0x80u) != 0) {
            throw std::runtime_error("AI driver variation count exceeds signed source byte");
        }
        variation_counts_[i] = data.row[21 + i];
    }
    std::uint32_t const throttle = read_source_u32(row, 28);
    if (throttle > 0x20000u) {
        throw std::runtime_error("AI driver has invalid source throttle");
    }
    throttle_ = static_cast<std::int32_t>(throttle);
    cadence_ = static_cast<std::int8_t>(data.row[19]);

    records_.resize(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        std::size_t const base = 4 + std::size_t{k} * record_size;
        std::uint32_t speed = read_source_u32(route, base + 52);
        if (speed > 1000) {
            throw std::runtime_error("AI driver route speed is outside the source speed table");
        }
        std::uint32_t alternative = read_source_u32(route, base + 56) & 0xffffu;
        if (difficulty_tuning && k != 0) {
            // Both speeds rise by just under 5 percent, rounded down: 200 becomes 209. Record 0
            // keeps its own values, and the mask holds the alternative to the 16 bits that the
            // shift below can carry.
            speed += (speed * 3276) >> 16;
            alternative = (alternative + ((alternative * 819) >> 14)) & 0xffffu;
        }
        AiRouteRecord& r = records_[k];
        r.a = point_at(route, base);
        r.b = point_at(route, base + 12);
        r.c = point_at(route, base + 24);
        r.d = point_at(route, base + 36);
        r.speed = static_cast<std::int32_t>(speed << 16);
        r.alternative_speed = static_cast<std::int32_t>(alternative << 16);
        Q16Vector const across = unit_vector_q16({wrap_sub(r.a[0], r.d[0]), 0, wrap_sub(r.a[2], r.d[2])});
        r.half_across_x = static_cast<std::int16_t>(across[0] >> 1);
        r.half_across_z = static_cast<std::int16_t>(across[2] >> 1);
        r.lane_b = route[base + 48];
        r.lane_a = route[base + 60];
    }

    // The nearest racing-line point that is well away along the route in both directions.
    nearest_.assign(count, 0);
    auto const n = static_cast<std::int32_t>(count);
    for (std::int32_t k = 0; k < n; ++k) {
        // This start value is a limit in squared Q16, about 19.5 units of distance. If no allowed
        // point is nearer, the entry stays 0.
        std::int64_t best = 25000000;
        for (std::int32_t l = 0; l < n; ++l) {
            std::int32_t const ahead = (l - k + n) % n;
            std::int32_t const behind = (k - l + n) % n;
            // Both gaps must reach 23, so a route of fewer than 46 records has no candidate and
            // keeps zeros.
            if (ahead < nearest_gap || behind < nearest_gap) {
                continue;
            }
            std::int64_t const dx = static_cast<std::int64_t>(records_[l].b[0]) - records_[k].b[0];
            std::int64_t const dz = static_cast<std::int64_t>(records_[l].b[2]) - records_[k].b[2];
            std::int64_t const squared = ((dx * dx) >> 16) + ((dz * dz) >> 16);
            if (squared < best) {
                best = squared;
                nearest_[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(l);
            }
        }
    }
    std::copy(nearest_.begin(), nearest_.end(), nearest_copy_.begin());

    // The table holds the first 25 records and then the last 8, which overlap unless there are
    // more than 32. Shorter routes leave it empty, and set_route_target then uses the plain line
    // points.
    if (count > 32) {
        start_targets_.resize(start_line_target_count);
        for (std::size_t t = 0; t < start_line_target_count; ++t) {
            AiRouteRecord const& r = t < start_head ? records_[t] : records_[count - 8 + (t - start_head)];
            for (std::size_t i = 0; i < 3; ++i) {
                std::int64_t const step = wrap_sub(r.a[i], r.d[i]) >> 8;
                // A lane byte is a fraction of 256 on the way from d to a: 128 lies halfway, 255
                // just short of a.
                start_targets_[t][0][i] = static_cast<std::int32_t>(r.d[i] + step * r.lane_a);
                start_targets_[t][1][i] = static_cast<std::int32_t>(r.d[i] + step * r.lane_b);
            }
        }
    }
    for (std::int32_t i = 0; i < 237; ++i) {
        stopping_[static_cast<std::size_t>(i)] = stopping_value(i);
    }
    reset_to_route_start();
}

// Aims at record 0 by its plain line points, with no start lane, traffic cap or random draw, so
// the random stream stays where it was. The release counter, rival flags and pit guidance are not
// touched.
void AiDriver::reset_to_route_start() noexcept
{
    cadence_counter_ = 0;
    last_observed_ = 0;
    AiRouteRecord const& first = records_.front();
    route_ = AiRouteState{};
    route_.target = first.b;
    route_.second = first.c;
    route_.target_speed = first.speed;
    route_.alternative_speed = first.alternative_speed;
    traffic_ = AiTrafficState{};
    gear_ = AiGearState{};
    output_ = AiControlOutput{};
    countdown_ = 0;
}

// Adds up samples of one variation vector, as many as the chosen count says, using one random
// number for each. A zero count or an empty vector gives 0 without advancing the stream.
std::int32_t AiDriver::draw(std::size_t vector, std::size_t count) noexcept
{
    auto const& samples = data_.variations[vector];
    std::int32_t const n = variation_counts_[count];
    if (n == 0 || samples.empty()) {
        return 0;
    }
    std::int32_t sum = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        sum += samples[random_->next() % samples.size()];
    }
    return sum;
}

// Checks the index before any field changes. Each call draws anew, so repeating it for the same
// point can shift the target.
void AiDriver::set_route_target(std::int32_t index)
{
    auto const count = static_cast<std::int32_t>(records_.size());
    if (index < 0 || index >= count) {
        throw std::runtime_error("AI driver received an invalid route point or source speed");
    }
    AiRouteRecord const& r = records_[static_cast<std::size_t>(index)];
    Q16Vector target = r.b;
    Q16Vector second = r.c;
    bool const start_line = release_counter_ > 0 && !start_targets_.empty() && !rolling_start_;
    if (start_line) {
        std::int32_t mapped = -1;
        if (index < start_head) {
            mapped = index;
        } else if (index >= count - 8) {
            // With 100 records, 0 to 24 map to themselves and 92 to 99 map to 25 to 32; 25 to 91
            // stay at -1 and keep the plain line points.
            mapped = index + start_head - (count - 8);
        }
        if (mapped > 32) {
            throw std::runtime_error("Source start-line target index exceeds initialized table");
        }
        if (mapped >= 0) {
            auto const& lanes = start_targets_[static_cast<std::size_t>(mapped)];
            target = start_lane_ != 0 ? lanes[1] : lanes[0];
            second = start_lane_ != 0 ? lanes[0] : lanes[1];
        }
    }
    route_.target_index = index;
    route_.target_speed = r.speed;
    route_.alternative_speed = r.alternative_speed;
    // 0xa00000 is 160.0 in Q16 and 0xaa0000 is 170.0. A route speed of 200 becomes 160 with the
    // alternative at 170; at 160 or below both stay as the record has them.
    if (in_traffic_ && (must_coast_ || rolling_start_) && route_.target_speed > 0xa00000) {
        route_.target_speed = 0xa00000;
        route_.alternative_speed = 0xaa0000;
    }
    route_.speed_variation = 0;
    if (!distant_) {
        // Two statements: the stream's order must not be left to the compiler.
        std::int32_t const raise = draw(1, 0);
        std::int32_t const cut = draw(0, 1);
        // 655 is close to a hundredth in Q16: a raise of 3 and a cut of 1 give 1310, about 0.02.
        route_.speed_variation = (raise - cut) * 655;
    }
    // Drawn for distant cars too, after the speed draws. Each sum shifts its point across the
    // track along half the unit vector from d to a; a sum of 10 moves it by about 0.05.
    std::int32_t const k2 = draw(2, 2) * 655;
    std::int32_t const k3 = draw(2, 3) * 655;
    target[0] += mul(r.half_across_x, k2);
    target[2] += mul(r.half_across_z, k2);
    second[0] += mul(r.half_across_x, k3);
    second[2] += mul(r.half_across_z, k3);
    route_.target = target;
    route_.second = second;
}

// Pit guidance replaces only the aim of bearing_to_target; the second point and both edges still
// come from the route.
void AiDriver::recompute_bearings(BodyPose const& pose)
{
    Q16Vector const& p = pose.position;
    Q16Vector const aim = pit_guidance_ ? *pit_guidance_ : route_.target;
    route_.bearing_to_target = bearing_from(pose, wrap_sub(aim[0], p[0]), wrap_sub(aim[2], p[2]));
    route_.bearing_to_second =
        bearing_from(pose, wrap_sub(route_.second[0], p[0]), wrap_sub(route_.second[2], p[2]));
    AiRouteRecord const& r = records_[static_cast<std::size_t>(route_.target_index)];
    route_.bearing_to_edge_a = bearing_from(pose, wrap_sub(r.a[0], p[0]), wrap_sub(r.a[2], p[2]));
    route_.bearing_to_edge_d = bearing_from(pose, wrap_sub(r.d[0], p[0]), wrap_sub(r.d[2], p[2]));
}

// Bad arguments or a negative cadence throw before anything changes. The distance and bearings
// must be fresh before the projection is made, and the projection before the next point is chosen.
void AiDriver::observe_route(BodyPose const& pose, std::int32_t speed100, std::int32_t point)
{
    auto const count = static_cast<std::int32_t>(records_.size());
    if (point < 0 || point >= count || speed100 < -ai_speed100_bound || speed100 > ai_speed100_bound) {
        throw std::runtime_error("AI driver received an invalid route point or source speed");
    }
    if (cadence_counter_ < 0 || cadence_ < 0) {
        throw std::runtime_error("AI route cadence requires nonnegative signed source bytes");
    }
    // With a cadence of 3 every fourth call refreshes the reference bearing, with 0 each call
    // does. In between it keeps the value measured from the older pose.
    if (++cadence_counter_ > cadence_) {
        cadence_counter_ = 0;
        // The route runs a quarter turn from the line that crosses it.
        AiRouteRecord const& at =
            records_[static_cast<std::size_t>(last_observed_ >= 0 ? last_observed_ : point)];
        route_.reference_bearing = bearing_from(pose, wrap_sub(at.d[2], at.a[2]), wrap_sub(at.a[0], at.d[0]));
    }
    if (countdown_ != 0) {
        --countdown_;
    }
    // Stored after the refresh above, which works with the point of the previous call.
    last_observed_ = point;

    AiRouteRecord const& here = records_[static_cast<std::size_t>(point)];
    Q16Vector const& line = traffic_.mode == TrafficMode::second_line ? here.c : here.b;
    route_.distance =
        q16_length({wrap_sub(pose.position[0], line[0]), 0, wrap_sub(pose.position[2], line[2])});
    recompute_bearings(pose);
    auto const projected = [&] {
        std::int16_t const bearing =
            traffic_.mode == TrafficMode::second_line ? route_.bearing_to_second : route_.bearing_to_target;
        // Adding 1024, a quarter turn, makes the sine a cosine, so the result is the share of the
        // distance that lies along the route, without its sign.
        std::int32_t const sine = q16_sin(bearing - route_.reference_bearing + 1024);
        return static_cast<std::int32_t>(
            std::llabs((static_cast<std::int64_t>(route_.distance) * sine) >> 16));
    };
    route_.projected_distance = projected();

    // From 70.0 up, with at most 20.0 of projected distance, the aim skips a point. With 100
    // records, point 99 leads to 0, or to 1 when skipping.
    std::int32_t const next = speed100 > 0x45ffff && route_.projected_distance < 1310721
                                  ? (point + 2) % count
                                  : (point + 1) % count;
    // Retargeting only on a change keeps the drawn offsets steady while the car nears the same
    // point. The bearings were taken for the old target, so they are redone.
    if (next != route_.target_index) {
        set_route_target(next);
        recompute_bearings(pose);
    }
}

// Observes first, so the projection still follows the old traffic mode. If that throws, the
// traffic state stays as it was.
void AiDriver::observe_route_and_reset_traffic(BodyPose const& pose, std::int32_t speed100,
                                               std::int32_t point)
{
    observe_route(pose, speed100, point);
    traffic_.mode = TrafficMode::route;
    traffic_.blocked = traffic_.pass_requested = traffic_.stop_pass = traffic_.stop = 0;
    traffic_.pass_actor = traffic_.second_actor = -1;
}

// The current mode lives in traffic_, so it is filled into the returned copy and route_ stays
// unchanged.
AiRouteState AiDriver::route_state() const noexcept
{
    AiRouteState state = route_;
    state.traffic_mode = traffic_.mode;
    return state;
}

// A refused state throws before the assignment, leaving the old one in force.
void AiDriver::set_traffic_state(AiTrafficState const& state)
{
    if (traffic_mode_number(state.mode) > traffic_mode_number(TrafficMode::follow) || state.near_corner > 3 ||
        state.far_corner > 3) {
        throw std::runtime_error("Source traffic state exceeds original mode/corner bounds");
    }
    traffic_ = state;
}

// The index must lie between -66 and 236; stopping_distance checks this before calling.
std::int32_t AiDriver::stopping_entry(std::int32_t index) const noexcept
{
    if (index >= 0) {
        return stopping_[static_cast<std::size_t>(index)];
    }
    // Below the table lie the nearest-route copy, the countdown and the start head count.
    std::int32_t const word = index + 66;
    if (word == 64) {
        return countdown_;
    }
    if (word == 65) {
        return start_head;
    }
    // Index -66 reads bytes 0 to 3 and index -3 reads bytes 252 to 255, each as one little-endian
    // word.
    auto const at = static_cast<std::size_t>(word) * 4;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(nearest_copy_[at]) |
                                     static_cast<std::uint32_t>(nearest_copy_[at + 1]) << 8 |
                                     static_cast<std::uint32_t>(nearest_copy_[at + 2]) << 16 |
                                     static_cast<std::uint32_t>(nearest_copy_[at + 3]) << 24);
}

std::int32_t AiDriver::stopping_distance(std::int32_t speed, std::int32_t target) const
{
    std::int32_t const target_index = target >> 16;
    // The speed's index is shifted by 20 and the target's is not. Speed 100.0 with target 80.0
    // compares entries 120 and 80: 5181134 - 2501235 = 2679899. From 217.0 up the last entry, 236,
    // serves.
    std::int32_t const actual_index = speed < 217 * q16_one ? (speed >> 16) + 20 : 236;
    if (target_index < -66 || target_index > 236 || speed < -86 * q16_one) {
        throw std::runtime_error(
            "AI stopping lookup exceeds the recovered source memory window: speed=" + std::to_string(speed) +
            " target=" + std::to_string(target) + " actual_index=" + std::to_string(actual_index) +
            " target_index=" + std::to_string(target_index));
    }
    std::int64_t const difference =
        static_cast<std::int64_t>(stopping_entry(target_index)) - stopping_entry(actual_index);
    // Words from below the table can lie far apart, so the difference is formed in 64 bits and
    // capped to int32.
    return static_cast<std::int32_t>(std::min<std::int64_t>(std::llabs(difference), INT32_MAX));
}

// Above 0 the counter lets set_route_target use the start-line lanes, unless the start is rolling.
// Changing it does not move the present target.
void AiDriver::set_release_counter(std::int32_t counter)
{
    if (counter < 0 || counter > 360) {
        throw std::runtime_error("AI release counter exceeds source360 initialization");
    }
    release_counter_ = counter;
}

// A distant car skips the two speed draws, which changes how far a new target advances the random
// stream. in_traffic caps the speed only together with must_coast_ or rolling_start_.
void AiDriver::set_rival_flags(bool in_traffic, bool distant) noexcept
{
    in_traffic_ = in_traffic;
    distant_ = distant;
}

// Takes the row from the actor's own entry and the rest from values common to the race. An actor
// above 15 is refused before it can index setup.drivers.
AiDriver make_actor_ai_driver(std::span<std::uint8_t const> route, QualifyingSetup const& setup,
                              std::uint32_t actor, SourceRandom& random, bool difficulty_tuning)
{
    if (actor > 15) {
        throw std::out_of_range("Computer driver actor exceeds sixteen actors");
    }
    AiDriverData data;
    data.row = setup.drivers[actor].record;
    data.variations = setup.distributions;
    data.reference_speed_factor = static_cast<std::int32_t>(setup.ai_weather_value);
    data.tire_value = static_cast<std::int32_t>(setup.ai_tuning_value);
    AiDriver driver(route, data, &random, difficulty_tuning);
    driver.reset_to_route_start();
    return driver;
}

} // namespace varn::simulation
