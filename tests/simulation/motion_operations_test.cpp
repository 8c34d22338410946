/*
 * Drives a car body through contacts, damage, start events, brake lights, network state and
 * snapshots, and checks the state that results. The tests build an OperationsFixture, write inputs
 * straight into impl(), call the public operation and read the outcome through accessors or
 * impl(). Inputs such as car_impulse have to be in place before the operation that uses them.
 * Parts torn off a body land in the DamageContext that the fixture shares with it, so the damage
 * tests look at both the body's part levels and that pool.
 */
#include "simulation/car_body_extents.hpp"
#include "simulation/damage_context.hpp"
#include "simulation/motion.hpp"
#include "simulation/motion_impl.hpp"
#include "simulation/start_placement.hpp"
#include "simulation/surface_roughness.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/hpc_writer.hpp"
#include "tests/support/q16_values.hpp"

#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace varn::simulation {
namespace {

using test::error_text;

using test::one;

// Member order matters: body is initialised last by make(), which reads surface and hands out
// pointers to damage and roughness, so those must already exist. They also outlive the body,
// because members are destroyed in reverse order.
struct OperationsFixture {
    HpcSurface surface{test::write_hpc(test::hpc_uniform_surface(
        2, 2, 2, -256 * one, -256 * one, [](std::int32_t, std::int32_t) { return 0; }))};
    DamageContext damage{surface, nullptr, false, {}};
    SurfaceRoughness roughness;
    Motion body = make();

    Motion make(std::uint32_t car = 0)
    {
        BodyPose pose;
        place_initial_body(pose, surface, StartPlacement{0, 0, 0, 0}, car, nullptr, true);
        return Motion(surface, pose, car, false, 3, false, &damage, &roughness, nullptr, false);
    }
};

// Forces and moments of several prop responses add up until the step begins, but the feedback
// stops at one: 0x8000 is 0.5 and 0x20000 is 2.0 in Q16, yet the result is 1.0.
TEST(MotionContacts, PropResponsesAndBeginStep)
{
    OperationsFixture f;
    f.body.add_prop_contact_response({{one, 0, 0}, {0, 2, 0}, 1, 0x8000});
    f.body.add_prop_contact_response({{one, 0, 0}, {0, 3, 0}, 1, 0x20000});
    EXPECT_EQ(f.body.body().prop_feedback, one);
    EXPECT_EQ(f.body.impl().pending.prop_force, (Q16Vector{2 * one, 0, 0}));
    EXPECT_EQ(f.body.impl().pending.prop_moment, (Q16Vector{0, 5, 0}));
    // Leftovers of a finished step. begin_step has to clear the impact records and the feedback,
    // while the driver still learns that the last step touched a barrier.
    f.body.impl().body.barrier_contacts = 2;
    f.body.impl().body.impact_records.push_back({});
    f.body.begin_step();
    EXPECT_EQ(f.body.body().prop_feedback, 0);
    EXPECT_TRUE(f.body.body().impact_records.empty());
    EXPECT_EQ(f.body.body().barrier_sector, -1);
    EXPECT_TRUE(f.body.impl().driver.last_step_barrier_contacts);
}

TEST(MotionContacts, CarContactSpinAndDisplacement)
{
    OperationsFixture f;
    BodyPose const before = f.body.body().pose;
    f.body.apply_car_contact({one, 0, 0}, {0x30000, -0x30000, 0}, {one, 0, 0});
    // The requested spin of 3.0 per axis is limited to 2.0 in both directions, so 0x30000 becomes
    // 0x20000 and -0x30000 becomes -0x20000.
    EXPECT_EQ(f.body.pending_contact_spin(), (Q16Vector{0x20000, -0x20000, 0}));
    EXPECT_EQ(f.body.body().pose.position[0], before.position[0] + one);
    // The corners and the float presentation matrix repeat the position, so a displacement has to
    // move all of them together; element 12 of the matrix is the x translation.
    for (std::size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(f.body.body().pose.corners[k][0], before.corners[k][0] + one);
    }
    EXPECT_FLOAT_EQ(f.body.body().pose.presentation[12], before.presentation[12] + 1.0f);
    // A pending spin working against the rotation drops the new one.
    f.body.impl().body.angular_velocity = {-one, 0, 0};
    // The pending x spin is +2.0 and the angular velocity is -1.0, so their signs differ. The new
    // spin of 1.0 does not replace the pending 0x20000.
    f.body.apply_car_contact({}, {one, 0, 0}, {});
    EXPECT_EQ(f.body.pending_contact_spin()[0], 0x20000);
}

TEST(MotionContacts, CarDamageTearsPartsIntoThePool)
{
    OperationsFixture f;
    f.body.set_damage_owner(15, 1);
    f.body.set_model_key(42);
    // The range check comes before the store, so the refused index 16 leaves owner 15 in place.
    EXPECT_EQ(error_text<std::runtime_error>([&] { f.body.set_damage_owner(16, 0); }),
              "Damage owner requires an original actor index0..15");
    EXPECT_EQ(f.body.impl().damage_owner, 15);
    auto const h = car_body_half_extents(0);
    f.body.impl().pending.car_impulse = {70000, 0, 0};
    // The contact point lies on the front face, a quarter of the half width off the centre line.
    // The impulse of 70000 is a little over 1.0 in Q16 and gives severity 3 here.
    DamageResult const result = f.body.apply_car_damage({h[0], 0, h[2] / 4}, true);
    EXPECT_EQ(result.severity, 3);
    EXPECT_EQ(f.body.damage_state().impact_zone, 6);
    // Cycle 0 at the start: the first visited triple meets cycle 2 and its part comes off.
    ASSERT_EQ(f.damage.detached_parts().count(), 1u);
    // The detached part carries the owner index of the car it came from, which is why
    // set_damage_owner runs before the hit.
    EXPECT_EQ(f.damage.detached_parts().parts()[0].damage_owner, 15);
    EXPECT_EQ(f.body.damage_state().part_levels[0], 3);
}

TEST(MotionStart, EventsHoldAndBrakeLights)
{
    OperationsFixture f;
    f.body.impl().controls.engine_speed = 400000;
    f.body.apply_start_events({1, 1, 0, 0});
    EXPECT_TRUE(f.body.start_held());
    EXPECT_EQ(f.body.controls().launch_correction, 2155);
    // The second event set releases the hold that the first one placed, and the launch correction
    // goes from 2155 to 2040 with it.
    f.body.apply_start_events({0, 0, 1, 0});
    EXPECT_FALSE(f.body.start_held());
    EXPECT_EQ(f.body.controls().launch_correction, 2040);

    // The lights come on between 6552 and 6553, about a tenth of full scale in Q16 (65536 / 10 =
    // 6553.6). The same body serves all three cases, so the last one also shows the reverse pedal
    // switching lit lights off again.
    for (auto const& [brake, reverse, lit] :
         {std::tuple{6552, 0, false}, {6553, 0, true}, {6553, 1, false}}) {
        f.body.impl().controls.brake_input = brake;
        f.body.impl().controls.reverse_pedal = static_cast<std::uint8_t>(reverse);
        f.body.publish_frame_brake();
        f.body.update_brake_lights(false);
        EXPECT_EQ(f.body.brake_lights(), lit) << brake << " " << reverse;
    }
}

TEST(MotionNetwork, StateRoundTripAndBlend)
{
    OperationsFixture f;
    f.body.impl().body.visual_angles = {40, -3};
    f.body.impl().controls.throttle = 1234;
    NetworkBodyState const sent = f.body.network_state();
    // The sent angle wraps like a signed six-bit value: 40 - 64 = -24, while -3 already fits and
    // passes unchanged.
    EXPECT_EQ(sent.visual_angles[0], -24);
    EXPECT_EQ(sent.visual_angles[1], -3);
    EXPECT_TRUE(sent.throttle_present);
    EXPECT_EQ(sent.throttle, 1234);

    struct Case {
        std::int32_t dx, dy, dz;
        bool blended;
    };
    // Offsets of about 3.9 and 4.1 units lie on either side of the distance at which blending
    // gives way to a jump. The last case is 10 units off in height alone and still blends, so
    // height does not count towards that distance.
    for (Case const c :
         {Case{255590, 0, one / 2, true}, Case{268697, 0, 0, false}, Case{0, 10 * one, 0, true}}) {
        OperationsFixture g;
        NetworkBodyState received = g.body.network_state();
        // A copy, not a reference, because apply_network_state overwrites the position that the
        // expected blend starts from.
        Q16Vector const own = g.body.body().pose.position;
        received.position = {own[0] + c.dx, own[1] + c.dy, own[2] + c.dz};
        g.body.apply_network_state(received);
        Q16Vector const& now = g.body.body().pose.position;
        if (c.blended) {
            // A blend goes a third of the way to the received position: from 0 towards 255590 it
            // gives 85196, rounded towards zero. The 2LL keeps the sum in 64 bits, as doubling a
            // large Q16 position could overflow 32.
            EXPECT_EQ(now[0], static_cast<std::int32_t>((2LL * own[0] + received.position[0]) / 3));
            EXPECT_EQ(now[1], static_cast<std::int32_t>((2LL * own[1] + received.position[1]) / 3));
        } else {
            EXPECT_EQ(now, received.position);
        }
        EXPECT_EQ(g.body.impl().remote, 1);
        EXPECT_EQ(g.body.impl().network_driven, 1);
    }
}

TEST(MotionNetwork, RefusedDamageChangesNothing)
{
    OperationsFixture f;
    std::array<std::uint8_t, 17> levels{};
    levels[3] = 2;
    f.body.apply_network_damage(levels);
    EXPECT_EQ(f.body.damage_state().part_levels[3], 2);
    // Entry 16 is the visual variant and has its own range of 0..3. The value 4 throws before it
    // is stored, so the variant stays 0.
    levels[16] = 4;
    EXPECT_EQ(error_text<std::runtime_error>([&] { f.body.apply_network_damage(levels); }),
              "Network visual damage variant exceeds original0..3 range");
    EXPECT_EQ(f.body.damage_state().part_levels[16], 0);
}

TEST(MotionSnapshot, ExportAndRestore)
{
    OperationsFixture f;
    f.body.impl().body.velocity = {1, 2, 3};
    f.body.impl().body.wheel_speed = {5, 6, 7, 8};
    f.body.impl().pending.prop_force = {10, 0, 0};
    f.body.impl().pending.car_impulse = {5, 0, 0};
    OriginalCarSnapshot snapshot;
    f.body.export_original_with_controls(snapshot);
    EXPECT_EQ(snapshot.i32(200), 1);
    EXPECT_EQ(snapshot.i32(208), 3);
    EXPECT_EQ(snapshot.i32(188), f.body.body().pose.position[0]);
    // The prop force of 10 and the car impulse of 5, both still pending, are exported as one sum.
    EXPECT_EQ(snapshot.i32(496), 15);
    // Wheel speeds are stored as consecutive 32-bit values from offset 1592, so the fourth is 12
    // bytes further on.
    EXPECT_EQ(snapshot.i32(1592 + 12), 8);
    EXPECT_EQ(snapshot.i32(2172), 1);
    EXPECT_EQ(snapshot.i32(180), rounded_dot(f.body.body().pose.rows[1], f.body.impl().ground.normal));

    OriginalCarSnapshot fields;
    // The fill pattern makes untouched bytes visible: fields that export_snapshot_fields writes
    // lose it, the rest keep 0xAB.
    fields.bytes.fill(0xAB);
    f.body.export_snapshot_fields(fields);
    EXPECT_EQ(fields.i32(200), 1);
    EXPECT_EQ(fields.i32(1592), 5);
    EXPECT_EQ(fields.u8(188), 0xAB); // the position is not a named field

    // The controls come back from the snapshot, with the body's start engine speed and frame brake.
    snapshot.set_i32(1976, 2);
    // Offset 2556 holds the steering profile, 1636 the start engine speed and 1256 the frame
    // brake, as the reads after the restore show. A profile of 9 is refused below.
    snapshot.set_i32(2556, 1);
    snapshot.set_i32(1636, 777);
    snapshot.set_i32(1256, 55);
    OperationsFixture g;
    g.body.restore_original_controls(snapshot);
    EXPECT_EQ(g.body.body().start_engine_speed, 777);
    EXPECT_EQ(g.body.body().frame_brake, 55);
    EXPECT_EQ(g.body.controls().steering_profile, 1);
    snapshot.set_i32(2556, 9);
    EXPECT_THROW(g.body.restore_original_controls(snapshot), std::runtime_error);
    EXPECT_EQ(g.body.body().start_engine_speed, 777);
}

TEST(MotionContacts, SpawnFilterKeepsPartsOfUnseenCarsOutOfThePool)
{
    // The same severe front hit on the tear-off cycle, on a car in an unseen and in a seen sector.
    auto const h = car_body_half_extents(0);
    for (auto const& [sector, spawned] : {std::pair{std::uint16_t{42}, 0u}, {std::uint16_t{7}, 1u}}) {
        OperationsFixture f;
        std::vector<std::uint32_t> asked;
        // The filter is asked with the body's model key, and once per hit here because one part
        // comes off. Returning false keeps that part out of the pool but does not undo the damage
        // level.
        f.damage.set_spawn_filter([&asked](std::uint32_t s) {
            asked.push_back(s);
            return s != 42;
        });
        f.body.set_model_key(sector);
        f.body.impl().pending.car_impulse = {70000, 0, 0};
        f.body.apply_car_damage({h[0], 0, h[2] / 4}, true);
        EXPECT_EQ(asked, std::vector<std::uint32_t>{sector});
        EXPECT_EQ(f.damage.detached_parts().count(), spawned) << sector;
        EXPECT_EQ(f.body.body().damage.part_levels[0], 3) << sector; // torn off all the same
    }
    // Without a filter every part spawns.
    OperationsFixture f;
    f.body.set_model_key(42);
    f.body.impl().pending.car_impulse = {70000, 0, 0};
    f.body.apply_car_damage({h[0], 0, h[2] / 4}, true);
    EXPECT_EQ(f.damage.detached_parts().count(), 1u);
}

} // namespace
} // namespace varn::simulation
