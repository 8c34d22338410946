#include "simulation/body_vector.hpp"
#include "simulation/wheel_forces.hpp"
#include "tests/simulation/body_fixture.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace varn::simulation {
namespace {

using test_body::fixed;
using test_body::Fixture;
using test_body::one;

// Standing level on four wheels of `kind`, tyres working, nothing pressed, not held.
void on_four_wheels(Motion::Impl& body, std::uint8_t kind)
{
    body.ground.count = 4;
    body.ground.supporting = {0, 1, 2, 3, 0, 0, 0, 0};
    body.ground.in_contact = {1, 1, 1, 1, 0, 0, 0, 0};
    body.ground.surface_kind.fill(kind);
    body.ground.normal = {0, one, 0};
    body.body.wheel_surface.fill(kind);
    body.body.tire_effect_gate = 1;
    body.controls.held = 0;
    body.controls.gear = 0;
    body.controls.brake = 0;
    body.controls.wheel_drive = {};
    body.body.wheel_speed = {};
}

CornerVelocities all(Q16Vector v)
{
    CornerVelocities velocities;
    velocities.fill(v);
    return velocities;
}

TEST(WheelForces, LevelRestingBodyFeelsOnlyTheGroundGravity)
{
    Fixture f;
    Motion::Impl& body = f.body();
    on_four_wheels(body, 0);
    body.controls.brake = fixed(0.5);
    WheelForces const out = wheel_forces(body, all({}), normal_source_step);
    EXPECT_EQ(out.gravity, (Q16Vector{0, mul(-body.mass, 0x199a), 0}));
    EXPECT_EQ(out.force, out.gravity);
    EXPECT_EQ(out.moment, (Q16Vector{}));
    EXPECT_EQ(body.body.wheel_speed, (std::array<std::int32_t, 4>{}));
    // The wheel directions lie in the ground plane, normalised from the placed rows (65522, 0, 0)
    // and (0, 0, 65538); the front side is the steered forward x row 1, (0, 0, 65510).
    ASSERT_EQ(body.body.pose.rows, (Q16Rows{{{65522, 0, 0}, {0, 65524, 0}, {0, 0, 65538}}}));
    for (std::size_t w = 0; w < 4; ++w) {
        EXPECT_EQ(body.body.wheel_forward[w], (Q16Vector{65534, 0, 0})) << w;
        EXPECT_EQ(body.body.wheel_lateral[w], (Q16Vector{0, 0, w < 2 ? 65538 : 65523})) << w;
    }
}

TEST(WheelForces, AnAirborneBodyFallsFreely)
{
    Fixture f;
    Motion::Impl& body = f.body();
    on_four_wheels(body, 0);
    body.ground.count = 0;
    body.ground.in_contact = {};
    body.body.longitudinal_slip = {1, 2, 3, 4};
    body.body.lateral_slip = {5, 6, 7, 8};
    WheelForces const out = wheel_forces(body, all({fixed(1), 0, fixed(0.5)}), normal_source_step);
    EXPECT_EQ(out.force, (Q16Vector{0, mul(-body.mass, 0x8000), 0}));
    EXPECT_EQ(out.moment, (Q16Vector{}));
    // A wheel in the air keeps the slips of its last contact.
    EXPECT_EQ(body.body.longitudinal_slip, (std::array<std::int32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(body.body.lateral_slip, (std::array<std::int32_t, 4>{5, 6, 7, 8}));
}

TEST(WheelForces, TyresHoldOrSlideByLoadSlipAndSurface)
{
    struct Case {
        char const* name;
        std::uint8_t kind;
        double lateral_speed;
        int weather;
        std::uint32_t car;
        bool slides;
        std::int32_t across; // the sum of the four tyre forces across
    };
    // Holding gives the squared demand below 1.0 and demand x 1.0 above it, per wheel; sliding the
    // sliding limit: the grip of the surface and weather (the front wheels with the controls'
    // extra 0.05) times the surface's sliding multiplier, of the load n.y (m/4 + 30) / 2. The
    // demand of each wheel is m/4 times its slip along its own side direction (car 0: front 65538,
    // rear 65523; car 8: 65532 and 65536).
    Case const cases[] = {
        {"road, gentle", 0, 0.001, 1, 0, false, -18856},
        {"road, hard", 0, 0.2, 1, 0, false, -14267776},
        {"road, very hard", 0, 0.5, 1, 0, true, -30072086},         // 0.16 x 4.1
        {"kerb, very hard", 1, 0.5, 1, 0, true, -27871660},         // 0.16 x 3.8
        {"gravel, hard", 2, 0.2, 1, 0, true, -7433492},             // 0.10 x 1.5
        {"heavy car, gravel, hard", 2, 0.2, 1, 8, true, -13761090}, // 0.10 x 1.5
        {"heavy car, road, hard", 0, 0.2, 1, 8, false, -27759068},
        {"gravel, hard, wet", 2, 0.2, 3, 0, true, -6244644}, // 0.08 x 1.5
        {"grass, hard", 3, 0.2, 1, 0, false, -14267776},
        {"gravel, gentle", 2, 0.001, 1, 0, false, -18856},
    };
    for (auto const& c : cases) {
        Fixture f(test_body::flat_surface(), c.car, c.weather);
        Motion::Impl& body = f.body();
        on_four_wheels(body, c.kind);
        WheelForces const out = wheel_forces(body, all({0, 0, fixed(c.lateral_speed)}), normal_source_step);
        Q16Vector const& force = out.force;
        if (c.slides) {
            // A slide keeps the slip.
            EXPECT_EQ(body.body.lateral_slip[3], mul(fixed(c.lateral_speed), body.body.wheel_lateral[3][2]))
                << c.name;
        } else {
            // A hold clears the slips, or on ground with rolling loss (grass) keeps 0.8 of them: of
            // the speed along the rear wheel's side direction (0, 0, 65523).
            std::int32_t const kept = c.kind == 3 ? mul(mul(fixed(c.lateral_speed), 65523), 52428) : 0;
            EXPECT_EQ(body.body.lateral_slip[3], kept) << c.name;
        }
        EXPECT_EQ(force[0], 0) << c.name;
        EXPECT_EQ(force[2], c.across) << c.name;
    }
}

TEST(WheelForces, BrakesActOnlyOnTurningWheels)
{
    struct Case {
        char const* name;
        std::int32_t spin;
        std::int8_t gear;
        std::int32_t drive;
        std::int32_t front_after; // the sign of wheel 0 (driven in car 0) afterwards
        std::int32_t rear_after;  // of wheel 3 (not driven)
    };
    // Rolling freely (wheel speed 4 x road speed) the tyres add nothing, so only the brake acts.
    Case const cases[] = {
        {"standing wheel ignores the brake", 0, 0, 0, 0, 0},
        {"forward wheel slows", fixed(2), 0, 0, 1, 1},
        {"backward wheel slows", -fixed(2), 0, 0, -1, -1},
        {"gear 1 cannot turn backwards", 0, 1, -fixed(50), 0, -1},
        {"reverse cannot turn forwards", 0, 7, fixed(50), 0, 1},
        {"undriven wheel keeps its own sign", fixed(0.01), 1, -fixed(50), 0, 0},
    };
    for (auto const& c : cases) {
        Fixture f;
        Motion::Impl& body = f.body();
        on_four_wheels(body, 0);
        body.ground.in_contact = {};
        body.body.tire_effect_gate = 0;
        if (c.drive == 0) {
            // Brakes need the wheel on the ground.
            body.ground.in_contact = {1, 1, 1, 1, 0, 0, 0, 0};
            body.body.tire_effect_gate = 1;
            body.controls.brake = fixed(0.5);
        }
        body.controls.gear = c.gear;
        body.controls.wheel_drive.fill(c.drive);
        body.body.wheel_speed.fill(c.spin);
        wheel_forces(body, all({c.drive == 0 ? c.spin / 4 : 0, 0, 0}), normal_source_step);
        auto const check = [&](std::int32_t after, std::int32_t expected, char const* wheel) {
            if (expected == 0 || c.drive != 0) {
                if (expected == 0) {
                    EXPECT_EQ(after, 0) << c.name << " " << wheel;
                } else {
                    EXPECT_EQ(after > 0 ? 1 : after < 0 ? -1 : 0, expected) << c.name << " " << wheel;
                }
                return;
            }
            // Slowed by the brake, not turned round.
            EXPECT_LT(std::llabs(after), std::llabs(c.spin)) << c.name << " " << wheel;
            EXPECT_EQ(after > 0 ? 1 : after < 0 ? -1 : 0, expected) << c.name << " " << wheel;
        };
        check(body.body.wheel_speed[0], c.front_after, "front");
        check(body.body.wheel_speed[3], c.rear_after, "rear");
    }
}

TEST(WheelForces, DemandIsASquaredLength)
{
    // Doubling a small demand quadruples the holding force: the demand is a squared length.
    auto force_at = [](double lateral_speed) {
        Fixture f;
        on_four_wheels(f.body(), 0);
        return wheel_forces(f.body(), all({0, 0, fixed(lateral_speed)}), normal_source_step).force[2];
    };
    // Slips of 65 and 131 (0.001 and 0.002 truncated) give four times and a little more.
    EXPECT_EQ(force_at(0.001), -18856);
    EXPECT_EQ(force_at(0.002), -77174);
}

TEST(WheelForces, ScrapingCornersDragAgainstTheirSlide)
{
    struct Case {
        char const* name;
        std::array<std::uint8_t, 8> supporting;
        std::array<std::uint8_t, 8> in_contact;
    };
    // Roof corners always scrape; wheels scrape while the body is too tilted for its tyres.
    Case const cases[] = {
        {"on its roof", {7, 6, 5, 4, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 1, 1, 1}},
        {"tilted on its wheels", {3, 2, 1, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 0, 0, 0, 0}},
    };
    for (auto const& c : cases) {
        Fixture f;
        Motion::Impl& body = f.body();
        on_four_wheels(body, 0);
        body.ground.supporting = c.supporting;
        body.ground.in_contact = c.in_contact;
        body.body.tire_effect_gate = 0;
        WheelForces const slow = wheel_forces(body, all({fixed(0.1), 0, 0}), normal_source_step);
        WheelForces const fast = wheel_forces(body, all({fixed(3), 0, 0}), normal_source_step);
        // A drag of m/4 |t|^2 / 4 per corner, against the slide, up to the sliding limit. Slow: |t|
        // = 6552, squared 655; m/4 x 655 = 178486, negated and shifted -44622, along t/|t| = 65545.
        EXPECT_EQ(slow.force[0], 4 * -44629) << c.name;
        // Fast: capped at the sliding limit 4.1 x 0.16 of the load 9912320 ((268697 x 10485 >> 16)
        // x load >> 16 = 6501935), along t/|t| = 65529.
        EXPECT_EQ(fast.force[0], 4 * mul(65529, -6501935)) << c.name;
        EXPECT_EQ(slow.force[2], 0) << c.name;
        // The same wheels with working tyres do not scrape.
        if (c.in_contact[0] != 0) {
            body.body.tire_effect_gate = 1;
            body.body.wheel_speed.fill(fixed(0.4));
            WheelForces const rolling = wheel_forces(body, all({fixed(0.1), 0, 0}), normal_source_step);
            EXPECT_GT(rolling.force[0], slow.force[0]) << c.name;
        }
    }
}

TEST(SurfaceSampling, KindsRumbleAndRoughGround)
{
    struct Case {
        char const* name;
        std::uint16_t attribute;
        std::uint8_t kind;
        std::int32_t speed;
        bool rough;
    };
    Case const cases[] = {
        {"road", 0x0000, 0, fixed(1), false},
        {"kerb", 0x0081, 1, fixed(1), false},
        {"kind 5 counts as road", 0x0085, 0, fixed(1), false},
        {"0x0103 without bit 7", 0x0103, 0, fixed(1), false},
        {"grass", 0x0083, 3, fixed(1), true},
        {"gravel", 0x0002, 2, fixed(1), true},
        {"gravel, slow", 0x0002, 2, 0x8000, false},
        {"plain 4", 0x0004, 0, fixed(1), false},
    };
    for (auto const& c : cases) {
        Fixture f(test_body::flat_surface([](std::int32_t, std::int32_t) { return 0; }, c.attribute));
        Motion::Impl& body = f.body();
        body.body.speed = c.speed;
        body.body.rumble = {1, 0, 1, 0};
        body.previous_in_contact = {1, 1, 0, 0, 0, 0, 0, 0};
        GroundContact working{};
        std::uint16_t const cursor = f.roughness.cursor();
        ASSERT_EQ(sample_corner_surfaces(body, working), 8u) << c.name;
        EXPECT_EQ(body.body.previous_rumble, (std::array<std::uint8_t, 4>{1, 0, 1, 0})) << c.name;
        for (std::size_t k = 0; k < 8; ++k) {
            EXPECT_EQ(working.surface_kind[k], c.kind) << c.name << " " << k;
        }
        EXPECT_EQ(body.body.wheel_surface, (std::array<std::uint8_t, 4>{c.kind, c.kind, c.kind, c.kind}))
            << c.name;
        // Rumble on a kerb only for a wheel that touched in the previous contact step.
        std::array<std::uint8_t, 4> const rumble =
            c.kind == 1 ? std::array<std::uint8_t, 4>{1, 1, 0, 0} : std::array<std::uint8_t, 4>{};
        EXPECT_EQ(body.body.rumble, rumble) << c.name;
        // Every corner on rough ground draws one offset, in corner order.
        SurfaceRoughness replay;
        for (int i = 0; i < cursor; ++i) {
            replay.next();
        }
        for (std::size_t k = 0; k < 8; ++k) {
            std::int32_t const offset = c.rough ? replay.next() : 0;
            EXPECT_EQ(body.body.pose.corner_samples[k].height, offset) << c.name << " " << k;
        }
        EXPECT_EQ(f.roughness.cursor(), (cursor + (c.rough ? 8 : 0)) % 15) << c.name;
    }
}

TEST(SurfaceSampling, ReportsTheFirstCornerOffTheSurface)
{
    Fixture f;
    Motion::Impl& body = f.body();
    for (auto& corner : body.body.pose.corners) {
        corner[0] += fixed(254.5); // the front corners leave the 256-unit edge
    }
    GroundContact working{};
    EXPECT_EQ(sample_corner_surfaces(body, working), 0u);

    // A surface builder refuses faces too long for the surface's 32-bit planes.
    test::HpcSpec spec;
    EXPECT_THROW(test::add_hpc_square(spec, 0, 0, 182 * one, [](std::int32_t, std::int32_t) { return 0; }),
                 std::invalid_argument);
    EXPECT_NO_THROW(
        test::add_hpc_square(spec, 0, 0, 181 * one, [](std::int32_t, std::int32_t) { return 0; }));
}

} // namespace
} // namespace varn::simulation
