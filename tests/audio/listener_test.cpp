/*
 * Checks how a source position and a listener's position and heading become a volume, a pan and an
 * audible flag. The two helpers, bearing to pan and direction to heading, are pinned first, then
 * spatialize as a whole. Positions are Q16 fixed point and a full turn is 4096 steps.
 */
#include "audio/listener.hpp"
#include "tests/support/q16_values.hpp"

#include <gtest/gtest.h>

namespace varn::audio {
namespace {

using test::one;

TEST(Listener, BearingsMapOntoTheGamePans)
{
    struct Case {
        std::uint16_t bearing;
        std::uint32_t pan;
    };
    // The right half, 0 to 2048, climbs from 68 to 122 and comes back; the left half mirrors it
    // from 59 down to 5. Bearing 512 is halfway up: 68 + 54 / 2 = 95.
    for (Case const c : {Case{0, 68}, Case{1024, 122}, Case{2048, 68}, Case{2049, 59}, Case{3072, 5},
                         Case{4095, 59}, Case{512, 95}, Case{1536, 95}}) {
        EXPECT_EQ(pan_from_bearing(c.bearing), c.pan) << c.bearing;
    }
}

TEST(Listener, HeadingsOfDirections)
{
    struct Case {
        std::int32_t x, z;
        std::uint16_t heading;
    };
    // A zero direction gives 3072, the same as +z. The x axis lands two steps off the quarter
    // turns, at 4094 and 2050.
    for (Case const c : {Case{0, 0, 3072}, Case{one, 0, 4094}, Case{-one, 0, 2050}, Case{0, -one, 1024},
                         Case{0, one, 3072}, Case{3 * one, 0, 4094}}) {
        EXPECT_EQ(heading_from_direction(c.x, 12345, c.z), c.heading) << c.x << " " << c.z;
    }
}

TEST(Listener, DistanceSetsTheVolumeInWholeUnits)
{
    Listener const ear{0, 0, 0, 0, true};
    SpatialSound const here = spatialize(0, 0, 0, ear);
    EXPECT_EQ(here, (SpatialSound{6553600, 68, true}));
    EXPECT_EQ(spatialize(0, 0, 0, Listener{0, 0, 0, 0, false}), (SpatialSound{6553600, 64, true}));

    // Each whole unit takes 1638 / 65536 off the gain: at 40 units 65536 - 65520 = 16 is left, and
    // 16 * 100 = 1600. At 41 units the loss exceeds the gain, so the source is inaudible and the
    // pan falls back to 64.
    EXPECT_EQ(spatialize(40 * one, 0, 0, ear).volume, 1600);
    EXPECT_TRUE(spatialize(40 * one, 0, 0, ear).audible);
    EXPECT_EQ(spatialize(41 * one, 0, 0, ear), (SpatialSound{0, 64, false}));

    // 3.9 units along +x counts as 3, along -x as 4.
    std::int32_t const almost_four = 4 * one - one / 10;
    EXPECT_EQ(spatialize(almost_four, 0, 0, ear).volume, 6553600 - 100 * ((3 * one * 1638) >> 16));
    EXPECT_EQ(spatialize(-almost_four, 0, 0, ear).volume, 6553600 - 100 * ((4 * one * 1638) >> 16));
    EXPECT_NEAR(spatialize(almost_four, 0, 0, ear).volume / 65536.0, 92.5, 0.1);

    // Far sources are silent, however far.
    EXPECT_FALSE(spatialize(0x7fff0000, 0, 0, Listener{-0x7fff0000, 0, 0, 0, true}).audible);
}

TEST(Listener, SidesPanAroundTheHeading)
{
    // Heading 3072 looks along +z, with +x on the right; turned round, +x is on the left.
    Listener const ear{0, 0, 0, 3072, true};
    EXPECT_EQ(spatialize(10 * one, 0, 0, ear).pan, 122u);
    EXPECT_EQ(spatialize(-10 * one, 0, 0, ear).pan, 5u);
    EXPECT_EQ(spatialize(10 * one, 0, 0, Listener{0, 0, 0, 1024, true}).pan, 5u);
    EXPECT_EQ(spatialize(0, 0, 10 * one, ear).pan, 59u);  // ahead along +z is bearing 3071, one step left
    EXPECT_EQ(spatialize(0, 0, -10 * one, ear).pan, 68u); // straight behind
    // Headings outside 0..4095 are clamped.
    EXPECT_EQ(spatialize(10 * one, 0, 0, Listener{0, 0, 0, -5, true}).pan,
              spatialize(10 * one, 0, 0, Listener{0, 0, 0, 0, true}).pan);
    // Wrapping would turn 5000 into 904; clamping makes it 4095.
    EXPECT_EQ(spatialize(10 * one, 0, 0, Listener{0, 0, 0, 5000, true}).pan,
              spatialize(10 * one, 0, 0, Listener{0, 0, 0, 4095, true}).pan);
    EXPECT_EQ(spatialize(10 * one, 0, 0, Listener{0, 0, 0, 1024, false}).pan, 64u);
}

} // namespace
} // namespace varn::audio
