// The cockpit's steering wheel, hands, gear-shift trip and wiper, and its presentation.
#include "audio/race_camera_view.hpp"
#include "data/fixed_point.hpp"
#include "scene/draw/cockpit.hpp"
#include "tests/support/error_text.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace varn::scene {
namespace {

constexpr std::array<float, 16> identity_matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The angles the wiper takes from rest, one per update.
std::vector<std::int32_t> sweep(unsigned weather, int updates)
{
    // A new cockpit for each call, so the sweep starts at rest; entry i is the angle after update
    // i + 1. The steering stays at 10 throughout.
    Cockpit cockpit(0, weather);
    std::vector<std::int32_t> out;
    for (int i = 0; i < updates; ++i) {
        cockpit.update(10);
        out.push_back(cockpit.wiper_angle());
    }
    return out;
}

// Weathers 3 and 4 reach the top angle of 2048 on the 17th update, weather 5 on the 23rd, and the
// dry weather 1 leaves the wiper at its rest angle of 113.
TEST(Cockpit, WiperSweepsInTheWet)
{
    std::vector<std::int32_t> const rain = sweep(3, 40);
    // From 113 the steps are 45, 90, 135 and 135, so the speed builds up and then holds.
    EXPECT_EQ(std::vector<std::int32_t>(rain.begin(), rain.begin() + 4),
              (std::vector<std::int32_t>{158, 248, 383, 518}));
    EXPECT_NE(rain[15], 2048);
    EXPECT_EQ(rain[16], 2048);
    EXPECT_EQ(sweep(4, 17)[16], 2048);

    std::vector<std::int32_t> const storm = sweep(5, 75);
    // The storm starts with smaller steps of 34, 68 and 102.
    EXPECT_EQ(std::vector<std::int32_t>(storm.begin(), storm.begin() + 3),
              (std::vector<std::int32_t>{147, 215, 317}));
    EXPECT_NE(storm[21], 2048);
    EXPECT_EQ(storm[22], 2048);
    // Back down with the speed kept from the rise: 144 on the 38th update, 113 on the 39th, then
    // thirty steps of pause and one to turn before it rises again.
    EXPECT_EQ(storm[37], 144);
    // These 32 entries are the arrival at 113, the thirty steps of pause and the one that turns
    // the wiper.
    for (int i = 38; i <= 38 + 31; ++i) {
        EXPECT_EQ(storm[i], 113) << i;
    }
    EXPECT_GT(storm[38 + 32], 113);

    EXPECT_EQ(sweep(1, 5), std::vector<std::int32_t>(5, 113));
    EXPECT_EQ(Cockpit(0, 2).wiper_state(), 0u);
}

// The hands take their positions from steering_grip_aims at the current wheel angle, so the test
// calls that function for its expected values.
TEST(Cockpit, SteeringMovesTheWheelAndTheWheelHand)
{
    Cockpit cockpit(0, 1);
    CockpitHand const resting = cockpit.hand(1);
    cockpit.update(10); // equals the stored wheel angle: nothing moves
    // Scaled, an input of 10 would give a target of 25, so the unscaled input must be what is
    // compared with the stored angle.
    EXPECT_EQ(cockpit.wheel_angle(), 10);
    EXPECT_EQ(cockpit.hand(1), resting);
    cockpit.update(1000);
    // The target is 2572 after truncation, and halfway between the stored 10 and 2572 is 1291.
    EXPECT_EQ(cockpit.wheel_angle(), 1291); // half way to 1000 x 168615 / 65536
    HandAim const grip = steering_grip_aims(0, 1291).first;
    EXPECT_EQ(cockpit.hand(1).position, grip.position); // side 0: the right hand holds the wheel
    EXPECT_EQ(cockpit.hand(1).valid, 1);
    // The left hand (the shifting hand on side 0) follows the second grip while on the wheel.
    EXPECT_EQ(cockpit.hand(0).position, steering_grip_aims(0, 1291).second.position);

    EXPECT_EQ(cockpit_wheel_side(1), 1);
    EXPECT_EQ(cockpit_wheel_side(3), 0);
    EXPECT_EQ(cockpit_wheel_side(9), 0);
    std::pair<HandAim, HandAim> const flexible = steering_grip_aims(9, 0);
    // A full turn is 4096, so -512 is an eighth of a turn backwards. Its sine is about -46341,
    // which makes the y roughly 13206 - 3276 = 9930.
    EXPECT_EQ(flexible.first.position[1],
              static_cast<std::int32_t>((std::int64_t{q16_sin(-512)} * -18677) >> 16) - 3276);
}

// Phase 1 is the way to the lever, 3 the rest there, 2 the way back and 0 the hand on the wheel.
// update drives the changes, and start_gear_shift begins a trip.
TEST(Cockpit, GearShiftTripAndItsPhases)
{
    Cockpit cockpit(3, 1);
    cockpit.update(200);
    cockpit.start_gear_shift();
    EXPECT_EQ(cockpit.gear_shift_phase(), 1);
    int updates = 0;
    // The limit of 100 ends the loop if the phase never changes; the check after it then fails
    // instead of the test hanging.
    while (cockpit.gear_shift_phase() == 1 && updates < 100) {
        cockpit.update(200);
        ++updates;
    }
    EXPECT_EQ(cockpit.gear_shift_phase(), 3);
    // 26214 is about 0.4 in 16.16 fixed point.
    EXPECT_EQ(cockpit.shift_position(), (std::array<std::int32_t, 3>{26214, -26214, 0}));
    // The phase is read before each update, so the rest lasts through five updates and the sixth
    // starts the way back.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(cockpit.gear_shift_phase(), 3) << i;
        cockpit.update(200);
    }
    EXPECT_EQ(cockpit.gear_shift_phase(), 2);
    updates = 0;
    while (cockpit.gear_shift_phase() == 2 && updates < 100) {
        cockpit.update(200);
        ++updates;
    }
    EXPECT_EQ(cockpit.gear_shift_phase(), 0);
    // At the lever already: there at once, with five steps of rest.
    cockpit.start_gear_shift();
    // Drives a second trip as far as the lever, so that the next start_gear_shift is called with
    // the hand already there.
    for (int i = 0; i < 40 && cockpit.gear_shift_phase() != 3; ++i) {
        cockpit.update(200);
    }
    cockpit.start_gear_shift();
    EXPECT_EQ(cockpit.gear_shift_phase(), 3);
    EXPECT_EQ(cockpit.hand(0).position, (std::array<std::int32_t, 3>{26214, -26214, 0}));

    // Car 9 has its hand at the lever from construction, and car 8 begins no trip either, so for
    // both the phase stays 0.
    Cockpit flexible(9, 1);
    EXPECT_EQ(flexible.hand(0).position, (std::array<std::int32_t, 3>{26214, -26214, 0}));
    flexible.start_gear_shift();
    EXPECT_EQ(flexible.gear_shift_phase(), 0);
    Cockpit none(8, 1);
    none.start_gear_shift();
    EXPECT_EQ(none.gear_shift_phase(), 0);
}

// present mixes the previous and the current update by the fraction and then applies the car
// matrix. Two updates are needed first so that the two steps differ.
TEST(Cockpit, PresentationBlendsAndPlacesTheRoles)
{
    Cockpit cockpit(0, 3);
    cockpit.update(3000);
    cockpit.update(-3000); // the wheel goes from 3864 to -1928: the short way is backwards
    CockpitPresentation out;
    std::array<float, 16> const moved{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    cockpit.present(out, moved, false, false, 0.5f);
    // The difference of -5792 is -1696 once a full turn of 4096 is added, and half of that is
    // -848.
    float const angle = 3864 - 848;
    EXPECT_FLOAT_EQ(out.transforms[4][5],
                    static_cast<float>(q16_cos(static_cast<std::int32_t>(angle))) / 65536.0f);
    // Wheel offsets of about 0.8 in x and -0.4 in z are added to the car's 5 and 7.
    EXPECT_FLOAT_EQ(out.transforms[4][12], 52428.0f / 65536.0f + 5.0f);
    EXPECT_FLOAT_EQ(out.transforms[4][14], -26214.0f / 65536.0f + 7.0f);
    EXPECT_EQ(out.visible, (std::array<std::uint8_t, 5>{1, 1, 1, 1, 1}));
    // Dashboard rows and translation.
    EXPECT_EQ(out.transforms[2][6], 1.0f);
    EXPECT_EQ(out.transforms[2][9], -1.0f);
    EXPECT_FLOAT_EQ(out.transforms[2][12], -6553.0f / 65536.0f + 5.0f);

    // Fraction 1 shows the current step; the valid wheel hand is 1.5 times its axes.
    cockpit.present(out, identity_matrix, true, false, 1.0f);
    CockpitHand const& hand = cockpit.hand(1);
    // The product is shifted back to 16.16 before the conversion to float, so the expected value
    // has to truncate in the same order.
    EXPECT_FLOAT_EQ(out.transforms[1][0],
                    static_cast<float>((std::int64_t{hand.axes[0][0]} * 0x18000) >> 16) / 65536.0f);
    EXPECT_FLOAT_EQ(out.transforms[1][12], static_cast<float>(hand.position[0]) / 65536.0f);
    // With the first flag set, roles 2 and 3 are hidden while the hands and the wheel stay.
    EXPECT_EQ(out.visible, (std::array<std::uint8_t, 5>{1, 1, 0, 0, 1}));
    CockpitPresentation big;
    cockpit.present(big, identity_matrix, false, true, 1.0f);
    // The second flag enlarges the hand by 1.7 on top of the usual 1.5; the tolerance covers
    // fixed-point truncation.
    EXPECT_NEAR(big.transforms[1][0], out.transforms[1][0] * 1.7f, 0.001f);

    CockpitPresentation low;
    // A fraction below 0 is treated as 0, but NaN can't be clamped and is refused.
    cockpit.present(low, identity_matrix, false, false, -0.5f);
    CockpitPresentation zero;
    cockpit.present(zero, identity_matrix, false, false, 0.0f);
    EXPECT_EQ(low.transforms, zero.transforms);
    EXPECT_EQ(test::error_text([&] { cockpit.present(out, identity_matrix, false, false, std::nanf("")); }),
              "Cockpit presentation requires a finite fraction");

    Cockpit nothing(10, 1);
    nothing.present(out, identity_matrix, false, false, 1.0f);
    // out still has visible roles from the earlier call, so present must clear the flags for car
    // 10, not just return.
    EXPECT_EQ(out.visible, (std::array<std::uint8_t, 5>{}));
}

TEST(Cockpit, PublishedPoses)
{
    Cockpit cockpit(2, 1);
    PublishedCockpit published;
    published.car = 2;
    for (PublishedCockpit::Role& role : published.roles) {
        role.a = identity_matrix;
        role.b = identity_matrix;
        role.mask = 1;
    }
    // 14 is binary 1110 and lacks the lowest bit, the one that the other roles have, so role 3
    // ends up hidden.
    published.roles[3].mask = 14;
    // Role a, role b and the car each move along a different axis, so a result of 2, 3, 4 proves
    // that all three matrices take part. Pure translations don't show their order.
    published.roles[0].a[12] = 2.0f;
    published.roles[0].b[13] = 3.0f;
    CockpitPresentation out;
    std::array<float, 16> car = identity_matrix;
    car[14] = 4.0f;
    cockpit.publish_pose(out, car, published);
    EXPECT_EQ(out.visible, (std::array<std::uint8_t, 5>{1, 1, 1, 0, 1}));
    EXPECT_EQ(out.transforms[0][12], 2.0f);
    EXPECT_EQ(out.transforms[0][13], 3.0f);
    EXPECT_EQ(out.transforms[0][14], 4.0f);

    PublishedCockpit other = published;
    other.car = 3;
    EXPECT_EQ(test::error_text([&] { cockpit.publish_pose(out, car, other); }),
              "Published cockpit requires the loaded car and its single-wiper template");
    other = published;
    other.wiper_templates = 1;
    EXPECT_EQ(test::error_text([&] { cockpit.publish_pose(out, car, other); }),
              "Published cockpit requires the loaded car and its single-wiper template");
    other = published;
    // 16 is the fifth bit, one beyond the four viewport bits, whose largest mask is 15.
    other.roles[2].second_mask = 16;
    EXPECT_EQ(test::error_text([&] { cockpit.publish_pose(out, car, other); }),
              "Published cockpit pose requires finite matrices and four viewport bits");
    other = published;
    // Puts the bad value in the last role's second matrix, so a check of only the first matrices
    // would miss it.
    other.roles[4].b[3] = std::numeric_limits<float>::infinity();
    EXPECT_THROW(cockpit.publish_pose(out, car, other), std::runtime_error);

    EXPECT_EQ(test::error_text([] { Cockpit(11, 1); }), "Cockpit requires original car0..10");
    EXPECT_EQ(test::error_text([] { Cockpit(0, 6); }), "Cockpit requires resolved original weather1..5");
    EXPECT_EQ(test::error_text([] { Cockpit(0, 0); }), "Cockpit requires resolved original weather1..5");
    EXPECT_FALSE(is_outside_view(RaceCameraView::cockpit));
    EXPECT_TRUE(is_outside_view(RaceCameraView::follow));
}

} // namespace
} // namespace varn::scene
