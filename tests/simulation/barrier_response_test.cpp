/*
 * Checks how the result of a barrier contact test is carried into a body. The first tests pass
 * hand-made results straight to consume_barrier_response and look at the published outputs, the
 * pending moment, the recovery counters, the impact records and the damage. The last ones place a
 * body on a small track and call run_barrier_stage, which does the contact test and the response
 * together. That stage needs the position before the step as well as the current pose, so the
 * placing helper returns it.
 */
#include "simulation/barrier_response.hpp"
#include "simulation/car_body_extents.hpp"
#include "tests/simulation/body_fixture.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/track_writers.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace varn::simulation {
namespace {

using test_body::fixed;
using test_body::Fixture;
using test_body::one;

// The contact count is fixed at 2 whatever entries are passed, so a test can tell the published
// count from the number of entries. With recovery_started set, consuming the result also counts
// one recovery entry.
BarrierContactResult result_with(std::vector<BarrierContactEntry> contacts)
{
    BarrierContactResult result;
    result.outputs.contact_point = {1, 2, 3};
    result.outputs.scrape_speed = 0x8000;
    result.outputs.impact_strength = 0x4000;
    result.moment = {fixed(10), -fixed(20), fixed(5)};
    result.contact_count = 2;
    result.recovery_started = 1;
    result.contacts = std::move(contacts);
    return result;
}

// The point and segment are fixed, recognisable values that the tests look for again in the impact
// records.
BarrierContactEntry entry(std::uint32_t impulse, Q16Vector push)
{
    BarrierContactEntry e;
    e.impulse = impulse;
    e.push = push;
    e.point = {fixed(5), fixed(1), -fixed(7)};
    e.segment = 42;
    return e;
}

// The same result is consumed twice to separate what is overwritten from what accumulates: the
// moment and the contact count stay as in one result, while the recovery entries reach 2.
TEST(BarrierResponse, PublishesTheStepsContactWithoutImpacts)
{
    Fixture f;
    Motion::Impl& body = f.body();
    // A non-zero start shows that the old moment is dropped even on the first call.
    body.pending.barrier_moment = {7, 7, 7};
    BarrierContactResult const result = result_with({});
    consume_barrier_response(body, result);
    consume_barrier_response(body, result);
    EXPECT_EQ(body.pending.barrier_moment, result.moment); // replaced, not added
    EXPECT_EQ(body.body.contact_outputs.contact_point, (Q16Vector{1, 2, 3}));
    EXPECT_EQ(body.body.contact_outputs.scrape_speed, 0x8000);
    EXPECT_EQ(body.body.contact_outputs.impact_strength, 0x4000);
    EXPECT_EQ(body.body.barrier_contacts, 2);
    EXPECT_EQ(body.body.recovery.entries, 2u);
    EXPECT_EQ(body.body.recovery.exits, 0u);
    EXPECT_TRUE(body.body.impact_records.empty());
}

TEST(BarrierResponse, DamageKindsGiveImpactRecords)
{
    std::int32_t const hx = car_body_half_extents(0)[0];
    std::int32_t const hz = car_body_half_extents(0)[2];
    // `kinds` lists the expected records in order, and every record of a case must have the same
    // `intensity`; an empty list means that no record is made.
    struct Case {
        char const* name;
        std::uint32_t impulse;
        Q16Vector push;
        std::vector<ContactKind> kinds;
        std::int32_t intensity;
    };
    // The intensity is the impulse length times 58982, which is 0.9 in 16.16: 10000 gives about
    // 9000, and 0x10000 gives 58982. The knock's length is taken with q16_length so that its
    // rounding is included.
    Case const cases[] = {
        {"a touch", 200, {hx, 0, 0}, {}, 0},
        {"a knock", 10000, {hx, 0, 0}, {ContactKind::impact}, mul(q16_length({10000, 0, 0}), 58982)},
        // A full-strength hit on the front corner reaches parts 13 and 7: an end part hit, then a knock.
        {"a crash", 0x10000, {hx, 0, hz / 2}, {ContactKind::end_part_hit, ContactKind::impact}, 58982},
    };
    for (auto const& c : cases) {
        Fixture f;
        Motion::Impl& body = f.body();
        body.owner_flag = 0;
        consume_barrier_response(body, result_with({entry(c.impulse, c.push)}));
        auto const& records = body.body.impact_records;
        ASSERT_EQ(records.size(), c.kinds.size()) << c.name;
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].kind, c.kinds[i]) << c.name;
            EXPECT_EQ(records[i].intensity, c.intensity) << c.name;
            EXPECT_EQ(records[i].position, (Q16Vector{fixed(5), fixed(1), -fixed(7)})) << c.name;
            EXPECT_EQ(records[i].extra, 42) << c.name;
            EXPECT_EQ(records[i].owner, 0) << c.name;
        }
        // Only the crash expects two records, so the part level is checked for that case alone.
        if (c.kinds.size() == 2) {
            EXPECT_EQ(body.body.damage.part_levels[13], 2) << c.name;
        }
    }
}

TEST(BarrierResponse, ATornOffPartGoesToTheRacesPool)
{
    Fixture f;
    Motion::Impl& body = f.body();
    // The owner differs from the car's index 0, so the checks below can tell the two fields of the
    // detached part apart.
    body.damage_owner = 3;
    // A first full-strength front hit of the race tears off part 0.
    std::int32_t const hx = car_body_half_extents(0)[0];
    std::int32_t const hz = car_body_half_extents(0)[2];
    consume_barrier_response(body, result_with({entry(0x10000, {hx, 0, hz / 2})}));
    EXPECT_EQ(f.damage.detached_parts().count(), 1u);
    EXPECT_EQ(body.body.damage.part_levels[0], 3);
    auto const parts = f.damage.detached_parts().parts();
    // The count says that one part is detached but not which entry holds it, so the live one is
    // searched for; the assertion after it guards the dereferences.
    auto const alive =
        std::find_if(parts.begin(), parts.end(), [](DetachedPart const& p) { return p.alive != 0; });
    ASSERT_NE(alive, parts.end());
    EXPECT_EQ(alive->damage_owner, 3);
    EXPECT_EQ(alive->car, 0);
}

// The push has no component along the zeroed axis, yet the call must still throw: the reciprocal
// is needed for each contact entry whatever its push.
TEST(BarrierResponse, AZeroHalfExtentIsRefused)
{
    Fixture f;
    Motion::Impl& body = f.body();
    body.half_extents[1] = 0;
    EXPECT_EQ(test::error_text<std::runtime_error>([&] {
                  consume_barrier_response(body, result_with({entry(10000, {one, 0, 0})}));
              }),
              "Original fixed reciprocal has a zero divisor");
    // Without entries there is nothing to divide.
    consume_barrier_response(body, result_with({}));
    EXPECT_EQ(body.body.barrier_contacts, 2);
}

test::Point3 floor_point(double x, double z)
{
    return {fixed(x), 0, fixed(z)};
}

// A wall along z = 2 and a gravel box x 10..30, z -10..10 entered over x = 10, over two sectors.
scene::BarrierData track_barriers()
{
    // The wall is segment 0 and the way into the gravel is segment 4. Each edge of the box starts
    // where the one before ends, and the last returns to (10, 10), so the chain closes. Everything
    // lies within 32 units of the first sector's centre, which is why the stage tests expect
    // sector 0.
    test::PointsSpec spec;
    spec.route.resize(1);
    spec.barriers = {{floor_point(-20, 2), floor_point(20, 2), 0},
                     {floor_point(10, 10), floor_point(30, 10), 3},
                     {floor_point(30, 10), floor_point(30, -10), 3},
                     {floor_point(30, -10), floor_point(10, -10), 3},
                     {floor_point(10, -10), floor_point(10, 10), 2}};
    std::vector<std::array<std::int32_t, 2>> const centres{{0, 0}, {64 * one, 0}};
    return scene::BarrierData(test::write_points(spec), centres);
}

// The body at (x, z), moving `velocity` since `previous`.
Q16Vector place(Motion::Impl& body, double x, double z, Q16Vector velocity)
{
    // The coordinates are added to the body's present position, so a second call moves it on from
    // where it is. The returned position is the new one less the velocity: moving to z = 1.2 at
    // 0.4 gives 0.8. The height is left alone, and the velocity's vertical part is not subtracted.
    BodyPose& pose = body.body.pose;
    Q16Vector const previous{pose.position[0] + fixed(x) - velocity[0], pose.position[1],
                             pose.position[2] + fixed(z) - velocity[2]};
    // These additions must come after `previous` is worked out, or the offset would be counted
    // twice; the refresh then has to see the final position.
    pose.position[0] += fixed(x);
    pose.position[2] += fixed(z);
    refresh_body_pose(pose, 0);
    body.body.velocity = velocity;
    return previous;
}

TEST(BarrierStage, RunsTheTestAndTheResponseWhenSwitchedOn)
{
    scene::BarrierData const barriers = track_barriers();
    Fixture f(test_body::flat_surface(), 0, 1, &barriers);
    Motion::Impl& body = f.body();
    Q16Vector const previous = place(body, 0, 1.2, {0, 0, fixed(0.4)});
    // With a half width of about 0.93 the body's side reaches z = 2.13, through the wall at z = 2,
    // while it moves towards it.
    run_barrier_stage(body, previous);
    EXPECT_EQ(body.body.barrier_sector, 0);
    EXPECT_EQ(body.body.barrier_contacts, 1);
    EXPECT_NE(body.pending.barrier_moment, (Q16Vector{}));
    EXPECT_LT(body.body.velocity[2], 0);
    // 1.9 ahead, 0.2 down and 0.8 to the side of the pushed-out position, through the placed rows
    // (65522, 65524 and 65538 on the diagonal) in rounded product sums.
    ASSERT_EQ(body.body.pose.rows, (Q16Rows{{{65522, 0, 0}, {0, 65524, 0}, {0, 0, 65538}}}));
    Q16Vector const& at = body.body.pose.position;
    EXPECT_EQ(at[2] + mul(car_body_half_extents(0)[2], 65538), fixed(2)); // corner 0 on the wall
    EXPECT_EQ(body.body.contact_outputs.contact_point, (Q16Vector{124491, at[1] - 13105, at[2] + 52430}));

    // Switched off (the pit exit): nothing of the body changes.
    Fixture g(test_body::flat_surface(), 0, 1, &barriers);
    Motion::Impl& off = g.body();
    Q16Vector const from = place(off, 0, 1.2, {0, 0, fixed(0.4)});
    off.barrier_contacts_enabled = false;
    // The snapshot is taken after placing the body, so a difference can only come from the stage.
    BodyState const before = off.body;
    run_barrier_stage(off, from);
    EXPECT_EQ(off.body.barrier_sector, before.barrier_sector);
    EXPECT_EQ(off.body.barrier_contacts, 0);
    EXPECT_EQ(off.body.velocity, before.velocity);
    EXPECT_EQ(off.pending.barrier_moment, (Q16Vector{}));
}

TEST(BarrierStage, KeepsTheSectorDuringARecovery)
{
    scene::BarrierData const barriers = track_barriers();
    Fixture f(test_body::flat_surface(), 0, 1, &barriers);
    Motion::Impl& body = f.body();
    // Crossing the way into the gravel starts a recovery and counts it.
    Q16Vector const entry = place(body, 10.5, 0, {fixed(0.6), 0, 0});
    // The centre went from x = 9.9 to x = 10.5 in this step and so crossed the way in at x = 10.
    run_barrier_stage(body, entry);
    ASSERT_EQ(body.body.recovery.active, 1);
    EXPECT_EQ(body.body.recovery.entries, 1u);
    EXPECT_EQ(body.body.barrier_sector, 0);
    // The track has only two sectors, so 7 is a marker: a fresh lookup during the recovery would
    // replace it.
    body.body.barrier_sector = 7;
    // This moves the body 0.3 further on in x from where the first stage left it.
    Q16Vector const on = place(body, 0.3, 0, body.body.velocity);
    run_barrier_stage(body, on);
    EXPECT_EQ(body.body.barrier_sector, 7);
    EXPECT_EQ(body.body.recovery.active, 1);
}

} // namespace
} // namespace varn::simulation
