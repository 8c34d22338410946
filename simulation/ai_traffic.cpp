/*
 * Decides how a computer-driven car deals with the car ahead on its route: follow the route, take
 * a line or side to pass, flash its headlights or raise a stop flag. traffic_step works on a copy
 * of the traffic state, takes a first decision against the car ahead, then runs small steps that
 * each name the next one until the work is done. The side tests compare two target points with
 * lines drawn between corners of both cars. check_car_ahead then reads the mode, the blocked flag,
 * stop_pass and the stopping distance that traffic_step stored. Speeds and distances are 16.16
 * fixed point, so 0x1e0000 is 30.0.
 */
#include "simulation/ai_driver.hpp"
#include "simulation/body_vector.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace varn::simulation {
namespace {

// Route points 0 to 24 use start-line targets 0 to 24; the last eight points of the route take 25
// to 32 after them.
constexpr std::int32_t start_head_count = 25;

// The sign of the turn from the line start->end to the point: positive when the point lies to the
// right, seen along the line.
std::int64_t side_of(Q16Vector const& start, Q16Vector const& end, Q16Vector const& point) noexcept
{
    // Only x and z count, so height plays no part. The difference of two 32-bit values can need 33
    // bits and the product of two such differences would overflow 64 bits, hence the widening and
    // the shift by 4, which leaves steps of 1/4096.
    std::int64_t const fx = (static_cast<std::int64_t>(end[0]) - start[0]) >> 4;
    std::int64_t const fz = (static_cast<std::int64_t>(end[2]) - start[2]) >> 4;
    std::int64_t const ux = (static_cast<std::int64_t>(point[0]) - start[0]) >> 4;
    std::int64_t const uz = (static_cast<std::int64_t>(point[2]) - start[2]) >> 4;
    return fz * ux - fx * uz;
}

} // namespace

// The stopping distance against another car, in the same units as the gap it is compared with.
std::int32_t AiDriver::stopping_for(std::int32_t speed100, RouteObservation const& other) const
{
    // Cars reversing or running beyond the table use its ends: traffic never ends a race.
    auto const target = [](std::int64_t w) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(w, -66 * q16_one, 236 * q16_one + 0xffff));
    };
    // Own speed is limited from below only; the other car's speed is limited at both ends by
    // target.
    std::int32_t const own = std::max(speed100, -86 * q16_one);
    // In this mode both speeds are added and charged to the other car, with the own car taken as
    // standing. The sum is made in 64 bits so that it reaches the clamp without wrapping. No
    // margin is added here.
    if (other.stopping_mode != 0) {
        return stopping_distance(0, target(static_cast<std::int64_t>(own) + other.speed100));
    }
    // A margin of 8.0 goes on top of the looked-up distance. The addition is done in 64 bits and
    // held at INT32_MAX, since a wrapped negative distance would make every gap look long enough.
    std::int64_t const d =
        static_cast<std::int64_t>(stopping_distance(own, target(other.speed100))) + 0x80000;
    return static_cast<std::int32_t>(std::min<std::int64_t>(d, INT32_MAX));
}

// Advances the flash pattern by one count per call. With first_flash 5 and second_flash 10 the
// light is on for counts 0 to 4, off for 5 to 14, on for 15 to 19 and off for 20 to 29; count 30
// ends the cycle.
void AiDriver::flash_headlights(AiTrafficState& t) noexcept
{
    ++t.headlight_timer;
    // The counter goes from 255 to 0, which is the one place where new flash lengths are drawn;
    // they must stay fixed for the rest of the cycle.
    if (t.headlight_timer == 0) {
        t.headlight = 1;
        t.first_flash = static_cast<std::uint8_t>(random_->next() % 15 + 5);
        t.second_flash = static_cast<std::uint8_t>(random_->next() % 30 + 5);
        return;
    }
    std::int32_t const k = t.headlight_timer;
    std::int32_t const p1 = t.first_flash;
    std::int32_t const p2 = t.second_flash;
    if (k >= 2 * p1 + 2 * p2) {
        t.headlight_timer = 255; // the next flash starts a new cycle
        t.headlight = wet_ ? 1 : 0;
    } else {
        t.headlight = k < p1 || (k >= p1 + p2 && k < 2 * p1 + p2) ? 1 : 0;
    }
}

// Chooses which corners of the other car the two sight lines end at: near_corner is paired with
// own corner 1, far_corner with own corner 0. The bands mirror around zero: changing the sign of r
// swaps 0 with 1, 2 with 3, and near with far. So -500 gives near 0 and far 3, while 500 gives
// near 2 and far 1.
void AiDriver::pick_corners(AiTrafficState& t, std::int16_t r) noexcept
{
    std::uint8_t near = 2;
    std::uint8_t far = 3;
    if (r < -1763 || r > 1763) {
        near = 1, far = 0;
    } else if (r <= -1025) {
        near = 1, far = 2;
    } else if (r <= -228) {
        near = 0, far = 3;
    } else if (r <= 227) {
        near = 2, far = 3;
    } else if (r <= 1024) {
        near = 2, far = 1;
    } else {
        near = 3, far = 0;
    }
    t.near_corner = near;
    t.far_corner = far;
}

// Stores the bearings of the two sight lines; pick_corners must have set the corners for the same
// car first.
void AiDriver::compute_corner_bearings(AiTrafficState& t, BodyPose const& pose, RouteObservation const& other,
                                       std::int32_t gap) noexcept
{
    auto const bearing = [&](std::size_t own_corner, std::size_t other_corner) {
        Q16Vector const& from = pose.corners[own_corner];
        Q16Vector const& to = other.pose.corners[other_corner];
        std::int32_t b = bearing_from(pose, wrap_sub(to[0], from[0]), wrap_sub(to[2], from[2]));
        // Below a gap of 30.0 both bearings are shifted by 341, which favours pass_left in
        // choose_corner_mode: -200 and -100 become 141 and 241.
        if (gap < 0x1e0000) {
            b += 341;
        }
        return static_cast<std::int16_t>(b);
    };
    t.corner_bearings = {bearing(1, t.near_corner), bearing(0, t.far_corner)};
    t.corner_bearings_computed = 1;
}

// Picks the passing side from the stored bearings. When their signs differ the larger one wins:
// -50 and 80 add up to 30 and give pass_left. A sum of zero gives pass_right.
void AiDriver::choose_corner_mode(AiTrafficState& t) noexcept
{
    std::int32_t const a = t.corner_bearings[0];
    std::int32_t const b = t.corner_bearings[1];
    if (a > 0 && b > 0) {
        t.mode = TrafficMode::pass_left;
    } else if (a < 0 && b < 0) {
        t.mode = TrafficMode::pass_right;
    } else {
        t.mode = a + b > 0 ? TrafficMode::pass_left : TrafficMode::pass_right;
    }
}

// Tests the two target points of the other car's next route point against both sight lines.
// pick_corners must have run first, because the lines end at the corners it chose.
void AiDriver::compute_side_bits(AiTrafficState& t, BodyPose const& pose, RouteObservation const& other) const
{
    auto const count = static_cast<std::int32_t>(records_.size());
    std::int32_t const index = other.next_point;
    Q16Vector b{};
    Q16Vector c{};
    if (release_counter_ > 0) {
        if (start_targets_.empty()) {
            throw std::runtime_error("Traffic during source release requires initialized start-line targets");
        }
        // While the release counter runs, points near the start line use start_targets_. With 1000
        // records, index 995 maps to 995 + 25 - 992 = 28, and index 1000 maps to 33 and is refused
        // below. Indices from 25 up to the last eight keep -1 and read the records.
        std::int32_t mapped = -1;
        if (index >= 0 && index < start_head_count) {
            mapped = index;
        } else if (index >= count - 8) {
            mapped = index + start_head_count - (count - 8);
        } else if (index < 0) {
            mapped = static_cast<std::int32_t>(start_line_target_count);
        }
        if (mapped > 32) {
            throw std::runtime_error("Traffic start-line target exceeds its original allocation");
        }
        if (mapped >= 0) {
            auto const& lanes = start_targets_[static_cast<std::size_t>(mapped)];
            // A non-zero start_lane swaps the two lanes, so b and c change places.
            b = other.start_lane != 0 ? lanes[1] : lanes[0];
            c = other.start_lane != 0 ? lanes[0] : lanes[1];
        } else {
            b = records_[static_cast<std::size_t>(index)].b;
            c = records_[static_cast<std::size_t>(index)].c;
        }
    } else {
        if (index < 0 || index >= count) {
            throw std::runtime_error("AI driver received an invalid route point or source speed");
        }
        b = records_[static_cast<std::size_t>(index)].b;
        c = records_[static_cast<std::size_t>(index)].c;
    }
    Q16Vector const& far_from = pose.corners[0];
    Q16Vector const& far_to = other.pose.corners[t.far_corner];
    Q16Vector const& near_from = pose.corners[1];
    Q16Vector const& near_to = other.pose.corners[t.near_corner];
    // Bits 0 and 1 are for b and c against the line from corner 0, bits 2 and 3 for b and c
    // against the line from corner 1. The second pair tests for the opposite sign. A point exactly
    // on a line gives 0.
    t.side_bits = {side_of(far_from, far_to, b) > 0 ? std::uint8_t{1} : std::uint8_t{0},
                   side_of(far_from, far_to, c) > 0 ? std::uint8_t{1} : std::uint8_t{0},
                   side_of(near_from, near_to, b) < 0 ? std::uint8_t{1} : std::uint8_t{0},
                   side_of(near_from, near_to, c) < 0 ? std::uint8_t{1} : std::uint8_t{0}};
}

// Names the step to run next. A step returns one of these instead of calling the next step itself,
// except traffic_not_blocked, which runs the side test directly.
enum class AiDriver::TrafficNext { side_test, not_blocked, blocked, chain, release, done };

// What the traffic steps share: the copy they change and this step's view of the car ahead.
struct AiDriver::TrafficPass {
    AiTrafficState& t;
    BodyPose const& pose;
    std::int32_t speed100;
    RouteObservation const& own;
    std::span<RouteObservation const> all;
    std::int32_t lap_length;
    // Null when there is no such car. traffic_against_ahead then returns release, so the later
    // steps may dereference it.
    RouteObservation const* ahead;
    std::int32_t gap;
    // Starts as the value of the previous step and keeps it if traffic_against_ahead releases
    // early.
    std::int32_t stopping;
    bool closing = false;

    // When this is false, the side bits of an earlier step stay in the copied state and the tests
    // go on using them.
    bool side_bits_due() const noexcept
    {
        return gap <= 0xa0000 || (own.overtaking & 1u) != 0 || gap < stopping;
    }
};

void AiDriver::traffic_step(BodyPose const& pose, std::int32_t s, RouteObservation const& own,
                            std::span<RouteObservation const> all, std::int32_t lap_length)
{
    // Work on copies, so that a refused step leaves the driver as it was.
    AiTrafficState t = traffic_;
    // These three are answers for the current step only; the remaining fields, such as mode,
    // blocked and the side bits, carry over.
    t.pass_requested = 0;
    t.stop_pass = 0;
    t.corner_bearings_computed = 0;
    RouteObservation const* ahead = find_route_observation(all, own.ahead);
    TrafficPass p{t, pose, s, own, all, lap_length, ahead, own.gap, stopping_ahead_};
    RouteObservation const* blocker = find_route_observation(all, own.behind);

    TrafficNext next = traffic_against_ahead(p);
    // The longest path is blocked, not_blocked, chain, release, which takes four rounds, so the
    // limit of eight does not cut a decision short.
    for (int guard = 0; guard < 8 && next != TrafficNext::done; ++guard) {
        switch (next) {
        case TrafficNext::side_test:
            traffic_side_test(p);
            next = TrafficNext::done;
            break;
        case TrafficNext::not_blocked:
            next = traffic_not_blocked(p);
            break;
        case TrafficNext::blocked:
            next = traffic_blocked(p);
            break;
        case TrafficNext::chain:
            next = traffic_chain(p);
            break;
        case TrafficNext::release:
            // pass_requested is left alone here, so a request made earlier in this step survives
            // the release.
            t.blocked = 0;
            t.mode = TrafficMode::route;
            next = TrafficNext::done;
            break;
        case TrafficNext::done:
            break;
        }
    }

    // Nothing is stored in these members before this point, since the steps above can throw. The
    // observations are kept by value because the span belongs to the caller.
    traffic_ = t;
    stopping_ahead_ = p.stopping;
    ahead_ = p.ahead != nullptr ? std::optional<RouteObservation>(*p.ahead) : std::nullopt;
    blocker_ = blocker != nullptr ? std::optional<RouteObservation>(*blocker) : std::nullopt;
    self_ = own;
}

// Headlights and the first decision against the car ahead; without one the route is followed.
AiDriver::TrafficNext AiDriver::traffic_against_ahead(TrafficPass& p)
{
    RouteObservation const* ahead = p.ahead;
    if (!in_traffic_ || ahead == nullptr || pit_guidance_) {
        return TrafficNext::release;
    }
    AiTrafficState& t = p.t;
    std::int32_t const s = p.speed100;
    // Closing here means more than 4.0 faster than the car ahead.
    p.closing = static_cast<std::int64_t>(ahead->speed100) + 4 * q16_one < s;
    p.stopping = stopping_for(s, *ahead);
    if (!wet_) {
        t.headlight = 0;
    }
    if (ahead->queue != 0) {
        return TrafficNext::release;
    }
    if (p.gap < 0xc80000) {
        // Own speed must be above 50.0 and the other's below 50.0. Such a car asks to pass, which
        // the car behind it can see and take over in turn.
        if (s >= 3276801 && ahead->speed100 <= 0x31ffff) {
            flash_headlights(t);
            t.pass_requested = 1;
            t.second_actor = ahead->actor;
        } else {
            t.headlight = wet_ ? 1 : 0;
        }
        // This comes after the flashing and overrides it, giving a steady light.
        if (ahead->order < p.own.order) {
            t.headlight = 1;
        }
        return t.blocked == 0 ? TrafficNext::not_blocked : TrafficNext::blocked;
    }
    if (t.blocked != 0) {
        return TrafficNext::blocked;
    }
    // At a gap of 200.0 or more a car that is not yet blocked acts only inside its stopping
    // distance; otherwise its mode stays as it was.
    if (p.gap < p.stopping) {
        if (ahead->pass_requested != 0) {
            // The request is handed on: the target becomes the car that the car ahead wants to
            // pass, not the car ahead itself.
            t.pass_requested = 1;
            t.second_actor = ahead->pass_actor;
            return TrafficNext::chain;
        }
        return TrafficNext::side_test;
    }
    return TrafficNext::done;
}

// The side test against the car ahead: pass it, wait behind it or follow the route.
void AiDriver::traffic_side_test(TrafficPass& p) const
{
    AiTrafficState& t = p.t;
    RouteObservation const& ahead = *p.ahead;
    if (!p.closing) {
        t.mode = TrafficMode::route;
        return;
    }
    pick_corners(t, ahead.reference_bearing);
    if (p.side_bits_due()) {
        compute_side_bits(t, p.pose, ahead);
    }
    // Bits 0 and 2 belong to point b and speak for the route; bits 1 and 3 belong to c and speak
    // for second_line. The route is preferred when both have a bit set.
    if (t.side_bits[0] == 0 && t.side_bits[2] == 0) {
        if (t.side_bits[1] != 0 || t.side_bits[3] != 0) {
            t.blocked = 1;
            t.mode = TrafficMode::second_line;
            t.pass_actor = ahead.actor;
        } else if (ahead.speed100 > 0x45ffff) {
            t.stop_pass = 1;
        } else {
            compute_corner_bearings(t, p.pose, ahead, p.gap);
            t.blocked = 1;
            t.pass_actor = ahead.actor;
            // A side already chosen is kept, so the car does not swap sides from step to step.
            if (!passing(t.mode) && release_counter_ == 0) {
                choose_corner_mode(t);
            }
        }
        return;
    }
    t.blocked = 1;
    t.pass_actor = ahead.actor;
    t.mode = TrafficMode::route;
}

AiDriver::TrafficNext AiDriver::traffic_not_blocked(TrafficPass& p) const
{
    // Outside the stopping distance, a gap under 30.0 still leads to a decision, but not while the
    // release counter runs.
    if (p.gap >= p.stopping && (p.gap > 0x1dffff || release_counter_ > 0)) {
        return TrafficNext::done;
    }
    if (p.ahead->pass_requested != 0) {
        p.t.pass_requested = 1;
        p.t.second_actor = p.ahead->pass_actor;
        // At 6.0 or less the request is passed on but the mode is left as it is.
        return p.gap > 0x60000 ? TrafficNext::chain : TrafficNext::done;
    }
    traffic_side_test(p);
    return TrafficNext::done;
}

// Already passing: keep the pass while it still holds, else release it.
AiDriver::TrafficNext AiDriver::traffic_blocked(TrafficPass& p) const
{
    AiTrafficState& t = p.t;
    RouteObservation const& ahead = *p.ahead;
    RouteObservation const* two_ahead = find_route_observation(p.all, ahead.ahead);
    if ((two_ahead != nullptr && two_ahead->human_driven != 0) ||
        ((must_coast_ || rolling_start_) && p.speed100 > 60 * q16_one)) {
        return TrafficNext::release;
    }
    if (ahead.pass_requested != 0) {
        // This must be cleared before the change of step, because traffic_not_blocked can finish
        // without touching the flag.
        t.blocked = 0;
        return TrafficNext::not_blocked;
    }
    pick_corners(t, ahead.reference_bearing);
    if (p.side_bits_due()) {
        compute_side_bits(t, p.pose, ahead);
    }
    // A pass holds only against the car it began with and while still closing. The car behind is
    // excluded because in a small field the same car can be both ahead and behind.
    if (t.pass_actor == ahead.actor && t.pass_actor != p.own.behind && p.closing) {
        bool const keep =
            (t.mode != TrafficMode::route && t.mode != TrafficMode::second_line) ||
            (t.mode == TrafficMode::route && (t.side_bits[0] != 0 || t.side_bits[2] != 0)) ||
            (t.mode == TrafficMode::second_line && (t.side_bits[1] != 0 || t.side_bits[3] != 0));
        if (keep) {
            return TrafficNext::done;
        }
    }
    return TrafficNext::release;
}

// The car ahead asks to pass another: take the corners against that one when it is near.
AiDriver::TrafficNext AiDriver::traffic_chain(TrafficPass& p) const
{
    AiTrafficState& t = p.t;
    if (t.second_actor < 0) {
        // The car ahead asks to pass nobody in particular: follow the route.
        return TrafficNext::release;
    }
    RouteObservation const* second = find_route_observation(p.all, t.second_actor);
    if (second == nullptr) {
        throw std::runtime_error(
            "Traffic blocker chain requires an allocated actor: self=" + std::to_string(p.own.actor) +
            ", ahead=" + std::to_string(p.ahead->actor) + ", blocker=" + std::to_string(t.second_actor));
    }
    // The distance forward along the lap. With a lap of 1000, own 900 and second 20, -880 becomes
    // 120.
    std::int64_t v = static_cast<std::int64_t>(second->route_distance) - p.own.route_distance;
    if (v < 0) {
        v += p.lap_length;
    }
    if (v >= stopping_for(p.speed100, *second) && v > 0x13ffff) {
        return TrafficNext::done;
    }
    pick_corners(t, second->reference_bearing);
    // The bearing shift depends on the gap to the car directly ahead, not on the distance v just
    // worked out.
    compute_corner_bearings(t, p.pose, *second, p.gap);
    if (!passing(t.mode) && release_counter_ == 0) {
        choose_corner_mode(t);
    }
    return TrafficNext::done;
}

// Sets the stop flag for this step and may change mode and blocked. It works on locals, and each
// way out calls commit, so an early return also clears an old stop.
void AiDriver::check_car_ahead(std::int32_t s, RouteObservation const& own,
                               std::span<RouteObservation const> all) noexcept
{
    std::uint8_t stop = 0;
    TrafficMode mode = traffic_.mode;
    std::uint8_t blocked = traffic_.blocked;
    RouteObservation const* ahead = find_route_observation(all, own.ahead);
    auto const commit = [&] {
        traffic_.stop = stop;
        traffic_.mode = mode;
        traffic_.blocked = blocked;
    };
    if (ahead == nullptr || !in_traffic_ || pit_guidance_) {
        commit();
        return;
    }
    std::int64_t const d = ahead->speed100;
    std::int32_t const e = own.gap;
    // The margin is 4.0 up to a speed of about 80.02 and about 5 percent above it, where 5 percent
    // is also 4.0, so there is no jump. At 60.0 own speed must exceed 64.0, at 100.0 about 105.0.
    bool const closing = s > d + (d > 0x500500 ? (d * 3276) >> 16 : 0x40000);
    RouteObservation const* two_ahead = find_route_observation(all, ahead->ahead);

    bool skip_to_closing = false;
    // The car beyond the next one is local and the next one is less than 30.0 behind it: the block
    // is dropped, and within 17.0 at more than 50.0 the stop flag is raised.
    if (two_ahead != nullptr && two_ahead->local != 0 && ahead->gap <= 0x1dffff) {
        if (ahead->queue != 0) {
            if (release_counter_ == 0) {
                commit();
                return;
            }
            skip_to_closing = true;
        } else {
            blocked = 0;
            if (e <= 0x10ffff && s > 0x320000) {
                stop = 1;
            }
        }
    }
    if (!skip_to_closing && release_counter_ == 0) {
        if (ahead->queue != 0) {
            commit();
            return;
        }
        if (own.eager != 0 && s > 0x500000) {
            stop = 1;
        }
        if ((must_coast_ || rolling_start_) && own.local == 0 && e <= 0xeffff) {
            if (blocked != 0) {
                if (s > 0x500000 && d > 0x500000 && ahead->pass_requested != 0) {
                    stop = 1;
                }
            } else if (s > 0x140000) {
                stop = 1;
            }
        } else if (d > 0x500000 && s > 0x500000) {
            if (blocked == 0 && e <= 0x67fff) {
                if (ahead->pass_requested != 0) {
                    stop = 1;
                } else if (ahead->traffic_mode == TrafficMode::route && !passing(mode)) {
                    // The new mode also counts in the switch below, where second_line without a
                    // block raises the stop flag if closing at a short gap.
                    mode = TrafficMode::second_line;
                    if (closing) {
                        stop = 1;
                    }
                } else if (closing) {
                    stop = 1;
                }
            } else if (blocked != 0 && ahead->pass_requested != 0 && e <= 0xeffff) {
                stop = 1;
            }
        }
    }
    if (closing) {
        if (traffic_.stop_pass != 0) {
            stop = 1;
        } else if (e < stopping_ahead_ || e <= 0x4ffff) {
            // The passing modes tolerate some speed: edge_a and edge_d stop from 40.0 and the
            // default group from 30.0. Below that the earlier value of stop remains.
            switch (mode) {
            case TrafficMode::edge_a:
            case TrafficMode::edge_d:
                stop = s > 0x27ffff ? 1 : stop;
                break;
            case TrafficMode::route:
            case TrafficMode::second_line:
                stop = blocked == 0 ? 1 : stop;
                break;
            case TrafficMode::follow:
                stop = s >= d ? 1 : stop;
                break;
            default:
                stop = s > 0x1dffff ? 1 : stop;
                break;
            }
        }
    }
    commit();
}

} // namespace varn::simulation
