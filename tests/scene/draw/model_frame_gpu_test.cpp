// Node selection and the model frame over resident scene models: the per-draw memo, hidden nodes,
// mesh choices, dashboards and the horizon's unbounded far plane.
#include "scene/draw/model_frame.hpp"
#include "scene/draw/scene_projection.hpp"
#include "tests/gpu/window_fixture.hpp"
#include "tests/support/error_text.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace varn::scene {
namespace {

using Matrix = std::array<float, 16>;
constexpr Matrix identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// One-face mesh at depth 5. The name matters as well as the shape, since the depth state of a draw
// depends on it.
ModelContainer::Mesh triangle(std::string name)
{
    ModelContainer::Mesh mesh;
    mesh.name = std::move(name);
    mesh.vertices = {{0, 0, 5, 0, 1, 0, 0, 0}, {1, 0, 5, 0, 1, 0, 1, 0}, {0, 1, 5, 0, 1, 0, 0, 1}};
    ModelContainer::Face face;
    face.vertex = {0, 1, 2};
    mesh.faces.push_back(face);
    return mesh;
}

// Nodes: 0 root (kind 5), 1 front wheel (kind 1) under 0, 2 under 1, 3 a second root (kind 3).
ModelContainer hierarchy()
{
    ModelContainer model;
    model.meshes = {triangle("BODY"), triangle("DASHBOARD"), triangle("DAS")};
    std::int16_t const parents[4] = {-1, 0, 1, -1};
    std::uint32_t const kinds[4] = {5, 1, 7, 3};
    for (int i = 0; i < 4; ++i) {
        ModelContainer::Node node;
        node.parent = parents[i];
        node.matrix = identity;
        // Node i is shifted by i along x, so element 12 of a composed matrix shows which ancestors
        // went into it.
        node.matrix[12] = static_cast<float>(i);
        node.id_flags = kinds[i];
        // Slot 0 is mesh 0; slot 1 is 0xFFFF, which stands for no mesh.
        node.variants = {0, 0xFFFF};
        model.nodes.push_back(node);
    }
    return model;
}

class ModelFrameTest : public gpu::test::WindowRenderer {
  protected:
    void SetUp() override
    {
        WindowRenderer::SetUp();
        // An ASSERT that fails in the base SetUp only returns from it. Without this test the lines
        // below would use a renderer that may not have been set up.
        if (!HasFatalFailure()) {
            textures = ModelTextures::shared_for(renderer(), nullptr);
            meshes = std::make_shared<ModelMeshes>(renderer());
        }
    }
    void TearDown() override
    {
        // Both holders were made from the renderer, so they are released before the base class
        // tears it down. Models are locals of the test bodies and are gone by then.
        textures.reset();
        meshes.reset();
        WindowRenderer::TearDown();
    }
    // The model refers to the fixture's texture and mesh holders, so it should live no longer than
    // the test body.
    SceneModel build(ModelContainer model)
    {
        return SceneModel(*textures, *meshes, std::move(model), {}, 0, false, false, false);
    }

    CameraView view() const
    {
        CameraView v;
        v.matrix = identity;
        v.projection = {1.0f, 1.33f, 0.25f, 500.0f, 1.0f, 0.0f, 64, 48};
        return v;
    }

    std::shared_ptr<ModelTextures> textures;
    std::shared_ptr<ModelMeshes> meshes;
};

TEST_F(ModelFrameTest, SelectionIsMemoisedPerDraw)
{
    SceneModel const model = build(hierarchy());
    NodeSelectionCache cache;
    // The address is kept because only getting the same entry back proves a hit; a fresh
    // computation would give equal values.
    NodeSelection const* first = &cache.select(model, identity, nullptr, nullptr, 2, false);
    EXPECT_EQ(first->matrices.size(), 4u);
    EXPECT_EQ(first->matrices[2][12], 3.0f); // 2 + 1 + 0 along the chain
    EXPECT_EQ(&cache.select(model, identity, nullptr, nullptr, 2, false), first) << "found, not computed";
    EXPECT_EQ(cache.used(), 1u);
    // The detail number and the last flag both belong to the key, so changing either one adds an
    // entry: 1 becomes 3.
    cache.select(model, identity, nullptr, nullptr, 3, false);
    cache.select(model, identity, nullptr, nullptr, 2, true);
    EXPECT_EQ(cache.used(), 3u);
    // NaN is unequal to itself, so this matrix does not match even its own entry. Both calls
    // compute, and 3 becomes 5.
    Matrix nan = identity;
    nan[5] = std::nanf("");
    cache.select(model, nan, nullptr, nullptr, 2, false);
    cache.select(model, nan, nullptr, nullptr, 2, false);
    EXPECT_EQ(cache.used(), 5u);
    // A reset forgets which entries are in use but keeps their storage: used() restarts while
    // size() stays at 5.
    cache.reset();
    NodeSelection const& again = cache.select(model, identity, nullptr, nullptr, 2, false);
    EXPECT_EQ(cache.used(), 1u) << "slot 0 filled again";
    EXPECT_EQ(again.matrices[2][12], 3.0f);
    EXPECT_EQ(cache.size(), 5u);

    CarPresentation a;
    a.pose = identity;
    // The two cars are equal in content but have different addresses. Both calls add an entry (1
    // becomes 3), so equal content is not enough for a hit.
    CarPresentation b = a;
    cache.select(model, identity, &a, nullptr, 2, false);
    cache.select(model, identity, &b, nullptr, 2, false);
    EXPECT_EQ(cache.used(), 3u);
}

TEST_F(ModelFrameTest, HiddenNodesHideTheirSubtrees)
{
    SceneModel const model = build(hierarchy());
    NodeSelectionCache cache;
    // The last argument hides front wheels. Node 1 has kind 1 and is hidden by it; node 2 has kind
    // 7 and is hidden only through its parent. Node 3, of kind 3, stays.
    NodeSelection const& front = cache.select(model, identity, nullptr, nullptr, 2, true);
    EXPECT_EQ(front.hidden, (std::vector<bool>{false, true, true, false}));

    // Four identity poses in 16.16 fixed point, one for each node.
    std::vector<Pose> poses(4, Pose{65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536, 0, 0, 0, 0, 65536});
    // Only node 0 is switched off, yet nodes 1 and 2 must come out hidden although their own
    // entries are 1. Node 3 is a root of its own and is unaffected.
    std::vector<std::uint8_t> shown{0, 1, 1, 1};
    PoseList const list{poses, shown};
    EXPECT_EQ(cache.select(model, identity, nullptr, &list, 2, false).hidden,
              (std::vector<bool>{true, true, true, false}));

    CarPresentation car;
    car.pose = identity;
    // An override whose node flags have not been set hides nothing.
    car.published = CarDrawOverride{};
    EXPECT_EQ(cache.select(model, identity, &car, nullptr, 2, false).hidden, std::vector<bool>(4, false));
    car.published->node_flags = {1, 1, 0, 1};
    // The car was changed in place since the last call. Selecting with a copy gives the cache a
    // new address, so the entry made before the flags were set cannot be returned.
    CarPresentation const copy = car;
    EXPECT_EQ(cache.select(model, identity, &copy, nullptr, 2, false).hidden,
              (std::vector<bool>{false, false, true, false}));
    CarPresentation short_flags = car;
    // Three flags for four nodes.
    short_flags.published->node_flags = {1, 1, 0};
    std::uint64_t const before = cache.used();
    EXPECT_EQ(test::error_text([&] { cache.select(model, identity, &short_flags, nullptr, 2, false); }),
              "Published car node selection must cover the selected canonical family");
    // A selection that throws must not count as used, otherwise a later call could find an entry
    // that was left half filled.
    EXPECT_EQ(cache.used(), before);
}

TEST_F(ModelFrameTest, ModelFrameDrawsEachNodeMesh)
{
    ModelContainer source = hierarchy();
    source.nodes[1].variants = {1};    // DASHBOARD: no depth test or write
    source.nodes[3].variants = {2, 0}; // DAS: an ordinary node
    SceneModel const model = build(source);
    NodeSelectionCache cache;
    gpu::Frame frame;
    Lighting lighting;
    lighting.ambient = {40, 40, 40};
    add_model_frame(frame, cache, model, identity, view(), lighting, {});
    ASSERT_EQ(frame.draws.size(), 4u);
    ASSERT_EQ(frame.instances.size(), 4u);
    // Draws come out in node order, so draws[1] belongs to node 1 and its DASHBOARD mesh.
    EXPECT_EQ(frame.draws[1].binding.depth_test, 0);
    EXPECT_EQ(frame.draws[1].binding.depth_write, 0);
    // DAS is only the beginning of DASHBOARD and keeps the normal depth state, so the start of the
    // name is not enough.
    EXPECT_EQ(frame.draws[3].binding.depth_test, 1);
    EXPECT_EQ(frame.draws[0].first_instance, 0);
    EXPECT_EQ(frame.instances[0].levels, (std::array<std::uint32_t, 3>{40, 40, 40}));
    EXPECT_EQ(frame.instances[0].flags, 32u); // untextured range of a legacy model
    EXPECT_EQ(frame.projections.size(), 1u);

    // The flags' mesh selection: slot 1 of node 0 is 0xFFFF and skips it; node 3 shows mesh 0.
    gpu::Frame selected;
    std::vector<std::uint8_t> const choice{1, 0, 0, 1};
    ModelFrameOptions options;
    options.mesh_selection = choice;
    add_model_frame(selected, cache, model, identity, view(), lighting, options);
    // Nodes 1, 2 and 3 remain. A slot of 0xFFFF drops just the node's own draw; unlike a hidden
    // node, it does not take the children with it.
    EXPECT_EQ(selected.draws.size(), 3u);
    std::vector<std::uint8_t> const short_choice{0, 0, 0};
    options.mesh_selection = short_choice;
    EXPECT_EQ(test::error_text(
                  [&] { add_model_frame(selected, cache, model, identity, view(), lighting, options); }),
              "Scene mesh selection must match its model nodes");
    // The length is right this time, but slot 2 is past the two variants of node 3, so the lookup
    // itself throws.
    std::vector<std::uint8_t> const outside{0, 0, 0, 2};
    options.mesh_selection = outside;
    EXPECT_THROW(add_model_frame(selected, cache, model, identity, view(), lighting, options),
                 std::out_of_range);

    // The horizon: background, far plane unbounded whatever the view says, drawn at the far end of
    // the depth range where nothing else is, writing no depth.
    gpu::Frame horizon;
    ModelFrameOptions background;
    background.background = true;
    // Node 3 is a root without children, so limiting the frame to its subtree leaves one draw.
    background.subtree = 3;
    add_model_frame(horizon, cache, model, identity, view(), lighting, background);
    ASSERT_EQ(horizon.draws.size(), 1u);
    EXPECT_EQ(horizon.projections[0].carried[1], std::numeric_limits<float>::max());
    EXPECT_EQ(horizon.draws[0].binding.depth_test, 1);
    EXPECT_EQ(horizon.draws[0].binding.depth_write, 0);
    EXPECT_EQ(horizon.draws[0].binding.depth_far, 1);
    // The bit is masked out because the flags word carries other bits too, such as the 32 seen
    // above.
    EXPECT_EQ(horizon.instances[0].flags & 1u, 1u);
    // A subtree root that does not exist yields an empty frame instead of an exception.
    background.subtree = 9;
    gpu::Frame nothing;
    add_model_frame(nothing, cache, model, identity, view(), lighting, background);
    EXPECT_TRUE(nothing.draws.empty());

    gpu::Frame ghost;
    ModelFrameOptions ghosted;
    ghosted.ghost = true;
    // Node 0 has two descendants that would also draw; a single draw shows that this option does
    // not follow the hierarchy as subtree does.
    ghosted.single_node = 0;
    add_model_frame(ghost, cache, model, identity, view(), lighting, ghosted);
    ASSERT_EQ(ghost.draws.size(), 1u);
    EXPECT_EQ(ghost.draws[0].binding.blend, 1);
    EXPECT_EQ(ghost.instances[0].flags & 2u, 2u);
}

TEST_F(ModelFrameTest, TheHorizonIsDrawnBeyondTheViewsFarDistance)
{
    // One face far beyond the far distance of every detail (150..500), filling the view.
    ModelContainer far_sky;
    ModelContainer::Mesh mesh;
    mesh.name = "SKY";
    // The triangle encloses the view axis at depth 3000, so it covers the centre pixel read below
    // unless it is clipped.
    mesh.vertices = {{-6000, -3000, 3000, 0, 0, -1, 0, 0},
                     {6000, -3000, 3000, 0, 0, -1, 0, 0},
                     {0, 6000, 3000, 0, 0, -1, 0, 0}};
    ModelContainer::Face face;
    face.vertex = {0, 1, 2};
    face.color = {0xFF, 0xFF, 0xFF, 0xFF};
    mesh.faces.push_back(face);
    far_sky.meshes.push_back(mesh);
    ModelContainer::Node node;
    node.matrix = identity;
    node.id_flags = 1;
    node.variants = {0};
    far_sky.nodes.push_back(node);
    SceneModel const model = build(far_sky);
    // Every entry is equal, so the lit colour does not depend on which one is looked up.
    std::vector<std::int16_t> const table(4096, 1024);
    renderer().upload_model_lighting(table.data(), table.size());
    Lighting lighting;
    lighting.ambient = {255, 255, 255};

    for (std::uint32_t detail : {2u, 3u, 4u}) {
        SCOPED_TRACE(detail);
        CameraView seen = view();
        // Replaces the projection from view() with the one for this detail, so each far distance
        // is tried.
        scene_projection(seen.projection, detail, 64, 48, RaceCameraView::follow);
        NodeSelectionCache cache;
        gpu::Frame frame;
        // These fractions are the bytes 0x33, 0x66 and 0x99, which read back as 0xFF336699
        // wherever nothing was drawn.
        frame.clear_colour = {51.0f / 255.0f, 102.0f / 255.0f, 153.0f / 255.0f, 1.0f};
        ModelFrameOptions background;
        background.background = true;
        add_model_frame(frame, cache, model, identity, seen, lighting, background);
        ASSERT_TRUE(renderer().draw(frame, false));
        std::vector<std::uint32_t> const pixels = renderer().read_back_window();
        ASSERT_EQ(pixels.size(), 64u * 48u);
        // Row 24, column 32 is the middle of the window. The test only asks that it differs from
        // the clear colour, not which shade the sky has.
        EXPECT_NE(pixels[24 * 64 + 32], 0xFF336699u) << "the horizon was cut by the depth clip";
    }
}

} // namespace
} // namespace varn::scene
