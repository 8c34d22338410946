/*
 * Builds one small car container by hand and compares it with what make_car_model_source returns
 * for it. One test covers the case that rewrites data: nodes identified as wheels get a new z
 * translation that depends on the render id. The other covers nearby pairs of detail and level,
 * where nodes, mesh and texture have to come through as they went in. Both start from the same
 * fixture function, so a change to its nodes shifts the expectations of both.
 */
#include "scene/draw/car_model_source.hpp"

#include <gtest/gtest.h>

namespace varn::scene {
namespace {

// Wheels 1..4 at z = ±0.5 (node 0 a wheel 1 with flag bits) and a node of identity 7 with flags.
ModelContainer car_model()
{
    ModelContainer model;
    // 300 only marks the root: it selects parent -1, and the identity and z it gives node 0 are
    // replaced after the loop.
    for (std::uint32_t id : {300u, 1u, 2u, 3u, 4u, 0x01000000u | 7u}) {
        ModelContainer::Node node;
        node.parent = id == 300 ? -1 : 0;
        // Odd ids sit at z +0.5 and even ids at -0.5, so wheels 1 and 3 face 2 and 4. 0x01000007
        // is odd and lands at +0.5.
        node.matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.25f, 0.125f, (id % 2 == 1) ? 0.5f : -0.5f, 1};
        node.id_flags = id;
        node.variants = {static_cast<std::uint16_t>(id & 0xFF), 0xFFFF};
        model.nodes.push_back(node);
    }
    model.nodes[0].id_flags = 0x40000000u | 1u; // a flagged wheel 1 is still wheel 1
    model.nodes[0].matrix[14] = 0.5f;
    ModelContainer::Mesh mesh;
    mesh.name = "body";
    mesh.vertices.resize(3);
    mesh.faces.resize(1);
    mesh.faces[0].texture = 0;
    model.meshes.push_back(mesh);
    model.textures.push_back({"Num10", {1, 2, 3}, true});
    model.trailing_zero = true;
    return model;
}

TEST(CarModelSource, LowDetailLevelOneMovesTheWheelsAlongZ)
{
    struct Case {
        std::uint32_t render_id;
        float rear;
        float front;
    };
    // The offsets are fractions over powers of two, so adding them to 0.5 is exact in float and
    // EXPECT_EQ needs no tolerance.
    Case const cases[] = {
        {2, -131.0f / 32768, 2949.0f / 32768}, {10, -131.0f / 32768, 2949.0f / 32768},
        {7, 1769.0f / 32768, 1769.0f / 32768}, {1, 1081.0f / 16384, 327.0f / 32768},
        {0, 983.0f / 32768, 983.0f / 32768},   {9, 983.0f / 32768, 983.0f / 32768},
    };
    ModelContainer const car = car_model();
    for (Case const& c : cases) {
        for (std::uint32_t detail : {0u, 1u}) {
            ModelSource const source = make_car_model_source(car, c.render_id, detail, 1);
            ASSERT_EQ(source.nodes.size(), car.nodes.size());
            EXPECT_EQ(source.nodes[0].matrix[14], 0.5f + c.front) << c.render_id; // flagged wheel 1
            EXPECT_EQ(source.nodes[1].matrix[14], 0.5f + c.front) << c.render_id;
            // Even wheels subtract the offset, so a positive one widens the axle: for render id 2,
            // wheel 2 goes from -0.5 to about -0.59.
            EXPECT_EQ(source.nodes[2].matrix[14], -0.5f - c.front) << c.render_id;
            EXPECT_EQ(source.nodes[3].matrix[14], 0.5f + c.rear) << c.render_id;
            EXPECT_EQ(source.nodes[4].matrix[14], -0.5f - c.rear) << c.render_id;
            EXPECT_EQ(source.nodes[5].matrix[14], 0.5f) << c.render_id;
            for (std::size_t i = 0; i < car.nodes.size(); ++i) {
                EXPECT_EQ(source.nodes[i].matrix[12], 0.25f);
                EXPECT_EQ(source.nodes[i].matrix[13], 0.125f);
            }
        }
    }
}

TEST(CarModelSource, OtherDetailsAndLevelsCopyEverythingUnchanged)
{
    ModelContainer const car = car_model();
    struct Case {
        std::uint32_t detail;
        std::uint32_t level;
    };
    // Details 2 and 4 fail the detail condition at level 1; details 0 and 1 fail the level
    // condition at levels 0 and 2.
    for (Case const c : {Case{2, 1}, Case{4, 1}, Case{0, 0}, Case{1, 2}}) {
        ModelSource const source = make_car_model_source(car, 3, c.detail, c.level);
        ASSERT_EQ(source.nodes.size(), car.nodes.size());
        for (std::size_t i = 0; i < car.nodes.size(); ++i) {
            EXPECT_EQ(source.nodes[i].matrix, car.nodes[i].matrix)
                << c.detail << "/" << c.level << " node " << i;
            EXPECT_EQ(source.nodes[i].parent, car.nodes[i].parent);
            EXPECT_EQ(source.nodes[i].id_flags, car.nodes[i].id_flags);
            EXPECT_EQ(source.nodes[i].variants, car.nodes[i].variants);
        }
        ASSERT_EQ(source.meshes.size(), 1u);
        EXPECT_EQ(source.meshes[0].name, "body");
        EXPECT_EQ(source.meshes[0].vertices.size(), 3u);
        EXPECT_EQ(source.meshes[0].faces[0].texture, 0);
        ASSERT_EQ(source.textures.size(), 1u);
        EXPECT_EQ(source.textures[0].name, "Num10");
        EXPECT_EQ(source.textures[0].bytes, (std::vector<std::uint8_t>{1, 2, 3}));
        EXPECT_TRUE(source.textures[0].webp);
        EXPECT_TRUE(source.trailing_zero);
    }
}

} // namespace
} // namespace varn::scene
