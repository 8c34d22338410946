// Scene models on a real device: the node hierarchy orders, livery ranges, lamp emission textures
// (also behind a name learnt without them) and the flags of scenery and legacy models.
#include "scene/draw/scene_model.hpp"
#include "tests/gpu/window_fixture.hpp"
#include "tests/support/bmp_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/webp_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace varn::scene {
namespace {

using test::error_text;
using ::testing::ElementsAre;

// The fixture owns a texture store and a mesh store made for the test window's renderer, and build
// hands both to SceneModel, so the cases differ in container, identity and switches alone.
class SceneModelTest : public gpu::test::WindowRenderer {
  protected:
    void SetUp() override
    {
        WindowRenderer::SetUp();
        // A fatal failure in the base SetUp leaves that function but not this one, so it has to be
        // asked for here before the renderer is used.
        if (!HasFatalFailure()) {
            textures = ModelTextures::shared_for(renderer(), nullptr);
            meshes = std::make_shared<ModelMeshes>(renderer());
        }
    }
    void TearDown() override
    {
        // Members would otherwise live until the fixture object is destroyed, which comes after
        // TearDown, so both stores are let go while the renderer still exists.
        textures.reset();
        meshes.reset();
        WindowRenderer::TearDown();
    }
    SceneModel build(ModelContainer model, std::uint32_t render_id = 0, bool car = false, bool lamps = false)
    {
        return SceneModel(*textures, *meshes, std::move(model), {}, render_id, car, lamps, false);
    }

    std::shared_ptr<ModelTextures> textures;
    std::shared_ptr<ModelMeshes> meshes;
};

ModelContainer with_parents(std::vector<std::int16_t> const& parents)
{
    // Entry i becomes the parent of node i, and -1 marks a root. Nothing is checked here, so bad
    // lists reach the SceneModel constructor as they are.
    ModelContainer model;
    for (std::int16_t parent : parents) {
        ModelContainer::Node node;
        node.parent = parent;
        model.nodes.push_back(node);
    }
    return model;
}

ModelContainer::Texture game_texture(std::string name)
{
    std::vector<std::uint8_t> const palette = test::make_shared_palette(1);
    std::vector<std::uint8_t> const pixels = {1, 2, 3, 4};
    return {std::move(name), test::make_bmp8(2, 2, palette, 256, pixels), false};
}

// One node of `kind` with one mesh whose single face uses texture 0 with v from 0.1 to 0.6.
ModelContainer one_face_model(std::uint32_t kind, ModelContainer::Texture texture)
{
    ModelContainer model = with_parents({-1});
    model.nodes[0].id_flags = kind;
    model.nodes[0].variants = {0};
    ModelContainer::Mesh mesh;
    mesh.vertices = {{2.2f, -2.0f, 0.0f, 1, 0, 0, 0.0f, 0.1f},
                     {2.2f, 2.0f, 0.0f, 1, 0, 0, 1.0f, 0.6f},
                     {2.2f, 0.0f, 5.0f, 1, 0, 0, 0.5f, 0.3f}};
    ModelContainer::Face face;
    face.vertex = {0, 1, 2};
    face.texture = 0;
    mesh.faces.push_back(face);
    model.meshes.push_back(mesh);
    model.textures.push_back(std::move(texture));
    return model;
}

TEST_F(SceneModelTest, HierarchyOrdersFollowTheParents)
{
    // Node 3 hangs under node 1, so the depth-first order goes 0, 1, 3 and then 2. The four nodes
    // share root 0, and the subtree entries of the other nodes stay empty.
    SceneModel const chain = build(with_parents({-1, 0, 0, 1}));
    EXPECT_THAT(chain.node_root, ElementsAre(0, 0, 0, 0));
    EXPECT_THAT(chain.node_order, ElementsAre(0, 1, 3, 2));
    EXPECT_THAT(chain.root_subtree[0], ElementsAre(0, 1, 3, 2));
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_TRUE(chain.root_subtree[i].empty());
    }

    // Node 2 is a child of node 0, so it comes before the second root although its index is
    // higher.
    SceneModel const two_roots = build(with_parents({-1, -1, 0}));
    EXPECT_THAT(two_roots.node_order, ElementsAre(0, 2, 1));
    EXPECT_THAT(two_roots.root_subtree[0], ElementsAre(0, 2));
    EXPECT_THAT(two_roots.root_subtree[1], ElementsAre(1));

    // The three lists break the rule in turn: node 0 as its own parent, a parent below -1, and
    // node 1 naming the later node 2.
    for (std::vector<std::int16_t> bad : {std::vector<std::int16_t>{0}, {-2}, {-1, 2, -1}}) {
        EXPECT_EQ(error_text([&] { build(with_parents(bad)); }), "Scene model parent must precede child");
    }
}

TEST_F(SceneModelTest, ListTexturesShowTheRowOfTheirIdentity)
{
    struct Case {
        std::uint32_t identity;
        bool valid;
        float low;
    };
    // A row is an eighth of the texture: identity 3 starts at 3 * 0.125 = 0.375, and identity 10
    // shows row 2 at 0.25. Identities 8 and 9 get no range, so their low value is not compared.
    for (Case c : {Case{3, true, 0.375f}, Case{10, true, 0.25f}, Case{0, true, 0.0f}, Case{8, false, 0},
                   Case{9, false, 0}}) {
        SceneModel const car = build(one_face_model(15, game_texture("ListA")), c.identity, true);
        ASSERT_EQ(car.list_ranges.size(), 1u);
        EXPECT_EQ(car.list_ranges[0].valid != 0, c.valid) << c.identity;
        if (c.valid) {
            EXPECT_EQ(car.list_ranges[0].low, c.low) << c.identity;
            EXPECT_EQ(car.list_ranges[0].high, c.low + 0.125f) << c.identity;
        }
    }
    // An upgraded list texture keeps the range its faces use.
    std::vector<std::uint8_t> const rgba(16, 255);
    SceneModel const mega =
        build(one_face_model(21, {"ListB", test::encode_webp(2, 2, rgba), true}), 3, true);
    // The faces' v values are 0.1, 0.6 and 0.3, so their smallest and largest make the range;
    // identity 3 would have given 0.375 to 0.5 on a game texture.
    EXPECT_EQ(mega.list_ranges[0].low, 0.1f);
    EXPECT_EQ(mega.list_ranges[0].high, 0.6f);
    EXPECT_FALSE(mega.legacy);
    // Not a list node: no range.
    EXPECT_EQ(build(one_face_model(7, game_texture("ListA")), 3, true).list_ranges[0].valid, 0);
}

TEST_F(SceneModelTest, SceneryModelsCarryNoCarData)
{
    ModelContainer model = one_face_model(1, game_texture("ListA"));
    model.meshes.push_back({}); // a mesh without faces keeps its place
    // One ghost position for each of the three vertices. The scenery build must stay legacy in
    // spite of them, while the car build below must not.
    model.meshes[0].ghost_positions = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    SceneModel const scenery = build(model);
    EXPECT_EQ(scenery.texture_variants, CarMeshVariants{});
    EXPECT_EQ(scenery.list_ranges[0].valid, 0);
    EXPECT_TRUE(scenery.lamps.empty());
    EXPECT_TRUE(scenery.red_emission.empty());
    EXPECT_THAT(scenery.wheel_subtree, ElementsAre(false));
    EXPECT_TRUE(scenery.legacy);
    ASSERT_EQ(scenery.meshes.size(), 2u);
    EXPECT_NE(scenery.meshes[0].mesh, nullptr);
    // The empty mesh still takes entry 1, so mesh indices in nodes stay right, but its pointer is
    // null and has to be tested before use.
    EXPECT_EQ(scenery.meshes[1].mesh, nullptr);
    EXPECT_EQ(scenery.textures.size(), 1u);
    EXPECT_THAT(scenery.indexed, ElementsAre(true));
    EXPECT_THAT(scenery.mipmapped, ElementsAre(false));

    // The same model as a car with ghost positions: no longer legacy, its wheel subtree marked.
    model.nodes.push_back({0, {}, 9, {}});
    SceneModel const ghost_car = build(model, 2, true);
    EXPECT_FALSE(ghost_car.legacy);
    EXPECT_THAT(ghost_car.wheel_subtree, ElementsAre(true, true));
    EXPECT_TRUE(build(ModelContainer{}, 2, true).legacy);
}

TEST_F(SceneModelTest, LampPiecesGetTheirEmissionTexturesEvenBehindALearntName)
{
    ModelContainer const car = one_face_model(24, game_texture("Lamps"));
    ModelTextures::NameScope const scope(textures);
    // The race's car textures are learnt by name first, without any lamp forms.
    ModelTexture const learnt =
        textures->acquire_by_name(ModelTextures::Names::scene, car.textures[0], {}, false, false);
    // Without this check the test could pass because the learnt entry already had its white form.
    ASSERT_EQ(learnt.white_emission, nullptr);

    SceneModel const lit = build(car, 0, true, true);
    ASSERT_FALSE(lit.lamps.empty());
    EXPECT_EQ(lit.textures[0], learnt.texture);
    ASSERT_EQ(lit.white_emission.size(), 1u);
    EXPECT_NE(lit.white_emission[0], nullptr); // front lamps glow white
    EXPECT_EQ(lit.red_emission[0], nullptr);

    // With the lamp switch off the emission list has no entries at all, instead of one null per
    // texture, so it can't be indexed by texture.
    SceneModel const unlit = build(car, 0, true, false);
    EXPECT_TRUE(unlit.lamps.empty());
    EXPECT_TRUE(unlit.white_emission.empty());

    ModelContainer broken = car;
    broken.meshes[0].faces[0].texture = 3;
    EXPECT_EQ(error_text<std::out_of_range>([&] { build(broken, 0, true, true); }),
              "Car lamp piece names a texture the model lacks");
}

} // namespace
} // namespace varn::scene
