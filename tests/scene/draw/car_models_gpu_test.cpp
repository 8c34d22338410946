// Car model triples and detached car parts drawn from the damage meshes of their car, with a
// damage variant swapped and a placed part read back.
#include "gpu/frame.hpp"
#include "scene/draw/car_models.hpp"
#include "tests/gpu/window_fixture.hpp"
#include "tests/support/bmp_writer.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>

namespace varn::scene {
namespace {

using test::error_text;

// Two triangles share the diagonal from corner 0 to corner 2, and both take the same texture index
// and colour. A texture of -1 makes the faces untextured.
ModelContainer::Mesh quad(float x0, float x1, std::uint8_t red, std::int16_t texture)
{
    ModelContainer::Mesh mesh;
    mesh.vertices = {{x0, -0.5f, 0, 0, 0, -1, 0, 0},
                     {x1, -0.5f, 0, 0, 0, -1, 1, 0},
                     {x1, 0.5f, 0, 0, 0, -1, 1, 1},
                     {x0, 0.5f, 0, 0, 0, -1, 0, 1}};
    for (std::array<std::uint16_t, 3> corners : {std::array<std::uint16_t, 3>{0, 1, 2}, {0, 2, 3}}) {
        ModelContainer::Face face;
        face.vertex = corners;
        face.texture = texture;
        face.color = {0, 0, red, 255}; // stored blue first
        mesh.faces.push_back(face);
    }
    return mesh;
}

// Parts of slot 0 (node 5), slot 1 (node 6) and slot 2 (node 8): variant 2 of node 5 is a quad of a
// textured and an untextured face, node 6's a darker quad, node 8 has none; node 12 has two variants.
ModelContainer part_car()
{
    ModelContainer car;
    // The order matters, because the node variants below are indices into this list: 0 is full
    // red, 1 half red, 2 full red and textured.
    car.meshes = {quad(-0.5f, 0.5f, 255, -1), quad(-0.5f, 0.5f, 128, -1), quad(-0.5f, 0.5f, 255, 0)};
    // Giving the second face another texture than the first splits this mesh into two ranges,
    // which the draw count test relies on.
    car.meshes[2].faces[1].texture = -1;
    // The last member lists a mesh index per damage variant. 0xFFFF stands for no mesh, while a
    // list that is too short makes the lookup itself fail.
    car.nodes = {{-1, {}, 5, {0, 0, 2, 2}},
                 {-1, {}, 6, {0, 0, 1, 1}},
                 {-1, {}, 8, {0, 0, 0xFFFF, 0xFFFF}},
                 {-1, {}, 12, {0, 0}}};
    std::vector<std::uint8_t> const palette = test::make_shared_palette(5);
    std::vector<std::uint8_t> const pixels(4, 9);
    car.textures = {{"Part", test::make_bmp8(2, 2, palette, 256, pixels), false}};
    return car;
}

// The matrix is an identity with a z translation of 2, so geometry at the origin lies two units
// into the view instead of on the camera.
CameraView camera()
{
    CameraView view;
    view.matrix[0] = view.matrix[5] = view.matrix[10] = view.matrix[15] = 1.0f;
    view.matrix[14] = 2.0f;
    // The depth terms follow from near 0.1 and far 100: 100 / 99.9 and -10 / 99.9 map z 0.1 to
    // depth 0 and z 100 to depth 1. The 64 by 48 size has to agree with the pixel indices used
    // below.
    view.projection = {1.0f, 1.0f, 0.1f, 100.0f, 100.0f / 99.9f, -10.0f / 99.9f, 64, 48};
    return view;
}

DetachedComponent part(std::uint8_t slot, std::array<std::int32_t, 3> position = {})
{
    DetachedComponent out;
    out.pose.slot = slot;
    for (int i = 0; i < 3; ++i) {
        // 0x10000 is 1.0 in 16.16 fixed point, so the diagonal gives an unrotated part.
        out.pose.orientation[i][i] = 0x10000;
    }
    out.pose.position = position;
    out.live = true;
    return out;
}

// Holds a renderer window and one resident car. The model is built from references to the texture
// and mesh stores, so they are created before it and released after it.
class CarModelsTest : public gpu::test::WindowRenderer {
  protected:
    void SetUp() override
    {
        WindowRenderer::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the code below would go on with a renderer that failed to start.
        if (HasFatalFailure()) {
            return;
        }
        textures = ModelTextures::shared_for(renderer(), nullptr);
        meshes = std::make_shared<ModelMeshes>(renderer());
        model = std::make_unique<SceneModel>(*textures, *meshes, part_car(), std::span<std::uint8_t const>{},
                                             0, true, false, false);
        lit.lighting = {0.0f, 0.0f, 1.0f, 1.0f};
        // Three different values, so that a test can tell whether the levels reach the instances
        // in the right order.
        lit.levels = {1, 2, 3};
    }
    void TearDown() override
    {
        // The model goes first, then the stores it was built on, and the base class last, because
        // the stores were created from its renderer.
        model.reset();
        textures.reset();
        meshes.reset();
        WindowRenderer::TearDown();
    }

    std::shared_ptr<ModelTextures> textures;
    std::shared_ptr<ModelMeshes> meshes;
    std::unique_ptr<SceneModel> model;
    gpu::ModelInstance lit;
};

// Follows one part through draw_detached_component and checks the batches and instances it appends
// to an empty frame, without rendering them.
TEST_F(CarModelsTest, EachRangeOfBothPassesGetsItsInstanceAndDraw)
{
    gpu::Frame frame;
    draw_detached_component(frame, {model.get(), 0}, part(0), camera(), lit);
    // Slot 0: node 5's variant 2 (two ranges), then mirrored as slot 1: node 6's (one range).
    ASSERT_EQ(frame.draws.size(), 3u);
    ASSERT_EQ(frame.instances.size(), 3u);
    EXPECT_EQ(frame.draws[0].mesh, model->meshes[2].mesh);
    EXPECT_EQ(frame.draws[1].first, 6u);
    EXPECT_EQ(frame.draws[2].mesh, model->meshes[1].mesh);
    for (std::size_t i = 0; i < 3; ++i) {
        // Each draw points at an instance of its own, so the two ranges of the first mesh don't
        // share one, while the three draws use projection 0 together.
        EXPECT_EQ(frame.draws[i].first_instance, static_cast<std::int32_t>(i));
        EXPECT_EQ(frame.draws[i].projection, 0u);
        EXPECT_EQ(frame.instances[i].flags, 0u);
        EXPECT_EQ(frame.instances[i].extra[1], 1.0f);
        EXPECT_EQ(frame.instances[i].levels, lit.levels);
    }
    EXPECT_EQ(frame.draws[0].binding.texture, model->textures[0].get());
    EXPECT_EQ(frame.draws[0].binding.clamp, 1); // colour key of a game texture
    EXPECT_EQ(frame.draws[1].binding.texture, nullptr);
    // Element 10 is the z scale of the transform: 1 in the first pass, and negative in the
    // mirrored one.
    EXPECT_EQ(frame.instances[0].transform[10], 1.0f);
    EXPECT_EQ(frame.instances[2].transform[10], -1.0f); // the mirrored pass
    EXPECT_EQ(frame.projections.size(), 1u);
}

// Separates the cases that are skipped silently from those that throw: a 0xFFFF variant and a dead
// part add no draws, while a bad slot or an incomplete model is an error.
TEST_F(CarModelsTest, MissingMeshesAndDeadPartsDrawNothing)
{
    gpu::Frame frame;
    draw_detached_component(frame, {model.get(), 0}, part(2), camera(), lit); // node 8 has no variant 2
    EXPECT_TRUE(frame.draws.empty());
    // Slot 7 is outside 0..4, yet no error comes, which shows that the live flag is looked at
    // before the slot.
    DetachedComponent dead = part(7);
    dead.live = false;
    draw_detached_component(frame, {model.get(), 0}, dead, camera(), lit);
    EXPECT_TRUE(frame.draws.empty());

    EXPECT_EQ(error_text([&] {
                  draw_detached_component(frame, {model.get(), 0}, part(5), camera(), lit);
              }),
              "Detached car component requires its original high-detail car family and slot0..4");
    EXPECT_EQ(error_text([&] {
                  draw_detached_component(frame, {model.get(), 0}, part(3), camera(), lit);
              }),
              "Detached component is absent from its original high-detail model");
    // The model's node for slot 4 has only two variants, so asking for variant 2 runs past the end
    // of the list.
    EXPECT_THROW(draw_detached_component(frame, {model.get(), 0}, part(4), camera(), lit), std::out_of_range);
}

TEST_F(CarModelsTest, APlacedPartAndASwappedDamageVariantAreReadBack)
{
    // One value throughout the table keeps the lighting even, so differences in the pixels come
    // from the mesh colours.
    std::vector<std::int16_t> const table(4096, 1024);
    renderer().upload_model_lighting(table.data(), table.size());
    // Slot 2's pivot is (1.6, 0.15, 0): a part placed at (2.1, 0.15, 0) covers x 0..1, right of centre.
    SceneModel const plain(
        *textures, *meshes,
        [] {
            ModelContainer car = part_car();
            // Replaces the 0xFFFF entries of node 8, so its variant 2 is now mesh 1, the half red
            // quad. Variant 0 stays full red.
            car.nodes[2].variants = {0, 0, 1, 1};
            return car;
        }(),
        {}, 0, true, false, false);
    gpu::Frame frame;
    frame.clear_colour = {0, 0, 0, 1};
    // 0x10000 * 21 / 10 is 137625, about 2.1, and 9830 is about 0.15, both in 16.16. Taking off
    // the pivot leaves the quad's centre at x 0.5.
    draw_detached_component(frame, {&plain, 0}, part(2, {0x10000 * 21 / 10, 9830, 0}), camera(), lit);
    frame.draws.resize(1); // the unmirrored pass only
    ASSERT_TRUE(renderer().draw(frame, false));
    std::vector<std::uint32_t> pixels = renderer().read_back_window();
    // Pixels are indexed as row * 64 + column. At depth 2, x 0..1 covers about columns 32 to 48 of
    // row 24, so column 40 is inside the part and column 10 is background.
    std::uint32_t const right = pixels[24 * 64 + 40];
    EXPECT_NE(right, 0xFF000000u);
    EXPECT_EQ(pixels[24 * 64 + 10], 0xFF000000u);

    // The same node drawn through its damage variants: variant 0 full red, variant 2 half red.
    std::uint8_t levels[17] = {};
    // Zero only serves the first round; in the second round this holds the pixel of variant 0, so
    // the comparison is between the two variants.
    std::uint32_t previous = 0;
    for (std::uint8_t level : {0, 2}) {
        levels[2] = level; // part 2 shows on node 8
        std::uint8_t const variant = car_mesh_damage_variant(8, levels);
        gpu::Frame damaged;
        damaged.clear_colour = {0, 0, 0, 1};
        damaged.projections.push_back(camera().world_projection());
        gpu::ModelInstance instance = lit;
        // An identity transform leaves the quad centred on the origin, which is why the middle
        // pixel of the 64 by 48 window is read.
        instance.transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        damaged.instances.push_back(instance);
        ResidentMesh const& mesh = plain.meshes.at(plain.model.nodes[2].variants.at(variant));
        gpu::DrawBatch draw;
        draw.binding.depth_test = 1;
        draw.binding.depth_write = 1;
        draw.mesh = mesh.mesh;
        // One range is enough here, since both faces of meshes 0 and 1 are untextured and are
        // drawn as a single range.
        draw.count = mesh.ranges[0].count;
        draw.first_instance = 0;
        damaged.draws.push_back(draw);
        ASSERT_TRUE(renderer().draw(damaged, false));
        std::uint32_t const centre = renderer().read_back_window()[24 * 64 + 32];
        EXPECT_NE(centre, previous) << int(level);
        previous = centre;
    }
}

} // namespace
} // namespace varn::scene
