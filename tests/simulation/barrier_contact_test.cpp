#include "simulation/barrier_contact.hpp"
#include "simulation/body_vector.hpp"
#include "simulation/car_body_extents.hpp"
#include "simulation/motion.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/q16_values.hpp"
#include "tests/support/track_writers.hpp"

#include <gtest/gtest.h>

namespace varn::simulation {
namespace {

using test::fixed;
using test::one;

test::Point3 at(double x, double z)
{
    return {fixed(x), 0, fixed(z)};
}

// Barriers over two 64-unit sectors centred on (0, 0) and (64, 0).
scene::BarrierData barriers(std::vector<test::BarrierSpec> specs)
{
    test::PointsSpec spec;
    spec.route.resize(1);
    spec.barriers = std::move(specs);
    std::vector<std::array<std::int32_t, 2>> const centres{{0, 0}, {64 * one, 0}};
    return scene::BarrierData(test::write_points(spec), centres);
}

// Car 0 level, facing +x, at (x, 0.5, z).
BodyPose level_pose(double x, double z)
{
    BodyPose pose;
    pose.position = {fixed(x), fixed(0.5), fixed(z)};
    pose.rows = {{{one, 0, 0}, {0, one, 0}, {0, 0, one}}};
    refresh_body_pose(pose, 0);
    return pose;
}

struct Outcome {
    BarrierContactResult result;
    BodyPose pose;
    Q16Vector velocity;
    BarrierRecovery recovery;
};

Outcome run(scene::BarrierData const& data, BodyPose pose, Q16Vector velocity, Q16Vector previous,
            BarrierRecovery recovery = {}, bool reverse = false)
{
    Outcome r{{}, pose, velocity, recovery};
    barrier_contact_test(r.result, data, r.pose, r.velocity, previous, 0, r.recovery, reverse);
    return r;
}

// A kind-0 or kind-1 wall along z = 2 from x = -20 to x = 20 (normal +z).
test::BarrierSpec wall_at_z2(std::uint8_t kind)
{
    return {at(-20, 2), at(20, 2), kind};
}

TEST(BarrierWalls, ApproachesFromATable)
{
    std::int32_t const hz = car_body_half_extents(0)[2];
    struct Case {
        char const* name;
        std::uint8_t kind;
        Q16Vector velocity;
        double previous_z;
        bool pushed;
        std::int32_t impulse;  // of the contact entry
        std::int32_t strength; // impact strength
    };
    Case const cases[] = {
        // Incoming 0.4 leaves at -0.04 (reflected, 0.1 of it kept): impulse 5 x 0.04.
        {"slow hit", 0, {0, 0, fixed(0.4)}, 0.8, true, 13110, 0},
        // Incoming 6.0 leaves at -0.6: impulse 5 x 0.6, strength 4 x (0.6 - 0.5).
        {"hard hit", 0, {0, 0, fixed(6.0)}, -4.8, true, 196590, 26200},
        {"hard hit on a kind-1 wall", 1, {0, 0, fixed(6.0)}, -4.8, true, 629088, 26200},
        // Moving away from the plane it overlaps: no push.
        {"leaving", 0, {0, 0, fixed(-0.4)}, 1.6, false, 0, 0},
        // Travelled further from the plane than it was: out of reach.
        {"receding", 0, {0, 0, fixed(0.4)}, 1.3, false, 0, 0},
    };
    for (auto const& c : cases) {
        scene::BarrierData const data = barriers({wall_at_z2(c.kind)});
        BodyPose const before = level_pose(0, 1.2);
        Outcome const r = run(data, before, c.velocity, {0, fixed(0.5), fixed(c.previous_z)});
        if (!c.pushed) {
            EXPECT_EQ(r.result.contact_count, 0u) << c.name;
            EXPECT_TRUE(r.result.contacts.empty()) << c.name;
            EXPECT_EQ(r.pose.position, before.position) << c.name;
            EXPECT_EQ(r.velocity, c.velocity) << c.name;
            continue;
        }
        EXPECT_EQ(r.result.contact_count, 1u) << c.name;
        // The deepest corner (0, the lowest index of the four tied) now lies on the plane.
        EXPECT_EQ(r.pose.corners[0][2], fixed(2)) << c.name;
        std::int32_t const w = c.velocity[2];
        EXPECT_EQ(r.velocity[2], w + mul(w, -6553) - w) << c.name;
        ASSERT_EQ(r.result.contacts.size(), 1u) << c.name;
        BarrierContactEntry const& e = r.result.contacts[0];
        EXPECT_EQ(e.impulse, static_cast<std::uint32_t>(c.impulse)) << c.name;
        EXPECT_EQ(e.segment, 0) << c.name;
        // Front corner, positive lateral side: 1.9 ahead, 0.2 down, 0.8 across.
        EXPECT_EQ(e.point, (Q16Vector{124518, r.pose.position[1] - 13107, r.pose.position[2] + 52428}))
            << c.name;
        EXPECT_EQ(r.result.outputs.contact_point, e.point) << c.name;
        EXPECT_EQ(r.result.outputs.impact_strength, c.strength) << c.name;
        // Pushed back along -z at a lever below and ahead of the body: it turns about the
        // forward and up axes, not the lateral one; the push vector lies along the wall normal.
        EXPECT_LT(r.result.moment[0], 0) << c.name;
        EXPECT_LT(r.result.moment[1], 0) << c.name;
        EXPECT_EQ(r.result.moment[2], 0) << c.name;
        EXPECT_EQ(e.push[0], 0) << c.name;
        EXPECT_EQ(e.push[1], 0) << c.name;
        EXPECT_EQ(e.push[2], hz) << c.name; // the wall plane lies hz beyond the moved centre
    }
}

TEST(BarrierWalls, ImpulseIsCappedAt33)
{
    // Car 0 hits the wall with corner 0, whose lever below the centre is lowered by 2.5:
    // r = (hx, -hy - 2.5, hz). The impulse J = 2 x the velocity change, (0, 0, -2.2 x speed),
    // scaled to 3.3 beyond it by 216268 / |J| in 16.16 (the length's root runs a little high,
    // so the capped J is not exactly 3.3); the moment is (-J.z r.up, J.z r.fwd, 0), term by term.
    scene::BarrierData const data = barriers({wall_at_z2(0)});
    struct Case {
        double speed;
        Q16Vector moment;
    };
    for (Case const& c : {Case{1.0, {-451275, -337737, 0}},    // J.z = -144178, below the cap
                          Case{3.0, {-676957, -506638, 0}},    // J.z -432534, capped to -216281
                          Case{4.0, {-676778, -506505, 0}}}) { // J.z -576712, capped to -216224
        Outcome const r =
            run(data, level_pose(0, 1.2), {0, 0, fixed(c.speed)}, {0, fixed(0.5), fixed(1.2 - c.speed)});
        EXPECT_EQ(r.result.moment, c.moment) << c.speed;
    }
}

TEST(BarrierWalls, KindOneWallsGiveScrapeValues)
{
    scene::BarrierData const data = barriers({wall_at_z2(1)});
    Outcome const r =
        run(data, level_pose(0, 1.2), {fixed(0.8), 0, fixed(0.4)}, {fixed(-0.8), fixed(0.5), fixed(0.8)});
    StepContactOutputs const& out = r.result.outputs;
    EXPECT_EQ(out.scrape_velocity[2], 0);
    EXPECT_EQ(out.scrape_velocity[0], fixed(0.8));
    EXPECT_EQ(out.scrape_speed, 52429);   // the length's root of 0.8 runs a unit high
    EXPECT_EQ(out.scrape_intensity, one); // (0.8 - 0.25) x 3 capped
    // 0.8 x 2^32 / (0.8 - 0.25), turned against the velocity.
    EXPECT_EQ(out.scrape_direction, (Q16Vector{-95322, 0, 0}));
    EXPECT_EQ(out.impact_strength, 0);

    // Along a kind-0 wall there are none.
    Outcome const plain = run(barriers({wall_at_z2(0)}), level_pose(0, 1.2), {fixed(0.8), 0, fixed(0.4)},
                              {fixed(-0.8), fixed(0.5), fixed(0.8)});
    EXPECT_EQ(plain.result.outputs.scrape_velocity, (Q16Vector{}));
    EXPECT_EQ(plain.result.outputs.scrape_speed, 0);
}

TEST(BarrierWalls, TwoWallsCountTwiceAndKeepTheFirstListedHit)
{
    // A second wall along x = 3 (normal +x) meets the nose.
    scene::BarrierData const data = barriers({wall_at_z2(0), {at(3, -20), at(3, 20), 0}});
    BodyPose const pose = level_pose(0.9, 1.2);
    Outcome const r = run(data, pose, {fixed(0.3), 0, fixed(0.4)}, {fixed(0.5), fixed(0.5), fixed(0.8)});
    EXPECT_EQ(r.result.contact_count, 2u);
    ASSERT_EQ(r.result.contacts.size(), 1u);
    EXPECT_EQ(r.result.contacts[0].segment, 0);
    // The nose wall (walked first) moves the body back its corner 0's 15892 and reflects 0.3 to
    // -1966; the side wall then its 8224 and 0.4 to -2622, whose impulse is 5 x 2622. Corner 0 ends on
    // both planes.
    EXPECT_EQ(r.pose.position,
              (Q16Vector{pose.position[0] - 15892, pose.position[1], pose.position[2] - 8224}));
    EXPECT_EQ(r.pose.corners[0], (Q16Vector{fixed(3), r.pose.corners[0][1], fixed(2)}));
    EXPECT_EQ(r.velocity, (Q16Vector{-1966, 0, -2622}));
    EXPECT_EQ(r.result.contacts[0].impulse, 13110u);
}

TEST(BarrierWalls, EndPostInsideTheFootprintPushesOut)
{
    // The wall ends at (0.5, 2): the body backs away from the plane but the post is inside it.
    scene::BarrierData const data = barriers({{at(-20, 2), at(0.5, 2), 0}});
    BodyPose const pose = level_pose(0, 1.5);
    Q16Vector const previous{fixed(-1), fixed(0.5), fixed(0.5)};
    Outcome const r = run(data, pose, {0, 0, fixed(-0.3)}, previous);
    EXPECT_EQ(r.result.contact_count, 1u);
    EXPECT_TRUE(r.result.contacts.empty());
    EXPECT_EQ(r.velocity, (Q16Vector{0, 0, fixed(-0.3)}));
    // Moved back along the way it came, m = (46330, 0, 46330) from the previous position toward the
    // post, by the lateral travel (60640 - 32761) / 46321 = 39443 (the ground axis normalises to
    // 65522, so the edge lies 60640 across): the post sits on the body's lateral edge.
    EXPECT_EQ(r.pose.position, (Q16Vector{-27883, pose.position[1], pose.position[2] - 27883}));
    EXPECT_EQ(fixed(2) - r.pose.position[2], car_body_half_extents(0)[2] - 2);
}

TEST(BarrierWalls, AnEmptySectorOnlyRefreshesThePose)
{
    scene::BarrierData const data = barriers({wall_at_z2(0)});
    BodyPose pose = level_pose(0, 1.2);
    pose.position = {fixed(500), fixed(0.5), 0}; // outside the sector grid
    Outcome const r = run(data, pose, {0, 0, fixed(0.4)}, {fixed(500), fixed(0.5), 0});
    BodyPose refreshed = pose;
    refresh_body_pose(refreshed, 0);
    EXPECT_EQ(r.pose.corners, refreshed.corners);
    EXPECT_EQ(r.result.contact_count, 0u);
    EXPECT_EQ(r.recovery.active, 0);
    EXPECT_EQ(r.recovery.head, -1);
}

// A gravel box x 10..30, z -10..10: its left edge (x = 10) is the kind-2 way in, the others are
// kind-3 walls; wound so that the inside is the inner side of the kind-2 edge.
std::vector<test::BarrierSpec> gravel_box(std::uint8_t walls = 3)
{
    return {
        {at(10, 10), at(30, 10), walls},
        {at(30, 10), at(30, -10), walls},
        {at(30, -10), at(10, -10), walls},
        {at(10, -10), at(10, 10), 2},
    };
}

TEST(BarrierRecovery, CrossingTheWayInStartsARecoveryThatPushesTheBodyOut)
{
    scene::BarrierData const data = barriers(gravel_box());
    for (bool reverse : {false, true}) {
        Q16Vector const entry{fixed(0.3), 0, fixed(0.05)};
        Outcome r = run(data, level_pose(10.5, 0), entry, {fixed(9.9), fixed(0.5), 0}, {}, reverse);
        ASSERT_EQ(r.result.recovery_started, 1);
        EXPECT_EQ(r.recovery.active, 1);
        EXPECT_EQ(r.recovery.head, 3);
        EXPECT_EQ(r.recovery.push, (Q16Vector{-1966, 0, 0}));
        EXPECT_EQ(r.recovery.heading, entry);
        int steps = 0;
        while (r.recovery.active != 0 && steps < 200) {
            Q16Vector const previous = r.pose.position;
            r.pose.position = wrap_add(r.pose.position, r.velocity);
            refresh_body_pose(r.pose, 0);
            r = run(data, r.pose, r.velocity, previous, r.recovery, reverse);
            EXPECT_EQ(r.result.recovery_started, 0);
            EXPECT_LE(q16_length(r.velocity), 0x10000 + 1966 + 16);
            ++steps;
        }
        ASSERT_EQ(r.recovery.active, 0) << reverse;
        EXPECT_EQ(r.result.recovery_ended, 1);
        for (auto const& corner : r.pose.corners) {
            EXPECT_LT(corner[0], fixed(10)) << reverse;
        }
        // Steered toward its travel (back out, drifting to +z), or its tail toward it in reverse.
        if (reverse) {
            EXPECT_GT(r.pose.rows[0][0], fixed(0.9));
            EXPECT_LT(r.pose.rows[0][2], 0);
        } else {
            EXPECT_LT(r.pose.rows[0][0], fixed(0.9));
            EXPECT_GT(r.pose.rows[0][2], fixed(0.2));
        }
        // The next call is a wall test again.
        Outcome const after = run(data, r.pose, r.velocity, r.pose.position, r.recovery);
        EXPECT_EQ(after.result.recovery_ended, 0);
        EXPECT_EQ(after.recovery.active, 0);
    }
}

TEST(BarrierRecovery, KindThreeWallsHoldTheBodyInsideAndRedirectItOnce)
{
    scene::BarrierData const data = barriers(gravel_box());
    BarrierRecovery recovery;
    recovery.active = 1;
    recovery.head = 3;
    recovery.push = {-1966, 0, 0};
    recovery.heading = {-fixed(0.2), 0, 0};
    // The lateral side sticks 0.425 through the top wall (z = 10), moving out at 0.2.
    BodyPose const pose = level_pose(20, 9.5);
    Outcome const first = run(data, pose, {0, 0, fixed(0.2)}, pose.position, recovery);
    EXPECT_EQ(first.recovery.active, 1);
    EXPECT_EQ(first.recovery.secondary, 0);
    EXPECT_EQ(first.recovery.wall_latch, 1);
    EXPECT_EQ(first.recovery.slide, (Q16Vector{-1966, 0, 0}));
    // Moved by the vector from corner 0 to its foot on the wall: the 27885 it sticks through.
    EXPECT_EQ(first.pose.corners[0][2], fixed(10));
    EXPECT_EQ(first.pose.position, (Q16Vector{pose.position[0], pose.position[1], pose.position[2] - 27885}));
    EXPECT_EQ(fixed(9.5) + car_body_half_extents(0)[2] - fixed(10), 27885);
    // The outward speed turns along the wall (toward the push), then the push is added.
    EXPECT_EQ(first.velocity, (Q16Vector{-mul(one, fixed(0.2)) - 1966, 0, 0}));

    // Along the same wall the later steps only add the nudge.
    BodyPose again = first.pose;
    again.position[2] += fixed(0.3);
    refresh_body_pose(again, 0);
    Outcome const second = run(data, again, first.velocity, first.pose.position, first.recovery);
    EXPECT_EQ(second.recovery.secondary, 0);
    EXPECT_EQ(second.velocity[0], first.velocity[0] - 1966 - 1966);
    EXPECT_EQ(second.recovery.heading[0], first.recovery.heading[0] - 1966 - 1966);

    // No wall touched: the push is still added, after the speed cap.
    Outcome const free = run(data, level_pose(20, 0), {fixed(3), 0, 0}, {}, recovery);
    EXPECT_EQ(free.velocity, (Q16Vector{unit_vector_q16({fixed(3), 0, 0})[0] - 1966, 0, 0}));
}

TEST(BarrierRecovery, BadChainsAreRefused)
{
    std::string const bad_index = "Barrier recovery has an invalid chain index";
    BarrierRecovery recovery;
    recovery.active = 1;
    BodyPose const pose = level_pose(20, 0);
    scene::BarrierData const box = barriers(gravel_box());
    scene::BarrierData const walls = barriers({wall_at_z2(0)});
    scene::BarrierData const none = barriers({});
    struct Case {
        char const* name;
        scene::BarrierData const& data;
        std::int32_t head;
        std::string error;
    };
    Case const cases[] = {
        {"head beyond the list", box, 4, bad_index},
        {"no head", box, -1, bad_index},
        {"head on a wall", walls, 0, bad_index},
        {"no segments", none, 0, "Barrier recovery chain does not close"},
    };
    for (auto const& c : cases) {
        recovery.head = c.head;
        EXPECT_EQ(test::error_text<std::runtime_error>([&] { run(c.data, pose, {}, {}, recovery); }), c.error)
            << c.name;
    }
    // A chain without a kind-2 segment simply ends the recovery.
    scene::BarrierData const closed = barriers({{at(10, 10), at(30, 10), 3}, {at(30, 10), at(10, 10), 3}});
    recovery.head = 0;
    Outcome const r = run(closed, pose, {}, {}, recovery);
    EXPECT_EQ(r.recovery.active, 0);
    EXPECT_EQ(r.result.recovery_ended, 1);
}

} // namespace
} // namespace varn::simulation
