/*
 * Checks that fragments from a broken sign or a car impact appear in the right number, move by
 * integer steps and are shown blended. Lengths, speeds and strengths are 16.16 fixed point, so
 * 65536 is 1.0. Each Fragments object works on random tables that the test owns, and making pieces
 * advances the cursor of those shared tables. The tests read that cursor to prove how many entries
 * were used, so exact results depend on the seed and on the order of calls.
 */
#include "scene/effects/fragments.hpp"
#include "tests/scene/effects/effect_fixtures.hpp"
#include "tests/support/error_text.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace varn::scene {
namespace {

using test::error_text;
using test::seeded_tables;

TEST(CyclicRandomTables, FillsFromTheStreamInItsOwnOrder)
{
    SourceRandom random{12345};
    CyclicRandomTables const t(random);
    // Worked out separately from the filling rules for this seed.
    EXPECT_EQ(t.fractions[0], 18687);
    EXPECT_EQ(t.fractions[2], 50516);
    EXPECT_EQ(t.signed_fractions[0], 37215);
    EXPECT_EQ(t.signed_fractions[2], -15213);
    EXPECT_EQ(t.counts[2], 7);
    EXPECT_EQ(t.tints[0], 1);
    // The stream's final state pins the number of draws, which the table values alone would not
    // show.
    EXPECT_EQ(random.state, 905725968u);
    EXPECT_EQ(t.cursor, 0u);

    for (std::uint32_t seed : {0u, 1u, 77u, 0xdeadbeefu}) {
        CyclicRandomTables const u = seeded_tables(seed);
        for (std::size_t i = 0; i < CyclicRandomTables::size; ++i) {
            // Whatever the seed, sizes stay between about 0.1 and 0.9 of 65536; signed values may
            // point either way but keep clear of zero.
            EXPECT_GE(u.fractions[i], 6553);
            EXPECT_LE(u.fractions[i], 58981);
            EXPECT_GE(std::abs(u.signed_fractions[i]), 6553);
            EXPECT_LE(std::abs(u.signed_fractions[i]), 58981);
            EXPECT_LE(u.tints[i], 2);
            EXPECT_GE(u.counts[i], 1);
            EXPECT_LE(u.counts[i], 10);
        }
    }
}

TEST(FragmentColour, DarkensByWeatherExceptTheWhitePalette)
{
    struct Case {
        std::uint32_t palette, shade, weather, colour;
    };
    // Palette 11 accepts weather 9 while palette 0 refuses 6 further down, so the white palette's
    // colour has to be found without the weather range check.
    for (Case const c : {Case{0, 0, 1, 0xff9797abu}, Case{2, 0, 5, 0xff6f0808u}, Case{10, 2, 3, 0xff878d92u},
                         Case{11, 0, 5, 0xfff7f7f7u}, Case{11, 2, 9, 0xffe7dee7u}}) {
        EXPECT_EQ(fragment_colour(c.palette, c.shade, c.weather), c.colour) << c.palette << " " << c.weather;
    }
    // Each call breaks one limit and keeps the other two values valid: palettes end at 11, shades
    // at 2 and weather at 5.
    EXPECT_THROW(fragment_colour(12, 0, 1), std::out_of_range);
    EXPECT_THROW(fragment_colour(0, 3, 1), std::out_of_range);
    EXPECT_THROW(fragment_colour(0, 0, 6), std::out_of_range);
}

TEST(Fragments, RefusesBadWeatherOrTables)
{
    auto tables = seeded_tables(3);
    EXPECT_EQ(error_text([&] { Fragments(tables, 0, false); }),
              "Sign fragments require original weather and cyclic random tables");
    // The cursor walks through 37 entries, so 37 is the first bad value. Weather is valid again,
    // which leaves the cursor as the only cause.
    tables.cursor = 37;
    EXPECT_EQ(error_text([&] { Fragments(tables, 1, false); }),
              "Sign fragments require original weather and cyclic random tables");
    // The cursor has to be valid again first, or the bad tint would not be what is refused. Tints
    // run from 0 to 2.
    tables.cursor = 0;
    tables.tints[5] = 3;
    EXPECT_EQ(error_text([&] { Fragments(tables, 1, false); }),
              "Sign fragments require original weather and cyclic random tables");
}

TEST(Fragments, SignStruckWithoutHorizontalSpeedOnlySounds)
{
    auto tables = seeded_tables(3);
    Fragments fragments(tables, 1, false);
    // The last argument is the striking velocity. Only its horizontal part counts, so 5 units
    // straight up give strength 0 and no pieces, yet an event still comes back for the sound.
    auto const event = fragments.break_sign({65536, 0, 0}, {0, 0, 0}, {0, 5 << 16, 0});
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(fragments.count(), 0u);
    EXPECT_EQ(event->strength, 0u);
    EXPECT_EQ(event->kind, simulation::ContactKind::sign_broken);
    EXPECT_TRUE(event->own_car);
    EXPECT_EQ(event->x, -58983); // the start cell, 0.9 back along the face and 1.8 up
    EXPECT_EQ(event->y, 117966);
    // No piece was made, so no table entry was used up.
    EXPECT_EQ(tables.cursor, 0u);
}

TEST(Fragments, SignBreaksIntoAGridOfFallingWhitePieces)
{
    auto tables = seeded_tables(3);
    Fragments fragments(tables, 1, false);
    // The horizontal speed is the length of (3, 4), which is 5.
    auto const event = fragments.break_sign({65536, 0, 0}, {10 << 16, 0, 0}, {3 << 16, 0, 4 << 16});
    ASSERT_TRUE(event.has_value());
    ASSERT_EQ(fragments.count(), 37u);
    EXPECT_EQ(event->strength, 65536u); // speed 5 is capped at 1.0
    // Three entries per piece make 111, exactly three rounds of 37, so the cursor ends at 0 again.
    EXPECT_EQ(tables.cursor, (37u * 3) % 37);
    // Seven columns of 1.8/7 along the face: the sound comes from the cell after the last piece.
    EXPECT_EQ(event->x, (10 << 16) - 58983 + 2 * (117966 / 7));
    // 37 pieces fill five rows of seven and two cells of the sixth, so the next cell is column 2,
    // row 5. With a cell of 117966 / 7 = 16852, x is 655360 - 58983 + 33704 = 630081 and y is
    // 117966 - 84260 = 33706.
    EXPECT_EQ(event->y, 117966 - 5 * (117966 / 7));
    for (Fragment const& f : fragments.fragments()) {
        EXPECT_EQ(f.life, 200);
        EXPECT_EQ(f.floor, f.triangle[0][1]);
        EXPECT_GT(f.velocity[1], 0);
        EXPECT_EQ(f.colour >> 24, 0xffu);
    }
    // A full set of 63 leaves no room: no pieces and no sound.
    fragments.break_sign({65536, 0, 0}, {0, 0, 0}, {3 << 16, 0, 0});
    // The second sign could also give 37 pieces, but only 63 - 37 = 26 places remain.
    ASSERT_EQ(fragments.count(), 63u);
    EXPECT_FALSE(fragments.break_sign({65536, 0, 0}, {0, 0, 0}, {3 << 16, 0, 0}).has_value());
}

TEST(Fragments, SignPiecesFallHeavilyAndVanishBelowTheirStart)
{
    auto tables = seeded_tables(8);
    Fragments fragments(tables, 2, false);
    fragments.break_sign({0, 0, 65536}, {0, 0, 0}, {65536, 0, 0});
    // A copy is needed, since step() changes the stored fragments and the checks compare before
    // with after.
    Fragment const first = fragments.fragments().front();
    fragments.step();
    Fragment const& moved = fragments.fragments().front();
    EXPECT_EQ(moved.previous, first.triangle);
    // The position moves by the velocity from before the step. The velocity itself then loses 1966
    // (0.03) to gravity and, along x, 2621 / 65536 (0.04) of its size to drag.
    EXPECT_EQ(moved.triangle[0][1], first.triangle[0][1] + first.velocity[1]);
    EXPECT_EQ(moved.velocity[1], first.velocity[1] - 1966);
    EXPECT_EQ(moved.velocity[0], first.velocity[0] - mul(first.velocity[0], 2621));
    EXPECT_EQ(moved.life, 199);
    int steps = 1;
    // The limit of 300 only keeps the test from hanging if pieces fail to vanish.
    while (fragments.count() > 0 && steps < 300) {
        fragments.step();
        ++steps;
    }
    EXPECT_EQ(fragments.count(), 0u);
    EXPECT_LT(steps, 200); // gone once 0.1 below the start, long before their life ends

    // The same seed gives the same draws, so the two sets differ just by the last constructor
    // argument, which cuts the pull per step from 1966 to 196.
    auto light_tables = seeded_tables(8);
    Fragments light(light_tables, 2, true);
    light.break_sign({0, 0, 65536}, {0, 0, 0}, {65536, 0, 0});
    Fragment const before = light.fragments().front();
    light.step();
    EXPECT_EQ(light.fragments().front().velocity[1], before.velocity[1] - 196);
}

TEST(Fragments, ImpactsMakeFragmentsFromTheirIntensity)
{
    auto tables = seeded_tables(21);
    Fragments fragments(tables, 1, false);
    // 13107 is 0.2 in 16.16 and still gives nothing; 13108 is enough. An impact that is too weak
    // must leave the tables alone as well.
    CarImpact impact{{0, 65536, 0}, {65536, 0, 0}, 13107, 2, 4};
    fragments.add_impact(impact);
    EXPECT_EQ(fragments.count(), 0u);
    EXPECT_EQ(tables.cursor, 0u);

    impact.intensity = 13108;
    // Read before the call: the cursor first moves from 0 to 1 and the count comes from entry 1.
    // Each fragment then uses two more entries, so a count of 4 would leave the cursor at 1 + 8 =
    // 9.
    std::uint32_t const expected = tables.counts[1];
    fragments.add_impact(impact);
    ASSERT_EQ(fragments.count(), expected);
    EXPECT_EQ(tables.cursor, (1 + 2 * expected) % 37);
    for (Fragment const& f : fragments.fragments()) {
        EXPECT_EQ(f.life, 25);
        EXPECT_EQ(f.light, 1);
        // The shade depends on the tables, so any of the six colours from the impact's two
        // palettes and three shades will do.
        bool known = false;
        for (std::uint32_t palette : {2u, 4u}) {
            for (std::uint32_t shade = 0; shade < 3; ++shade) {
                known = known || f.colour == fragment_colour(palette, shade, 1);
            }
        }
        EXPECT_TRUE(known) << std::hex << f.colour;
    }
    fragments.step();
    Fragment const& f = fragments.fragments().front();
    EXPECT_EQ(f.life, 24);

    impact.intensity = 70000;
    EXPECT_EQ(error_text([&] { fragments.add_impact(impact); }),
              "Impact fragments require original intensity and car palettes");
    // Back to the highest valid intensity, so that palette 12 alone causes the refusal.
    impact.intensity = 65536;
    impact.palette_b = 12;
    EXPECT_EQ(error_text([&] { fragments.add_impact(impact); }),
              "Impact fragments require original intensity and car palettes");
}

TEST(Fragments, PresentationBlendsNewestFirst)
{
    auto tables = seeded_tables(5);
    Fragments fragments(tables, 1, false);
    fragments.add_impact({{0, 0, 0}, {65536, 0, 0}, 65536, 0, 1});
    ASSERT_GE(fragments.count(), 2u);
    // The step sets the current corners apart from the previous ones, which gives the blend two
    // different ends.
    fragments.step();
    auto const whole = fragments.present(1.0f);
    ASSERT_EQ(whole.size(), fragments.count());
    // Presentation runs through the stored list backwards, so its first entry is the fragment
    // stored last.
    EXPECT_EQ(whole.front().corners, fragments.fragments().back().triangle);
    EXPECT_EQ(whole.back().corners, fragments.fragments().front().triangle);

    auto const half = fragments.present(0.5f);
    Fragment const& last = fragments.fragments().back();
    std::int32_t const expected =
        static_cast<std::int32_t>(std::round((last.previous[0][0] + double(last.triangle[0][0])) / 2));
    EXPECT_EQ(half.front().corners[0][0], expected);
    // A fraction below 0 is held at 0 and gives the previous corners, but NaN has no nearest valid
    // value and is refused.
    EXPECT_EQ(fragments.present(-3.0f).front().corners, last.previous);
    EXPECT_EQ(error_text([&] { fragments.present(std::numeric_limits<float>::quiet_NaN()); }),
              "Fragment presentation requires a finite fraction");
}

} // namespace
} // namespace varn::scene
