#include "simulation/ai_driver.hpp"
#include "simulation/body_vector.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace varn::simulation {
namespace {

constexpr std::int32_t full_brake = q16_one;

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
        std::int64_t const w = ((static_cast<std::int64_t>(limit) - speed100) * 3276) >> 16;
        out.throttle = narrow(std::clamp<std::int64_t>(w, 3276, q16_one));
    }
    out.brake = 0;
}

} // namespace

void AiDriver::set_start_hold(bool held, bool second) noexcept
{
    held_ = held;
    hold_second_ = second;
}

void AiDriver::release_start() noexcept
{
    held_ = hold_second_ = false;
    gear_.hold_countdown = 0;
    running_ = true;
}

void AiDriver::install_flags(std::int32_t release_counter, bool rolling_start, bool wet)
{
    set_release_counter(release_counter);
    rolling_start_ = rolling_start;
    wet_ = wet;
    held_ = hold_second_ = false;
    running_ = true;
    gear_.hold_countdown = 0;
}

void AiDriver::set_finale_actor(std::int32_t actor, FinaleDriveState const* state)
{
    if (actor < 0 || actor > 1) {
        throw std::runtime_error("Finale AI requires source actor0 or1");
    }
    finale_actor_ = state != nullptr ? actor : -1;
    finale_ = state;
}

void AiDriver::set_gear_state(AiGearState const& state)
{
    if (state.gear > 7) {
        throw std::runtime_error("Source AI gear exceeds original bounds");
    }
    gear_ = state;
    output_.left = state.left;
    output_.right = state.right;
    output_.throttle = state.throttle;
    output_.brake = state.brake;
    output_.forced_gear = state.forced_gear;
    output_.clear_reverse_pedal = state.clear_reverse_pedal;
}

void AiDriver::set_physical_gear(std::uint8_t gear, std::uint8_t reverse_pedal, std::optional<AiControlOutput> last)
{
    if (gear > 7) {
        throw std::runtime_error("Source AI physical gear exceeds original bounds");
    }
    gear_.gear = gear;
    gear_.reverse_pedal = reverse_pedal;
    if (last) {
        output_ = *last;
        output_.reserved[0] = output_.reserved[1] = 0;
    }
}

void AiDriver::note_handover_gear(std::uint8_t gear, bool coast) noexcept
{
    if (gear == 7) {
        gear_.reversing = 1;
    }
    must_coast_ = coast;
}

void AiDriver::clear_steering_at_rest(std::int32_t speed, bool flag) noexcept
{
    if (flag && speed >= -3275 && speed <= 3275) {
        output_.left = output_.right = 0;
        gear_.left = gear_.right = 0;
    }
}

RouteObservation AiDriver::fill_route_observation(BodyPose const& pose, std::int32_t speed100,
                                                  std::int32_t next_point) const noexcept
{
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

std::int32_t AiDriver::speed_factor(std::size_t which) const noexcept
{
    return static_cast<std::int32_t>(read_source_u32(data_.row, 32 + 4 * which));
}

void AiDriver::reverse_recovery(std::int32_t speed100, bool stuck) noexcept
{
    AiGearState& g = gear_;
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
        gear_.hold_countdown = 1;
    }
    running_ = !held_;
    reverse_recovery(speed100, stuck);
}

AiControlOutput const& AiDriver::prepare_controls(BodyPose const& pose, std::int32_t s, bool with_reverse_pass)
{
    if (with_reverse_pass) {
        reverse_pass(s, body_flags_.stuck != 0);
    } else {
        if (hold_second_) {
            gear_.hold_countdown = 1;
        }
        running_ = !held_;
    }
    AiControlOutput out = output_;
    auto const finish = [&]() -> AiControlOutput const& {
        output_ = out;
        gear_.left = out.left;
        gear_.right = out.right;
        gear_.throttle = out.throttle;
        gear_.brake = out.brake;
        gear_.forced_gear = out.forced_gear;
        gear_.clear_reverse_pedal = out.clear_reverse_pedal;
        return output_;
    };

    ++gear_.step_counter;
    if (gear_.hold_countdown != 0) {
        --gear_.hold_countdown;
        out.left = out.right = out.throttle = 0;
        out.brake = full_brake;
        gear_.brake_light = 0;
        return finish();
    }
    if (!running_) {
        // Held at the start: the engine revs in random bursts.
        out.left = out.right = out.brake = 0;
        random_->next();
        out.throttle = (random_->state & 0x78000000u) == 0 ? q16_one : 0;
        return finish();
    }
    if (body_flags_.stopped != 0) {
        out.left = out.right = out.throttle = out.brake = 0;
        gear_.brake_light = 0;
        return finish();
    }

    bool const reversing = gear_.reversing != 0;
    std::uint8_t const mode = traffic_.mode;
    std::int32_t t = route_.bearing_to_target;
    if (!reversing) {
        switch (mode) {
        case 4:
        case 5:
            if (body_flags_.ignore_blocker == 0 || s >= 65 * q16_one) {
                if (traffic_.corner_bearings_computed == 0 && ahead_) {
                    compute_corner_bearings(traffic_, pose, *ahead_, self_ ? self_->gap : 0);
                }
                if (traffic_.corner_bearings_computed != 0) {
                    t = traffic_.corner_bearings[mode == 4 ? 0 : 1];
                }
            }
            break;
        case 0:
            t = route_.bearing_to_edge_a;
            break;
        case 3:
            t = route_.bearing_to_edge_d;
            break;
        case 2:
            t = route_.bearing_to_second;
            break;
        case 6:
            if (ahead_) {
                Q16Vector const& a = ahead_->pose.position;
                t = bearing_from(pose, wrap_sub(a[0], pose.position[0]), wrap_sub(a[2], pose.position[2])) /
                    2;
            }
            break;
        default:
            break;
        }
    }

    bool const blocked = traffic_.blocked != 0;
    std::int64_t u = blocked ? route_.alternative_speed : route_.target_speed;
    if (u < 230 * q16_one) {
        std::int64_t const f = distant_ ? speed_factor(blocked ? 1 : 0) : route_.speed_variation;
        u = (u * (q16_one + f - data_.reference_speed_factor)) >> 16;
    }
    if (traffic_.pass_requested != 0) {
        u = std::min<std::int64_t>(u, 60 * q16_one);
    }
    std::int32_t const target_speed = narrow(u);

    bool brake_decision = false; // a full brake that fast steering may release
    bool steered = false;
    auto const brake_fully = [&](bool decision) {
        out.throttle = 0;
        out.brake = full_brake;
        brake_decision = decision;
    };
    // Coast or brake when faster than the route allows.
    auto const speed_rule = [&] {
        if (s <= target_speed) {
            return;
        }
        if (must_coast_ || body_flags_.coast != 0) {
            out.throttle = out.brake = 0;
            return;
        }
        // The table ends at 236: a faster target needs no braking.
        std::int32_t const lookup = std::clamp(target_speed, -66 * q16_one, 236 * q16_one + 0xffff);
        if (stopping_distance(s, lookup) > route_.projected_distance) {
            brake_fully(true);
        }
    };

    if (finale_ != nullptr) {
        bool const asks = finale_actor_ == 0 ? finale_->first <= 0xeffff && finale_->second == 1
                                              : finale_->first > 45 * q16_one;
        if (s > 90 * q16_one || asks) {
            brake_fully(true);
        } else {
            approach(out, s, 70 * q16_one);
        }
    } else if (traffic_.stop != 0) {
        brake_fully(true);
    } else if (pit_guidance_) {
        if (s > 120 * q16_one) {
            brake_fully(true);
        } else {
            approach(out, s, 100 * q16_one);
        }
    } else {
        out.throttle = throttle_ + (release_counter_ > 0 ? 39321 : 0);
        out.brake = 0;
        if (!(self_ && self_->queue != 0 && blocker_)) {
            speed_rule();
        } else {
            RouteObservation const& b = *blocker_;
            std::int64_t const progress_gap = static_cast<std::int64_t>(b.route_distance) - self_->route_distance;
            bool const clear = body_flags_.ignore_blocker != 0 || b.speed100 / 2 < progress_gap ||
                               b.speed100 >= 1966081 || (s >= 2621441 && !reversing) || b.queue != 0;
            if (!clear) {
                brake_fully(false);
            } else if (reversing) {
                bool const already = out.left == q16_one || out.right == q16_one;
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
                steered = true;
            } else {
                speed_rule();
                if (mode == 4 || mode == 5) {
                    out.left = mode == 4 ? 58982 : 0;
                    out.right = mode == 5 ? 58982 : 0;
                    steered = true;
                    if (s > 70 * q16_one && brake_decision) {
                        out.brake = 0;
                    }
                }
            }
        }
    }

    if (!steered) {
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
        std::int64_t const m = (static_cast<std::int64_t>(t) * 5760 * gain) >> 16;
        out.left = m > 0 && t > 0 ? narrow(std::min<std::int64_t>(m, q16_one)) : 0;
        out.right = m < 0 && t < 0 ? narrow(std::min<std::int64_t>(-m, q16_one)) : 0;
        if (std::llabs(m) > 13107 && s > 70 * q16_one && brake_decision) {
            out.brake = 0;
        }
    }

    if ((gear_.step_counter & 15u) == 0) {
        bool light = out.brake >= full_brake ||
                     (rolling_start_ && (s < 10 * q16_one || body_flags_.brake_light_request != 0));
        if (body_flags_.force_throttle != 0 || body_flags_.force_no_brake != 0) {
            light = false;
        }
        gear_.brake_light = light ? 1 : 0;
        if (!light) {
            out.brake = 0;
        }
    }
    if (body_flags_.force_throttle != 0) {
        out.throttle = q16_one;
        out.brake = 0;
    }
    if (body_flags_.force_no_brake != 0) {
        out.brake = 0;
    }
    return finish();
}

} // namespace varn::simulation
