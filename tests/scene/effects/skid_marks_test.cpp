/*
 * Checks how sliding wheels leave marks: a slide opens one live trail per wheel, and a trail that
 * ends or grows too long is laid as a quad in a ring of 100. step() does this from the car inputs,
 * the current presentation lists laid marks before live ones, and present() shifts the live ones
 * with their cars between steps. The ring and its cursor outlive a race through
 * persistent_state(), which also carries the track number. Marks are laid wheel by wheel at the
 * cursor, so the expected indices follow from the order of the steps.
 */
#include "scene/effects/skid_marks.hpp"
#include "tests/scene/effects/effect_fixtures.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>

namespace varn::scene {
namespace {

using test::content_for;
using test::error_text;

// Gives one sector per 64 units of x: of the 22 bits shifted out, 16 are the fraction and 6 divide
// by 64. A point at slightly negative x would get -1, the value that marks a quad without a
// sector, so the cars here stay at x of 0 or more.
SectorQuery sector_by_x()
{
    return [](Q16Vector const& p) { return static_cast<std::int16_t>(p[0] >> 22); };
}

// A car whose wheels stand at x (plus their own spread) and slide when `sliding`.
CarEffectInput car_at(std::int32_t x, bool sliding, std::uint8_t surface = 0)
{
    CarEffectInput car;
    car.velocity = {65536, 0, 0};
    car.up = {0, 65536, 0};
    for (std::size_t w = 0; w < 4; ++w) {
        // Wheels stand 16 units apart along x, so with x at 0 the last one is at 48 and all four
        // lie in sector 0.
        car.wheels[w].position = {x + static_cast<std::int32_t>(w) * 0x100000, 0, 0};
        car.wheels[w].slip_a = sliding ? 30000 : 0;
        car.wheels[w].surface_class = surface;
    }
    return car;
}

TEST(SkidMarks, TheRingWrapsAfterAHundredMarks)
{
    SkidMarks marks(content_for(1), sector_by_x(), std::nullopt);
    // The sliding step opens four trails and the step without slip lays them, so 25 rounds of four
    // fill the ring exactly.
    for (int i = 0; i < 25; ++i) {
        CarEffectInput const on = car_at(0, true);
        CarEffectInput const off = car_at(0, false);
        marks.step(&on, 1);
        marks.step(&off, 1);
    }
    // A full ring leaves the cursor at 100, not 0; it wraps only when the next mark is laid.
    EXPECT_EQ(marks.ring_cursor(), 100u);
    EXPECT_EQ(marks.current_presentation().persistent, 100u);
    CarEffectInput const on = car_at(1 << 16, true, 2);
    CarEffectInput const off = car_at(1 << 16, false, 2);
    marks.step(&on, 1);
    marks.step(&off, 1);
    EXPECT_EQ(marks.ring_cursor(), 4u);
    EXPECT_EQ(marks.ring()[0].quad.colour, 0x781E1405u);
    // The newest marks are presented last.
    SkidMarkPresentation const& p = marks.current_presentation();
    ASSERT_EQ(p.quads.size(), 100u);
    EXPECT_EQ(p.quads.back().colour, 0x781E1405u);
    // Entries 0 to 3 were overwritten, so the oldest survivor is entry 4, a mark from the loop.
    // The emitted count still includes the four lost marks, hence 104.
    EXPECT_EQ(p.quads.front().colour, 0xA0000000u);
    EXPECT_EQ(p.emitted, 104u);
}

TEST(SkidMarks, LongTrailsAreCutAndContinue)
{
    SkidMarks marks(content_for(2, 3), sector_by_x(), std::nullopt);
    for (int i = 0; i <= 3; ++i) {
        // 72090 is 1.1 units, so the trails measure 1.1, 2.2 and then 3.3. The longest trail
        // allowed lies between the last two.
        CarEffectInput const car = car_at(i * 72090, true, 3);
        marks.step(&car, 1);
        if (i > 0 && i < 3) {
            EXPECT_EQ(marks.current_presentation().live, 4u);
        }
    }
    SkidMarkPresentation const& p = marks.current_presentation();
    EXPECT_EQ(p.emitted, 4u); // 3.3 units: each wheel's trail is laid and starts again at its end
    EXPECT_EQ(p.live, 0u);
    SkidMark const& laid = marks.ring()[0];
    EXPECT_EQ(laid.quad.colour, 0xB48A7355u);
    EXPECT_EQ(laid.quad.corners[0][0], 0);
    EXPECT_EQ(laid.quad.corners[1][0], 3 * 72090);
    // Marks lie 0.04 above the ground, and 2 * 6553 makes them 0.2 wide.
    EXPECT_EQ(laid.quad.corners[0][1], 2621);
    EXPECT_EQ(laid.quad.corners[2][2] - laid.quad.corners[1][2], 2 * 6553);
    CarEffectInput const next = car_at(4 * 72090, true, 3);
    marks.step(&next, 1);
    // Entry 4 is the first live quad after the four laid ones. It must begin at the laid mark's
    // far corner, or the trail would show a gap.
    EXPECT_EQ(marks.current_presentation().quads[4].corners[0], laid.quad.corners[1]);
}

TEST(SkidMarks, WetMarksOnTarmacFadeAfterFiftySteps)
{
    SkidMarks marks(content_for(3, 6), sector_by_x(), std::nullopt);
    CarEffectInput car = car_at(0, true);
    // Wheels 0 and 1 stay on surface 0, whose marks fade in this weather; wheels 2 and 3 use
    // surface 2, whose marks keep their alpha.
    car.wheels[2].surface_class = car.wheels[3].surface_class = 2;
    marks.step(&car, 1);
    CarEffectInput const off = car_at(0, false);
    CarEffectInput stopped = off;
    // The surfaces match those of the sliding step, so the end of the slide is the sole change.
    stopped.wheels[2].surface_class = stopped.wheels[3].surface_class = 2;
    marks.step(&stopped, 1);
    EXPECT_EQ(marks.ring()[0].quad.colour, 0x14969696u);
    EXPECT_EQ(marks.ring()[2].quad.colour, 0x960F1408u);
    for (int i = 0; i < 49; ++i) { // fifty steps with the one that laid them
        marks.step(nullptr, 0);
    }
    EXPECT_EQ(marks.ring()[0].quad.colour, 0x14969696u);
    for (int i = 0; i < 5; ++i) {
        marks.step(nullptr, 0);
    }
    // The top byte is the alpha. It falls by one a step, from 0x14 (20) to 0x0F (15) in five.
    EXPECT_EQ(marks.ring()[0].quad.colour, 0x0F969696u);
    EXPECT_EQ(marks.ring()[2].quad.colour, 0x960F1408u);
    // Fifteen steps would be enough; the other 25 show that the alpha stops at 0 and does not wrap
    // round to 255.
    for (int i = 0; i < 40; ++i) {
        marks.step(nullptr, 0);
    }
    EXPECT_EQ(marks.ring()[0].quad.colour, 0x00969696u);
}

TEST(SkidMarks, RestoredMarksComeBackAndNewOnesFollowThem)
{
    SkidMarks first(content_for(1), sector_by_x(), std::nullopt);
    CarEffectInput const on = car_at(0, true);
    CarEffectInput const off = car_at(0, false);
    first.step(&on, 1);
    first.step(&off, 1);
    SkidMarkPersistentState const state = first.persistent_state();
    EXPECT_EQ(state.ring_cursor, 4u);

    SkidMarks next(content_for(1), sector_by_x(), state);
    SkidMarkPresentation const& shown = next.current_presentation();
    // The whole ring comes back, used or not. With the cursor at 4 the list runs from entry 4 to
    // 99 and then from 0 to 3, so the old marks sit at 96 to 99.
    ASSERT_EQ(shown.quads.size(), 100u);
    // Oldest first: the unused entries (no sector, never drawn), then the four marks of the last race.
    EXPECT_EQ(shown.quads[95].sector, -1);
    EXPECT_EQ(shown.quads[96], state.marks[0].quad);
    EXPECT_EQ(shown.quads[99], state.marks[3].quad);
    EXPECT_NE(shown.quads[99].sector, -1);

    CarEffectInput const on_gravel = car_at(1 << 16, true, 2);
    CarEffectInput const off_gravel = car_at(1 << 16, false, 2);
    next.step(&on_gravel, 1);
    next.step(&off_gravel, 1);
    EXPECT_EQ(next.current_presentation().quads.back().colour, 0x781E1405u);
    // The four new marks pushed the last old one from place 99 to 95.
    EXPECT_EQ(next.current_presentation().quads[95], state.marks[3].quad);

    // A restarted race shows only its own marks, the newest last.
    next.reset();
    // reset() empties what is shown but leaves the ring's cursor at 8, so the next marks take
    // entries 8 to 11.
    EXPECT_TRUE(next.current_presentation().quads.empty());
    next.step(&on, 1);
    next.step(&off, 1);
    SkidMarkPresentation const& again = next.current_presentation();
    ASSERT_EQ(again.quads.size(), 4u);
    EXPECT_EQ(again.quads[0], next.ring()[8].quad);
    EXPECT_EQ(next.ring_cursor(), 12u);

    SkidMarkPersistentState broken = state;
    // 100 is still valid, as it stands for a full ring that has not wrapped yet; 101 is the first
    // bad cursor.
    broken.ring_cursor = 101;
    EXPECT_EQ(error_text([&] { SkidMarks(content_for(1), sector_by_x(), broken); }),
              "Skid marks require an original ring cursor0..100");
    EXPECT_EQ(error_text([&] { SkidMarks(content_for(1), SectorQuery{}, std::nullopt); }),
              "Skid marks require an original track, resolved weather and sector query");
    // The second argument is the track, and 10 is out of range.
    EXPECT_EQ(error_text([&] { SkidMarks(content_for(1, 10), sector_by_x(), std::nullopt); }),
              "Skid marks require an original track, resolved weather and sector query");
}

TEST(SkidMarks, MarksOfAnotherTrackAreNotDrawn)
{
    SkidMarks first(content_for(1), sector_by_x(), std::nullopt);
    CarEffectInput const on = car_at(0, true);
    CarEffectInput const off = car_at(0, false);
    first.step(&on, 1);
    first.step(&off, 1);
    SkidMarkPersistentState const laid = first.persistent_state();
    EXPECT_EQ(laid.track, 0u);

    SkidMarks elsewhere(content_for(1, 3), sector_by_x(), laid);
    EXPECT_TRUE(elsewhere.current_presentation().quads.empty());
    // Marks from track 0 lose their sector on track 3, which keeps them from being drawn, but hold
    // on to their corners and their places in the ring.
    for (std::size_t i = 0; i < SkidMarks::ring_size; ++i) {
        EXPECT_EQ(elsewhere.ring()[i].quad.sector, -1) << i;
        EXPECT_EQ(elsewhere.ring()[i].quad.corners, laid.marks[i].quad.corners) << i;
    }
    // New marks go on after the old ones, and the ring is now of this track.
    CarEffectInput const on_gravel = car_at(1 << 16, true, 2);
    CarEffectInput const off_gravel = car_at(1 << 16, false, 2);
    elsewhere.step(&on_gravel, 1);
    elsewhere.step(&off_gravel, 1);
    EXPECT_EQ(elsewhere.ring_cursor(), 8u);
    ASSERT_EQ(elsewhere.current_presentation().quads.size(), 4u);
    EXPECT_NE(elsewhere.current_presentation().quads[0].sector, -1);
    SkidMarkPersistentState const third = elsewhere.persistent_state();
    EXPECT_EQ(third.track, 3u);

    // Back on that track, all of them are drawn; the older ones stay without a sector.
    SkidMarks again(content_for(1, 3), sector_by_x(), third);
    SkidMarkPresentation const& shown = again.current_presentation();
    ASSERT_EQ(shown.quads.size(), 100u);
    // The cursor is 8, so the newest mark is entry 7, and place 95 holds entry 3, the last one
    // from the first track.
    EXPECT_EQ(shown.quads[99], third.marks[7].quad);
    EXPECT_NE(shown.quads[99].sector, -1);
    EXPECT_EQ(shown.quads[95].sector, -1);
}

TEST(SkidMarks, GatesLiveQuadsAndBadInputs)
{
    SkidMarks marks(content_for(1), sector_by_x(), std::nullopt);
    CarEffectInput car = car_at(0, true);
    car.car_slot = 5;
    car.gate = 2;
    marks.step(&car, 1);
    // car_at() returns a new input, so slot and gate have to be set again. The move of one unit
    // gives each live quad a length.
    car = car_at(65536, true);
    car.car_slot = 5;
    car.gate = 2;
    marks.step(&car, 1);
    ASSERT_EQ(marks.current_presentation().live, 4u);
    EXPECT_EQ(marks.current_presentation().quads[0].gate, 2);

    // The live quads' far ends follow their car and stay on its ground plane.
    std::array<float, 16> pose{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<float, 16> ahead = pose;
    ahead[12] = 0.5f;
    // The shift of 0.5 in x reaches the far corners as 32768, while the rise of 3 has to be
    // dropped.
    ahead[13] = 3.0f;
    std::array<CarMotion, 1> const motions{make_car_motion(5, pose, ahead)};
    SkidMarkPresentation const moved = marks.present(motions);
    SkidMarkQuad const& still = marks.current_presentation().quads[0];
    EXPECT_EQ(moved.quads[0].corners[1][0], still.corners[1][0] + 32768);
    EXPECT_EQ(moved.quads[0].corners[1][1], still.corners[1][1]);
    // The near end already lies on the road and must not move with the car.
    EXPECT_EQ(moved.quads[0].corners[0], still.corners[0]);

    car.gate = 0;
    marks.step(&car, 1);
    // Gate 0 ends the trails although the wheels still slide, and the laid marks take gate 0, not
    // the 2 they had while live.
    EXPECT_EQ(marks.ring()[0].quad.gate, 0);
    EXPECT_EQ(marks.ring_cursor(), 4u);

    car.wheels[3].surface_class = 4;
    car.gate = 1;
    EXPECT_EQ(error_text([&] { marks.step(&car, 1); }),
              "Skid marks require an original wheel surface class0..3");
    // The bad wheel class is still set, so the message also shows that the slot is checked before
    // the wheels.
    car.car_slot = 16;
    EXPECT_EQ(error_text([&] { marks.step(&car, 1); }), "Skid marks support the original sixteen car slots");
}

} // namespace
} // namespace varn::scene
