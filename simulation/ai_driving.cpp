/*
 * Turns route, traffic, start, pit and finale state into one step's steering, throttle and brake.
 * prepare_controls works on a copy of the last output: holds come first, then a bearing to steer
 * by, a speed rule, steering and the brake light, and commit_controls stores the result. The
 * reverse recovery runs before that copy is taken, because it writes its gear request straight
 * into the stored output. The four output values and gear requests live in both output_ and gear_,
 * so code that changes one has to keep the other in step. Speeds and pedals are 16.16, bearings
 * 1/4096 turn.
 */
#include "simulation/ai_driver.hpp"
#include "simulation/body_vector.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace varn::simulation {
namespace {

constexpr std::int32_t full_brake = q16_one;

// Saturates instead of wrapping, so an oversized 64-bit product keeps its sign when it returns to
// 32 bits.
std::int32_t narrow(std::int64_t value) noexcept
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// Throttle towards a limit speed without braking.
void approach(AiControlOutput& out, std::int32_t speed100, std::int32_t limit) noexcept
{
    if (speed100 > limit) {
        out.throttle = 3276;
    } else {
        // Throttle grows by 3276, about 5%, per unit of speed still missing: at 60.0 with a limit
        // of 70.0 it is 32760, about half, and it reaches full a little over 20.0 below the limit.
        // The lower clamp keeps 3276 even at the limit itself.
        std::int64_t const w = ((static_cast<std::int64_t>(limit) - speed100) * 3276) >> 16;
        out.throttle = narrow(std::clamp<std::int64_t>(w, 3276, q16_one));
    }
    out.brake = 0;
}

// The output fields the gear state keeps a copy of, either way.
template <class To, class From> void copy_output_fields(To& to, From const& from) noexcept
{
    to.left = from.left;
    to.right = from.right;
    to.throttle = from.throttle;
    to.brake = from.brake;
    to.forced_gear = from.forced_gear;
    to.clear_reverse_pedal = from.clear_reverse_pedal;
}

void brake_fully(AiControlOutput& out) noexcept
{
    out.throttle = 0;
    out.brake = full_brake;
}

} // namespace

// Takes effect at the next controls or reverse pass, which derives running_ and the braking
// countdown from these two flags.
void AiDriver::set_start_hold(bool held, bool second) noexcept
{
    held_ = held;
    hold_second_ = second;
}

void AiDriver::release_start() noexcept
{
    held_ = hold_second_ = false;
    // Drops a braking step that is already armed; otherwise the next prepare_controls would still
    // stand on the brake once.
    gear_.hold_countdown = 0;
    running_ = true;
}

void AiDriver::install_flags(std::int32_t release_counter, bool rolling_start, bool wet)
{
    // Comes first because it can throw; the hold and start flags are then still untouched.
    set_release_counter(release_counter);
    rolling_start_ = rolling_start;
    wet_ = wet;
    held_ = hold_second_ = false;
    running_ = true;
    gear_.hold_countdown = 0;
}

void AiDriver::set_finale_actor(std::int32_t actor, FinaleDriveState const* state)
{
    // The actor is checked even when state is null, so ending the finale also needs 0 or 1.
    if (actor < 0 || actor > 1) {
        throw std::runtime_error("Finale AI requires source actor0 or1");
    }
    finale_actor_ = state != nullptr ? actor : -1;
    // Keeps the pointer, not a copy: choose_speed reads through it on later steps, so the state
    // must stay alive until another call replaces it or passes null.
    finale_ = state;
}

void AiDriver::set_gear_state(AiGearState const& state)
{
    if (state.gear > 7) {
        throw std::runtime_error("Source AI gear exceeds original bounds");
    }
    gear_ = state;
    // The next step starts from output_, so the handed-over pedals, steering and gear requests
    // have to reach it as well.
    copy_output_fields(output_, state);
}

void AiDriver::set_physical_gear(std::uint8_t gear, std::uint8_t reverse_pedal,
                                 std::optional<AiControlOutput> last)
{
    if (gear > 7) {
        throw std::runtime_error("Source AI physical gear exceeds original bounds");
    }
    gear_.gear = gear;
    gear_.reverse_pedal = reverse_pedal;
    // Without a last output, the next step continues from the one this driver already holds.
    if (last) {
        output_ = *last;
        output_.reserved[0] = output_.reserved[1] = 0;
    }
}

void AiDriver::note_handover_gear(std::uint8_t gear, bool coast) noexcept
{
    // Gear 7 is reverse, the same number reverse_recovery forces. Other gears leave the reversing
    // mark as it was, while the coast flag is overwritten either way.
    if (gear == 7) {
        gear_.reversing = 1;
    }
    must_coast_ = coast;
}

void AiDriver::clear_steering_at_rest(std::int32_t speed, bool flag) noexcept
{
    // At rest means within 3275 either way, just under 0.05 in 16.16. Both copies are cleared so
    // that neither the next step nor a hand-over brings the old steering back.
    if (flag && speed >= -3275 && speed <= 3275) {
        output_.left = output_.right = 0;
        gear_.left = gear_.right = 0;
    }
}

RouteObservation AiDriver::fill_route_observation(BodyPose const& pose, std::int32_t speed100,
                                                  std::int32_t next_point) const noexcept
{
    // Fields not assigned below, such as gap, queue and route_distance, keep their defaults here.
    RouteObservation o;
    o.pose = pose;
    o.speed100 = speed100;
    o.next_point = next_point;
    o.reversing = gear_.reversing;
    o.pass_requested = traffic_.pass_requested;
    o.blocked = traffic_.blocked;
    o.pass_actor = traffic_.pass_actor;
    o.traffic_mode = traffic_.mode;
    o.reference_bearing = route_.reference_bearing;
    o.start_lane = start_lane_;
    return o;
}

// `which` must be 0 or 1, reading row bytes 32..35 or 36..39. A larger value would run past the
// 40-byte row, and the resulting exception would end the program because this method is noexcept.
std::int32_t AiDriver::speed_factor(std::size_t which) const noexcept
{
    return static_cast<std::int32_t>(read_source_u32(data_.row, 32 + 4 * which));
}

// Decides when to enter and leave reverse. Barrier contact toggles the direction on the second
// stuck call; without contact the bearing decides. Stuck calls need not be consecutive, since a
// free step does not reset reverse_cycle.
void AiDriver::reverse_recovery(std::int32_t speed100, bool stuck) noexcept
{
    AiGearState& g = gear_;
    // From 3 on, the cycle is a lockout: it counts up to 49 and returns to 0, so for 47 calls the
    // car keeps its present direction whatever the bearing or barrier says.
    if (g.reverse_cycle >= 3) {
        g.reverse_cycle = g.reverse_cycle >= 49 ? 0 : static_cast<std::uint8_t>(g.reverse_cycle + 1);
        return;
    }
    auto const start = [&] {
        g.reversing = 1;
        output_.forced_gear = 7;
    };
    auto const stop = [&] {
        g.reversing = 0;
        output_.forced_gear = 1;
        output_.clear_reverse_pedal = 1;
    };
    std::int32_t const bearing = route_.bearing_to_target;
    if (stuck) {
        ++g.reverse_cycle;
        if (g.reverse_cycle == 2) {
            if (g.reversing != 0) {
                stop();
            } else {
                start();
            }
        }
    } else if (g.reversing != 0) {
        // Reverse ends once the target is within about an eighth of a turn ahead but starts beyond
        // a quarter turn, at 10.0 or slower. The gap between the two keeps the car from flipping
        // direction on small bearing changes.
        if (bearing >= -511 && bearing <= 511) {
            stop();
        }
    } else if (speed100 <= 10 * q16_one && (bearing > 1024 || bearing < -1024)) {
        start();
    }
}

void AiDriver::reverse_pass(std::int32_t speed100, bool stuck) noexcept
{
    if (hold_second_) {
        // Re-armed on every pass while the second hold lasts; hold_controls counts it down again
        // in the same step, so braking continues until the flag is cleared.
        gear_.hold_countdown = 1;
    }
    running_ = !held_;
    reverse_recovery(speed100, stuck);
}

AiControlOutput const& AiDriver::prepare_controls(BodyPose const& pose, std::int32_t s,
                                                  bool with_reverse_pass)
{
    if (with_reverse_pass) {
        reverse_pass(s, body_flags_.stuck != 0);
    } else {
        if (hold_second_) {
            gear_.hold_countdown = 1;
        }
        running_ = !held_;
    }
    // Must follow the reverse pass, which puts forced_gear and clear_reverse_pedal into output_;
    // an earlier copy would overwrite them at commit.
    AiControlOutput out = output_;
    // Held steps count too. The byte wraps from 255 to 0 without upsetting the sixteen-step rhythm
    // of the brake light, as 256 is a multiple of 16.
    ++gear_.step_counter;
    if (hold_controls(out)) {
        return commit_controls(out);
    }
    bool const reversing = gear_.reversing != 0;
    TrafficMode const mode = traffic_.mode;
    std::int32_t const bearing = reversing ? route_.bearing_to_target : steering_bearing(pose, s, mode);
    SpeedChoice const choice = choose_speed(out, s, route_speed_target(), reversing, mode);
    if (!choice.steered) {
        steer_by_bearing(out, s, bearing, choice.brake_decision);
    }
    apply_brake_light(out, s);
    return commit_controls(out);
}

// Returns true when a hold has set the pedals and steering, which ends the step before speed
// choice, steering and the forcing flags. The braking countdown wins over the revving hold, and
// that over a rolled-over car.
bool AiDriver::hold_controls(AiControlOutput& out) noexcept
{
    if (gear_.hold_countdown != 0) {
        --gear_.hold_countdown;
        out.left = out.right = out.throttle = 0;
        out.brake = full_brake;
        gear_.brake_light = 0;
        return true;
    }
    if (!running_) {
        // Held at the start: the engine revs in random bursts.
        out.left = out.right = out.brake = 0;
        random_->next();
        // Full throttle when bits 27 to 30 of the state are all zero, one of sixteen patterns.
        // Each held step advances the race's shared stream once, so adding or removing a draw
        // changes the numbers later users get.
        out.throttle = (random_->state & 0x78000000u) == 0 ? q16_one : 0;
        return true;
    }
    if (body_flags_.stopped != 0) {
        out.left = out.right = out.throttle = out.brake = 0;
        gear_.brake_light = 0;
        return true;
    }
    return false;
}

std::int32_t AiDriver::steering_bearing(BodyPose const& pose, std::int32_t s, TrafficMode mode)
{
    switch (mode) {
    case TrafficMode::pass_left:
    case TrafficMode::pass_right:
        if (body_flags_.ignore_blocker == 0 || s >= 65 * q16_one) {
            // Corner bearings are computed at most once until their flag is cleared. With no car
            // ahead and none computed, steering falls back to the route target.
            if (traffic_.corner_bearings_computed == 0 && ahead_) {
                compute_corner_bearings(traffic_, pose, *ahead_, self_ ? self_->gap : 0);
            }
            if (traffic_.corner_bearings_computed != 0) {
                return traffic_.corner_bearings[mode == TrafficMode::pass_left ? 0 : 1];
            }
        }
        break;
    case TrafficMode::edge_a:
        return route_.bearing_to_edge_a;
    case TrafficMode::edge_d:
        return route_.bearing_to_edge_d;
    case TrafficMode::second_line:
        return route_.bearing_to_second;
    case TrafficMode::follow:
        if (ahead_) {
            Q16Vector const& a = ahead_->pose.position;
            // Half the bearing to the car ahead, so the turn towards it is gentler than towards a
            // route target.
            return bearing_from(pose, wrap_sub(a[0], pose.position[0]), wrap_sub(a[2], pose.position[2])) / 2;
        }
        break;
    default:
        break;
    }
    return route_.bearing_to_target;
}

std::int32_t AiDriver::route_speed_target() const noexcept
{
    bool const blocked = traffic_.blocked != 0;
    std::int64_t u = blocked ? route_.alternative_speed : route_.target_speed;
    if (u < 230 * q16_one) {
        std::int64_t const f = distant_ ? speed_factor(blocked ? 1 : 0) : route_.speed_variation;
        // Scales by 1 plus the factor's excess over the reference: at 100.0 with an excess of 1310
        // the result is 6684600, about 102.0. Route speeds of 230.0 and above are left unscaled.
        u = (u * (q16_one + f - data_.reference_speed_factor)) >> 16;
    }
    if (traffic_.pass_requested != 0) {
        // Applied after the scaling, so the variation cannot lift a requested pass above 60.0.
        u = std::min<std::int64_t>(u, 60 * q16_one);
    }
    return narrow(u);
}

// Coast or brake when faster than the route allows; true when it chose a full brake.
bool AiDriver::limit_speed(AiControlOutput& out, std::int32_t s, std::int32_t target_speed) const
{
    if (s <= target_speed) {
        return false;
    }
    // Coasting replaces braking altogether, and returning false tells the steering there is no
    // full brake to release.
    if (must_coast_ || body_flags_.coast != 0) {
        out.throttle = out.brake = 0;
        return false;
    }
    // The table ends at 236: a faster target needs no braking.
    std::int32_t const lookup = std::clamp(target_speed, -66 * q16_one, 236 * q16_one + 0xffff);
    // Brakes as late as the table permits: until the stopping distance exceeds the distance left,
    // the throttle set by the caller stays.
    if (stopping_distance(s, lookup) > route_.projected_distance) {
        brake_fully(out);
        return true;
    }
    return false;
}

// The first matching rule wins: finale, stop for traffic, pit guidance, then normal driving with
// or without a queue. brake_decision marks a full brake that steer_by_bearing may release in a
// fast turn.
AiDriver::SpeedChoice AiDriver::choose_speed(AiControlOutput& out, std::int32_t s, std::int32_t target_speed,
                                             bool reversing, TrafficMode mode) const
{
    SpeedChoice choice;
    if (finale_ != nullptr) {
        // 0xeffff is the last 16.16 value below 15.0, so car 0 brakes under 15.0 while second is
        // 1; car 1 brakes above 45.0.
        bool const asks = finale_actor_ == 0 ? finale_->first <= 0xeffff && finale_->second == 1
                                             : finale_->first > 45 * q16_one;
        if (s > 90 * q16_one || asks) {
            brake_fully(out);
            choice.brake_decision = true;
        } else {
            // Between 70.0 and 90.0 the car neither brakes nor pushes: approach gives it the
            // minimum throttle. Pit guidance does the same between 100.0 and 120.0.
            approach(out, s, 70 * q16_one);
        }
    } else if (traffic_.stop != 0) {
        brake_fully(out);
        choice.brake_decision = true;
    } else if (pit_guidance_) {
        if (s > 120 * q16_one) {
            brake_fully(out);
            choice.brake_decision = true;
        } else {
            approach(out, s, 100 * q16_one);
        }
    } else {
        // For as long as the release counter runs, 39321 adds about 0.6 of full throttle.
        out.throttle = throttle_ + (release_counter_ > 0 ? 39321 : 0);
        out.brake = 0;
        if (!(self_ && self_->queue != 0 && blocker_)) {
            choice.brake_decision = limit_speed(out, s, target_speed);
        } else {
            choice = follow_blocker(out, s, target_speed, reversing, mode);
        }
    }
    return choice;
}

// Queued behind a blocker: wait for it, steer round it in reverse, or take the corner beside it.
AiDriver::SpeedChoice AiDriver::follow_blocker(AiControlOutput& out, std::int32_t s,
                                               std::int32_t target_speed, bool reversing,
                                               TrafficMode mode) const
{
    SpeedChoice choice;
    RouteObservation const& b = *blocker_;
    std::int64_t const progress_gap = static_cast<std::int64_t>(b.route_distance) - self_->route_distance;
    // One reason is enough to go on. Behind a blocker at 20.0, a progress gap of 12.0 exceeds half
    // its speed and clears the way, while 8.0 does not. The odd constants mean faster than 30.0
    // for the blocker and faster than 40.0 for this car.
    bool const clear = body_flags_.ignore_blocker != 0 || b.speed100 / 2 < progress_gap ||
                       b.speed100 >= 1966081 || (s >= 2621441 && !reversing) || b.queue != 0;
    if (!clear) {
        // brake_decision stays false, so steering still follows the bearing but cannot release
        // this brake.
        brake_fully(out);
    } else if (reversing) {
        bool const already = out.left == q16_one || out.right == q16_one;
        // Full lock the opposite way from forward driving, where a positive bearing steers left.
        // Zero, negative bearings and those above 1990 take the other lock.
        if (route_.bearing_to_target >= 1 && route_.bearing_to_target <= 1990) {
            out.left = 0;
            out.right = q16_one;
        } else {
            out.left = q16_one;
            out.right = 0;
        }
        if (already) {
            out.brake = 0;
        }
        choice.steered = true;
    } else {
        choice.brake_decision = limit_speed(out, s, target_speed);
        if (passing(mode)) {
            // 58982 is about 0.9 of full lock, towards the passing side.
            out.left = mode == TrafficMode::pass_left ? 58982 : 0;
            out.right = mode == TrafficMode::pass_right ? 58982 : 0;
            choice.steered = true;
            // steer_by_bearing is skipped once steered is set, so its release of the brake above
            // 70.0 is repeated here.
            if (s > 70 * q16_one && choice.brake_decision) {
                out.brake = 0;
            }
        }
    }
    return choice;
}

void AiDriver::steer_by_bearing(AiControlOutput& out, std::int32_t s, std::int32_t t,
                                bool brake_decision) const noexcept
{
    // Bearings inside the zone use the small gain. Within 20.0 of the target the zone depends on
    // speed, down to 4 units at 60.0 or slower, so small errors there already get the large gain.
    std::int32_t zone = 45;
    if (route_.projected_distance <= 20 * q16_one) {
        zone = s <= 60 * q16_one    ? 4
               : s <= 100 * q16_one ? 22
               : s <= 150 * q16_one ? 28
               : traffic_.stop != 0 ? 22
                                    : 45;
    }
    bool const small = std::abs(t) < zone;
    std::int32_t const gain = small ? (distant_ ? body_flags_.distant_small_gain : body_flags_.small_gain)
                                    : (distant_ ? body_flags_.distant_large_gain : body_flags_.large_gain);
    // With the default gains of a full body, a bearing of 44 in the wide zone gives 1473 and 45
    // gives 4710, a deliberate-looking step at the zone edge to keep in mind when tuning; full
    // lock comes at 627.
    std::int64_t const m = (static_cast<std::int64_t>(t) * 5760 * gain) >> 16;
    out.left = m > 0 && t > 0 ? narrow(std::min<std::int64_t>(m, q16_one)) : 0;
    out.right = m < 0 && t < 0 ? narrow(std::min<std::int64_t>(-m, q16_one)) : 0;
    // Fast steering releases a full brake the speed rules chose.
    if (std::llabs(m) > 13107 && s > 70 * q16_one && brake_decision) {
        out.brake = 0;
    }
}

// The light is decided every sixteenth step; the forcing flags win over everything.
void AiDriver::apply_brake_light(AiControlOutput& out, std::int32_t s) noexcept
{
    if ((gear_.step_counter & 15u) == 0) {
        bool light = out.brake >= full_brake ||
                     (rolling_start_ && (s < 10 * q16_one || body_flags_.brake_light_request != 0));
        if (body_flags_.force_throttle != 0 || body_flags_.force_no_brake != 0) {
            light = false;
        }
        gear_.brake_light = light ? 1 : 0;
        // On a refresh step an unlit light also removes a partial brake, so braking below full
        // does not outlast that step.
        if (!light) {
            out.brake = 0;
        }
    }
    // Checked on every step, not just on refresh steps, so the flags act on the pedals at once
    // even while the light keeps its last state.
    if (body_flags_.force_throttle != 0) {
        out.throttle = q16_one;
        out.brake = 0;
    }
    if (body_flags_.force_no_brake != 0) {
        out.brake = 0;
    }
}

AiControlOutput const& AiDriver::commit_controls(AiControlOutput const& out) noexcept
{
    output_ = out;
    // Keeps gear_state() in line with the output, so a hand-over passes on what was just driven.
    copy_output_fields(gear_, out);
    return output_;
}

} // namespace varn::simulation
