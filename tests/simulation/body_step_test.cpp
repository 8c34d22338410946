/*
 * Tests one body step from its refusals to whole laps. A step starts with begin_step; step then
 * moves the body, and with a last argument of true it leaves the ground contact part pending until
 * complete_step. Early exits come first: a bad time step or a missing driver throws with the body
 * untouched, a body off the surface only has its outputs cleared, and a car being righted stops
 * before its controls. The later tests follow forces and contacts from one step to the next. The
 * last one drives the same laps twice and compares the records at each step.
 */
#include "simulation/body_step.hpp"
#include "simulation/body_vector.hpp"
#include "simulation/speed_bounds.hpp"
#include "tests/simulation/body_fixture.hpp"
#include "tests/simulation/oval_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace varn::simulation {
namespace {

using test_body::fixed;
using test_body::Fixture;
using test_body::one;

// Compares raw bytes, so a difference of a single unit anywhere in the pose counts.
bool same_pose(BodyPose const& a, BodyPose const& b)
{
    return std::memcmp(&a, &b, sizeof(BodyPose)) == 0;
}

// The damage and rollover records are compared bytewise below: they must have no padding.
static_assert(std::has_unique_object_representations_v<DamageState> &&
              std::has_unique_object_representations_v<RightingState>);

TEST(BodyStep, RefusesAnUnboundedStepWithoutChangingTheBody)
{
    struct Case {
        std::int32_t fraction, reciprocal;
    };
    // One case for each broken limit: a fraction of zero, a fraction one unit above 3.0, and a
    // reciprocal of zero.
    for (Case const c : {Case{0, 0x10000}, Case{0x30001, 0x5555}, Case{0x10000, 0}}) {
        Fixture f;
        // The body must be moving, or a step that had wrongly begun might leave the pose equal and
        // go unnoticed.
        f.motion->impl().body.velocity = {fixed(0.5), 0, 0};
        BodyState const before = f.motion->body();
        try {
            f.motion->step({}, SourceStep{c.fraction, c.reciprocal, false}, false);
            ADD_FAILURE() << c.fraction << " " << c.reciprocal;
        } catch (std::runtime_error const& e) {
            EXPECT_EQ(std::string(e.what()), "Motion requires a positive bounded source time step");
        }
        EXPECT_TRUE(same_pose(before.pose, f.motion->body().pose));
        EXPECT_EQ(before.velocity, f.motion->body().velocity);
    }
    Fixture f;
    // The upper limit itself is allowed: 0x30000 is 3.0 and 0x5555 is its reciprocal, a third
    // rounded down.
    EXPECT_NO_THROW(f.motion->step({}, SourceStep{0x30000, 0x5555, false}, false));
}

TEST(BodyStep, RefusesComputerControlsWithoutADriver)
{
    // A computer start record restored on a body that has no computer driver installed.
    Fixture f;
    OriginalCarSnapshot snapshot;
    f.motion->export_original_with_controls(snapshot);
    snapshot.set_i32(1976, 0); // computer mode with its 1/1/0 filters
    snapshot.set_i32(2124, 1);
    snapshot.set_i32(2128, 1);
    snapshot.set_i32(2132, 0);
    snapshot.set_i32(2556, 2);
    f.motion->restore_original_controls(snapshot);
    // Both conditions must hold for the refusal to mean anything: the controls say computer while
    // no driver is there.
    ASSERT_EQ(f.motion->ai_driver(), nullptr);
    ASSERT_NE(f.motion->controls().ai_owned, 0);
    f.motion->impl().body.velocity = {fixed(0.5), 0, 0};
    // A step empties the impact records, as the next test shows. One record that survives proves
    // that the refusal comes before the outputs are cleared.
    f.motion->impl().body.impact_records.resize(1);
    BodyState const before = f.motion->body();
    try {
        f.motion->step({}, normal_source_step, false);
        ADD_FAILURE() << "stepped without a driver";
    } catch (std::runtime_error const& e) {
        EXPECT_EQ(std::string(e.what()), "Computer-owned body requires an installed AI driver");
    }
    EXPECT_TRUE(same_pose(before.pose, f.motion->body().pose));
    EXPECT_EQ(f.motion->body().impact_records.size(), 1u);
}

TEST(BodyStep, ABodyOffTheSurfaceOnlyHasItsOutputsCleared)
{
    Fixture f;
    Motion::Impl& body = f.body();
    body.body.motion_boundary = 1;
    // The velocity is neither used nor cleared: the body stays where it is and still holds the
    // same value afterwards.
    body.body.velocity = {fixed(1), 0, 0};
    body.body.barrier_contacts = 3;
    body.body.barrier_sector = 7;
    body.body.prop_feedback = 100;
    body.body.impact_records.resize(2);
    BodyPose const pose = body.body.pose;
    f.motion->step({}, normal_source_step, false);
    EXPECT_TRUE(same_pose(pose, body.body.pose));
    EXPECT_EQ(body.body.velocity, (Q16Vector{fixed(1), 0, 0}));
    EXPECT_EQ(body.body.barrier_contacts, 0);
    EXPECT_EQ(body.body.barrier_sector, -1);
    EXPECT_EQ(body.body.prop_feedback, 0);
    EXPECT_TRUE(body.body.impact_records.empty());
    EXPECT_FALSE(body.contact_step_pending);
}

TEST(BodyStep, AnAirborneBodyFallsWithTheMeanOfItsVelocities)
{
    // From rest, with no contact: a = (((-m/2) * m^-1 >> 16) * 0x3333) >> 16, dv = a * f >> 16 and
    // the position moves by (v * f >> 16) - (dv * (f / 2) >> 16), every shift rounding down.
    struct Case {
        std::uint32_t car;
        SourceStep step;
        std::int32_t dv, dp;
    };
    // First case in raw 16.16 units: half of mass 1090 times 60 gives -32700, times 0x3333 and
    // shifted gives -6540 for dv, and -6540 + 3270 = -3270 for dp. At half a step dv is -3270; the
    // position terms are -1635 and -817.5, which rounds down to -818, so dp is -1635 + 818 = -817.
    // At three steps dp is -58860 + 29430 = -29430.
    for (Case const& c : {Case{0, normal_source_step, -6540, -3270}, // mass 1090, reciprocal 60
                          Case{0, SourceStep{0x8000, 0x20000}, -3270, -817},
                          Case{0, SourceStep{0x30000, 0x5555}, -19620, -29430},
                          Case{1, normal_source_step, -6466, -3233},    // 1220, 53
                          Case{8, normal_source_step, -6360, -3180}}) { // 2120, 30
        Fixture f(test_body::flat_surface(), c.car);
        Motion::Impl& body = f.body();
        // Lift the car well clear of the ground.
        body.body.pose.position[1] += fixed(20);
        refresh_body_pose(body.body.pose, c.car);
        // All three contact records are cleared by hand, because moving the position does not
        // touch them. A contact left over from the start placement could still hold the car up,
        // and dv would no longer be gravity alone.
        body.ground.count = 0;
        body.ground.in_contact = {};
        body.body.contacts = 0;
        Q16Vector const start = body.body.pose.position;
        f.motion->begin_step();
        f.motion->step({}, c.step, true);
        EXPECT_EQ(body.body.velocity, (Q16Vector{0, c.dv, 0})) << c.car << " " << c.step.fraction;
        EXPECT_EQ(body.body.pose.position, (Q16Vector{start[0], start[1] + c.dp, start[2]}))
            << c.car << " " << c.step.fraction;
        EXPECT_TRUE(body.contact_step_pending);
        ASSERT_TRUE(body.snapshot.has_value());
        // The snapshot holds the body as it was before the step, so it has the start position
        // while the live pose has already fallen.
        EXPECT_EQ(body.snapshot->body.pose.position, start);
        // The deferred contact step runs on completion and finds no ground.
        f.motion->complete_step(BodyMode::full);
        EXPECT_FALSE(body.contact_step_pending);
        EXPECT_EQ(body.body.contacts, 0);
    }
}

TEST(BodyStep, ASlowCarOnItsWheelsDoesNotCreep)
{
    Fixture f;
    Motion::Impl& body = f.body();
    f.motion->set_start_hold(true);
    // Two equal parts of 1637 give a length of about 2315, under the limit of 0xccb, which is 3275
    // or about 0.05 in 16.16.
    body.body.velocity = {0xccb / 2, 0, 0xccb / 2};
    // Speed is stored apart from velocity, so it has to be set to match when a test writes the
    // velocity directly.
    body.body.speed = q16_length(body.body.velocity);
    Q16Vector const start = body.body.pose.position;
    f.motion->begin_step();
    f.motion->step({}, normal_source_step, false);
    // Checked first, as the standstill is expected only below this speed. The position checks
    // leave out the height, which is free to change on the wheels.
    ASSERT_LE(body.body.speed, 0xccb);
    EXPECT_EQ(body.body.pose.position[0], start[0]);
    EXPECT_EQ(body.body.pose.position[2], start[2]);
}

TEST(BodyStep, ARightedCarEndsItsStepBeforeTheControls)
{
    Fixture f;
    Motion::Impl& body = f.body();
    body.body.righting.rollover[0] = 1;
    // Kept to show that the controls never ran. With the throttle held in the input, a step that
    // reached them would show it in the throttle or the engine speed.
    std::int32_t const engine = body.controls.engine_speed;
    DriverInput input;
    input.throttle_held = 1;
    f.motion->begin_step();
    f.motion->step(input, normal_source_step, false);
    EXPECT_EQ(body.body.righting.rollover[0], 0);
    EXPECT_EQ(body.body.righting.player_righting, 1);
    EXPECT_FALSE(body.contact_step_pending);
    // The step ends before the snapshot is taken, so there is nothing for a later complete_step to
    // work on.
    EXPECT_FALSE(body.snapshot.has_value());
    EXPECT_EQ(body.controls.throttle, 0);
    EXPECT_EQ(body.controls.engine_speed, engine);
}

// The result says whether the caller should go on with the step; drive_laps below uses it that
// way. It is false only when righting is allowed and the car is upside down.
TEST(BodyStep, PlayerRightingSkipsTheStepOfAnUpsideDownCarOnly)
{
    Fixture f;
    EXPECT_TRUE(f.motion->apply_player_righting(true));
    f.motion->impl().body.righting.rollover[0] = 1;
    EXPECT_FALSE(f.motion->apply_player_righting(true));
    // Not allowed: the flag stays and the step goes on.
    Fixture g;
    g.motion->impl().body.righting.rollover[0] = 1;
    EXPECT_TRUE(g.motion->apply_player_righting(false));
    EXPECT_EQ(g.motion->body().righting.rollover[0], 1);
}

TEST(BodyStep, ARightingRollKeepsTheSpinWithinItsBound)
{
    // A car on its side, off the ground (no settling holds its spin again), that its player is
    // righting while it spins at the bound a step holds it to: the roll the righting sets must not
    // carry the spin past it, or its own published state would be refused.
    struct Case {
        std::int32_t lateral_y; // which side it lies on
        Q16Vector spin;
    };
    Case const cases[] = {
        {one, {0, spin_bound, 0}},
        {-one, {0, spin_bound, 0}},
        {one, {0, 0, -spin_bound}},
        {-one, {-2000, 131040, 900}},
    };
    // Summed in 64 bits: 131040 squared is 17171481600, which is already too large for 32 bits.
    std::int64_t const most = std::int64_t{spin_bound} * spin_bound;
    for (Case const& c : cases) {
        Fixture f;
        Motion::Impl& body = f.body();
        BodyPose& pose = body.body.pose;
        // Both sides give a proper rotation: the first axis stays level, and the third points
        // straight up or straight down according to the sign of lateral_y.
        pose.rows = {{{one, 0, 0}, {0, 0, c.lateral_y > 0 ? -one : one}, {0, c.lateral_y, 0}}};
        pose.position[1] += fixed(20);
        refresh_body_pose(pose, 0);
        body.ground.count = 0;
        body.ground.in_contact = {};
        body.body.contacts = 0;
        // Must agree with the rows above: it is the world's up direction seen in body axes, that
        // is the y column of the rows, 0, 0 and lateral_y.
        body.body_frame_normal = {0, 0, c.lateral_y};
        body.body.righting.player_righting = 1;
        body.body.angular_velocity = c.spin;
        f.motion->begin_step();
        f.motion->step({}, normal_source_step, false);
        Q16Vector const& spin = body.body.angular_velocity;
        std::int64_t squared = 0;
        for (std::int32_t const s : spin) {
            squared += std::int64_t{s} * s;
        }
        std::string const which = std::to_string(c.lateral_y) + ": " + std::to_string(spin[0]) + ", " +
                                  std::to_string(spin[1]) + ", " + std::to_string(spin[2]);
        EXPECT_LE(squared, most) << which;
        // The roll is the righting's, near enough to turn the car as far this step.
        EXPECT_EQ(body.body.righting.player_righting, 1) << which;
        // The roll has to go the right way for each side: with lateral_y above zero spin[0] must
        // reach 3270, about 0.05, and otherwise -3270 or lower. In the last case it starts at
        // -2000, so the righting has to add to it.
        EXPECT_GE(c.lateral_y > 0 ? spin[0] : -spin[0], 3270) << which;
    }
}

TEST(BodyStep, ContactForcesAfterAStepActInTheNextOne)
{
    Fixture f;
    Motion::Impl& body = f.body();
    body.body.pose.position[1] += fixed(20);
    refresh_body_pose(body.body.pose, 0);
    body.ground = {};
    body.body.contacts = 0;
    f.motion->begin_step();
    f.motion->step({}, normal_source_step, true);
    PropContactResponse push;
    push.force = {fixed(1), 0, 0};
    // Added between step and complete_step, after this step has used its forces. The push waits in
    // the pending slot, so the velocity is still zero once the step is completed.
    f.motion->add_prop_contact_response(push);
    f.motion->complete_step(BodyMode::full);
    EXPECT_EQ(body.body.velocity[0], 0);
    f.motion->begin_step();
    f.motion->step({}, normal_source_step, true);
    // A fifth of the push per tick, and the slot is used up.
    EXPECT_EQ(body.body.velocity[0], mul(fixed(1), 0x3333));
    EXPECT_EQ(body.pending.prop_force, (Q16Vector{}));
}

TEST(BodyStep, AnUncompletedContactStepIsDroppedByTheNextStep)
{
    Fixture f;
    Motion::Impl& body = f.body();
    body.body.pose.position[1] -= fixed(0.5); // sunk into the ground: a contact step would lift it
    refresh_body_pose(body.body.pose, 0);
    f.motion->set_start_hold(true);
    f.motion->begin_step();
    f.motion->step({}, normal_source_step, true);
    // The height after the step but before any contact work, so it is the base for both checks
    // below.
    std::int32_t const sunk = body.body.pose.position[1];
    f.motion->begin_step();
    EXPECT_FALSE(body.contact_step_pending);
    EXPECT_FALSE(body.snapshot.has_value());
    // With nothing pending this call must not move the body. If begin_step had kept the old
    // contact step, the height would rise here.
    f.motion->complete_step(BodyMode::full);
    EXPECT_EQ(body.body.pose.position[1], sunk);
    // Completed, the same step lifts the body out of the ground.
    f.motion->begin_step();
    f.motion->step({}, normal_source_step, true);
    f.motion->complete_step(BodyMode::full);
    // The body was sunk by 0.5; the limit of 0.3 asks for a clear lift without demanding that one
    // step undoes all of it.
    EXPECT_GT(body.body.pose.position[1], sunk + fixed(0.3));
}

// Every field of two body records, bit for bit.
void expect_same_state(BodyState const& a, BodyState const& b, int step)
{
    // A fatal check ends only this helper, not the calling test, so the caller has to look for the
    // failure itself.
    ASSERT_TRUE(same_pose(a.pose, b.pose)) << step;
    EXPECT_EQ(a.visual_angles, b.visual_angles) << step;
    EXPECT_EQ(a.previous_position, b.previous_position) << step;
    EXPECT_EQ(a.velocity, b.velocity) << step;
    EXPECT_EQ(a.angular_velocity, b.angular_velocity) << step;
    EXPECT_EQ(a.speed, b.speed) << step;
    EXPECT_EQ(a.signed_speed, b.signed_speed) << step;
    EXPECT_EQ(a.speed_integer, b.speed_integer) << step;
    EXPECT_EQ(a.start_engine_speed, b.start_engine_speed) << step;
    EXPECT_EQ(a.wheel_speed_scale, b.wheel_speed_scale) << step;
    EXPECT_EQ(a.wheel_speed, b.wheel_speed) << step;
    EXPECT_EQ(a.longitudinal_slip, b.longitudinal_slip) << step;
    EXPECT_EQ(a.lateral_slip, b.lateral_slip) << step;
    EXPECT_EQ(a.wheel_forward, b.wheel_forward) << step;
    EXPECT_EQ(a.wheel_lateral, b.wheel_lateral) << step;
    EXPECT_EQ(a.wheel_surface, b.wheel_surface) << step;
    EXPECT_EQ(a.wheel_contact, b.wheel_contact) << step;
    EXPECT_EQ(a.rumble, b.rumble) << step;
    EXPECT_EQ(a.tire_effect_gate, b.tire_effect_gate) << step;
    EXPECT_EQ(a.contacts, b.contacts) << step;
    EXPECT_EQ(a.barrier_contacts, b.barrier_contacts) << step;
    EXPECT_EQ(a.barrier_sector, b.barrier_sector) << step;
    EXPECT_EQ(a.impacts, b.impacts) << step;
    EXPECT_EQ(a.impact_records.size(), b.impact_records.size()) << step;
    EXPECT_EQ(std::memcmp(&a.damage, &b.damage, sizeof(DamageState)), 0) << step;
    EXPECT_EQ(std::memcmp(&a.righting, &b.righting, sizeof(RightingState)), 0) << step;
    EXPECT_EQ(a.motion_boundary, b.motion_boundary) << step;
}

struct Lap {
    std::vector<BodyState> states; // every step
    int laps = 0;
    double widest = 0; // farthest from the centre line
};

// A scripted player from a standing start on the oval, stepped as the scene session steps it.
Lap drive_laps(int steps)
{
    test_oval::OvalFixture f;
    std::unique_ptr<Motion> car = f.make_car(0, 0.0);
    Lap run;
    double last = 0;
    for (int i = 0; i < steps; ++i) {
        // The input is worked out from the body as the last step left it, so each step depends on
        // all those before it and a small difference would grow over the run.
        car->begin_step();
        DriverInput const input = test_oval::scripted_oval_input(car->body());
        if (car->apply_player_righting(true)) {
            car->step(input, normal_source_step, true);
            car->complete_step(BodyMode::full);
        }
        // Recorded even when righting skipped the step, so the index in states is the step number
        // and two runs can be compared entry by entry.
        run.states.push_back(car->body());
        test::OvalPosition const at = test_oval::oval_position_of(car->body());
        // A lap counts when the distance wraps round, from the last 100 units of the oval to the
        // first 100. As last begins at 0, the standing start is not counted.
        if (last > test::oval_lap_length() - 100 && at.distance < 100) {
            ++run.laps;
        }
        last = at.distance;
        run.widest = std::max(run.widest, std::abs(at.offset));
    }
    return run;
}

TEST(BodyStep, AScriptedPlayerDrivesLapsOfTheOvalTheSameWayEveryTime)
{
    int const steps = 4000;
    Lap const first = drive_laps(steps);
    BodyState const& end = first.states.back();
    EXPECT_EQ(end.motion_boundary, 0);
    EXPECT_GE(first.laps, 2);
    // On the road all the way, well inside the barriers.
    EXPECT_LT(first.widest, test::oval_half_width);
    EXPECT_GT(end.speed, test_body::fixed(1.2));
    EXPECT_EQ(end.contacts, 4);

    // The second run builds its own fixture and car, so a difference would mean that the result
    // depends on something besides the input, such as state kept from the first run.
    Lap const second = drive_laps(steps);
    ASSERT_EQ(second.states.size(), first.states.size());
    for (std::size_t i = 0; i < first.states.size(); ++i) {
        expect_same_state(first.states[i], second.states[i], static_cast<int>(i));
        // Stops at the first step that differs; the thousands after it would differ too and bury
        // the one that matters.
        if (HasFailure()) {
            break;
        }
    }
}

} // namespace
} // namespace varn::simulation
