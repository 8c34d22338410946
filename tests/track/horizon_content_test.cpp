/*
 * Feeds small in-memory models to the horizon loader and checks what it keeps. The helpers build a
 * track and weather selection and the bytes of a model, and each test passes both to
 * load_horizon_content and inspects the returned content or the error text. Covered are the choice
 * of models, the turning of root nodes into controllers, and the extra root put above a
 * rotorcraft. Where a model should not be read, a test can pass unreadable or empty bytes, so
 * reading it by mistake would surface as an error.
 */
#include "tests/support/error_text.hpp"
#include "tests/support/kr3d_writer.hpp"
#include "track/horizon_content.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn::scene {
namespace {

using test::Bytes;

ResolvedSceneSelection resolved(std::uint32_t track, std::uint32_t weather)
{
    ResolvedSceneSelection selection;
    selection.track = track;
    selection.resolved_weather = weather;
    return selection;
}

// A parent of -1 makes the node a root. The top byte of id_flags carries flags and the low bits
// the identity, which is what the loader compares and renames.
test::Kr3dNodeSpec node(std::int16_t parent, std::uint32_t id_flags)
{
    test::Kr3dNodeSpec spec;
    spec.parent = parent;
    spec.id_flags = id_flags;
    return spec;
}

Bytes model(std::vector<test::Kr3dNodeSpec> nodes)
{
    test::Kr3dSpec spec;
    spec.nodes = std::move(nodes);
    return test::write_kr3d(spec);
}

Bytes const garbage{'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'e', 'l'};

TEST(HorizonContent, TrackAndWeatherChooseTheModels)
{
    // One root with one child, so a successful load gives two nodes and exactly one controller,
    // index 0.
    Bytes const moving = model({node(-1, 5), node(0, 6)});
    Bytes const rotor = model({node(-1, 7)});
    struct Case {
        std::uint32_t track, weather;
        bool moving, rotorcraft;
    };
    // The rows pair each track with weathers on both sides of its rule. Tracks 0 and 5 keep their
    // moving actors in weathers 3 and 5, where tracks 1, 7 and 8 load nothing.
    for (auto const& c : std::vector<Case>{
             {0, 5, true, false},
             {5, 3, true, false},
             {0, 1, true, false},
             {1, 1, true, true},
             {8, 2, true, true},
             {1, 5, false, false},
             {8, 3, false, false},
             {2, 2, true, false},
             {6, 4, false, false},
             {3, 1, false, true},
             {4, 2, false, true},
             {7, 1, false, true},
             {7, 3, false, false},
             {9, 1, false, false},
             {9, 5, false, false},
         }) {
        // A model that is not called for may hold anything.
        HorizonContent const content = load_horizon_content(
            c.moving ? moving : garbage, c.rotorcraft ? rotor : garbage, resolved(c.track, c.weather));
        std::string const where = std::to_string(c.track) + "/" + std::to_string(c.weather);
        EXPECT_EQ(content.selection.track, c.track) << where;
        EXPECT_EQ(content.selection.resolved_weather, c.weather) << where;
        EXPECT_EQ(content.moving_model.nodes.size(), c.moving ? 2u : 0u) << where;
        EXPECT_EQ(content.moving_controllers,
                  c.moving ? std::vector<std::uint32_t>{0} : std::vector<std::uint32_t>{})
            << where;
        // The file holds one node. The second comes from the loader, which puts a new root at
        // index 0 and moves the old one to index 1.
        EXPECT_EQ(content.rotorcraft_model.nodes.size(), c.rotorcraft ? 2u : 0u) << where;
        // 0xFFFFFFFF is the index for "no node", since 0 is a valid root.
        EXPECT_EQ(content.rotorcraft_root, c.rotorcraft ? 0u : 0xFFFFFFFFu) << where;
        EXPECT_EQ(content.rotorcraft_child, c.rotorcraft ? 1u : 0xFFFFFFFFu) << where;
        EXPECT_TRUE(content.palette.empty()) << where;
    }
}

TEST(HorizonContent, MovingControllersAreTheOtherRootsRenamed)
{
    // Nodes 0 and 3 are roots but carry 998 and 999, and nodes 2 and 5 have parents. That leaves
    // roots 1, 4 and 6 as controllers.
    HorizonContent const content =
        load_horizon_content(model({node(-1, 998), node(-1, 0x12000005), node(1, 44), node(-1, 999),
                                    node(-1, 756), node(3, 0x010003E7), node(-1, 0xAB000063)}),
                             {}, resolved(0, 1));
    EXPECT_EQ(content.moving_controllers, (std::vector<std::uint32_t>{1, 4, 6}));
    std::vector<std::uint32_t> values;
    for (auto const& n : content.moving_model.nodes) {
        values.push_back(n.id_flags);
    }
    // Renaming replaces the identity with 0x2F4 (756) and keeps the top byte: 0x12000005 becomes
    // 0x120002F4. Node 5 has identity 999 but is a child, so it stays as it was.
    EXPECT_EQ(values, (std::vector<std::uint32_t>{998, 0x120002F4, 44, 999, 0x2F4, 0x010003E7, 0xAB0002F4}));

    // 998 and 999 are told apart by the identity alone: upper flag bits do not make a controller.
    EXPECT_EQ(load_horizon_content(model({node(-1, 0x7F0003E6), node(-1, 0x800003E7)}), {}, resolved(5, 4))
                  .moving_controllers,
              std::vector<std::uint32_t>{});
}

TEST(HorizonContent, RefusesAFourthControllerAndAnEmptyRotorcraft)
{
    auto const load = [](Bytes const& moving, Bytes const& rotor, std::uint32_t track) {
        return test::error_text<std::runtime_error>(
            [&] { load_horizon_content(moving, rotor, resolved(track, 1)); });
    };
    // 998 and 999 do not count against the limit. Roots 1, 2 and 3 fill the three places and root
    // 4 is one too many.
    EXPECT_EQ(load(model({node(-1, 998), node(-1, 999), node(-1, 1), node(-1, 2), node(-1, 3), node(-1, 4)}),
                   {}, 0),
              "Horizon: source moving-controller capacity exceeded");
    // A model without nodes is readable, so the reader raises no error. The loader itself must
    // notice that there is no root to become the child actor.
    EXPECT_EQ(load(model({}), model({}), 3), "Horizon: rotorcraft is missing its original child actor");
    // The model reader's own errors pass through unchanged.
    EXPECT_EQ(load(garbage, {}, 0).rfind("KR3D: ", 0), 0u);
    EXPECT_EQ(load({}, garbage, 4).rfind("KR3D: ", 0), 0u);
    // On the tracks with both, a bad rotorcraft fails the whole load after good moving actors.
    EXPECT_EQ(load(model({node(-1, 1)}), model({}), 1),
              "Horizon: rotorcraft is missing its original child actor");
}

TEST(HorizonContent, RotorcraftHangsUnderANewRoot)
{
    test::Kr3dSpec spec;
    spec.nodes = {node(-1, 0x34000011), node(0, 12), node(0, 13), node(-1, 14)};
    spec.nodes[0].variants = {0};
    // The file stores 16.16 values: 0x20000 loads as 2.0 and -0x10000 as -1.0. Node 0 also gets a
    // variant, to show that both move with it to index 1.
    spec.nodes[0].matrix = test::kr3d_matrix(0x20000, 0, -0x10000);
    spec.meshes = {test::kr3d_triangle()};
    HorizonContent const content = load_horizon_content({}, test::write_kr3d(spec), resolved(3, 2));
    auto const& nodes = content.rotorcraft_model.nodes;
    ASSERT_EQ(nodes.size(), 5u);
    std::vector<int> parents;
    // Inserting a root shifts every index by one, so parent links must shift too: 0 becomes 1, and
    // -1 becomes 0.
    for (auto const& n : nodes) {
        parents.push_back(n.parent);
    }
    // Both former roots hang under node 0, but only node 1 is the child actor.
    EXPECT_EQ(parents, (std::vector<int>{-1, 0, 1, 1, 0}));
    // The new root has an identity matrix and no variants, so it leaves the placement of the nodes
    // below it unchanged.
    EXPECT_EQ(nodes[0].id_flags, 0u);
    EXPECT_TRUE(nodes[0].variants.empty());
    EXPECT_EQ(nodes[0].matrix, (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(nodes[1].id_flags, 0x340002F4u);
    EXPECT_EQ(nodes[1].variants, std::vector<std::uint16_t>{0});
    EXPECT_EQ(nodes[1].matrix[12], 2.0f);
    EXPECT_EQ(nodes[1].matrix[14], -1.0f);
    // The second former root keeps identity 14. The renaming to 0x2F4 applies to the child actor
    // alone.
    EXPECT_EQ(nodes[4].id_flags, 14u);
    EXPECT_EQ(content.rotorcraft_model.meshes.size(), 1u);
}

} // namespace
} // namespace varn::scene
