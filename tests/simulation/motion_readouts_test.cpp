/*
 * Checks the structures a body fills for other systems: wheel presentation, engine input, car
 * effects and ground scraping. The tests write distinct values into the body's internal state and
 * then compare the readout with that state, so a swapped or recomputed field would show. The
 * readouts take stored state as it is, which is why no simulation step runs between the writes and
 * the reads.
 */
#include "simulation/car_body_extents.hpp"
#include "simulation/motion.hpp"
#include "tests/simulation/body_fixture.hpp"

#include <gtest/gtest.h>

namespace varn::simulation {
namespace {

using test_body::fixed;
using test_body::Fixture;
using test_body::flat_surface;
using test_body::one;

TEST(MotionReadouts, WheelPresentationTakesTheBottomCornersAndTheirGround)
{
    // The ground rises along x, so the front and rear corners stand over different heights and a
    // mixed-up corner index would be noticed.
    Fixture f(flat_surface([](std::int32_t x, std::int32_t) { return x / 8; }, 0x82), 3);
    Motion::Impl& m = f.body();
    // These values differ from the kind 2 that attribute 0x82 gives, which shows that the readout
    // copies the stored wheel surfaces instead of sampling the ground again.
    m.body.wheel_surface = {2, 2, 1, 0};
    scene::WheelPresentation const p = f.motion->wheel_presentation(1);
    for (std::size_t w = 0; w < 4; ++w) {
        EXPECT_EQ(p.corners[w], m.body.pose.corners[w]) << w;
        EXPECT_EQ(p.ground_heights[w], m.body.pose.corner_samples[w].height) << w;
    }
    EXPECT_EQ(p.surfaces, (std::array<std::uint8_t, 4>{2, 2, 1, 0}));
    EXPECT_EQ(p.height_offset, car_body_half_extents(3)[1]);
    EXPECT_EQ(p.distant, 1);
}

TEST(MotionReadouts, EngineInputNamesTheCarAndItsEngine)
{
    Fixture f(flat_surface(), 6);
    Motion::Impl& m = f.body();
    // Owner 11 and car type 6 differ on purpose: car_slot has to follow the owner index and
    // car_type the car model.
    f.motion->set_damage_owner(11, 0);
    m.controls.engine_speed = 300000;
    m.body.start_engine_speed = 250000;
    m.controls.gear = 3;
    scene::EngineEffectInput const e = f.motion->engine_effect_input();
    EXPECT_EQ(e.position, m.body.pose.position);
    EXPECT_EQ(e.rows, m.body.pose.rows);
    EXPECT_EQ(e.engine_speed, 300000);
    EXPECT_EQ(e.engine_reference, 250000);
    EXPECT_EQ(e.car_slot, 11);
    EXPECT_EQ(e.car_type, 6);
    EXPECT_EQ(e.view_mask, 1);
    EXPECT_EQ(e.gear, 3);
    EXPECT_EQ(e.own_car, 0);
}

TEST(MotionReadouts, CarEffectInputPerCar)
{
    struct Case {
        std::uint32_t car;
        std::int32_t front_share;
        std::int32_t radius; // the exact root of the summed squares of the half extents
    };
    // front_share is the Q16 part of the drive on the front axle: 0x10000 is all of it, 42598
    // about 0.65, 32768 half and 0 none.
    for (Case const c : {Case{0, 0x10000, 170150}, Case{1, 42598, 166755}, Case{5, 0x10000, 164930},
                         Case{8, 32768, 170422}, Case{9, 0, 210072}}) {
        Fixture f(flat_surface(), c.car);
        Motion::Impl& m = f.body();
        m.controls.gear = 7;
        m.body.velocity = {fixed(1), 0, fixed(-0.5)};
        // no_mark is the inverse of wheel contact, so wheel 1, the one off the ground, is the one
        // that leaves no mark.
        m.body.wheel_contact = {1, 0, 1, 1};
        // Eight different slip values identify both wheel and direction: wheel 3 must read 4 as
        // slip_a and 8 as slip_b.
        m.body.longitudinal_slip = {1, 2, 3, 4};
        m.body.lateral_slip = {5, 6, 7, 8};
        m.body.contacts = 0;
        scene::CarEffectInput const e = f.motion->car_effect_input();
        EXPECT_EQ(e.front_drive_share, c.front_share) << c.car;
        EXPECT_EQ(e.drive_direction, gear_ratios[7]);
        EXPECT_EQ(e.velocity, m.body.velocity);
        EXPECT_EQ(e.up, m.body.pose.ground_normal);
        EXPECT_EQ(e.forward, m.body.pose.rows[0]);
        EXPECT_EQ(e.side, m.body.pose.rows[2]);
        EXPECT_EQ(e.wheels[1].no_mark, 1);
        EXPECT_EQ(e.wheels[2].no_mark, 0);
        EXPECT_EQ(e.wheels[3].slip_a, 4);
        EXPECT_EQ(e.wheels[3].slip_b, 8);
        EXPECT_EQ(e.wheels[0].position, m.body.pose.corners[0]);
        EXPECT_EQ(e.spray_only, 1); // airborne
        // The bounding radius of the car's box.
        EXPECT_EQ(e.bounding_radius, c.radius) << c.car;
    }
}

TEST(MotionReadouts, GroundScrapeSourceByWeather)
{
    struct Case {
        std::int32_t weather;
        std::uint8_t wet, snow;
    };
    // Weather 3 and 5 count as wet and 4 as snow, and no case sets both flags.
    for (Case const c : {Case{1, 0, 0}, Case{3, 1, 0}, Case{4, 0, 1}, Case{5, 1, 0}}) {
        Fixture f(flat_surface(), 2, c.weather);
        Motion::Impl& m = f.body();
        m.ground.surface_kind = {0, 1, 2, 3, 0, 0, 1, 0};
        m.body.tire_effect_gate = 1;
        GroundScrapeSource const s = f.motion->ground_scrape_source();
        EXPECT_EQ(s.wet, c.wet) << c.weather;
        EXPECT_EQ(s.snow, c.snow) << c.weather;
        EXPECT_EQ(s.in_bounds, 1);
        EXPECT_EQ(s.car, 2u);
        EXPECT_EQ(s.contact, m.ground.in_contact);
        EXPECT_EQ(s.excluded, m.ground.surface_kind);
        EXPECT_EQ(s.blocking_gate, 1);
        EXPECT_EQ(s.queue_count, 0u);
        // in_bounds is the inverse of motion_boundary and is read afresh on each call, so the
        // second readout sees the change.
        m.body.motion_boundary = 1;
        EXPECT_EQ(f.motion->ground_scrape_source().in_bounds, 0);
    }
}

} // namespace
} // namespace varn::simulation
