/*
 * Drives two step functions and compares their results exactly: one mixes car motion and an impact
 * into two gamepad motor strengths packed in one word, the other turns the same motion into a list
 * of steering wheel commands. Both work on state the caller owns, a fade level or a
 * WheelCommandState, which carries over from one call to the next, so the number and order of
 * calls within a test matter. Inputs start as a default body or from moving() and are then changed
 * field by field.
 */
#include "input/rumble_mixing.hpp"
#include "tests/support/q16_values.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace varn {
namespace {

using test::one;

// The low motor sits in bits 0 to 15 of the mix and the high motor in bits 16 to 31: 65535 | 52223
// << 16 gives 65535 here and 52223 in high_of().
std::uint16_t low_of(std::uint32_t mixed)
{
    return static_cast<std::uint16_t>(mixed & 0xFFFF);
}
std::uint16_t high_of(std::uint32_t mixed)
{
    return static_cast<std::uint16_t>(mixed >> 16);
}

// A car moving at `speed` with all four wheels down.
RumbleInputs moving(std::int32_t speed)
{
    RumbleInputs body;
    body.speed = speed;
    // A hundred times the speed with the fraction cut off: one gives 100, and 0x3333 gives 19
    // because 1310700 >> 16 rounds down.
    body.speed_integer = static_cast<std::int32_t>((std::int64_t{speed} * 100) >> 16);
    body.wheel_contact = {1, 1, 1, 1};
    // The product needs 64 bits, since one * 623902 is far beyond 32. The cap then applies to both
    // speeds used here: one gives 623902 and 0x3333 gives 124778, each cut to one.
    body.wheel_speed_scale.fill(
        std::min(one, static_cast<std::int32_t>((std::int64_t{speed} * 623902) >> 16)));
    return body;
}

// For an impact the high motor gets what the low motor gets at half the strength: impact 0.5 gives
// high 32703, the low value of 0.25. A full wall scrape gives the pair of a half impact swapped.
TEST(GamepadRumble, ShapesTheStrongerTermOfEachMotor)
{
    struct Case {
        char const* what;
        std::function<void(RumbleInputs&)> setup;
        std::int32_t impact;
        std::uint16_t low, high;
    };
    std::vector<Case> const cases{
        {"still", [](RumbleInputs&) {}, 0, 0, 0},
        {"impact 0.25", [](RumbleInputs&) {}, 0x4000, 32703, 18299},
        {"impact 0.5", [](RumbleInputs&) {}, 0x8000, 52223, 32703},
        {"impact 0.75", [](RumbleInputs&) {}, 0xC000, 62399, 43835},
        {"full impact", [](RumbleInputs&) {}, one, 65535, 52223},
        {"impact beyond full", [](RumbleInputs&) {}, 3 * one, 65535, 52223},
        {"own landing", [](RumbleInputs& b) { b.owned_impact = one; }, 0, 65535, 52223},
        {"prop", [](RumbleInputs& b) { b.prop_feedback = 0x8000; }, 0, 52223, 32703},
        {"wall scrape", [](RumbleInputs& b) { b.scrape_speed = one; }, 0, 32703, 52223},
        {"still on a strip",
         [](RumbleInputs& b) {
             b.rumble = {1, 1, 1, 1};
             b.wheel_speed_scale.fill(one);
         },
         0, 0, 0},
        {"strip",
         [](RumbleInputs& b) {
             // moving() replaces the whole body, so it has to come before the fields this case
             // sets itself.
             b = moving(one);
             b.rumble = {1, 1, 1, 1};
         },
         0, 52223, 65535},
        {"strip, wheels in the air",
         [](RumbleInputs& b) {
             b = moving(one);
             b.rumble = {1, 1, 1, 1};
             // Takes back the contact that moving() set; without it the strip moves neither motor.
             b.wheel_contact = {};
         },
         0, 0, 0},
        {"gravel",
         [](RumbleInputs& b) {
             b = moving(one);
             b.wheel_surface = {2, 3, 2, 3};
         },
         0, 18299, 43835},
        {"grass",
         [](RumbleInputs& b) {
             b = moving(one);
             b.wheel_surface = {1, 1, 1, 1};
         },
         0, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        RumbleInputs body;
        c.setup(body);
        // A fresh level for each case, or the fading impact of one case would raise the next.
        std::int32_t level = 0;
        std::uint32_t const mixed = mix_gamepad_rumble(level, body, c.impact);
        EXPECT_EQ(low_of(mixed), c.low);
        EXPECT_EQ(high_of(mixed), c.high);
    }
}

// The level drops by a quarter of full each step without a new impact, so the lows are those of
// impacts 0.75, 0.5, 0.25 and 0 in the table above.
TEST(GamepadRumble, AnImpactFadesOverFourStepsAndTheBoundaryStopsAll)
{
    RumbleInputs const still;
    std::int32_t level = 0;
    EXPECT_EQ(mix_gamepad_rumble(level, still, one), 65535u | 52223u << 16);
    EXPECT_EQ(level, one);
    std::vector<std::uint16_t> lows;
    for (int step = 0; step < 4; ++step) {
        lows.push_back(low_of(mix_gamepad_rumble(level, still, 0)));
    }
    EXPECT_EQ(lows, (std::vector<std::uint16_t>{62399, 52223, 32703, 0}));

    // The level and the new impact are both full, so the zero result shows that the boundary
    // overrides the two and also clears the level.
    level = one;
    RumbleInputs gone;
    gone.motion_boundary = 1;
    EXPECT_EQ(mix_gamepad_rumble(level, gone, one), 0u);
    EXPECT_EQ(level, 0);
    level = 77;
    reset_gamepad_rumble(level);
    EXPECT_EQ(level, 0);
}

// The push goes out first although a strip vibration is due as well. The next 14 calls return
// nothing and the 15th brings the vibration, with strength 65536 >> 3 = 8192 and period 160000 -
// 65536 = 94464.
TEST(WheelCommands, PushesHoldOffVibrationsForFourteenSteps)
{
    struct Push {
        std::uint8_t kind;
        std::int32_t x, y;
    };
    for (Push const p : {Push{1, -100, 0}, Push{2, 100, 0}, Push{5, 0, 100}, Push{6, 0, -100}}) {
        WheelCommandState state;
        RumbleInputs body = moving(one);
        body.rumble = {1, 0, 0, 0};
        body.feedback_kind = p.kind;
        // The field is unsigned and holds 61536; the command must read it back as the signed
        // -4000.
        body.feedback_value = static_cast<std::uint16_t>(-4000);
        EXPECT_EQ(wheel_haptic_commands(state, body),
                  (std::vector<WheelHapticCommand>{{WheelHapticKind::push, p.x, p.y, -4000, 50000, 0}}));
        body.feedback_kind = 0;
        for (int step = 0; step < 14; ++step) {
            EXPECT_TRUE(wheel_haptic_commands(state, body).empty()) << step;
        }
        EXPECT_EQ(wheel_haptic_commands(state, body),
                  (std::vector<WheelHapticCommand>{
                      {WheelHapticKind::vibration, 0, 0, one >> 3, wheel_endless, 160000 - one}}));
    }
    WheelCommandState state;
    RumbleInputs other = moving(one);
    other.feedback_kind = 3; // not a push
    EXPECT_TRUE(wheel_haptic_commands(state, other).empty());
}

// One state runs through the whole test, so each expectation depends on the calls before it.
TEST(WheelCommands, StripAndRoughVibrationsStartAndStopApart)
{
    WheelCommandState state;
    RumbleInputs strip = moving(one);
    strip.rumble = {0, 1, 0, 0};
    strip.wheel_surface = {2, 2, 2, 2};
    // The strip and the rough surface are both present, yet one command comes out: the strip takes
    // precedence.
    EXPECT_EQ(wheel_haptic_commands(state, strip).size(), 1u);
    EXPECT_EQ(wheel_haptic_commands(state, strip)[0].kind, WheelHapticKind::vibration)
        << "renewed every step";
    EXPECT_TRUE(state.vibration_active);

    RumbleInputs rough = moving(one);
    // With the strip gone, its vibration has to be stopped before the weaker surface one starts,
    // at 65536 / 32 = 2048.
    rough.wheel_surface = {2, 2, 2, 2};
    EXPECT_EQ(wheel_haptic_commands(state, rough),
              (std::vector<WheelHapticCommand>{
                  {WheelHapticKind::stop_vibration, 0, 0, 0, 0, 0},
                  {WheelHapticKind::vibration, 0, 0, one / 32, wheel_endless, 100000}}));
    EXPECT_TRUE(state.surface_vibration_active);
    RumbleInputs const tarmac = moving(one);
    EXPECT_EQ(wheel_haptic_commands(state, tarmac),
              (std::vector<WheelHapticCommand>{{WheelHapticKind::stop_vibration, 0, 0, 0, 0, 0}}));
    EXPECT_TRUE(wheel_haptic_commands(state, tarmac).empty());

    RumbleInputs slow = moving(0x3333);
    slow.rumble = {1, 1, 1, 1};
    EXPECT_TRUE(wheel_haptic_commands(state, slow).empty()) << "at 0.2 and below nothing vibrates";

    // Set by hand so that both a running vibration and a pending countdown must be gone after the
    // boundary, with a single stop_all in place of separate stops.
    state.vibration_active = true;
    state.countdown = 3;
    RumbleInputs gone = moving(one);
    gone.motion_boundary = 2;
    EXPECT_EQ(wheel_haptic_commands(state, gone),
              (std::vector<WheelHapticCommand>{{WheelHapticKind::stop_all, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(state, WheelCommandState{});
}

} // namespace
} // namespace varn
