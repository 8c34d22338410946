/*
 * Checks the boost a car gains with its distance behind the leader, and the lean of its two visual
 * angles, against exact fixed-point results. update_car_boost takes the current throttle and tire
 * offset and returns the next ones, so the tests carry those two values from call to call to build
 * the boost up or let it fade. update_visual_angles instead changes the caller's array in place.
 */
#include "simulation/car_boost.hpp"
#include "tests/support/q16_values.hpp"

#include <gtest/gtest.h>

namespace varn::simulation {
namespace {

using test::one;
constexpr std::int32_t base = 24248;

TEST(CarBoost, FactorByDistanceBehindTheLeader)
{
    struct Case {
        Q16Vector position;
        bool leader;
        std::int32_t factor, target_throttle, target_tire;
    };
    Q16Vector const leader{0, 0, 0};
    for (Case const c : {
             // The factor scales two gains, 6553 for the throttle and 7864 for the tires, and the
             // product rounds down: 65000 * 6553 >> 16 is 6499 and 65000 * 7864 >> 16 is 7799. At
             // 10 units the factor is the squared distance times 26, hence 2600.
             Case{{30 * one, 0, 0}, true, 0, base, 0},                     // the leader gets nothing
             Case{{100 * one, 0, 0}, false, one, base + 6553, 7864},       // exactly 100.0 is not far
             Case{{100 * one + 1, 0, 0}, false, 65000, base + 6499, 7799}, // far behind
             Case{{0, -101 * one, 0}, false, 65000, base + 6499, 7799},
             Case{{0, 0, 10 * one}, false, 2600, base + 259, 311}, // 100 * 26 >> 16 of a unit
             Case{{0, 0, 0}, false, 0, base, 0},
         }) {
        CarBoostOutput const out = update_car_boost(base, 0, base, c.position, leader, c.leader);
        EXPECT_EQ(out.factor, c.factor) << c.position[0] << " " << c.position[1] << " " << c.position[2];
        EXPECT_EQ(out.target_maximum_throttle, c.target_throttle);
        EXPECT_EQ(out.target_tire_offset, c.target_tire);
    }
}

TEST(CarBoost, BuildsAndFadesByAHundredthPerStep)
{
    Q16Vector const behind{60 * one, 0, 0};
    std::int32_t throttle = base;
    std::int32_t tire = 0;
    int calls = 0;
    CarBoostOutput out;
    do {
        out = update_car_boost(throttle, tire, base, behind, {}, false);
        ++calls;
        // The full gain of 6553 is ten steps of 655 plus 3, so the eleventh call lands on the
        // target with less than a whole step and is kept out of this check.
        if (out.maximum_throttle != out.target_maximum_throttle) {
            EXPECT_EQ(out.maximum_throttle, throttle + 655);
        }
        throttle = out.maximum_throttle;
        tire = out.tire_offset;
    } while (throttle != out.target_maximum_throttle);
    EXPECT_EQ(calls, 11);
    EXPECT_EQ(throttle, base + 6553);
    EXPECT_EQ(out.tire_offsets, (std::array<std::int32_t, 4>{tire, tire, tire, tire}));
    EXPECT_EQ(out.tire_grips, (std::array<std::int32_t, 4>{tire + 3276, tire, tire, tire}));
    // As the leader the boost fades the same way.
    out = update_car_boost(throttle, tire, base, behind, {}, true);
    EXPECT_EQ(out.maximum_throttle, throttle - 655);
    EXPECT_EQ(out.tire_offset, tire - 655);
}

TEST(VisualAngles, LeanUnderLoadAndStraightenAfter)
{
    std::array<std::int16_t, 2> angles{};
    for (int i = 0; i < 10; ++i) {
        update_visual_angles(angles, 4, 0x640001, -0x320001);
    }
    EXPECT_EQ(angles, (std::array<std::int16_t, 2>{-20, 20}));
    // At the thresholds themselves the load counts as gone; a full lean of 20 stays.
    update_visual_angles(angles, 4, 0x640000, -0x320000);
    EXPECT_EQ(angles, (std::array<std::int16_t, 2>{-20, 20}));

    angles = {-16, 6};
    for (int i = 0; i < 4; ++i) {
        update_visual_angles(angles, 3, 0, 0);
    }
    EXPECT_EQ(angles, (std::array<std::int16_t, 2>{0, 0}));

    angles = {12, -8};
    // With a second argument of 0 both angles drop to zero in a single call, however large the
    // load.
    update_visual_angles(angles, 0, 0x7fffffff, 0x7fffffff);
    EXPECT_EQ(angles, (std::array<std::int16_t, 2>{0, 0}));
}

} // namespace
} // namespace varn::simulation
