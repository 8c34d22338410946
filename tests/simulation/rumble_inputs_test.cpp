/*
 * Checks that rumble_inputs gathers what the rumble needs from a BodyState after a step. Most
 * values are copied across as they are, while owned_impact is worked out by searching the impact
 * records for the strongest one that belongs to the car.
 */
#include "simulation/rumble_inputs.hpp"
#include "tests/support/q16_values.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace varn::simulation {
namespace {

using test::one;

TEST(RumbleInputs, OnlyTheCarsOwnImpactsCountAndTheStrongestWins)
{
    struct Case {
        char const* what;
        std::vector<ImpactRecord> records;
        std::int32_t owned;
    };
    // The 1 or 0 after the strength tells whether the impact is the car's own. In the mixed case
    // 3.0 is the largest but belongs to another car, so 0.75 (0xC000) beats 0.25 (0x4000),
    // whichever contact kind it has. The search starts from 0, so a negative strength never wins.
    std::vector<Case> const cases{
        {"none", {}, 0},
        {"own landing", {{{}, ContactKind::landing, one, 1, -1}}, one},
        {"other's landing", {{{}, ContactKind::landing, one, 0, -1}}, 0},
        {"strongest own",
         {{{}, ContactKind::landing, 0x4000, 1, -1},
          {{}, ContactKind::side_part_hit, 3 * one, 0, 7},
          {{}, ContactKind::side_part_hit, 0xC000, 1, 7}},
         0xC000},
        {"negative own", {{{}, ContactKind::landing, -one, 1, -1}}, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        BodyState body;
        body.impact_records = c.records;
        EXPECT_EQ(rumble_inputs(body).owned_impact, c.owned);
    }
}

// Neighbouring fields get different values, such as opposite patterns for wheel_contact and
// rumble, so that a swapped copy fails. The scrape speed comes from the nested contact_outputs.
TEST(RumbleInputs, CarriesTheWheelsSpeedAndFeedbackOfTheStep)
{
    BodyState body;
    body.motion_boundary = 2;
    body.speed = one;
    body.speed_integer = 100;
    body.wheel_speed_scale = {1, 2, 3, 4};
    body.wheel_surface = {0, 1, 2, 3};
    body.wheel_contact = {1, 0, 1, 0};
    body.rumble = {0, 1, 0, 1};
    body.prop_feedback = 0x8000;
    body.contact_outputs.scrape_speed = 0x2000;
    body.feedback_kind = 5;
    body.feedback_value = 4000;
    RumbleInputs const in = rumble_inputs(body);
    EXPECT_EQ(in.motion_boundary, 2);
    EXPECT_EQ(in.speed, one);
    EXPECT_EQ(in.speed_integer, 100);
    EXPECT_EQ(in.wheel_speed_scale, body.wheel_speed_scale);
    EXPECT_EQ(in.wheel_surface, body.wheel_surface);
    EXPECT_EQ(in.wheel_contact, body.wheel_contact);
    EXPECT_EQ(in.rumble, body.rumble);
    EXPECT_EQ(in.prop_feedback, 0x8000);
    EXPECT_EQ(in.scrape_speed, 0x2000);
    EXPECT_EQ(in.feedback_kind, 5);
    EXPECT_EQ(in.feedback_value, 4000);
}

} // namespace
} // namespace varn::simulation
