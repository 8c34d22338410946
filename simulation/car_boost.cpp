/*
 * Computes the throttle and tyre help a car gets for trailing the leader, and the small lean of
 * the drawn body. The squared distance to the leader sets a target, and the values in use creep
 * toward it from the previous ones, so the caller must feed the results back in at the next step.
 * The lean angles are likewise the caller's state, changed in place.
 */
#include "simulation/car_boost.hpp"

#include <cstdlib>

namespace varn::simulation {
namespace {

constexpr std::int32_t far_behind = 0x640000; // 100.0

std::int32_t slew(std::int32_t previous, std::int32_t target) noexcept
{
    std::int64_t const delta = static_cast<std::int64_t>(target) - previous;
    // A gap of 655 or more moves by 655 and a smaller one lands on the target, so the value does
    // not overshoot.
    if (std::llabs(delta) <= 654) {
        return target;
    }
    return delta > 0 ? previous + 655 : previous - 655;
}

std::int16_t lean(std::int16_t angle, std::int32_t moment, std::int32_t threshold, std::int16_t step) noexcept
{
    // Growth stops at the first angle past 19: from 0 in steps of 4 it ends at -20.
    if (moment > threshold) {
        return angle >= -19 ? static_cast<std::int16_t>(angle - step) : angle;
    }
    if (moment < -threshold) {
        return angle <= 19 ? static_cast<std::int16_t>(angle + step) : angle;
    }
    if (angle >= -19 && angle <= -1) {
        return static_cast<std::int16_t>(angle + step);
    }
    if (angle >= 1 && angle <= 19) {
        return static_cast<std::int16_t>(angle - step);
    }
    return angle;
}

} // namespace

CarBoostOutput update_car_boost(std::int32_t previous_maximum_throttle, std::int32_t previous_tire_offset,
                                std::int32_t base_throttle, Q16Vector const& position,
                                Q16Vector const& leader, bool is_leader) noexcept
{
    CarBoostOutput out;
    std::int32_t throttle_boost = 0;
    std::int32_t tire_boost = 0;
    if (!is_leader) {
        std::int64_t d[3];
        bool far = false;
        for (std::size_t i = 0; i < 3; ++i) {
            d[i] = static_cast<std::int64_t>(position[i]) - leader[i];
            far = far || std::llabs(d[i]) > far_behind;
        }
        // Settled before any squaring, so the squares below work on differences of at most 100.0.
        if (far) {
            out.factor = 65000;
            throttle_boost = 6499;
            tire_boost = 7799;
        } else {
            std::int64_t s = 0;
            for (std::int64_t v : d) {
                s += (v * v) >> 16;
            }
            // At 10.0 away s is 6553600 and f 2600, giving boosts of 259 and 311; f passes 1.0 at
            // a distance of about 50.
            std::int64_t const f = (s * 26) >> 16;
            if (f > 0x10000) {
                out.factor = 0x10000;
                throttle_boost = 6553;
                tire_boost = 7864;
            } else {
                out.factor = static_cast<std::int32_t>(f);
                throttle_boost = static_cast<std::int32_t>((f * 6553) >> 16);
                tire_boost = static_cast<std::int32_t>((f * 7864) >> 16);
            }
        }
    }
    out.target_maximum_throttle = base_throttle + throttle_boost;
    out.target_tire_offset = tire_boost;
    out.maximum_throttle = slew(previous_maximum_throttle, out.target_maximum_throttle);
    out.tire_offset = slew(previous_tire_offset, out.target_tire_offset);
    out.tire_offsets.fill(out.tire_offset);
    out.tire_grips.fill(out.tire_offset);
    out.tire_grips[0] = out.tire_offset + 3276;
    return out;
}

void update_visual_angles(std::array<std::int16_t, 2>& angles, std::int32_t contacts, std::int32_t moment_x,
                          std::int32_t moment_z) noexcept
{
    if (contacts == 0) {
        angles = {0, 0};
        return;
    }
    angles[0] = lean(angles[0], moment_x, 0x640000, 4);
    angles[1] = lean(angles[1], moment_z, 0x320000, 2);
}

} // namespace varn::simulation
