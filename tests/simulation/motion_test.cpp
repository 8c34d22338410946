/*
 * Checks how a body is constructed, placed, reset and moved, and what its state holds right after.
 * Most tests build a pose on level synthetic ground and pass it to MotionFixture::make; one uses
 * bundled track data to place all ten cars on the grid. Standing and rolling starts share the same
 * placement but differ in velocity, wheel speed, engine speed and hold. The bad-argument test also
 * fixes the order in which the constructor checks its inputs.
 */
#include "simulation/car_body_extents.hpp"
#include "simulation/damage_context.hpp"
#include "simulation/motion.hpp"
#include "simulation/motion_impl.hpp"
#include "simulation/start_placement.hpp"
#include "simulation/surface_roughness.hpp"
#include "tests/support/bundled_store.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/hpc_writer.hpp"
#include "tests/support/q16_values.hpp"
#include "track/track_records.hpp"
#include "track/track_table.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>

namespace varn::simulation {
namespace {

using test::error_text;

using test::one;

// Level ground 512 units square around the origin in 16-unit faces, every face of `attribute`.
HpcSurface level_surface(std::uint16_t attribute = 0)
{
    return HpcSurface(test::write_hpc(test::hpc_uniform_surface(
        2, 2, 2, -256 * one, -256 * one, [](std::int32_t, std::int32_t) { return 0; }, attribute)));
}

// The corners depend on the car's half extents, so a test that passes this pose to make should
// name the same car in both calls.
BodyPose level_pose(HpcSurface const& surface, std::uint32_t car)
{
    BodyPose pose;
    place_initial_body(pose, surface, StartPlacement{0, 0, 0, 0}, car, nullptr, true);
    return pose;
}

// Bodies made here keep using damage and roughness through pointers, so the fixture has to outlive
// them.
struct MotionFixture {
    HpcSurface surface = level_surface();
    DamageContext damage{surface, nullptr, false, {}};
    SurfaceRoughness roughness;

    Motion make(BodyPose const& pose, std::uint32_t car = 0, std::int32_t weather = 1, bool rolling = false)
    {
        return Motion(surface, pose, car, false, weather, rolling, &damage, &roughness, nullptr, false);
    }
};

class SampleTrackBodies : public test::BundledStore {};

TEST_F(SampleTrackBodies, EveryCarStandsOnItsGridSlot)
{
    std::string const prefix(scene::track_table_entry(0).archive_prefix);
    // Member 0 of the track's archive is the collision surface and member 3 the start grid; both
    // come from the same archive so that the slots fit the ground.
    BfpArchive const keep = store->archive(prefix + "keep.bfp");
    HpcSurface const surface(keep.member(0).bytes());
    auto const sgrid = scene::parse_sgrid(keep.member(3).bytes());
    DamageContext damage(surface, nullptr, false, {});
    SurfaceRoughness roughness;
    for (std::uint32_t car = 0; car < 10; ++car) {
        BodyPose pose;
        place_initial_body(pose, surface, grid_slot_placement(sgrid, car), car, nullptr, true);
        // Odd cars get the manual gearbox and the weather cycles through 1..5, which keeps both
        // arguments in range for all ten cars; car 7, for example, is manual in weather 3.
        Motion const body(surface, pose, car, car % 2 == 1, 1 + static_cast<std::int32_t>(car % 5), false,
                          &damage, &roughness, nullptr, false);
        BodyState const& state = body.body();
        EXPECT_EQ(state.pose.position, pose.position) << car;
        EXPECT_EQ(state.previous_position, pose.position);
        EXPECT_EQ(state.velocity, (Q16Vector{}));
        EXPECT_EQ(state.contacts, 4);
        EXPECT_EQ(state.barrier_sector, -1);
        EXPECT_EQ(state.recovery.head, -1);
        EXPECT_EQ(state.recovery.secondary, -1);
        EXPECT_EQ(state.motion_boundary, 0);
        EXPECT_EQ(body.upright(), one);
        EXPECT_EQ(body.controls().gear, 1);
        EXPECT_EQ(body.controls().manual_gearbox, car % 2);
        // The supporting corners are listed by index from the front of the array. With four
        // contacts the first four entries count and the remaining zeros are filler, not corner 0
        // again.
        EXPECT_EQ(body.impl().ground.supporting, (std::array<std::uint8_t, 8>{0, 1, 2, 3, 0, 0, 0, 0}));
        EXPECT_EQ(body.impl().ground.normal, pose.ground_normal);
    }
}

TEST(Motion, MassTableAndCornerOffsets)
{
    MotionFixture f;
    struct Case {
        std::uint32_t car;
        std::int32_t mass, reciprocal;
    };
    for (Case const c :
         {Case{0, 1090, 60}, Case{1, 1220, 53}, Case{2, 1120, 58}, Case{8, 2120, 30}, Case{9, 1120, 58}}) {
        Motion const body = f.make(level_pose(f.surface, c.car), c.car);
        // Mass is held in Q16, while the reciprocal is 65536 / mass rounded down: 65536 / 1090 =
        // 60.1 gives 60, and 65536 / 1220 = 53.7 gives 53.
        EXPECT_EQ(body.impl().mass, c.mass << 16) << c.car;
        EXPECT_EQ(body.impl().mass_reciprocal, c.reciprocal) << c.car;
    }
    Motion const body = f.make(level_pose(f.surface, 0));
    auto const& h = body.impl().half_extents;
    // Corners 0..3 are the bottom of the box and 4..7 the top. Along the forward, up and side axes
    // the signs are + - + for corner 0, - - - for corner 3 and + + - for corner 5.
    EXPECT_EQ(body.impl().corner_offsets[0], (Q16Vector{h[0], -h[1], h[2]}));
    EXPECT_EQ(body.impl().corner_offsets[3], (Q16Vector{-h[0], -h[1], -h[2]}));
    EXPECT_EQ(body.impl().corner_offsets[5], (Q16Vector{h[0], h[1], -h[2]}));
}

TEST(Motion, WeatherSetsTheWetClass)
{
    MotionFixture f;
    BodyPose const pose = level_pose(f.surface, 0);
    // Weather 3 and 4 share class 2, although the scrape readout treats one as wet and the other
    // as snow; weather 5 has class 1 of its own.
    for (auto const& [weather, wet] : {std::pair{1, 0}, {2, 0}, {3, 2}, {4, 2}, {5, 1}}) {
        EXPECT_EQ(f.make(pose, 0, weather).impl().wet_class, wet) << weather;
    }
}

TEST(Motion, BadArgumentsAreRefusedInOrder)
{
    MotionFixture f;
    BodyPose const pose = level_pose(f.surface, 0);
    // Car 10 and weather 0 are both invalid, and the message names the car, so the car is checked
    // first.
    EXPECT_EQ(error_text<std::runtime_error>([&] { f.make(pose, 10, 0); }),
              "Initial body pose requires original car 0..9");
    for (std::int32_t weather : {0, 6, -1}) {
        EXPECT_EQ(error_text<std::runtime_error>([&] { f.make(pose, 0, weather); }),
                  "Motion requires resolved original weather 1..5");
    }
    // A missing damage context is a caller's mistake rather than bad game data, and it has its own
    // exception type, invalid_argument.
    EXPECT_EQ(error_text<std::invalid_argument>([&] {
                  Motion(f.surface, pose, 0, false, 1, false, nullptr, &f.roughness, nullptr, false);
              }),
              "Motion requires a damage context and a roughness cursor");
}

TEST(Motion, RollingStartMovesAlongTheHeading)
{
    MotionFixture f;
    BodyPose pose = level_pose(f.surface, 0);
    // Identity rows make the heading exactly the x axis, so the whole speed must appear in
    // velocity[0].
    pose.rows = {{{one, 0, 0}, {0, one, 0}, {0, 0, one}}};
    Motion const rolling = f.make(pose, 0, 1, true);
    // 0.8 per tick through the biased square root of the shared arithmetic.
    EXPECT_EQ(rolling.body().velocity[0], 52416);
    EXPECT_EQ(rolling.body().velocity[1], 0);
    EXPECT_EQ(rolling.body().velocity[2], 0);
    // Wheel speed does not go through the square root: 0x33330 is 209712, four times 52428, which
    // is 0.8 in Q16 rounded down. The velocity of 52416 is slightly lower because of the root.
    EXPECT_EQ(rolling.body().wheel_speed, (std::array<std::int32_t, 4>{0x33330, 0x33330, 0x33330, 0x33330}));
    EXPECT_GT(rolling.controls().engine_speed, 0);

    // A heading along the up row has no level part: no velocity, no division by zero.
    pose.rows[0] = pose.rows[1];
    EXPECT_EQ(f.make(pose, 0, 1, true).body().velocity, (Q16Vector{}));

    Motion const standing = f.make(level_pose(f.surface, 0));
    EXPECT_EQ(standing.body().velocity, (Q16Vector{}));
    EXPECT_EQ(standing.body().wheel_speed, (std::array<std::int32_t, 4>{}));
    EXPECT_EQ(standing.controls().engine_speed, 0);
}

TEST(Motion, CornerSurfaceKinds)
{
    struct Case {
        std::uint16_t attribute;
        std::uint8_t kind;
    };
    // Bit 7 of the attribute is ignored and a remaining value above 3 becomes kind 0: 0x81 gives
    // 1, 0x83 gives 3 and 0x85 gives 0. In 0x103 the low bits are 3, but bit 8 makes the value too
    // large, so it also gives 0.
    for (Case const c :
         {Case{0x0081, 1}, Case{0x0085, 0}, Case{0x0103, 0}, Case{3, 3}, Case{4, 0}, Case{0x83, 3}}) {
        EXPECT_EQ(surface_kind(c.attribute), c.kind) << c.attribute;
    }
    MotionFixture f;
    HpcSurface const grass = level_surface(0x0082);
    BodyPose pose;
    place_initial_body(pose, grass, StartPlacement{0, 0, 0, 0}, 0, nullptr, true);
    // The body is built on ground of attribute 0 and then given a pose sampled on grass. The kinds
    // therefore come from the new pose's corner samples, for all eight corners and not just the
    // wheels.
    Motion body = f.make(level_pose(f.surface, 0));
    body.set_pose(pose);
    EXPECT_EQ(body.body().wheel_surface, (std::array<std::uint8_t, 4>{2, 2, 2, 2}));
    EXPECT_EQ(body.impl().ground.surface_kind[7], 2);
}

TEST(Motion, ResetKeepsOwnershipAndClearsTheRest)
{
    MotionFixture f;
    BodyPose const pose = level_pose(f.surface, 0);
    Motion body = f.make(pose);
    Motion::Impl& impl = body.impl();
    // These five fields say whose car this is and how it is shown, and must survive a reset. The
    // remote flag, damage and velocity set after them belong to the previous run and must go.
    impl.damage_owner = 5;
    impl.local_player = 1;
    impl.owner_flag = 0;
    impl.model_detail = 2;
    impl.model_key = 77;
    impl.remote = 1;
    impl.body.damage.part_levels[3] = 2;
    impl.body.velocity = {one, 0, 0};

    BodyPose moved = pose;
    moved.position[0] += 10 * one;
    body.reset_standing(moved);
    EXPECT_EQ(body.impl().damage_owner, 5);
    EXPECT_EQ(body.impl().local_player, 1);
    EXPECT_EQ(body.impl().owner_flag, 0);
    EXPECT_EQ(body.impl().model_detail, 2);
    EXPECT_EQ(body.impl().model_key, 77);
    EXPECT_EQ(body.impl().remote, 0);
    EXPECT_EQ(body.body().damage.part_levels[3], 0);
    EXPECT_EQ(body.body().velocity, (Q16Vector{}));
    EXPECT_EQ(body.body().pose.position, moved.position);
    // A standing reset leaves the car held in gear 0, unlike a freshly constructed standing body,
    // which starts in gear 1.
    EXPECT_TRUE(body.controls().is_held());
    EXPECT_EQ(body.controls().gear, 0);

    // The body is still held from the standing reset, so this also shows that a rolling reset
    // lifts the hold.
    body.reset_rolling(moved);
    EXPECT_FALSE(body.controls().is_held());
    EXPECT_NE(body.body().velocity, (Q16Vector{}));
}

TEST(Motion, SetPoseRollingKeepsTheControls)
{
    MotionFixture f;
    BodyPose pose = level_pose(f.surface, 0);
    Motion body = f.make(pose);
    // A rolling construction sets the engine speed itself. set_pose_rolling gives the same
    // velocity and wheel speeds but must leave this value alone.
    body.impl().controls.engine_speed = 1234;
    pose.rows = {{{one, 0, 0}, {0, one, 0}, {0, 0, one}}};
    body.set_pose_rolling(pose);
    EXPECT_EQ(body.body().velocity[0], 52416);
    EXPECT_EQ(body.body().wheel_speed[2], 0x33330);
    EXPECT_EQ(body.controls().engine_speed, 1234);
}

TEST(Motion, RefreshBodyPoseRecomputesCornersAndPresentation)
{
    BodyPose pose;
    pose.position = {3 * one, one / 2, -2 * one};
    // Forward points along z and side along -x, a quarter turn. Corner 0 therefore has the half
    // length added to z and the half width taken from x, which would expose swapped axes or signs.
    pose.rows = {{{0, 0, one}, {0, one, 0}, {-one, 0, 0}}};
    refresh_body_pose(pose, 9);
    auto const h = car_body_half_extents(9);
    EXPECT_EQ(pose.corners[0], (Q16Vector{3 * one - h[2], one / 2 - h[1], -2 * one + h[0]}));
    EXPECT_EQ(pose.corners[7], (Q16Vector{3 * one + h[2], one / 2 + h[1], -2 * one - h[0]}));
    // The float matrix stores the three rows at elements 0, 4 and 8 and the position at 12, so
    // element 2 is the z part of forward and element 8 the x part of side.
    EXPECT_FLOAT_EQ(pose.presentation[2], 1.0f);
    EXPECT_FLOAT_EQ(pose.presentation[8], -1.0f);
    EXPECT_FLOAT_EQ(pose.presentation[12], 3.0f);
    EXPECT_FLOAT_EQ(pose.presentation[13], 0.5f);
    EXPECT_FLOAT_EQ(pose.presentation[15], 1.0f);
    EXPECT_EQ(error_text<std::runtime_error>([&] { refresh_body_pose(pose, 10); }),
              "Initial body pose requires original car 0..9");
}

TEST(Motion, MovedBodyKeepsItsState)
{
    MotionFixture f;
    Motion a = f.make(level_pose(f.surface, 3), 3);
    // After the move only b is read; the moved-from body is left alone.
    Motion b = std::move(a);
    EXPECT_EQ(b.impl().car, 3);
}

} // namespace
} // namespace varn::simulation
