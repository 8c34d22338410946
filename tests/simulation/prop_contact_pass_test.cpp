/*
 * Checks what happens when car bodies meet cones, posts and signs on flat ground at height zero.
 * at() turns positions into prop families, flat_props() builds a PropContacts from them, and
 * body_at() makes an unturned car body. A test passes bodies to contact_body or contact_bodies,
 * then reads the returned force and feedback, the prop records and the event lists. Contact
 * changes the records at once, while toppling, countdowns and pending pushes advance in step(), so
 * the order of the two calls matters. Distances are fixed point with 65536 for 1.0.
 */
#include "data/fixed_point.hpp"
#include "simulation/prop_contacts.hpp"
#include "tests/simulation/prop_contacts_probe.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/q16_values.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace varn::simulation {
namespace {

using test::error_text;

using test::one;
std::vector<std::array<int, 2>> const sector_grid{{0, 0}, {64 * one, 0}, {0, 64 * one}, {64 * one, 64 * one}};

// One root node per position, one controller each.
scene::PropResources at(std::vector<std::array<float, 3>> const& positions, std::size_t children = 0)
{
    scene::PropResources resources;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        ModelContainer::Node node;
        node.matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, positions[i][0], positions[i][1], positions[i][2],
                       1};
        resources.actors.push_back(node);
        // Record the root before adding children: size() - 1 is its index just now and would name
        // a child afterwards.
        resources.instances.push_back(
            {static_cast<std::uint32_t>(resources.actors.size() - 1), scene::PropResources::no_actor});
        for (std::size_t c = 0; c < children; ++c) {
            ModelContainer::Node child;
            // The parent comes from the stored root index, as the list grows with each child. One
            // position with two children gives nodes 0, 1 and 2, the last two under 0.
            child.parent = static_cast<std::int16_t>(resources.instances.back().first);
            resources.actors.push_back(child);
        }
    }
    return resources;
}

PropContacts flat_props(scene::PropResources const& cones, scene::PropResources const& posts,
                        scene::PropResources const& signs)
{
    return PropContacts(
        cones, posts, signs, sector_grid,
        [](std::int32_t, std::int32_t, std::uint32_t) {
            return std::optional<HpcSample>(HpcSample{0, {0, one, 0}, 0});
        },
        false);
}

PropContactBody body_at(Q16Vector position, Q16Vector velocity = {0, 0, 0}, std::uint8_t own = 1)
{
    PropContactBody body;
    body.pose.position = position;
    body.pose.rows = prop_identity_rows();
    body.velocity = velocity;
    body.own_car = own;
    return body;
}

TEST(PropContactPass, StillCarTopplesAStandingPost)
{
    PropContacts p = flat_props({}, at({{0, 0, 0}}), {});
    PropContactResponse const r = p.contact_body(body_at({0, 0, 0}));
    EXPECT_EQ(r.contacts, 1u);
    // With no velocity there is neither a push back nor a direction to fall in, yet the overlap
    // alone fells the post, about the x axis.
    EXPECT_EQ(r.force, (Q16Vector{0, 0, 0}));
    EXPECT_EQ(r.feedback, 0);
    PostProp const& post = p.posts()[0];
    EXPECT_EQ(post.state, PostState::struck);
    EXPECT_EQ(post.topple_axis, (Q16Vector{one, 0, 0}));
    EXPECT_EQ(post.topple_rate, 0x190000);
    ASSERT_EQ(p.state().events.size(), 1u);
    PropImpactEvent const& e = p.state().events[0];
    EXPECT_EQ(e.kind, ContactKind::post_struck);
    EXPECT_EQ(e.strength, 0);
    EXPECT_EQ(e.y, 34406);
    EXPECT_EQ(e.own_car, 1);
    EXPECT_EQ(p.state().prop_contacts, 1u);
    EXPECT_THAT(p.state().post_states, ::testing::ElementsAre(4));
}

TEST(PropContactPass, HardHitPostStaysDownForGood)
{
    PropContacts p = flat_props({}, at({{0, 0, 0}}), {});
    Q16Vector const v{0x18000, 0, 0};
    PropContactResponse const r = p.contact_body(body_at({0, 0, 0}, v));
    std::int32_t const s = q16_sqrt(static_cast<std::uint32_t>(mul(v[0], v[0])));
    // Reciprocal of the speed in fixed point: 2^32 / s. If the root is exactly 98304 (1.5), k is
    // 43690 and the axis 65535, one unit short of 1.0. The axis is level and at right angles to
    // the motion.
    auto const k = static_cast<std::int32_t>((std::int64_t{1} << 32) / s);
    EXPECT_EQ(p.posts()[0].topple_axis, (Q16Vector{0, 0, mul(v[0], k)}));
    EXPECT_EQ(p.posts()[0].hard_hit, 1);
    // -6553 is about -0.1, so the force on the car opposes its motion with a tenth of the speed.
    EXPECT_EQ(r.force, (Q16Vector{mul(v[0], -6553), 0, 0}));
    EXPECT_EQ(r.feedback, 0x10000);
    EXPECT_EQ(p.state().events.at(0).kind, ContactKind::post_struck_hard);
    EXPECT_EQ(p.state().events.at(0).strength, 0x10000);
    for (int i = 0; i < 5; ++i) {
        p.step();
    }
    EXPECT_EQ(p.posts()[0].state, PostState::down_for_good);
    // A pass without bodies would release a post that is merely down and start its delay of 10;
    // fifteen more steps would then show it springing back.
    p.contact_bodies(nullptr, 0);
    for (int i = 0; i < 15; ++i) {
        p.step();
    }
    EXPECT_EQ(p.posts()[0].state, PostState::down_for_good);
}

TEST(PropContactPass, DownPostWaitsWhileTouched)
{
    PropContacts p = flat_props({}, at({{0, 0, 0}}), {});
    PropContactsProbe::post(p, 0).state = PostState::down;
    // The probe skips the strike, so the axis must be written by hand: the spring-back rotation is
    // built from it on release.
    PropContactsProbe::post(p, 0).topple_axis = {one, 0, 0};
    PropContactsProbe::post(p, 0).topple_rate = 0x190000;
    PropContactBody const body = body_at({0, 0, 0});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.contact_body(body).contacts, 1u);
        EXPECT_EQ(p.posts()[0].state, PostState::down);
    }
    // The release happens in a contact_bodies pass that finds the post untouched. It sets the
    // delay to 10 and a return turn of 56 steps about the topple axis, where 4096 steps make a
    // full circle.
    EXPECT_TRUE(p.contact_bodies(nullptr, 0).empty());
    EXPECT_EQ(p.posts()[0].state, PostState::waiting);
    EXPECT_EQ(p.posts()[0].delay, 10);
    EXPECT_EQ(p.posts()[0].step_rotation, prop_rotation_matrix({one, 0, 0}, 56));
    p.step();
    EXPECT_EQ(p.posts()[0].delay, 9);
    p.contact_body(body);
    EXPECT_EQ(p.posts()[0].delay, 10);
    EXPECT_EQ(p.state().prop_contacts, 4u);
}

TEST(PropContactPass, SignsFallOrBreak)
{
    // Standing sign at the origin, corners 1.0 to either side and 1.0 up; the car body 0.5 up.
    PropContacts p = flat_props({}, {}, at({{0, 0, 0}}, 2));
    // About 0.6, enough to break the sign; 26214 below is about 0.4 and makes it fall.
    Q16Vector const fast{39321, 0, 0};
    PropContactResponse const r = p.contact_body(body_at({0, 0x8000, 0}, fast));
    EXPECT_EQ(r.feedback, 0x10000);
    ASSERT_EQ(p.state().sign_breaks.size(), 1u);
    EXPECT_EQ(p.state().sign_breaks[0].vx, 39321);
    // A break goes to sign_breaks instead of events, the sign skips the fall, and its root and
    // both children are hidden.
    EXPECT_TRUE(p.state().events.empty());
    EXPECT_EQ(p.signs()[0].state, SignState::down);
    EXPECT_THAT(p.state().sign_visible, ::testing::ElementsAre(0, 0, 0));

    PropContacts q = flat_props({}, {}, at({{0, 0, 0}}));
    Q16Vector const slow{26214, 0, 0};
    q.contact_body(body_at({0, 0x8000, 0}, slow));
    std::int32_t const strength = 2 * q16_length(slow);
    EXPECT_EQ(strength, 52428); // the root of 10485 gives 26214 back
    ASSERT_EQ(q.state().events.size(), 1u);
    EXPECT_EQ(q.state().events[0].strength, strength);
    SignProp const& sign = q.signs()[0];
    EXPECT_EQ(sign.state, SignState::falling);
    // (7 * 52428 + 196608) / 5760 = 563604 / 5760, cut to 97.
    EXPECT_EQ(sign.fall_rate, (7 * strength + 0x30000) / 5760);
    EXPECT_EQ(sign.pivot, (Q16Vector{0, 3276, 0}));

    // A car moving down along the sign's up axis tips it the other way, about a higher hinge.
    PropContacts down = flat_props({}, {}, at({{0, 0, 0}}));
    down.contact_body(body_at({0, 0x8000, 0}, {0, -26214, 0}));
    EXPECT_LT(down.signs()[0].fall_rate, 0);
    // 62260 is 65536 - 3276: the hinge sits 0.05 below the top edge instead of 0.05 above the
    // foot.
    EXPECT_EQ(down.signs()[0].pivot, (Q16Vector{0, 62260, 0}));
}

TEST(PropContactPass, StruckConeIsPushedOutAndKicked)
{
    PropContacts p = flat_props(at({{2.0f, 0, 0}}), {}, {});
    Q16Vector const v{0x4000, 0, 0};
    PropContactResponse const r = p.contact_body(body_at({0, 0, 0}, v));
    EXPECT_EQ(r.contacts, 1u);
    Q16Vector const w = unit_vector_q16({2 * one, 0, 0});
    // The reach along x is 153518 + 44287 = 197805 and the cone is 131072 away, leaving 66733 of
    // overlap. Dividing by the x part of w turns this into a distance along w.
    std::int64_t const t = (std::int64_t{153518} + 44287 - 2 * one) * 0x10000 / w[0];
    ConeProp const& cone = p.cones()[0];
    EXPECT_EQ(cone.position[0], 2 * one + mul(w[0], static_cast<std::int32_t>(t)));
    std::int32_t const closing = mul(w[0], v[0]);
    // Forty times the closing speed: about 0.25 gives about 10.0, kept as a pending push until the
    // next step.
    std::int32_t const impulse = mul(0x40000, closing) * 10;
    EXPECT_EQ(cone.pending_push, (Q16Vector{mul(w[0], impulse), 0, 0}));
    EXPECT_EQ(cone.pending_spin, (Q16Vector{0, 0, 0}));
    EXPECT_EQ(cone.state, ConeState::struck);
    ASSERT_EQ(p.state().events.size(), 1u);
    EXPECT_EQ(p.state().events[0].kind, ContactKind::cone_struck);
    EXPECT_EQ(p.state().events[0].strength, 3 * closing);
    EXPECT_EQ(p.state().events[0].x, cone.position[0]);
    EXPECT_EQ(r.feedback, 3 * closing);
    EXPECT_EQ(p.state().cone_poses[0][12], cone.position[0]);
    p.step();
    EXPECT_EQ(p.cones()[0].state, ConeState::free);
    EXPECT_GT(p.cones()[0].velocity[0], 0);
}

TEST(PropContactPass, DispatcherLimitsAndSequences)
{
    PropContacts p = flat_props(at({{20.0f, 0, 0}}), {}, at({{0, 0, 0}}));
    std::vector<PropContactBody> bodies(17, body_at({40 * one, 0, 40 * one}));
    EXPECT_EQ(error_text([&] { p.contact_bodies(bodies.data(), 17); }),
              "Props: contact dispatcher accepts up to sixteen original actors");
    EXPECT_EQ(p.contact_bodies(bodies.data(), 16).size(), 16u);

    p.step();
    PropContactBody const pair[2] = {body_at({0, 0x8000, 0}, {39321, 0, 0}),
                                     body_at({18 * one, 0, 0}, {0x8000, 0, 0})};
    auto const responses = p.contact_bodies(pair, 2);
    ASSERT_EQ(p.state().sign_breaks.size(), 1u);
    ASSERT_EQ(p.state().events.size(), 1u);
    // Breaks and events share one counter, so a reader can restore their order across the two
    // lists.
    EXPECT_EQ(p.state().sign_breaks[0].sequence, 0u);
    EXPECT_EQ(p.state().events[0].sequence, 1u);
    EXPECT_EQ(responses[1].contacts, 1u);
    EXPECT_EQ(p.state().prop_contacts, 2u);
}

TEST(PropContactPass, BodiesOffTheGridOrWithABadCar)
{
    PropContacts p = flat_props({}, at({{0, 0, 0}}), {});
    EXPECT_EQ(p.contact_body(body_at({-100 * one, 0, 0})).contacts, 0u);
    EXPECT_EQ(p.posts()[0].state, PostState::standing);

    PropContactBody far = body_at({40 * one, 0, 0});
    far.car = 10;
    // The car number is looked up late: 40.0 away from the post a bad one goes unnoticed, next to
    // it the call throws.
    EXPECT_NO_THROW(p.contact_body(far));
    PropContactBody near = body_at({0, 0, 0});
    near.car = 10;
    EXPECT_EQ(error_text([&] { p.contact_body(near); }), "Initial body pose requires original car 0..9");
    EXPECT_EQ(car_body_half_extents(9), (std::array<std::int32_t, 3>{189267, 49643, 76447}));
}

// A body near a sector's low-x edge also tests the previous sector of the flat array.
TEST(PropContactPass, NeighbourSectors)
{
    // Columns meet at x = 32.0: the post lies in the second, the car 1.0 short of the edge in the first.
    PropContacts p = flat_props({}, at({{33.0f, 0, 0}}), {});
    EXPECT_EQ(p.contact_body(body_at({31 * one, 0, 0})).contacts, 1u);
}

} // namespace
} // namespace varn::simulation
