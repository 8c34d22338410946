/*
 * Pins down the small rule functions a race session consults: start kind, grid slot, driver input,
 * step size, music, effects, sound camera, wheel spin and points. Nearly all are called with plain
 * values and judged by their result alone, so no session has to be built. The exception is
 * award_race_points, which changes the RaceAwards passed to it, so the checks in its test build on
 * each other and must stay in order. Extras codes reach the rules through with_codes, which
 * switches on just the listed flags.
 */
#include "input/control_bits.hpp"
#include "session/race_awards.hpp"
#include "session/race_rules.hpp"
#include "session/step_input.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>

namespace varn {
namespace {

using test::error_text;

ExtrasState with_codes(std::initializer_list<std::uint32_t> codes)
{
    ExtrasState extras;
    for (std::uint32_t code : codes) {
        extras.code_flags[code] = true;
    }
    return extras;
}

TEST(SessionRaceRules, StartKindSlotsAndLaps)
{
    struct Case {
        StartQuery query;
        // The lists are written directly in the table, which keeps their backing arrays alive as
        // long as cases. A Case filled from a list that lives only inside another function would
        // be left pointing at dead storage.
        std::initializer_list<std::uint32_t> codes;
        bool native, rolling, qualifying;
        std::uint32_t slot;
    };
    // Codes 8, 13 and 21 each rule out the native start alone, while 14, 15, 18 and 20 do not even
    // together. The slot follows the player count only: 15 for one player, 0 for two. Time trial
    // rolls but has no qualifying, even in the row that asks for it.
    Case const cases[] = {
        {{race::RaceMode::single_race, false, 1, false, false, 0}, {}, true, false, false, 15},
        {{race::RaceMode::single_race, true, 1, false, false, 7}, {}, true, true, true, 15},
        {{race::RaceMode::single_race, false, 1, false, false, 8}, {}, false, false, false, 15}, // car 8
        {{race::RaceMode::single_race, false, 1, false, false, 9}, {}, false, false, false, 15},
        {{race::RaceMode::single_race, false, 1, false, false, 0},
         {8},
         false,
         false,
         false,
         15}, // no car collisions
        {{race::RaceMode::single_race, false, 1, false, false, 0}, {13}, false, false, false, 15},
        {{race::RaceMode::single_race, false, 1, false, false, 0}, {21}, false, false, false, 15},
        {{race::RaceMode::single_race, false, 1, false, false, 0},
         {14, 15, 18, 20},
         true,
         false,
         false,
         15}, // not listed
        {{race::RaceMode::single_race, false, 2, false, false, 0}, {}, false, false, false, 0},
        {{race::RaceMode::championship, false, 1, false, true, 0}, {}, false, false, false, 15},
        {{race::RaceMode::time_trial, false, 1, false, false, 0}, {}, false, true, false, 15},
        {{race::RaceMode::time_trial, true, 1, false, false, 0}, {}, false, true, false, 15},
        {{race::RaceMode::linkup, false, 1, true, false, 0}, {}, false, false, false, 15},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << race::race_mode_number(c.query.mode) << " car " << c.query.stored_car);
        EXPECT_EQ(uses_native_start(c.query, with_codes(c.codes)), c.native);
        EXPECT_EQ(rolling_start(c.query), c.rolling);
        EXPECT_EQ(race_has_qualifying(c.query), c.qualifying);
        EXPECT_EQ(standing_grid_slot(c.query.players), c.slot);
    }
    // Time trial ignores the requested five laps and returns 0, whereas a single race keeps the
    // number.
    EXPECT_EQ(race_lap_limit(race::RaceMode::time_trial, 5), 0u);
    EXPECT_EQ(race_lap_limit(race::RaceMode::single_race, 5), 5u);
}

// The code and the flag each mirror the steering, and together they cancel out, so an OR would
// fail the last check.
TEST(SessionRaceRules, SteeringMirrorIsAnExclusiveOr)
{
    EXPECT_FALSE(steering_mirrored(with_codes({}), false));
    EXPECT_TRUE(steering_mirrored(with_codes({9}), false));
    EXPECT_TRUE(steering_mirrored(with_codes({}), true));
    EXPECT_FALSE(steering_mirrored(with_codes({9}), true));
}

TEST(SessionRaceRules, DriverInputFromSnapshot)
{
    InputSnapshot snapshot;
    snapshot.held = control_left | control_up | control_gear_up; // gear bits count only when pressed
    snapshot.pressed = control_gear_down;
    simulation::DriverInput plain = make_driver_input(snapshot, false);
    EXPECT_EQ(plain.left_held, 1);
    EXPECT_EQ(plain.right_held, 0);
    EXPECT_EQ(plain.throttle_held, 1);
    EXPECT_EQ(plain.brake_held, 0);
    EXPECT_EQ(plain.gear_up, 0);
    EXPECT_EQ(plain.gear_down, 1);
    EXPECT_EQ(plain.analog_mode, 0);

    snapshot.analog = AnalogControls{-0x8000, 0x4000, 0x100, 3, true, false, true};
    // Mirroring swaps the held left for right and negates the steering axis, but leaves throttle
    // and brake alone. Negating -0x8000 gives 0x8000, which a signed sixteen-bit field cannot
    // hold, so the result needs a wider one.
    simulation::DriverInput mirrored = make_driver_input(snapshot, true);
    EXPECT_EQ(mirrored.left_held, 0);
    EXPECT_EQ(mirrored.right_held, 1);
    EXPECT_EQ(mirrored.analog_mode, 1);
    EXPECT_EQ(mirrored.steering_axis, 0x8000);
    EXPECT_EQ(mirrored.throttle_axis, 0x4000);
    EXPECT_EQ(mirrored.brake_axis, 0x100);
    EXPECT_EQ(mirrored.sensitivity, 3);
    EXPECT_EQ(mirrored.steering_analog, 1);
    EXPECT_EQ(mirrored.throttle_analog, 0);
    EXPECT_EQ(mirrored.brake_analog, 1);
}

TEST(SessionRaceRules, DoubleSpeedDoublesTheStep)
{
    EXPECT_EQ(session_step_scale(with_codes({})).fraction, 0x10000);
    simulation::SourceStep const doubled = session_step_scale(with_codes({17}));
    EXPECT_EQ(doubled.fraction, 0x20000);
    // The reciprocal has to move with the fraction: 0x10000 stands for one, so a step of two
    // (0x20000) pairs with a half (0x8000).
    EXPECT_EQ(doubled.reciprocal, 0x8000);
    EXPECT_FALSE(doubled.catch_up);
}

TEST(SessionRaceRules, MusicTrackPerTrack)
{
    // The sequence is 3 + track % 4, so track 9 gives 3 + 1 = 4. Track 10 is refused instead of
    // wrapping round again.
    std::uint32_t const expected[] = {3, 4, 5, 6, 3, 4, 5, 6, 3, 4};
    for (std::uint32_t track = 0; track < 10; ++track) {
        EXPECT_EQ(race_music_track(track), expected[track]);
    }
    EXPECT_EQ(error_text<std::runtime_error>([] { race_music_track(10); }),
              "Track scene content is not implemented");
}

TEST(SessionRaceRules, ActorsAndGates)
{
    // The same count of 7 goes to each layout, and only linkup returns it; the others have fixed
    // sizes.
    EXPECT_EQ(layout_actor_count(ActorLayout::single, 7), 1u);
    EXPECT_EQ(layout_actor_count(ActorLayout::split_screen, 7), 2u);
    EXPECT_EQ(layout_actor_count(ActorLayout::rival_fleet, 7), 16u);
    EXPECT_EQ(layout_actor_count(ActorLayout::linkup, 7), 7u);
    EXPECT_EQ(layout_observer_actor(ActorLayout::rival_fleet, 3, 9), 9u);
    EXPECT_EQ(layout_observer_actor(ActorLayout::split_screen, 1, 0), 1u);

    struct Case {
        EffectGateQuery query;
        bool expected;
    };
    using enum simulation::BodyMode;
    // The last field is the fallback: it lets actor 2 through in the single layout and actor 3 in
    // the rival fleet, but has no say in linkup. There either the flag after the body mode or the
    // 0x2 bit opens the gate. An absent body closes it whatever else is set.
    Case const cases[] = {
        {{ActorLayout::single, 0, 0, full, false, 0, false}, true},
        {{ActorLayout::single, 2, 0, full, false, 0, false}, false},
        {{ActorLayout::single, 2, 0, full, false, 0, true}, true},
        {{ActorLayout::split_screen, 1, 0, full, false, 0, false}, true},
        {{ActorLayout::rival_fleet, 5, 5, full, false, 0, false}, true},   // the local actor
        {{ActorLayout::rival_fleet, 5, 5, absent, false, 0, true}, false}, // removed
        {{ActorLayout::rival_fleet, 3, 5, full, false, 0, true}, true},    // falls back on its role
        {{ActorLayout::rival_fleet, 3, 5, full, false, 0, false}, false},
        {{ActorLayout::linkup, 3, 0, full, true, 0, false}, true},  // an active human
        {{ActorLayout::linkup, 3, 0, full, false, 0, true}, false}, // hidden: the fallback does not count
        {{ActorLayout::linkup, 3, 0, full, false, 0x2, false}, true},
        {{ActorLayout::linkup, 3, 0, absent, true, 0x2, true}, false},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(effect_gate(c.query), c.expected) << "actor " << c.query.actor;
    }
}

TEST(SessionRaceRules, AudioCameraAndStates)
{
    // With the first argument true the requested view is ignored, and the engine and the other
    // sounds get two different fixed cameras. With false both follow the requested view.
    EXPECT_EQ(audio_camera(true, RaceCameraView::near).engine, RaceCameraView::far_chase);
    EXPECT_EQ(audio_camera(true, RaceCameraView::near).others, RaceCameraView::camera0);
    EXPECT_EQ(audio_camera(false, RaceCameraView::near).engine, RaceCameraView::near);
    EXPECT_EQ(audio_camera(false, RaceCameraView::near).others, RaceCameraView::near);
    using enum race::SessionState;
    for (race::SessionState const state : {racing, rolling_wait, clock_running, grid_wait}) {
        EXPECT_FALSE(session_state_over(state)) << static_cast<std::uint32_t>(state);
    }
    for (race::SessionState const state :
         {qualifying_finished, qualifying_finish_view, race_finished, race_finish_view}) {
        EXPECT_TRUE(session_state_over(state)) << static_cast<std::uint32_t>(state);
    }
}

TEST(SessionRaceRules, WheelSpinWrapsInSixteenBits)
{
    EXPECT_EQ(advance_wheel_spin(0, 0x10000), -651);
    EXPECT_EQ(advance_wheel_spin(100, -0x10000), 751);
    // Spin runs against the speed at 651 per 0x10000. From -32768 that gives -33419, which wraps
    // by 65536 to 32117.
    EXPECT_EQ(advance_wheel_spin(-32768, 0x10000), static_cast<std::int16_t>(-32768 - 651 + 65536));
    // The product of INT32_MIN and 651 does not fit in 32 bits, so it has to be formed in a wider
    // type before the low sixteen bits are kept; they come out as -32768.
    EXPECT_EQ(advance_wheel_spin(0, INT32_MIN), static_cast<std::int16_t>((65536LL * 651 / 2) & 0xffff));
}

TEST(SessionRaceRules, CarNamesAreLeftAlignedOnlyOnAWindow320PixelsWide)
{
    EXPECT_FALSE(car_names_centred(320));
    EXPECT_TRUE(car_names_centred(319));
    EXPECT_TRUE(car_names_centred(321));
    EXPECT_TRUE(car_names_centred(1280));
}

TEST(SessionRaceAwards, PointsPodiumsAndBounds)
{
    RaceAwards awards;
    // Each entry is the actor that finished in that place, so actor 4 wins and actor 0, the
    // player, is second. Second place earns 12 points and raises podiums[1]; the tenth, actor 9,
    // gets the last point and the eleventh none.
    std::vector<std::uint32_t> order{4, 0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    award_race_points(awards, order, 0);
    EXPECT_EQ(awards.points[4], 15);
    EXPECT_EQ(awards.points[0], 12);
    EXPECT_EQ(awards.points[9], 1);
    EXPECT_EQ(awards.points[10], 0);
    EXPECT_EQ(awards.podiums, (std::array<std::uint8_t, 3>{0, 1, 0}));

    // Adding 15 would pass INT16_MAX, so actor 4's award is dropped whole rather than clamped. The
    // others are still paid: actor 0 goes from 12 to 24. The podium count likewise stays at 255
    // instead of wrapping to 0.
    awards.points[4] = INT16_MAX - 3; // would overflow: keeps its total
    awards.podiums[1] = 255;
    award_race_points(awards, order, 0);
    EXPECT_EQ(awards.points[4], INT16_MAX - 3);
    EXPECT_EQ(awards.points[0], 24);
    EXPECT_EQ(awards.podiums[1], 255);

    RaceAwards const before = awards;
    order[9] = 16; // the tenth finisher is out of bounds
    EXPECT_EQ(error_text<std::runtime_error>([&] { award_race_points(awards, order, 0); }),
              "Classification awards require original actor bounds");
    order[9] = 9;
    EXPECT_EQ(error_text<std::runtime_error>([&] { award_race_points(awards, order, 16); }),
              "Classification awards require original actor bounds");
    // Both refused calls must leave the points untouched, so the bounds have to be checked before
    // the first award; otherwise nine finishers would already be paid when the tenth is found bad.
    EXPECT_EQ(awards.points, before.points);
    order[12] = 40; // beyond the tenth place nobody is awarded
    EXPECT_NO_THROW(award_race_points(awards, order, 0));
}

} // namespace
} // namespace varn
