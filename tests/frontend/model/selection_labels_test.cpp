/*
 * Compares chosen cells of the car, track and record label tables with literal text. The first
 * index of `texts` picks the language and the second the label, so reordering either one shifts
 * the words expected here.
 */
#include "frontend/model/record_labels.hpp"
#include "frontend/model/selection_labels.hpp"

#include <gtest/gtest.h>

namespace varn::frontend {
namespace {

TEST(SelectionLabels, CarTextsOfTheLanguages)
{
    CarSelectionLabels const labels = build_car_selection_labels();
    EXPECT_EQ(labels.cars, car_table());
    EXPECT_EQ(labels.texts[0][0], "SELECT CAR 1");
    EXPECT_EQ(labels.texts[0][11], "ENTER NAME PLAYER 1");
    EXPECT_EQ(labels.texts[3][11], "INVIA NOME GIOCAT. 1");
    EXPECT_EQ(labels.texts[4][0], "SELECC. COCHE 1");
    EXPECT_EQ(labels.texts[2][13], "V.-RAD");
    EXPECT_EQ(labels.texts[2][14], "H.-RAD");
    EXPECT_EQ(labels.texts[2][15], "4RA");
    // The drive labels start at slot 13 and a car's `drive` value is added as an offset. Car 8
    // must land on the four-wheel label, which the German row above keeps in slot 15.
    EXPECT_EQ(labels.texts[0][13 + labels.cars[8].drive], "4WD");
}

TEST(SelectionLabels, TrackTextsOfTheLanguages)
{
    TrackSelectionLabels const labels = build_track_selection_labels();
    EXPECT_EQ(labels.tracks, track_table());
    EXPECT_EQ(labels.texts[0][3], "MILES");
    // Language 0 is the only one that expects miles; 1 to 4 share the same kilometre text.
    for (std::uint32_t language = 1; language < 5; ++language) {
        EXPECT_EQ(labels.texts[language][3], "KM");
    }
    EXPECT_EQ(labels.texts[0][10], "OVERCAST");
    EXPECT_EQ(labels.texts[0][13], "CLOUDY");
    EXPECT_EQ(labels.texts[4][16], "TORMENTA");
}

TEST(RecordLabels, HeadingsNamesAndBadges)
{
    RecordLabels const labels = build_record_labels();
    EXPECT_EQ(labels.time_trial_headings[1],
              (std::array<std::string, 4>{"CTR MONTRE", "CIRCUIT", "TEMPS", "JOUEUR"}));
    EXPECT_EQ(labels.championship_headings[2][0], "MEISTERSCHAFTSRENNEN");
    EXPECT_EQ(labels.championship_headings[0],
              (std::array<std::string, 4>{"CHAMPIONSHIP", "PLAYER", "POINTS", "ROUND"}));
    EXPECT_EQ(labels.track_names[5], "ZEN.S.");
    EXPECT_EQ(labels.car_badges[9], (BadgeRect{0, 0, 16, 43}));
}

} // namespace
} // namespace varn::frontend
