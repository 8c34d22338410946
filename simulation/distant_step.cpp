/*
 * Moves computer-driven cars without full body physics. distant_step runs the driver and controls,
 * turns pedals and gear into a travel, shifts the body and applies the barrier response;
 * place_distant_body then fits height and axes to the ground. The two are linked by
 * body.distant_heading, which must be written before placement reads it. settle_rolled_over_body
 * is a separate path for a car that no longer drives. A non-zero motion_boundary makes all three
 * leave the car where it is.
 */
#include "simulation/distant_step.hpp"

#include "simulation/barrier_contact.hpp"
#include "simulation/barrier_response.hpp"
#include "simulation/body_ai.hpp"
#include "simulation/body_step.hpp"
#include "simulation/body_vector.hpp"
#include "simulation/rollover_righting.hpp"
#include "track/barrier_data.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn::simulation {
namespace {

constexpr std::int32_t throttle_pull = 8388; // 0.128
constexpr std::int32_t coast_pull = -1769;   // -0.027
constexpr std::int32_t brake_pull = 12451;   // 0.19
constexpr std::int32_t speed_drag = 1179;    // 0.018
constexpr std::int32_t wheel_gain = 0x11113;
constexpr std::int32_t wheel_step_limit = 41943; // 0.64
// The lowest value whose truncated quarter is still -41943, so the clamp in distant_wheel joins
// the w / 4 range without a jump.
constexpr std::int32_t wheel_step_floor = -167775;
constexpr std::int32_t top_wheel_speed = 623902; // 9.52
constexpr std::int32_t steered_share = 0x5999;   // 0.35

std::optional<HpcSample> sample_under(Motion::Impl const& body)
{
    // The face kept in corner sample 0 is the starting hint; both placement and settling store the
    // face they found there for the next query.
    BodyPose const& pose = body.body.pose;
    return body.surface->query_prop_height_or_cached(pose.position[0], pose.position[2],
                                                     pose.corner_samples[0].face());
}

void set_corner_sample_face(HpcSample& sample, std::uint16_t face, std::uint16_t attribute) noexcept
{
    // Attribute in the high 16 bits, face in the low 16.
    sample.key = static_cast<std::uint32_t>(attribute) << 16 | face;
}

// The wheel speed the pedals and the gear give a distant car at `speed`, and the travel along the
// body and along the steered wheels it makes of it (half each).
struct DistantWheel {
    std::int32_t wheel = 0;
    std::int32_t half = 0;
    std::int32_t travel = 0;
};

DistantWheel distant_wheel(CarControls const& c, std::int32_t speed)
{
    // The mask bounds the index to 0..7 whatever the control holds.
    auto const gear = static_cast<std::size_t>(static_cast<std::uint8_t>(c.gear) & 7u);
    std::int32_t pull = c.throttle != 0 ? mul(c.throttle, throttle_pull) : coast_pull;
    // The brake counts only while the car moves, so it cannot push a standing car backwards.
    if (speed != 0) {
        pull = wrap_sub(pull, mul(c.brake, brake_pull));
    }
    // The drag works against the travel either way; on a signed speed it would push a reversing
    // car ever faster.
    pull = wrap_sub(pull, mul(wrap_abs(speed), speed_drag));
    std::int32_t const w = mul(mul(pull, gear_ratios[gear]), wheel_gain);
    // The wheel runs at four times the speed and changes by at most 0.64 a step. With speed 65536
    // and w = 80000 the change is 20000, so wheel is 282144; in a forward gear that gives travel
    // 70536 and half 35268.
    std::int32_t const change = w < wheel_step_floor ? -wheel_step_limit : std::min(w / 4, wheel_step_limit);
    std::int32_t wheel = wrap_add(change, static_cast<std::int32_t>(static_cast<std::uint32_t>(speed) * 4u));
    std::int32_t half = 0;
    std::int32_t travel = 0;
    if (gear == 6) {
        if (wheel >= 0) {
            wheel = std::min(wheel, top_wheel_speed);
            half = wheel >> 3;
            travel = wheel >> 2;
        } else if (static_cast<std::int64_t>(wheel) >= -top_wheel_speed) {
            wheel = half = travel = 0;
        } else {
            wheel = top_wheel_speed;
            // 77987 and 155975 are top_wheel_speed >> 3 and >> 2, the same values the clamp above
            // yields.
            half = 77987;
            travel = 155975;
        }
    } else if (gear == 7 || gear == 0) {
        // Gear 7 allows no forward wheel speed, while gear 0 keeps either sign.
        if (gear == 7) {
            wheel = std::min(wheel, 0);
        }
        travel = wheel >> 2;
        half = travel / 2;
    } else {
        // In gears 1 to 5 braking ends at a standstill and does not run into reverse.
        wheel = std::max(wheel, 0);
        half = wheel >> 3;
        travel = wheel >> 2;
    }
    return {wheel, half, travel};
}

} // namespace

void distant_step(Motion::Impl& body, SourceStep const& step, bool defer_placement)
{
    std::int32_t const f = step.fraction;
    // Tested before anything is written, so a throw leaves the body as it was.
    if (body.controls.ai_owned == 0 || !body.ai || f < 1 || f > 0x30000) {
        throw std::runtime_error("Distant body requires AI ownership and bounded source time");
    }
    BodyState& state = body.body;
    BodyPose& pose = state.pose;
    state.prop_feedback = 0;
    if (state.motion_boundary != 0) {
        return;
    }
    // The barrier test below needs the position from before this step's move.
    state.previous_position = pose.position;
    state.impact_records.clear();
    state.barrier_contacts = 0;
    state.contact_outputs = {};
    // Uses the speed left by the previous step, since state.speed is replaced further down. The
    // 64-bit product keeps the factor 100 from overflowing.
    state.speed_integer = static_cast<std::int32_t>((static_cast<std::int64_t>(state.speed) * 100) >> 16);

    DriverBookkeeping& driver = body.driver;
    // Skipped if the route was already observed for this step; the flag is cleared after the
    // controls ran, so the next step observes again unless it is set in between.
    if (!driver.route_observed) {
        body.ai->observe_route(pose, speed_times_100(state), driver.next_route_point);
    }
    AiControlOutput const output = take_ai_output(body);
    body.controls.step_ai(output, step, control_body_input(body), false);
    driver.route_observed = false;

    // A speed from the pedals and the gear.
    CarControls const& c = body.controls;
    auto const [wheel, half, travel] = distant_wheel(c, state.speed);
    // Feeds the next step, where distant_wheel starts from this speed.
    state.speed = travel;
    state.wheel_speed.fill(wheel);

    // Half the travel along the body, half along the steered wheels.
    std::int32_t const cos_a = q16_cos(c.steering_angle);
    std::int32_t const sin_a = q16_sin(c.steering_angle);
    Q16Vector steered{};
    for (std::size_t j = 0; j < 3; ++j) {
        // cos * forward - sin * lateral: at angle 0 this is the forward axis, and the two halves
        // add up to the full travel along the body.
        steered[j] =
            rounded_product_sum(raw_product(cos_a, pose.rows[0][j]) - raw_product(sin_a, pose.rows[2][j]));
    }
    Q16Vector const steered_travel = vec_scale(steered, half);
    state.velocity = wrap_add(vec_scale(pose.rows[0], half), steered_travel);
    // The turn grows with the travel: with half = 0 the heading stays the forward axis, so a
    // standing car does not turn, and in reverse the steered part is subtracted. The rows
    // themselves change in place_distant_body.
    body.distant_heading = unit_vector_q16(wrap_add(pose.rows[0], vec_scale(steered_travel, steered_share)));

    body.pending = {};

    Q16Vector dp{};
    for (std::size_t i = 0; i < 3; ++i) {
        // Scales the distance alone by the step fraction; state.velocity stays unscaled.
        dp[i] = mul(state.velocity[i], f);
    }
    pose.position = wrap_add(pose.position, dp);
    // The corners must shift with the centre, as the barrier test gets the whole pose.
    for (auto& corner : pose.corners) {
        corner = wrap_add(corner, dp);
    }

    if (body.barriers != nullptr && body.barrier_contacts_enabled) {
        auto const sector = body.barriers->sector_index(pose.position);
        state.barrier_sector = sector ? static_cast<std::int32_t>(*sector) : -1;
        // Kept so that the corners can be put back when the test finds no contact and no recovery
        // is active.
        auto const corners = pose.corners;
        BarrierContactResult result;
        barrier_contact_test(result, *body.barriers, pose, state.velocity, state.previous_position,
                             static_cast<std::uint32_t>(body.car), state.recovery, c.gear == 7);
        if (result.contact_count == 0 && state.recovery.active == 0) {
            pose.corners = corners;
        }
        consume_barrier_response(body, result);
    }

    body.controls.set_distant_engine_speed(wheel);
    // Stays set when placement is deferred. place_distant_body does not clear it, so whoever calls
    // it later has to.
    driver.distant_done = true;
    if (!defer_placement && state.motion_boundary == 0) {
        driver.distant_done = false;
        place_distant_body(body);
    }
}

void place_distant_body(Motion::Impl& body)
{
    BodyState& state = body.body;
    if (state.motion_boundary != 0) {
        return;
    }
    BodyPose& pose = state.pose;
    std::optional<HpcSample> const sample = sample_under(body);
    if (!sample) {
        state.motion_boundary = 1;
        return;
    }
    auto const attribute = static_cast<std::uint16_t>(sample->attribute() & 0x7Fu);
    // The position is the body's centre, which stands half its height above the surface.
    pose.position[1] = wrap_add(sample->height, body.half_extents[1]);
    if (attribute != 1) {
        pose.ground_normal = sample->plane;
    }
    pose.rows[1] = pose.ground_normal;
    body.ground.normal = pose.ground_normal;
    Q16Vector const& up = pose.rows[1];
    Q16Vector const& heading = body.distant_heading;
    // Takes out the heading's component along the up axis, so forward lies in the ground plane;
    // forward x up then gives the lateral axis.
    pose.rows[0] = unit_vector_q16(wrap_sub(heading, vec_scale(up, vec_dot(heading, up))));
    pose.rows[2] = unit_vector_q16(vec_cross(pose.rows[0], up));
    refresh_body_pose(pose, static_cast<std::uint32_t>(body.car));
    set_corner_sample_face(pose.corner_samples[0], sample->face(), attribute);
    pose.corner_samples[5].height = pose.corners[1][1];
    body.ground.surface_kind[0] = static_cast<std::uint8_t>(attribute);
    state.wheel_surface[0] = static_cast<std::uint8_t>(attribute);
    // Must follow the new rows, as it measures the velocity along the new forward axis.
    state.signed_speed = vec_dot(state.velocity, pose.rows[0]);
    // Adds the records gathered since distant_step cleared them, so a second placement in the same
    // step would count them twice.
    state.impacts += state.impact_records.size();
}

void settle_rolled_over_body(Motion::Impl& body)
{
    BodyState& state = body.body;
    if (state.motion_boundary != 0) {
        return;
    }
    BodyPose& pose = state.pose;
    // With equal positions and zero velocity the barrier test sees a car that does not move.
    state.previous_position = pose.position;
    state.velocity = {};
    state.angular_velocity = {};
    body.pending = {};
    state.wheel_speed = {};
    body.controls.center_steering();
    if (body.barriers != nullptr && body.barrier_contacts_enabled) {
        BarrierContactResult result;
        barrier_contact_test(result, *body.barriers, pose, state.velocity, state.previous_position,
                             static_cast<std::uint32_t>(body.car), state.recovery, body.controls.gear == 7);
        // The result is stored directly and not passed to consume_barrier_response, so contacts
        // are reported without a response.
        state.barrier_contacts = static_cast<std::int32_t>(result.contact_count);
        state.contact_outputs = result.outputs;
    }
    std::optional<HpcSample> const sample = sample_under(body);
    if (!sample) {
        state.motion_boundary = 1;
        return;
    }
    std::uint16_t const attribute = sample->attribute();
    // Updates the face hint but keeps the sample's earlier attribute.
    set_corner_sample_face(pose.corner_samples[0], sample->face(), pose.corner_samples[0].attribute());
    if ((attribute & 0x7Fu) != 1) {
        pose.ground_normal = sample->plane;
    }
    body.ground.normal = pose.ground_normal;
    lay_on_ground(pose, static_cast<std::uint32_t>(body.car), sample->height, state.righting);
    // Keeps attributes 0 to 3 and turns the others into 0, ignoring bit 7: 0x83 gives 3, 5 gives
    // 0.
    state.wheel_surface[0] = (attribute & 0x7Cu) == 0 ? static_cast<std::uint8_t>(attribute & 0x7Fu) : 0;
}

} // namespace varn::simulation
