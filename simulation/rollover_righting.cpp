/*
 * Tracks how long a car has been lying on its roof, on a side or on its end, and gets it moving
 * again. observe_attitude turns the ground normal in body axes into counts and flags in the shared
 * RightingState. apply_righting consumes a raised flag, and player_righting carries its decision
 * on to continue_righting, which sets the roll until the car is upright enough. lay_on_ground
 * reads the same flags, so it changes the attitude only while one is still raised.
 */
#include "simulation/rollover_righting.hpp"

#include "simulation/body_vector.hpp"
#include "simulation/car_body_extents.hpp"
#include "simulation/motion.hpp"

#include <cstdlib>

namespace varn::simulation {
namespace {

// Compared with components of a unit normal, these are cosines: 0.95 means within about 18 degrees
// of the axis, 0.9 about 26.
constexpr std::int32_t flat_threshold = 62259; // 0.95
constexpr std::int32_t end_threshold = 58982;  // 0.9
constexpr std::int32_t righted_up = 45875;     // 0.7
constexpr std::int32_t end_kick = 9830;        // 0.15
constexpr std::int32_t righting_roll = 3276;   // 0.05
constexpr std::int32_t side_clearance = 52428; // 0.8

// The attitudes in the order of the flags and counters.
constexpr std::size_t upside_down = 0;
constexpr std::size_t on_side = 1;
constexpr std::size_t on_end = 2;

// One attitude's count: runs while `in_attitude`, raises `flag` once it passes `limit`.
void count_attitude(std::uint8_t& flag, std::uint8_t& ticks, bool in_attitude, int limit)
{
    // Stopping here also keeps the eight-bit count from wrapping, as it never passes limit + 1.
    if (flag != 0) {
        return;
    }
    if (!in_attitude) {
        ticks = 0;
        return;
    }
    ticks = static_cast<std::uint8_t>(ticks + 1);
    // With a limit of 60 the flag rises on the 61st step in a row; one step out of the attitude
    // starts the count again.
    if (ticks > limit) {
        flag = 1;
    }
}

// v without its component along the unit vector n, normalised.
Q16Vector across(Q16Vector const& v, Q16Vector const& n)
{
    // For n = (0, 1, 0) and v = (0.6, 0.8, 0) the dot product is 0.8, leaving (0.6, 0, 0), which
    // normalises to (1, 0, 0).
    return unit_vector_q16(wrap_sub(v, vec_scale(n, vec_dot(v, n))));
}

} // namespace

void observe_attitude(RightingState& state, std::int32_t forward_n, std::int32_t up_n,
                      std::int32_t lateral_n) noexcept
{
    count_attitude(state.rollover[upside_down], state.rollover_ticks[upside_down], up_n < -flat_threshold,
                   60);
    count_attitude(state.rollover[on_side], state.rollover_ticks[on_side],
                   wide_abs(lateral_n) > flat_threshold, 10);
    count_attitude(state.rollover[on_end], state.rollover_ticks[on_end], wide_abs(forward_n) > end_threshold,
                   25);
}

bool apply_righting(RightingState& state, bool allowed, BodyPose const& pose,
                    Q16Vector& angular_velocity) noexcept
{
    if (allowed) {
        if (state.rollover[upside_down] != 0) {
            state.rollover[upside_down] = 0;
            state.player_righting = 1;
            state.rollover_ticks[upside_down] = 0;
            return true;
        }
        if (state.rollover[on_side] != 0) {
            state.player_righting = 1;
            state.rollover[on_side] = 0;
            state.rollover_ticks[on_side] = 0;
            // Leaves before the end check, so a raised on_end flag waits for a later call.
            return false;
        }
    }
    if (state.rollover[on_end] != 0) {
        angular_velocity[2] = pose.rows[2][0] < 0 ? end_kick : -end_kick;
        state.rollover[on_end] = 0;
        state.rollover_ticks[on_end] = 0;
    }
    return false;
}

void continue_righting(RightingState& state, std::int32_t up_n, std::int32_t lateral_y,
                       Q16Vector& angular_velocity) noexcept
{
    if (state.player_righting == 0) {
        return;
    }
    if (up_n > righted_up) {
        state.player_righting = 0;
        return;
    }
    // Assigned rather than added, so the roll rate does not build up over the steps.
    angular_velocity[0] = lateral_y < 0 ? -righting_roll : righting_roll;
}

void lay_on_ground(BodyPose& pose, std::uint32_t car, std::int32_t ground_height, RightingState const& state)
{
    auto const extents = car_body_half_extents(car);
    Q16Vector const n = pose.ground_normal;
    bool const side_down = state.rollover[upside_down] == 0 && state.rollover[on_side] != 0;
    if (state.rollover[upside_down] != 0) {
        pose.position[1] = wrap_add(ground_height, extents[1]);
        // The row along the normal is fixed first, the forward row is then made perpendicular to
        // it, and the cross product completes the axes.
        pose.rows[1] = wrap_neg(n);
        pose.rows[0] = across(pose.rows[0], n);
        pose.rows[2] = unit_vector_q16(vec_cross(pose.rows[0], pose.rows[1]));
    } else if (side_down) {
        pose.position[1] = wrap_add(ground_height, extents[2]);
        // Keeps the sign the lateral row already has, so the car settles on the side it is lying
        // on.
        pose.rows[2] = pose.rows[2][1] > 0 ? n : wrap_neg(n);
        pose.rows[0] = across(pose.rows[0], pose.rows[2]);
        pose.rows[1] = unit_vector_q16(vec_cross(pose.rows[2], pose.rows[0]));
    }
    refresh_body_pose(pose, car);
    if (side_down) {
        // The corners of the side facing away from the ground (lateral sign in bit 0).
        std::size_t const away = pose.rows[2][1] > 0 ? 0 : 1;
        // Must follow refresh_body_pose, which would overwrite the shifted corners. Position and
        // rows stay as they are.
        Q16Vector const lift = vec_scale(n, side_clearance);
        for (std::size_t k = away; k < 8; k += 2) {
            pose.corners[k] = wrap_sub(pose.corners[k], lift);
        }
    }
}

} // namespace varn::simulation
