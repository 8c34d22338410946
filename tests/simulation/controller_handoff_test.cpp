/*
 * Checks the passing of a car between a player and the computer, first on the plain record and
 * then through the car's controls. Kind 0 gives the car to the computer: the player's input flags
 * go into a saved copy and fixed ones take their place. Kind 1 brings the saved flags back, unless
 * the record names no player. The controls carry such a record, and one outside its bounds stops
 * the change before ownership moves. The last test covers copying brake values between overlapping
 * arrays.
 */
#include "simulation/car_controls.hpp"
#include "simulation/controller_handoff.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/q16_values.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace varn::simulation {
namespace {

using test::error_text;

using test::one;

TEST(ControllerHandoff, RecordBoundsAndKinds)
{
    std::string const bounds = "Controller handoff requires original actor/gear/flag bounds";
    // Starts from a default record, which is within bounds, and changes one field, so a refusal
    // can only come from that field.
    auto const broken = [](auto change) {
        ControllerHandoff record;
        change(record);
        return record;
    };
    // A player of -1 is valid and means nobody, so -2 is the first bad value below it; gear 8 is
    // one past 7, which is accepted further down.
    for (ControllerHandoff const& record :
         {broken([](auto& r) { r.human_driven = 2; }), broken([](auto& r) { r.reverse_at_handoff = -1; }),
          broken([](auto& r) { r.controller_code = 256; }), broken([](auto& r) { r.player = 4; }),
          broken([](auto& r) { r.player = -2; }), broken([](auto& r) { r.gear = 8; })}) {
        EXPECT_EQ(error_text<std::runtime_error>([&] { make_controller_handoff(0, 0, record); }), bounds);
    }
    EXPECT_EQ(error_text<std::runtime_error>([] { make_controller_handoff(2, 0, {}); }),
              "Unknown original controller handoff kind");

    ControllerHandoff player;
    player.analog = {1, 0, 1, 1};
    player.gear = 7;
    ControllerHandoff const computer = make_controller_handoff(0, 1234, player);
    EXPECT_EQ(computer.human_driven, 0);
    EXPECT_EQ(computer.controller_code, 25);
    EXPECT_EQ(computer.reverse_at_handoff, 1);
    EXPECT_EQ(computer.analog, (std::array<std::int32_t, 4>{1, 1, 0, 0}));
    EXPECT_EQ(computer.saved, (std::array<std::int32_t, 4>{1, 0, 1, 1}));
    EXPECT_EQ(computer.tire_grip, (std::array<std::int32_t, 4>{1234, 1234, 1234, 1234}));

    // A second hand-over keeps the player's flags; the way back restores them and keeps the reverse flag.
    ControllerHandoff const again = make_controller_handoff(0, 5, computer);
    // Saving a second time would store the computer's own flags {1, 1, 0, 0} and lose the
    // player's, so a record already handed over keeps its first copy.
    EXPECT_EQ(again.saved, (std::array<std::int32_t, 4>{1, 0, 1, 1}));
    ControllerHandoff back = again;
    // The way back clears only the low byte of gear_edge: 0x1FF becomes 0x100.
    back.gear_edge = 0x1FF;
    back = make_controller_handoff(1, 0, back);
    EXPECT_EQ(back.human_driven, 1);
    EXPECT_EQ(back.analog, (std::array<std::int32_t, 4>{1, 0, 1, 1}));
    EXPECT_EQ(back.reverse_at_handoff, 1);
    EXPECT_EQ(back.gear_edge, 0x100);
    EXPECT_EQ(back.tire_offset, (std::array<std::int32_t, 4>{}));
    EXPECT_EQ(back.tire_grip, (std::array<std::int32_t, 4>{3276, 0, 0, 0}));

    ControllerHandoff nobody = again;
    nobody.player = -1;
    ControllerHandoff const kept = make_controller_handoff(1, 0, nobody);
    EXPECT_EQ(kept.human_driven, 0);
    EXPECT_EQ(kept.analog, again.analog);
}

TEST(ControllerHandoff, ControlsThereAndBack)
{
    CarControls controls(2, true, 2);
    DriverInput pad;
    pad.analog_mode = pad.throttle_analog = pad.steering_analog = 1;
    pad.sensitivity = 2;
    ControlBodyInput body;
    body.speed = one;
    controls.step_driver(pad, normal_source_step, body);
    controls.gear = 3;

    controls.hand_over_to_ai(777);
    EXPECT_EQ(controls.ai_owned, 1);
    EXPECT_EQ(controls.manual_gearbox, 0);
    EXPECT_EQ(controls.tire_offset, (std::array<std::int32_t, 4>{777, 777, 777, 777}));
    EXPECT_EQ(controls.handoff.gear, 3);
    EXPECT_EQ(controls.network_controls().flags, 0x5000000u);
    controls.step_ai(AiControlOutput{0, one / 2, one, 0, -1, 0, {}}, normal_source_step, body, true);
    // Half steering is 32768 in 16.16; times 398 it is 13041664, and the shift leaves 199. This
    // nonzero angle gives the centring check after the return something to reset.
    EXPECT_EQ(controls.steering_angle, (one / 2 * 398) >> 16);
    EXPECT_EQ(controls.handoff.analog, (std::array<std::int32_t, 4>{1, 1, 0, 0}));

    controls.return_to_player_centered();
    EXPECT_EQ(controls.ai_owned, 0);
    EXPECT_EQ(controls.manual_gearbox, 1);
    // Bits 24 and 26 together are 0x5000000, the same value network_controls gave while the
    // computer drove.
    EXPECT_EQ(controls.flag_word, (1u << 24) | (1u << 26));
    EXPECT_EQ(controls.tire_grip, (std::array<std::int32_t, 4>{3276, 0, 0, 0}));
    EXPECT_EQ(controls.steering_angle, 0);
    EXPECT_EQ(controls.right_input, 0);

    // A car with no player stays with the computer.
    CarControls rival(4, false, 2);
    rival.handoff.player = -1;
    rival.hand_over_to_ai(0);
    rival.return_to_player();
    EXPECT_EQ(rival.ai_owned, 1);

    // A failed hand-over changes nothing.
    CarControls bad(0, false, 2);
    bad.handoff.player = 9;
    EXPECT_THROW(bad.hand_over_to_ai(1), std::runtime_error);
    EXPECT_EQ(bad.ai_owned, 0);
}

TEST(ControllerHandoff, FrameBrakePublication)
{
    std::array<std::int32_t, 4> values{1, 2, 3, 4};
    // The first pointer is the source and the second the target, which overlaps it one place
    // further on. A plain upward copy would spread the first value and give 1, 1, 1, 1; the
    // expected result needs the old values read before they are overwritten.
    publish_frame_brakes(values.data(), 3, values.data() + 1, 3);
    EXPECT_EQ(values, (std::array<std::int32_t, 4>{1, 1, 2, 3}));
    std::array<std::int32_t, 17> many{};
    std::string const message = "Source frame brake publication requires matching actor counts up to16";
    EXPECT_EQ(error_text<std::runtime_error>([&] { publish_frame_brakes(many.data(), 2, values.data(), 1); }),
              message);
    // The counts match and the array really has seventeen entries, so the limit of sixteen is the
    // only reason left to refuse.
    EXPECT_EQ(error_text<std::runtime_error>([&] { publish_frame_brakes(many.data(), 17, many.data(), 17); }),
              message);
}

} // namespace
} // namespace varn::simulation
