/*
 * Checks two lookups with tables of cases, the track length text and the garage number for a car,
 * along with the errors for a language or car out of range.
 */
#include "frontend/view/selection_painters.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace varn::frontend {
namespace {

TEST(SelectionPainters, TrackLengthsInHundredthsOfAMileOrKilometre)
{
    // Language 0 gives miles, the others kilometres, and digits past the hundredths are cut: 3009
    // m is 3.00. The mile values fit 1600 m: 3150 / 1600 = 1.968 gives 1.96.
    struct Case {
        std::uint32_t metres;
        std::uint32_t language;
        char const* text;
    } const cases[] = {
        {2400, 1, "2.40"}, {2400, 0, "1.50"}, {1005, 1, "1.00"}, {3009, 2, "3.00"},
        {3009, 0, "1.88"}, {3150, 4, "3.15"}, {3150, 0, "1.96"}, {0, 3, "0.00"},
    };
    for (Case const& c : cases) {
        TrackInfo track;
        track.length_m = c.metres;
        EXPECT_EQ(track_length_text(track, c.language), c.text) << c.metres << " " << c.language;
    }
    EXPECT_THROW(track_length_text(TrackInfo{}, 5), std::runtime_error);
}

TEST(SelectionPainters, GarageVariantsFollowTheOpenBonusCars)
{
    // Below car 7 the flags do not matter. From 7 on, car_8 adds 1 and car_9 adds 2 to garage 1.
    struct Case {
        std::uint32_t car;
        bool car_8;
        bool car_9;
        std::uint32_t garage;
    } const cases[] = {
        {0, true, true, 1},  {3, true, false, 1}, {6, false, true, 1}, {7, false, false, 1},
        {7, true, false, 2}, {8, false, true, 3}, {9, true, true, 4},  {7, true, true, 4},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(garage_variant(c.car, c.car_8, c.car_9), c.garage) << c.car << c.car_8 << c.car_9;
    }
    try {
        garage_variant(10, false, false);
        FAIL() << "car 10 was given a garage";
    } catch (std::runtime_error const& e) {
        EXPECT_STREQ(e.what(), "Garage car ID is outside the original roster");
    }
}

} // namespace
} // namespace varn::frontend
