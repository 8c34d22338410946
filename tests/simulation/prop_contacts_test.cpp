/*
 * Exercises PropContacts without car bodies: construction from prop families, the rounding of the
 * matrix helpers, the motion of step(), blending between steps, and restoring a capture. family()
 * or roots() describes nodes and controllers, props() adds the sector grid and a height query, and
 * results are read from state() and the prop records. Where a test needs a prop already in motion,
 * it writes the record through PropContactsProbe and then steps, so it must also fill in fields
 * that a strike would have set. Expected values are fixed point, 65536 for 1.0, and angles count
 * 4096 steps to the turn.
 */
#include "data/fixed_point.hpp"
#include "simulation/prop_contacts.hpp"
#include "tests/simulation/prop_contacts_probe.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/hpc_writer.hpp"
#include "tests/support/q16_values.hpp"

#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <string>

namespace varn::simulation {
namespace {

using test::error_text;

using Centres = std::vector<std::array<int, 2>>;
using test::one;

std::array<float, 16> placement(float x, float y, float z)
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

// A family of `nodes` (parent, placement) with one controller per entry of `controlled`.
scene::PropResources family(std::vector<std::pair<std::int16_t, std::array<float, 16>>> nodes,
                            std::vector<std::uint32_t> controlled)
{
    scene::PropResources resources;
    for (auto const& [parent, matrix] : nodes) {
        ModelContainer::Node node;
        node.parent = parent;
        node.matrix = matrix;
        resources.actors.push_back(node);
    }
    // Indices are passed on unchecked, which lets a test name a node that does not exist. Nodes
    // without a controller are allowed too.
    for (std::uint32_t node : controlled) {
        resources.instances.push_back({node, scene::PropResources::no_actor});
    }
    return resources;
}

// Roots at x = 0, 2, 4, ... on the ground, one controller each.
scene::PropResources roots(std::size_t count, float y = 0)
{
    std::vector<std::pair<std::int16_t, std::array<float, 16>>> nodes;
    std::vector<std::uint32_t> controlled;
    for (std::size_t i = 0; i < count; ++i) {
        nodes.push_back({-1, placement(2.0f * static_cast<float>(i), y, 0)});
        controlled.push_back(static_cast<std::uint32_t>(i));
    }
    return family(nodes, controlled);
}

Centres const grid{{0, 0}, {64 * one, 0}, {0, 64 * one}, {64 * one, 64 * one}};

PropHeightQuery flat(std::int32_t height, Q16Vector normal = {0, one, 0})
{
    // Height and normal are captured by value, as the query outlives this call. Face 7 shows up
    // again as a cone's cached_face after a step.
    return [height, normal](std::int32_t, std::int32_t, std::uint32_t) {
        return std::optional<HpcSample>(HpcSample{height, normal, 7});
    };
}

PropContacts props(scene::PropResources const& cones, scene::PropResources const& posts,
                   scene::PropResources const& signs, PropHeightQuery query = flat(0),
                   bool low_gravity = false)
{
    return PropContacts(cones, posts, signs, grid, std::move(query), low_gravity);
}

TEST(PropConstruction, ReadsTheSectorGrid)
{
    PropContacts p = props({}, {}, {});
    EXPECT_EQ(p.sector_columns(), 2u);
    EXPECT_EQ(p.sector_rows(), 2u);
    EXPECT_EQ(p.sector_min_x(), 0);
    EXPECT_EQ(p.sector_max_z(), 64 * one);

    Centres const ragged{{0, 0}, {64 * one, 0}, {0, 64 * one}};
    EXPECT_EQ(error_text([&] { PropContacts({}, {}, {}, ragged, flat(0), false); }),
              "Props: original sector rows are incomplete");
    EXPECT_EQ(error_text([&] { PropContacts({}, {}, {}, Centres{}, flat(0), false); }),
              "Props: original terrain sector grid is missing");
}

TEST(PropConstruction, RejectsBadFamilies)
{
    std::string const registration = "Props: invalid original controller registration";
    std::string const range = "Props: original matrix exceeds fixed range";
    // One more than the limit in each family: 30 cones, 30 posts, 50 signs.
    EXPECT_EQ(error_text([&] { props(roots(31), {}, {}); }), registration);
    EXPECT_EQ(error_text([&] { props({}, roots(31), {}); }), registration);
    EXPECT_EQ(error_text([&] { props({}, {}, roots(51)); }), registration);
    EXPECT_EQ(error_text([&] { props({}, {}, {}, PropHeightQuery{}); }), registration);
    EXPECT_NO_THROW(props(roots(30), roots(30), roots(50)));

    // 32768.0 * 65536 is 2^31, one more than a 32-bit signed value holds, while -32768.0 fits
    // exactly. The node has no controller, so uncontrolled nodes are checked too.
    EXPECT_EQ(error_text([&] { props(family({{-1, placement(32768.0f, 0, 0)}}, {}), {}, {}); }), range);
    EXPECT_EQ(error_text([&] {
                  props({}, family({{-1, placement(std::numeric_limits<float>::quiet_NaN(), 0, 0)}}, {}), {});
              }),
              range);
    EXPECT_NO_THROW(props(family({{-1, placement(-32768.0f, 0, 0)}}, {}), {}, {}));
    EXPECT_THROW(props(family({{-1, placement(0, 0, 0)}}, {1}), {}, {}), std::out_of_range);
}

TEST(PropConstruction, ConvertsPlacementsToNearestFixed)
{
    // 1.5 / 65536 lies halfway and goes to the even neighbour; 2.5 / 65536 likewise.
    auto const matrix = std::array<float, 16>{
        1.5f / 65536, 2.5f / 65536, -1.5f / 65536, 0.75f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PropFamilyPoses const poses = family_poses_from_resource(family({{-1, matrix}}, {}));
    ASSERT_EQ(poses.poses.size(), 1u);
    EXPECT_EQ(poses.poses[0][0], 2);
    EXPECT_EQ(poses.poses[0][1], 2);
    EXPECT_EQ(poses.poses[0][2], -2);
    EXPECT_EQ(poses.poses[0][3], 49152);
    EXPECT_THAT(poses.visible, ::testing::ElementsAre(1));
}

TEST(PropConstruction, StartsEveryPropAtHome)
{
    // The cone node is turned a quarter about y in the model; its pose starts unturned.
    std::array<float, 16> turned{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 3.0f, 1.0f, -2.0f, 1};
    // Controller 0 drives node 1, so controller and node indices differ: the cone is cones()[0],
    // its pose cone_poses[1].
    auto const cones = family({{-1, placement(0, 0, 0)}, {-1, turned}}, {1});
    std::array<float, 16> sign_matrix{0.5f, 0.25f, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10.0f, 2.0f, 4.0f, 1};
    auto const signs = family({{-1, sign_matrix}}, {0});
    PropContacts p = props(cones, roots(2, 1.0f), signs, flat(0, {0, 60000, 100}));

    PropState const& s = p.state();
    Pose const expected_cone{one, 0, 0, 0, 0, one, 0, 0, 0, 0, one, 0, 3 * one, one, -2 * one, one};
    EXPECT_EQ(s.cone_poses[1], expected_cone);
    EXPECT_THAT(s.cone_states, ::testing::ElementsAre(4));
    EXPECT_THAT(s.post_states, ::testing::ElementsAre(0, 0));
    EXPECT_THAT(s.sign_states, ::testing::ElementsAre(0));
    EXPECT_EQ(s.prop_updates, 0u);
    EXPECT_EQ(s.prop_contacts, 0u);
    EXPECT_FALSE(s.prop_missing_surface);

    ConeProp const& cone = p.cones()[0];
    EXPECT_EQ(cone.node, 1u);
    EXPECT_EQ(cone.home_position, (Q16Vector{3 * one, one, -2 * one}));
    // The cone starts with a plain upward normal although the query gives (0, 60000, 100); posts
    // and signs take the queried one.
    EXPECT_EQ(cone.ground_normal, (Q16Vector{0, one, 0}));
    EXPECT_EQ(cone.face_valid, 1);

    PostProp const& post = p.posts()[1];
    EXPECT_EQ(post.position, (Q16Vector{2 * one, one, 0}));
    EXPECT_EQ(post.base_point, (Q16Vector{2 * one, one + 34406, 0}));
    EXPECT_EQ(post.top_point, post.base_point);
    EXPECT_EQ(post.ground_normal, (Q16Vector{0, 60000, 100}));

    SignProp const& sign = p.signs()[0];
    // Corners are position + row 1 ± row 0. With row 0 = (0.5, 0.25, 0), x is 10 ± 0.5 and y is 2
    // + 1 ± 0.25.
    EXPECT_EQ(sign.corner_a, (Q16Vector{10 * one + 0x8000, 3 * one + 0x4000, 4 * one}));
    EXPECT_EQ(sign.corner_b, (Q16Vector{10 * one - 0x8000, 3 * one - 0x4000, 4 * one}));
    EXPECT_EQ(sign.ground_normal, (Q16Vector{0, 60000, 100}));
}

TEST(PropConstruction, MissingGroundIsReportedNotFatal)
{
    PropHeightQuery const none = [](std::int32_t, std::int32_t, std::uint32_t) {
        return std::optional<HpcSample>{};
    };
    PropContacts p = props({}, roots(1), {}, none);
    // Building goes on without ground: the flag is raised and the normal stays zero.
    EXPECT_TRUE(p.state().prop_missing_surface);
    EXPECT_EQ(p.posts()[0].ground_normal, (Q16Vector{0, 0, 0}));
}

TEST(PropConstruction, SignSubtreeHoldsTheNodeAndEverythingBelowIt)
{
    auto const m = placement(0, 0, 0);
    // 0 root; 1 under 0; 2 and 3 under 1; 4 under 0; 5 under 2.
    auto const signs = family({{-1, m}, {0, m}, {1, m}, {1, m}, {0, m}, {2, m}}, {1, 4});
    PropContacts p = props({}, {}, signs);
    // Node 5 gets in through 2, so the descent goes beyond direct children; 0 and 4 lie outside
    // node 1.
    EXPECT_THAT(p.signs()[0].subtree, ::testing::ElementsAre(1, 2, 3, 5));
    EXPECT_THAT(p.signs()[1].subtree, ::testing::ElementsAre(4));
}

TEST(PropConstruction, QueriesTheHeightSurface)
{
    test::HpcSpec spec;
    spec.cells[0] = {
        test::add_hpc_square(spec, 0, 0, one, [](std::int32_t, std::int32_t) { return 3 * one; })};
    HpcSurface const surface(test::write_hpc(spec));
    PropContacts p(roots(0), roots(1, 1.0f), {}, grid, surface, false);
    EXPECT_FALSE(p.state().prop_missing_surface);
    EXPECT_EQ(p.posts()[0].ground_normal, (Q16Vector{0, one, 0}));
}

TEST(PropMath, RotationMatrix)
{
    for (Q16Vector const axis : {Q16Vector{one, 0, 0}, Q16Vector{0, one, 0}, Q16Vector{0, 0, one}}) {
        EXPECT_EQ(prop_rotation_matrix(axis, 0), prop_identity_rows());
    }
    Q16Rows const quarter = prop_rotation_matrix({0, one, 0}, 1024);
    // 1024 of 4096 steps is a quarter turn, which comes out without any rounding residue: row 0
    // goes to -z and row 2 to +x.
    EXPECT_EQ(quarter, (Q16Rows{{{0, 0, -one}, {0, one, 0}, {one, 0, 0}}}));
}

TEST(PropMath, FrameProductsRoundAndCheckRange)
{
    EXPECT_EQ(to_frame({one, 0, 0}, prop_identity_rows()), (Q16Vector{one, 0, 0}));
    // Entries are raw units of 1/65536, so that products fall between two results. Last row: 0.5 *
    // 3 = 1.5 gives 2.
    Q16Rows const m{{{1, 0, 0}, {0, 2, 0}, {3, 0, 0}}};
    // Sums of 0.5, 1.5 and -0.5 units round to the even neighbour.
    EXPECT_EQ(to_frame({0x8000, 0xC000, 0x18000}, m), (Q16Vector{0, 2, 2}));
    EXPECT_EQ(to_frame({-0x8000, 0, 0}, m), (Q16Vector{0, 0, -2}));
    // from_frame multiplies by the columns: v.x·row0 + v.y·row1 + v.z·row2.
    Q16Rows const n{{{one, 2 * one, 0}, {0, one, 0}, {0, 0, one}}};
    EXPECT_EQ(from_frame({one, one, 0}, n), (Q16Vector{one, 3 * one, 0}));
    // to_frame takes the dot product with each row, 1 * 1 + 1 * 2 = 3 for row 0. It undoes
    // from_frame just for rows of unit length at right angles, which these are not.
    EXPECT_EQ(to_frame({one, one, 0}, n), (Q16Vector{3 * one, one, 0}));

    Q16Rows big = prop_identity_rows();
    // 32767.0 doubled is past the 32768.0 limit; the helpers throw instead of wrapping.
    big[0][0] = 0x7FFF0000;
    EXPECT_EQ(error_text([&] {
                  to_frame({2 * one, 0, 0}, big);
              }),
              "Props: original matrix exceeds fixed range");
    EXPECT_EQ(error_text([&] {
                  from_frame({2 * one, 0, 0}, big);
              }),
              "Props: original matrix exceeds fixed range");
}

TEST(PropStep, FreshConeDropsAndSettles)
{
    PropContacts p = props(roots(1, 1.0f), {}, {}, flat(5 * one));
    PropContacts q = props(roots(1, 1.0f), {}, {});
    q.step();
    ConeProp const& cone = q.cones()[0];
    // From 1.0 to 0.46 in one step, while gravity takes about 0.1: the cone is set straight onto
    // the ground. 30146 is the height of its position when it stands.
    EXPECT_EQ(cone.position[1], 30146);
    EXPECT_EQ(cone.velocity, (Q16Vector{0, 0, 0}));
    EXPECT_EQ(cone.rows[1], (Q16Vector{0, one, 0}));
    EXPECT_EQ(cone.grounded, 1);
    EXPECT_EQ(cone.aligned, 1);
    // The first step leaves the state alone; the second finds the cone settled and makes it
    // resting.
    EXPECT_EQ(cone.state, ConeState::untouched);
    EXPECT_EQ(cone.cached_face, 7);
    EXPECT_EQ(q.state().cone_poses[0][13], 30146);
    q.step();
    EXPECT_EQ(q.cones()[0].state, ConeState::resting);
    EXPECT_THAT(q.state().cone_states, ::testing::ElementsAre(2));
    EXPECT_EQ(q.state().prop_updates, 2u);

    // Ground 5.0 above the home: the cone is lifted onto it.
    p.step();
    EXPECT_EQ(p.cones()[0].position[1], 5 * one + 30146);
}

TEST(PropStep, GravityOfAFallingCone)
{
    struct Case {
        bool low_gravity;
        std::int32_t drop;
    };
    for (Case const c : {Case{false, 6553}, Case{true, 655}}) {
        PropContacts p = props(roots(1, 3.0f), {}, {}, flat(0), c.low_gravity);
        p.step();
        // Velocity changes first and then moves the cone, so both show the same drop. 6553 is
        // about 0.1 per step, and low gravity takes a tenth of it.
        EXPECT_EQ(p.cones()[0].position[1], 3 * one - c.drop) << c.low_gravity;
        EXPECT_EQ(p.cones()[0].velocity[1], -c.drop);
        EXPECT_EQ(p.cones()[0].grounded, 0);
    }
}

TEST(PropStep, FrictionOfASlidingCone)
{
    struct Case {
        std::int32_t speed;
        std::int32_t after;
        ConeState state;
    };
    // A speed of 1.0 keeps nine tenths: 65536 * 0.9 = 58982.4, cut to 58982. A speed of 200 is
    // small enough to be stopped outright, and the cone rests.
    for (Case const c : {Case{200, 0, ConeState::resting}, Case{one, 58982, ConeState::free}}) {
        PropContacts p = props(roots(1), {}, {});
        ConeProp& cone = PropContactsProbe::cone(p, 0);
        // Start in the settled pose, 30146 above the ground, so that friction is the sole
        // influence on the speed.
        cone.position = {0, 30146, 0};
        cone.velocity = {c.speed, 0, 0};
        cone.state = ConeState::free;
        cone.grounded = cone.aligned = cone.moving = 1;
        p.step();
        EXPECT_EQ(p.cones()[0].velocity, (Q16Vector{c.after, 0, 0})) << c.speed;
        EXPECT_EQ(p.cones()[0].position, (Q16Vector{c.after, 30146, 0}));
        EXPECT_EQ(p.cones()[0].state, c.state);
    }
}

TEST(PropStep, StruckConeSpeedAndSpinAreLimited)
{
    PropContacts p = props(roots(1, 10.0f), {}, {});
    ConeProp& cone = PropContactsProbe::cone(p, 0);
    cone.state = ConeState::struck;
    // A fiftieth of 150.0 is 3.0, above the limit of about 2.0; the spin exceeds its limit too. At
    // 10.0 up, the ground plays no part.
    cone.pending_push = {150 * one, 0, 0};
    // The stored spin has the opposite sign: a pending +1.0 ends as -32761.
    cone.pending_spin = {one, 0, 0};
    p.step();
    ConeProp const& after = p.cones()[0];
    // Spin 1.0 (measured 65550) cut by 2^31 / 65550 = 32761.
    EXPECT_EQ(after.spin, (Q16Vector{-32761, 0, 0}));
    EXPECT_EQ(after.rotating, 1);
    EXPECT_EQ(after.state, ConeState::free);
    // 0.02 of the push is about 3.0 (196587) with -6553 of gravity; cut to about 2.0.
    std::int32_t const length = q16_length({196587, -6553, 0});
    // 2^33 is 2.0 in fixed point times 65536, so the factor is 2.0 / length, here about 0.67.
    auto const factor = static_cast<std::int32_t>(0x200000000LL / length);
    Q16Vector const limited{mul(196587, factor), mul(-6553, factor), 0};
    EXPECT_EQ(after.velocity, limited);
    // mul rounds down, so -4366.3 becomes -4367.
    EXPECT_EQ(limited, (Q16Vector{130987, -4367, 0})); // 2^33 / 196712 = 43667
    EXPECT_EQ(q16_length(limited), 131062);
    EXPECT_EQ(after.position, (Q16Vector{limited[0], 10 * one + limited[1], 0}));
    // Turned about its row 0 by (−32761·651) >> 16 = −326 steps: row 0 stays, rows 1 and 2 turn to
    // (0, c, -s) and (0, s, c) with s = T[326] = 31424 and c = T[1350] = 57510, made unit.
    EXPECT_EQ(after.rows, (Q16Rows{{{one, 0, 0}, {0, 57514, -31427}, {0, 31426, 57514}}}));
}

TEST(PropStep, TumblingConeRestsOnItsSupportCurve)
{
    // Lying on its side (axis along x) and spinning about the vertical row 0, so that the axis stays
    // level: tilt 1024 on the middle line.
    PropContacts p = props(roots(1, 0.2f), {}, {});
    ConeProp& cone = PropContactsProbe::cone(p, 0);
    cone.state = ConeState::free;
    cone.rows = {{{0, -one, 0}, {one, 0, 0}, {0, 0, one}}};
    cone.spin = {3000, 0, 0};
    cone.rotating = 1;
    p.step();
    ConeProp const& after = p.cones()[0];
    // 2105853 * 1024 / 65536 is 32903, less 14676 gives 18227: the cone is lifted from 0.2 to
    // about 0.28 above the ground.
    EXPECT_EQ(after.position[1], mul(2105853, 1024) - 14676);
    EXPECT_EQ(after.rows[1][1], 0);
    EXPECT_NE(after.rows[1][2], 0) << "the axis turned about row 0";
    EXPECT_EQ(after.velocity, (Q16Vector{0, 0, 0}));
    EXPECT_EQ(after.grounded, 1);
    // Being grounded does not end the motion by itself: on its side the cone is not aligned and
    // stays free.
    EXPECT_EQ(after.aligned, 0);
    EXPECT_EQ(after.state, ConeState::free);
}

TEST(PropStep, ConeFailures)
{
    // With a level normal a divisor becomes zero; the constructor accepts it and the step throws.
    PropContacts p = props(roots(1), {}, {}, flat(0, {one, 0, 0}));
    EXPECT_EQ(error_text([&] { p.step(); }), "Props: original fixed division has a zero divisor");

    bool ground = true;
    // The query holds ground by reference, so the later assignments reach the one already stored
    // in q. The constructor must still see a surface.
    PropContacts q = props(roots(1, 3.0f), {}, {}, [&ground](std::int32_t, std::int32_t, std::uint32_t) {
        return ground ? std::optional<HpcSample>(HpcSample{0, {0, one, 0}, 0}) : std::nullopt;
    });
    ground = false;
    q.step();
    EXPECT_TRUE(q.state().prop_missing_surface);
    // Without a surface the cone goes on falling by 6553, and the flag tells of the latest step,
    // not of the past.
    EXPECT_EQ(q.cones()[0].position[1], 3 * one - 6553);
    ground = true;
    q.step();
    EXPECT_FALSE(q.state().prop_missing_surface);
}

TEST(PropStep, StruckPostTopplesAndLands)
{
    for (std::uint8_t hard : {0, 1}) {
        PropContacts p = props({}, roots(1), {});
        PostProp& post = PropContactsProbe::post(p, 0);
        post.state = PostState::struck;
        post.topple_axis = {one, 0, 0};
        post.topple_rate = 0x190000;
        post.hard_hit = hard;
        p.step();
        EXPECT_EQ(p.posts()[0].state, PostState::toppling);
        // 0x190000 is 25.0; 25 degrees of a 4096-step turn are 284.4, cut to 284 and with the sign
        // reversed.
        EXPECT_EQ(p.posts()[0].step_rotation, prop_rotation_matrix({one, 0, 0}, -284));
        for (int i = 0; i < 3; ++i) {
            p.step();
            EXPECT_EQ(p.posts()[0].state, PostState::toppling) << i;
        }
        // The first step turns struck into toppling, three more keep it there, and this fifth one
        // lands it.
        p.step();
        PostProp const& down = p.posts()[0];
        EXPECT_EQ(down.state, hard != 0 ? PostState::down_for_good : PostState::down);
        EXPECT_EQ(down.rows[1][1], 0);
        // The top point lies 34406 along row 1 from the base point. Row 1 is level now, so the
        // height stays that of the base.
        EXPECT_EQ(down.top_point[2], mul(down.rows[1][2], 34406));
        EXPECT_EQ(down.top_point[1], 34406);
        EXPECT_EQ(p.state().post_poses[0][5], 0);
        EXPECT_THAT(p.state().post_states, ::testing::ElementsAre(hard != 0 ? 5 : 1));
    }
}

TEST(PropStep, WaitingPostsSpringBackWithAnEvent)
{
    PropContacts p = props({}, roots(2), {});
    PropContactsProbe::post(p, 0).state = PostState::waiting;
    PropContactsProbe::post(p, 0).delay = 2;
    PropContactsProbe::post(p, 1).state = PostState::waiting;
    // A delay of n is counted down for n steps and the event follows on the next: post 1 on step
    // 2, post 0 on step 3.
    PropContactsProbe::post(p, 1).delay = 1;
    p.step();
    EXPECT_TRUE(p.state().events.empty());
    p.step();
    ASSERT_EQ(p.state().events.size(), 1u);
    EXPECT_EQ(p.state().events[0].x, 2 * one);
    p.step();
    // The event of the step before is gone and the sequence starts at 0 again, so events must be
    // read after each step.
    ASSERT_EQ(p.state().events.size(), 1u);
    PropImpactEvent const& e = p.state().events[0];
    EXPECT_EQ((Q16Vector{e.x, e.y, e.z}), (Q16Vector{0, 34406, 0}));
    EXPECT_EQ(e.kind, ContactKind::post_springs_back);
    EXPECT_EQ(e.strength, 0x10000);
    EXPECT_EQ(e.own_car, 0);
    EXPECT_EQ(e.sequence, 0u);
    EXPECT_EQ(p.posts()[0].state, PostState::springing_back);
    EXPECT_EQ(p.state().prop_updates, 3u);
}

TEST(PropStep, SpringingPostReturnsHome)
{
    PropContacts p = props({}, roots(1), {});
    PostProp& post = PropContactsProbe::post(p, 0);
    post.state = PostState::springing_back;
    post.rows = {{{one, 0, 0}, {0, 0, -one}, {0, one, 0}}}; // lying flat
    // Normally set when a post that is down is released; written here because the probe jumps over
    // that.
    post.step_rotation = prop_rotation_matrix({one, 0, 0}, 56);
    int steps = 0;
    // A quarter turn of 1024 takes about 19 steps of 56. The bound of 40 ends the loop if the post
    // does not get home.
    while (p.posts()[0].state == PostState::springing_back && steps < 40) {
        p.step();
        ++steps;
    }
    EXPECT_EQ(p.posts()[0].state, PostState::standing);
    EXPECT_EQ(p.posts()[0].rows, prop_identity_rows());
    EXPECT_GT(steps, 10);
}

TEST(PropStep, FallingSignTurnsAboutItsPivot)
{
    PropContacts p = props({}, {}, roots(1, 1.0f));
    SignProp& sign = PropContactsProbe::sign(p, 0);
    sign.state = SignState::falling;
    // The rate that a hit at about 0.4 produces, with the hinge 0.05 above the foot.
    sign.fall_rate = 97;
    sign.pivot = {0, one + 3276, 0};
    for (int i = 0; i < 3; ++i) {
        p.step();
        SignProp const& s = p.signs()[0];
        EXPECT_EQ(s.pivot, (Q16Vector{0, one + 3276, 0}));
        for (int k = 0; k < 3; ++k) {
            // The pivot stays put and the position hangs on it, 3276 back along row 1. Upright,
            // this gives the home height of 1.0 again.
            EXPECT_EQ(s.position[k], s.pivot[k] - mul(3276, s.rows[1][k])) << i;
        }
        EXPECT_EQ(p.state().sign_poses[0][13], s.position[1]);
    }

    // Falling the other way, its face comes down on the first step and lies flat.
    PropContacts q = props({}, {}, roots(1, 1.0f));
    PropContactsProbe::sign(q, 0).state = SignState::falling;
    PropContactsProbe::sign(q, 0).fall_rate = -97;
    // Hinge near the top edge: 62260 + 3276 = 65536, the height of the sign.
    PropContactsProbe::sign(q, 0).pivot = {0, one + 62260, 0};
    q.step();
    EXPECT_EQ(q.signs()[0].state, SignState::down);
    EXPECT_EQ(q.signs()[0].rows[2][1], 0);
    EXPECT_EQ(q.signs()[0].position[1], one + 62260 - mul(-3276, q.signs()[0].rows[1][1]));
}

TEST(PropPresent, BlendsPosesBetweenSteps)
{
    PropContacts p = props(roots(1, 10.0f), {}, {});
    // Right after a reset every fraction gives the current poses.
    EXPECT_EQ(p.present(0.3f).cone_poses, p.state().cone_poses);

    ConeProp& cone = PropContactsProbe::cone(p, 0);
    cone.state = ConeState::free;
    cone.velocity = {one, 0, 0};
    p.step(); // moves 1.0 in x and falls 6553
    Pose const now = p.state().cone_poses[0];
    Pose before = now;
    before[12] = 0;
    before[13] = 10 * one;

    // Fractions outside 0 to 1 are clamped, not extrapolated.
    for (float f : {1.0f, 2.0f}) {
        EXPECT_EQ(p.present(f).cone_poses[0], now) << f;
    }
    for (float f : {0.0f, -1.0f}) {
        EXPECT_EQ(p.present(f).cone_poses[0], before) << f;
    }
    Pose const quarter = p.present(0.25f).cone_poses[0];
    EXPECT_NEAR(quarter[12], one / 4, 1);
    EXPECT_NEAR(quarter[13], 10 * one - 6553 / 4, 1);
    // Counters come from the latest step and are not blended.
    EXPECT_EQ(p.present(0.25f).prop_updates, 1u);
    // A NaN fails ordinary comparisons, so clamping alone could let it through. Infinity is
    // refused as well, although it could be clamped.
    EXPECT_EQ(error_text([&] { p.present(std::numeric_limits<float>::quiet_NaN()); }),
              "Prop presentation requires a finite fraction");
    EXPECT_THROW(p.present(std::numeric_limits<float>::infinity()), std::runtime_error);
}

std::vector<std::uint8_t> words(std::vector<std::uint32_t> const& values, std::size_t size)
{
    std::vector<std::uint8_t> bytes(size, 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        for (int b = 0; b < 4; ++b) {
            // Low byte first: 0x00010000 becomes 0, 0, 1, 0. Bytes past the values stay zero, and
            // size must be at least four times their number, or the write runs over the end.
            bytes[4 * i + b] = static_cast<std::uint8_t>(values[i] >> (8 * b));
        }
    }
    return bytes;
}

TEST(PropCaptured, RestoresAndRejectsCaptures)
{
    auto const m = placement(0, 0, 0);
    auto const signs = family({{-1, m}, {0, m}}, {0});
    PropContacts p = props(roots(1), roots(1), signs);
    p.step();

    // Cone: identity rows, position (1, 2, 3), normal, then zero motion, face 9 valid, state free.
    std::vector<std::uint32_t> cone{one, 0, 0, 0, one, 0, 0, 0, one, 1 * one, 2 * one, 3 * one, 0, one, 0};
    // Fifteen words are given and the zeros run up to word 26, so face, valid flag and state land
    // in words 27, 28 and 29; word 29 is altered below.
    cone.resize(27, 0);
    for (std::uint32_t v : {9u, 1u, 0u, 1u, 1u, 0u, 0u}) {
        cone.push_back(v);
    }
    auto const cone_bytes = words(cone, captured_cone_size);
    std::vector<std::uint32_t> post(16 + 9 + 9 + 15 + 2, 0);
    post.push_back(1); // down
    CapturedPostRecord post_record{};
    auto const post_bytes = words(post, captured_post_size);
    std::copy(post_bytes.begin(), post_bytes.end(), post_record.begin());
    std::vector<std::uint32_t> sign(13, 0);
    sign.push_back(1); // down
    auto const sign_bytes = words(sign, captured_sign_size);
    CapturedSignPose sign_pose{placement(4.0f, 0, 0), 0};

    auto const restore = [&](std::span<std::uint8_t const> c, std::span<std::uint8_t const> s,
                             CapturedSignPose const& pose) {
        p.restore_captured(c, std::span(&post_record, 1), s, std::span(&pose, 1));
    };
    std::string const counts = "Props: captured controller counts differ from canonical registration";
    // 203 bytes do not make a whole cone record; the next case has no post record for the one
    // post.
    EXPECT_EQ(error_text([&] { restore(std::span(cone_bytes).first(203), sign_bytes, sign_pose); }), counts);
    EXPECT_EQ(error_text([&] { p.restore_captured(cone_bytes, {}, sign_bytes, std::span(&sign_pose, 1)); }),
              counts);
    auto bad_cone = cone;
    bad_cone[29] = 3;
    EXPECT_EQ(error_text([&] { restore(words(bad_cone, captured_cone_size), sign_bytes, sign_pose); }),
              "Props: unsupported captured cone state");
    auto bad_sign = sign;
    bad_sign[13] = 2;
    EXPECT_EQ(error_text([&] { restore(cone_bytes, words(bad_sign, captured_sign_size), sign_pose); }),
              "Props: unsupported captured sign state");
    CapturedSignPose far{placement(40000.0f, 0, 0), 0};
    EXPECT_EQ(error_text([&] { restore(cone_bytes, sign_bytes, far); }),
              "Props: original matrix exceeds fixed range");
    // The bad sign state and the bad pose came with a valid cone, so a restore that wrote as it
    // read would have changed the cone by now.
    EXPECT_EQ(p.cones()[0].state, ConeState::untouched) << "a failed restore changes nothing";

    restore(cone_bytes, sign_bytes, sign_pose);
    PropState const& s = p.state();
    EXPECT_EQ(p.cones()[0].position, (Q16Vector{one, 2 * one, 3 * one}));
    EXPECT_EQ(p.cones()[0].cached_face, 9);
    EXPECT_THAT(s.cone_states, ::testing::ElementsAre(0));
    EXPECT_THAT(s.post_states, ::testing::ElementsAre(1));
    EXPECT_THAT(s.sign_states, ::testing::ElementsAre(1));
    EXPECT_EQ(s.cone_poses[0][12], one);
    EXPECT_EQ(s.sign_poses[0][12], 4 * one);
    // The capture holds one pose for the sign, yet both its nodes end up hidden.
    EXPECT_THAT(s.sign_visible, ::testing::ElementsAre(0, 0));
    EXPECT_EQ(s.prop_updates, 1u);
    // The previous poses are replaced too, so no blend runs from before the restore.
    EXPECT_EQ(p.present(0.0f).cone_poses, s.cone_poses);

    PropCapture const capture = p.export_state();
    ASSERT_EQ(capture.cones.size(), 1u);
    EXPECT_EQ(capture.cones[0].position, (Q16Vector{one, 2 * one, 3 * one}));
    // Exported states are plain numbers: 0 for a free cone, 1 for a post that is down.
    EXPECT_EQ(capture.cones[0].state, 0);
    EXPECT_EQ(capture.posts[0].state, 1);
    EXPECT_EQ(capture.signs[0].pose[12], 4 * one);
    EXPECT_EQ(capture.signs[0].visible, 0);
}

} // namespace
} // namespace varn::simulation
