/*
 * Writes small KR3D families in memory and checks the tables that PropResources builds from them:
 * actors in file order, instances as pairs of actor indices, and the static part prepared
 * separately. The kind number passed with the bytes decides how many instances fit and whether a
 * cloth is looked up for them. FlagAnimation then works on the finished tables, drawing a start
 * variant per instance from a SourceRandom and advancing it by steps. The last test covers
 * center_garage_door, which works on a ModelContainer instead.
 */
#include "tests/support/error_text.hpp"
#include "tests/support/prop_writer.hpp"
#include "track/prop_resources.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace varn::scene {
namespace {

using test::Bytes;
using test::error_text;
using test::prop_node;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Instance = std::pair<std::uint32_t, std::uint32_t>;

// Second half of an instance when no cloth actor belongs to it.
constexpr std::uint32_t none = PropResources::no_actor;
constexpr std::uint32_t static_group = 0x20000000;

std::vector<std::int16_t> parents_of(PropResources const& family)
{
    std::vector<std::int16_t> parents;
    for (auto const& actor : family.actors) {
        parents.push_back(actor.parent);
    }
    return parents;
}

std::vector<std::uint32_t> ids_of(PropResources const& family)
{
    std::vector<std::uint32_t> ids;
    for (auto const& actor : family.actors) {
        ids.push_back(actor.id_flags);
    }
    return ids;
}

TEST(PropResources, EmptyContainerGivesAnEmptyFamily)
{
    Bytes const empty = test::write_empty_prop_family();
    ASSERT_EQ(empty.size(), 36u);
    PropResources const family(empty, 3);
    EXPECT_THAT(family.actors, IsEmpty());
    EXPECT_THAT(family.instances, IsEmpty());
    EXPECT_FALSE(family.trailing_zero);
    SourceRandom random{5};
    FlagAnimation const animation(family, random);
    // With no flags there is nothing to draw, so the generator must still hold its seed of 5
    // afterwards, and first_variant falls back to 0.
    EXPECT_EQ(animation.flag_count(), 0u);
    EXPECT_THAT(animation.node_variants(), IsEmpty());
    EXPECT_EQ(animation.first_variant(), 0);
    EXPECT_EQ(random.state, 5u);

    // One more byte: no longer the empty family, so the model reader decides.
    Bytes longer = empty;
    longer.push_back(0);
    // The KR3D prefix in the message, in place of Props, shows which reader refused the bytes.
    EXPECT_EQ(error_text([&] { PropResources(longer, 0); }), "KR3D: unaccounted texture bytes");
    // A bare header with the model's one trailing zero byte reads as a family without actors.
    Bytes bare(empty.begin(), empty.begin() + 33);
    EXPECT_TRUE(PropResources(bare, 0).trailing_zero);
}

TEST(PropResources, BuildsTheActorTable)
{
    std::array<std::int32_t, 16> const moved = test::kr3d_matrix(5 * 0x10000, 0, 0);
    auto replacing = prop_node(7, 0xAA000042, {2});
    replacing.matrix = moved;
    // Parents are given as numbers in the file, but dropped nodes leave no gap in the actor table:
    // nodes 3 and 4 vanish, so node 5 becomes actor 3 and node 7 becomes actor 4. Code that takes
    // a node number for an actor number goes wrong after the first static group.
    PropResources const family(test::write_prop_family({
                                   prop_node(-1, 0x01000010),          // actor 0
                                   prop_node(0, 0x00000011),           // actor 1, parent 0
                                   prop_node(1, 0x00000012),           // actor 2, parent 1
                                   prop_node(-1, static_group | 0x20), // static group: dropped
                                   prop_node(3, 0x00000021),           // below it: dropped
                                   prop_node(-1, 0x00000030),          // actor 3
                                   replacing,                // parent 7 >= 4 actors: replaces actor 3
                                   prop_node(2, 0x00000031), // actor 4, parent 2
                               }),
                               1);
    // The replacing node names parent 7, yet it ends up as a root with -1.
    EXPECT_THAT(parents_of(family), ElementsAre(-1, 0, 1, -1, 2));
    // The replacing node keeps the top 8 bits of the replaced actor.
    EXPECT_THAT(ids_of(family), ElementsAre(0x01000010u, 0x11u, 0x12u, 0x42u, 0x31u));
    EXPECT_EQ(family.actors[3].variants, (std::vector<std::uint16_t>{2}));
    // The file stores 5 * 0x10000 in 16.16 and the table holds it as a float.
    EXPECT_FLOAT_EQ(family.actors[3].matrix[12], 5.0f);
    // Only the roots, actors 0 and 3, become instances, and for this kind they carry no cloth.
    EXPECT_THAT(family.instances, ElementsAre(Instance{0, none}, Instance{3, none}));
    EXPECT_EQ(family.meshes.size(), 3u);
    // The static group's meshes were prepared by the static model reader.
    ASSERT_EQ(family.prepared.chunks.size(), 2u);
    // Chunks name nodes by their place in the file, not by actor index, since these nodes have no
    // actor.
    EXPECT_EQ(family.prepared.chunks[0].node, 3u);
    EXPECT_EQ(family.prepared.chunks[1].node, 4u);
}

TEST(PropResources, InstancesStopAtTheKindsCapacity)
{
    auto roots = [](std::size_t count, std::uint32_t id) {
        std::vector<test::Kr3dNodeSpec> nodes;
        for (std::size_t n = 0; n < count; ++n) {
            nodes.push_back(prop_node(-1, id));
        }
        return test::write_prop_family(nodes);
    };
    struct Case {
        std::uint32_t kind;
        std::size_t capacity;
    };
    // One root more than fits: the surplus root still becomes an actor, but the last instance is
    // actor capacity - 1, so 29 for kind 0.
    for (auto const& [kind, capacity] : std::vector<Case>{{0, 30}, {1, 30}, {2, 50}}) {
        PropResources const family(roots(capacity + 1, 7), kind);
        EXPECT_EQ(family.actors.size(), capacity + 1) << kind;
        ASSERT_EQ(family.instances.size(), capacity) << kind;
        EXPECT_EQ(family.instances.back(), (Instance{static_cast<std::uint32_t>(capacity - 1), none}));
    }
    // Roots 998 and 999 get no instance and take no place.
    PropResources const skipping(
        test::write_prop_family({prop_node(-1, 998), prop_node(-1, 0x010003E7), prop_node(-1, 5)}), 0);
    // 0x010003E7 is 999 below a top byte of 1, so the top 8 bits do not count when the id is
    // compared. The instance still refers to actor 2, because the skipped roots stay in the actor
    // table.
    EXPECT_THAT(skipping.instances, ElementsAre(Instance{2, none}));
}

TEST(PropResources, FlagsFindTheirCloths)
{
    PropResources const flags(test::write_prop_family({
                                  prop_node(-1, 10),    // actor 0: flag pole
                                  prop_node(0, 2),      // actor 1
                                  prop_node(1, 1),      // actor 2: cloth, found depth first
                                  prop_node(0, 1),      // actor 3: a later cloth of the same flag
                                  prop_node(-1, 10),    // actor 4: pole without own cloth
                                  prop_node(4, 3),      // actor 5
                                  prop_node(-1, 998),   // actor 6: childless, skipped
                                  prop_node(-1, 10),    // actor 7
                                  prop_node(7, 1, {0}), // actor 8: cloth below a later root
                              }),
                              3);
    // Cloths are actors with id 1. From actor 0 the depth-first search goes through actor 1 to
    // actor 2 before it reaches actor 3, whereas a search level by level would have picked 3.
    // Actor 4 has no cloth of its own, so the search runs on to later actors and finds 8, which it
    // then shares with actor 7.
    EXPECT_THAT(flags.instances, ElementsAre(Instance{0, 2}, Instance{4, 8}, Instance{7, 8}));

    // A childless root other than 998/999 ends the collection.
    PropResources const ended(test::write_prop_family({
                                  prop_node(-1, 10),
                                  prop_node(0, 1),
                                  prop_node(-1, 10), // no children
                                  prop_node(-1, 10),
                                  prop_node(3, 1),
                              }),
                              3);
    // Actor 2 stops the loop, so the complete flag at actors 3 and 4 is not collected.
    EXPECT_THAT(ended.instances, ElementsAre(Instance{0, 1}));

    // A flag with no cloth anywhere after it.
    PropResources const bare(test::write_prop_family({prop_node(-1, 10), prop_node(0, 4)}), 3);
    EXPECT_THAT(bare.instances, ElementsAre(Instance{0, none}));
}

TEST(PropResources, ForwardParentsAreRewrittenOnlyInTheCopy)
{
    // Node 2 names parent 9, which the model reader would refuse; the copy points it at root 1,
    // and the actor table, which sees parent 9, lets it replace the last actor.
    PropResources const family(test::write_prop_family({
                                   prop_node(-1, 1), prop_node(-1, 2), prop_node(9, 3),
                                   prop_node(2, 4), // parent 2 is the same index: rewritten too
                               }),
                               0);
    // Node 2 finds two actors in the table, so its parent 9 is past the end and it replaces actor
    // 1. The count stays at two, so parent 2 of node 3 is past the end as well and actor 1 is
    // replaced again, which is why id 4 remains and id 3 is gone.
    EXPECT_THAT(parents_of(family), ElementsAre(-1, -1));
    EXPECT_THAT(ids_of(family), ElementsAre(1u, 4u));
}

TEST(PropResources, RefusesBrokenFamilies)
{
    // Starts from a valid two-node family each time and changes one property before writing, so
    // the message shows which check caught it.
    auto family = [](auto change) {
        test::Kr3dSpec spec = test::prop_family_spec({prop_node(-1, 1), prop_node(0, 2)});
        change(spec);
        return test::write_kr3d(spec);
    };
    Bytes const valid = family([](test::Kr3dSpec&) {});
    Bytes header_only = valid;
    // Twenty bytes end before the header is complete, and an empty buffer must fail in the same
    // way instead of being read.
    header_only.resize(20);
    std::string const container = "Props: expected original version100 KR3D container";
    struct Case {
        char const* name;
        Bytes bytes;
        std::uint32_t kind;
        std::string message;
    };
    // The order of checks shows in the messages: with node_count 3 the records run into the mesh
    // offset, while with node_count 1 the second record is left over in front of it. A
    // variant_count of 3 disagrees with the size of the record that was written, so it is reported
    // as a size error.
    std::vector<Case> const cases{
        {"kind", valid, 4, "Props: unknown original controller kind"},
        {"short", header_only, 0, "Props: truncated original field"},
        {"no bytes", {}, 0, "Props: truncated original field"},
        {"magic", family([](test::Kr3dSpec& s) { s.magic = "KR3X"; }), 0, container},
        {"version", family([](test::Kr3dSpec& s) { s.version = 99; }), 0, container},
        {"header", family([](test::Kr3dSpec& s) { s.header_size = 28; }), 0, container},
        {"node offset", family([](test::Kr3dSpec& s) { s.node_offset = 40; }), 0, container},
        {"node past the mesh offset", family([](test::Kr3dSpec& s) { s.node_count = 3; }), 0,
         "Props: truncated original node section"},
        {"node size", family([](test::Kr3dSpec& s) { s.nodes[1].record_size = 88; }), 0,
         "Props: invalid original node size"},
        {"reference count", family([](test::Kr3dSpec& s) { s.nodes[1].variant_count = 3; }), 0,
         "Props: invalid original node size"},
        {"parent below -1", family([](test::Kr3dSpec& s) { s.nodes[1].parent = -2; }), 0,
         "Props: parent precedes owned archive actor table"},
        {"first node not a root", family([](test::Kr3dSpec& s) { s.nodes[0].parent = 0; }), 0,
         "Props: unresolved parent has no preceding owned root"},
        {"fewer nodes counted", family([](test::Kr3dSpec& s) { s.node_count = 1; }), 0,
         "Props: unaccounted original node bytes"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(error_text([&] { PropResources(c.bytes, c.kind); }), c.message) << c.name;
    }
}

// Two poles with a cloth each and a third without one. Actor 3 lists four variants, so a cloth may
// have more than three and the animation still runs through the first three.
PropResources three_flags()
{
    return PropResources(test::write_prop_family({
                             prop_node(-1, 10),
                             prop_node(0, 1, {0, 1, 2}),
                             prop_node(-1, 10),
                             prop_node(2, 1, {2, 1, 0, 1}),
                             prop_node(-1, 10),
                             prop_node(4, 7),
                         }),
                         3);
}

TEST(FlagAnimation, DrawsOneVariantPerFlagAndHoldsItForFourSteps)
{
    PropResources const flags = three_flags();
    ASSERT_THAT(flags.instances, ElementsAre(Instance{0, 1}, Instance{2, 3}, Instance{4, none}));
    SourceRandom random{0x1234};
    // A second generator with the same seed predicts the draws.
    SourceRandom expected_random{0x1234};
    std::vector<std::uint8_t> variants;
    for (int n = 0; n < 3; ++n) {
        // The third flag has no cloth but still uses up a draw, so the state matches only after
        // three calls.
        variants.push_back(static_cast<std::uint8_t>(expected_random.next() % 3));
    }
    FlagAnimation animation(flags, random);
    EXPECT_EQ(random.state, expected_random.state);
    EXPECT_EQ(animation.flag_count(), 3u);
    EXPECT_EQ(animation.first_variant(), variants[0]);
    // There is one entry per actor, not per flag: the drawn values land at the cloth actors 1 and
    // 3, and the others stay at 0.
    EXPECT_THAT(animation.node_variants(), ElementsAre(0, variants[0], 0, variants[1], 0, 0));

    for (int step = 1; step <= 3; ++step) {
        animation.step();
        EXPECT_THAT(animation.node_variants(), ElementsAre(0, variants[0], 0, variants[1], 0, 0)) << step;
    }
    // The fourth step is the first that advances, and both flags move together, with variant 2
    // wrapping to 0.
    animation.step();
    auto next = [](std::uint8_t v) { return static_cast<std::uint8_t>((v + 1) % 3); };
    EXPECT_THAT(animation.node_variants(), ElementsAre(0, next(variants[0]), 0, next(variants[1]), 0, 0));
    EXPECT_EQ(animation.first_variant(), next(variants[0]));
    for (int step = 0; step < 8; ++step) {
        animation.step();
    }
    EXPECT_EQ(animation.first_variant(), variants[0]); // three advances come full circle
    EXPECT_EQ(animation.step_count(), 12u);

    // The same random state gives the same flags.
    SourceRandom again{0x1234};
    EXPECT_EQ(FlagAnimation(flags, again).first_variant(), variants[0]);
}

TEST(FlagAnimation, RefusesClothsWithoutThreeVariants)
{
    PropResources flags = three_flags();
    // Actor 3 is the cloth of the second flag. Two entries cannot serve variant 2.
    flags.actors[3].variants = {0, 1};
    SourceRandom random{77};
    EXPECT_EQ(error_text([&] { FlagAnimation(flags, random); }),
              "Flag animation requires the original three mesh variants");
    // The check comes before the first draw, so a refused animation does not disturb the generator
    // that its caller goes on using.
    EXPECT_EQ(random.state, 77u);
    flags = three_flags();
    // The table has six actors, so index 99 is out of range, and it is not the no_actor value
    // either.
    flags.instances[1].second = 99;
    EXPECT_EQ(error_text([&] { FlagAnimation(flags, random); }),
              "Flag animation requires the original three mesh variants");
}

TEST(GarageDoor, RecentresTheDoorOfTheGarageOnTrackNine)
{
    ModelContainer garage;
    garage.textures.resize(2);
    garage.textures[0].name = "GARG01";
    garage.textures[1].name = "GARG02";
    garage.meshes.resize(3);
    garage.meshes[0].name = "GARCON_1";
    garage.meshes[0].vertices.resize(3);
    garage.meshes[0].vertices[0].y = 1.0f;
    garage.meshes[0].vertices[1].y = 5.0f;
    garage.meshes[0].vertices[2].y = 2.0f;
    garage.meshes[1].name = "GARCON_2";
    garage.meshes[1].vertices.resize(1);
    garage.meshes[1].vertices[0].y = 4.0f;
    // A door mesh without vertices has no lowest or highest point and must pass through without
    // trouble.
    garage.meshes[2].name = "GARCON_1"; // no vertices

    ModelContainer const centred = center_garage_door(garage, 9);
    // The centre is the middle of the y range, not the mean of the vertices: (1 + 5) / 2 = 3, so
    // 1, 5 and 2 become -2, 2 and -1.
    EXPECT_EQ(centred.meshes[0].vertices[0].y, -2.0f);
    EXPECT_EQ(centred.meshes[0].vertices[1].y, 2.0f);
    EXPECT_EQ(centred.meshes[0].vertices[2].y, -1.0f);
    // Only meshes with the door's exact name move.
    EXPECT_EQ(centred.meshes[1].vertices[0].y, 4.0f);

    // The input keeps its heights, so the cases below can start from the same garage. Another
    // track, swapped texture names or a third texture each leave the door where it was.
    EXPECT_EQ(center_garage_door(garage, 8).meshes[0].vertices[1].y, 5.0f);
    ModelContainer swapped = garage;
    std::swap(swapped.textures[0], swapped.textures[1]);
    EXPECT_EQ(center_garage_door(swapped, 9).meshes[0].vertices[1].y, 5.0f);
    ModelContainer extra = garage;
    extra.textures.resize(3);
    EXPECT_EQ(center_garage_door(extra, 9).meshes[0].vertices[1].y, 5.0f);
}

} // namespace
} // namespace varn::scene
