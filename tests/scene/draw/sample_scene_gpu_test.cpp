// The sample track's scenery, horizon and cars made resident at every graphics detail, each drawn
// and read back; a detail-4 game car keeps its lamp glow textures.
#include "data/graphics_detail.hpp"
#include "gpu/frame.hpp"
#include "scene/draw/car_model_source.hpp"
#include "scene/draw/car_models.hpp"
#include "scene/draw/model_transforms.hpp"
#include "scene/draw/scene_model.hpp"
#include "scene/draw/scenery_model_set.hpp"
#include "tests/gpu/window_fixture.hpp"
#include "tests/support/bfp_writer.hpp"
#include "tests/support/bmp_writer.hpp"
#include "tests/support/kr3d_writer.hpp"
#include "tests/support/q16_values.hpp"
#include "tests/support/sample_root.hpp"
#include "tests/support/temp_dir.hpp"
#include "track/car_identity.hpp"
#include "track/track_scene_content.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>

namespace varn::scene {
namespace {

using test::one;

// Scales ordinary units to the fixed-point integers of the model format; the cast drops any
// remaining fraction. The normal is (0, 0, 1) and the texture coordinates are zero.
test::Kr3dVertexSpec at(double x, double y, double z)
{
    return {static_cast<std::int32_t>(x * one),
            static_cast<std::int32_t>(y * one),
            static_cast<std::int32_t>(z * one),
            0,
            0,
            one,
            0,
            0};
}

// A small car: a body, four wheels, a front lamp surface and a detachable part.
test::Bytes car_model()
{
    test::Kr3dSpec spec;
    test::Kr3dMeshSpec body{"BODY", {at(-2, 0, -1), at(2, 0, -1), at(2, 1, 1), at(-2, 1, 1)}, {}};
    body.faces = {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}};
    test::Kr3dMeshSpec wheel{"WHEEL", {at(0, -0.3, 0), at(0, 0.3, 0), at(0, 0, 0.3)}, {{{0, 1, 2}, -1}}};
    test::Kr3dMeshSpec lamp{"LAMP", {at(2.2, -2, 0), at(2.2, 2, 0), at(2.2, 0, 5)}, {{{0, 1, 2}, 0}}};
    spec.meshes = {body, wheel, lamp};
    // The body is node 0, and the nodes pushed after it name it as their parent.
    spec.nodes.push_back({.id_flags = 300, .variants = {0}});
    // The four wheels share mesh 1 and differ by position: kinds 1 and 2 are at +x and 3 and 4 at
    // -x, while odd kinds are at +z and even ones at -z.
    for (std::uint32_t kind = 1; kind <= 4; ++kind) {
        spec.nodes.push_back(
            {.parent = 0,
             .matrix = test::kr3d_matrix(kind <= 2 ? one : -one, 0, kind % 2 == 1 ? one : -one),
             .id_flags = kind,
             .variants = {1}});
    }
    spec.nodes.push_back({.parent = 0, .id_flags = 24, .variants = {2}});
    // The detachable part has four variants, and all of them reuse the wheel mesh.
    spec.nodes.push_back({.parent = 0, .id_flags = 5, .variants = {1, 1, 1, 1}});
    std::vector<std::uint8_t> const palette = test::make_shared_palette(4);
    std::vector<std::uint8_t> const pixels(16, 7);
    spec.textures = {{"Paint", test::make_bmp8(4, 4, palette, 256, pixels)}};
    return test::write_kr3d(spec);
}

using Matrix = std::array<float, 16>;

// Multiplies the point as a row vector, so the translation is read from elements 12 to 14. The
// last column is ignored, which suits matrices without perspective.
std::array<float, 3> apply(Matrix const& m, float x, float y, float z)
{
    return {x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
            x * m[2] + y * m[6] + z * m[10] + m[14]};
}

// Starts inside out, with low at the largest float and high at the smallest, so the first point
// added sets both ends without a special case.
struct Bounds {
    std::array<float, 3> low{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::max()};
    std::array<float, 3> high{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                              -std::numeric_limits<float>::max()};
    void add(std::array<float, 3> const& p)
    {
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], p[i]);
            high[i] = std::max(high[i], p[i]);
        }
    }
    // Each point updates all three axes, so looking at x alone is enough.
    bool empty() const { return low[0] > high[0]; }
};

// A camera that sees all of the bounds, looking along world axis `axis` (0..2) in direction `sign`.
CameraView fitted_camera(Bounds const& b, int axis, float sign)
{
    // The largest half-size of the bounds, kept above zero so that a single point still gives a
    // usable distance and depth range.
    float extent = 0.01f;
    for (int i = 0; i < 3; ++i) {
        extent = std::max(extent, (b.high[i] - b.low[i]) / 2);
    }
    // The two remaining axes follow in cyclic order: axis 2 gives side 0 and up 1.
    int const side = (axis + 1) % 3;
    int const up = (axis + 2) % 3;
    CameraView view;
    view.matrix[side * 4 + 0] = 1.0f;
    view.matrix[up * 4 + 1] = 1.0f;
    view.matrix[axis * 4 + 2] = sign;
    view.matrix[15] = 1.0f;
    // These two shifts bring the centre of the bounds to the middle of the picture.
    view.matrix[12] = -(b.low[side] + b.high[side]) / 2;
    view.matrix[13] = -(b.low[up] + b.high[up]) / 2;
    float const distance = 3 * extent;
    // Puts the centre at depth 3 * extent, whichever the sign. The bounds reach at most one extent
    // either side, so they lie between depths 2 and 4 times extent, well inside near (0.05) and
    // far (100).
    view.matrix[14] = -sign * (b.low[axis] + b.high[axis]) / 2 + distance;
    float const near = 0.05f * extent;
    float const far = 100 * extent;
    // Each axis of the bounds fills most of the target, however thin it is.
    float const x_scale = 0.8f * distance / std::max((b.high[side] - b.low[side]) / 2, 1e-3f);
    // Half the height at the centre's depth is scaled to 0.8 of the half picture; the lower limit
    // of 1e-3 avoids dividing by zero when the bounds are flat on this axis.
    float const y_scale = 0.8f * distance / std::max((b.high[up] - b.low[up]) / 2, 1e-3f);
    // The two depth terms map near to 0 and far to 1 after the division by depth: at z = near, far
    // / (far - near) and -far / (far - near) cancel.
    view.projection = {x_scale, y_scale, near, far, far / (far - near), -near * far / (far - near), 64, 48};
    view.validate();
    return view;
}

// Compares with the clear colour that seen_from_some_axis sets: 51, 102 and 153 are 0x33, 0x66 and
// 0x99. A pixel of any other colour counts, even a black one.
bool any_lit_pixel(std::vector<std::uint32_t> const& pixels)
{
    return std::any_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p != 0xFF336699u; });
}

// Whether the frame that `fill` makes for one of the six axis views shows anything.
template <class Fill> bool seen_from_some_axis(gpu::Renderer& renderer, Bounds const& bounds, Fill&& fill)
{
    // Trying both directions of each axis lets a flat model that is edge-on in one view be found
    // in another; the first view that shows something ends the search.
    for (int axis = 0; axis < 3; ++axis) {
        for (float sign : {1.0f, -1.0f}) {
            // Each view needs a fresh frame because the fill callback appends its projections,
            // instances and draws.
            gpu::Frame frame;
            frame.clear_colour = {51.0f / 255.0f, 102.0f / 255.0f, 153.0f / 255.0f, 1.0f};
            fill(frame, fitted_camera(bounds, axis, sign));
            // A draw that reports false counts as showing nothing, and the next view is tried.
            if (renderer.draw(frame, false) && any_lit_pixel(renderer.read_back_window())) {
                return true;
            }
        }
    }
    return false;
}

// Supplies a store that combines the sample data with generated cars, and caches on the window's
// renderer. Its helpers draw a model or a scenery set and report whether anything appeared.
class SampleSceneTest : public gpu::test::WindowRenderer {
  protected:
    void SetUp() override
    {
        WindowRenderer::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // All 34 entries are the same car, so whichever of them a selection picks, it has the
        // nodes the test relies on.
        std::vector<test::Bytes> cars(34, car_model());
        test::write_bytes(root.path() / "data/allcars.bfp", test::write_bfp(cars));
        test::write_bytes(root.path() / "data/lowimage.bfp",
                          test::write_bfp(std::vector<test::Bytes>{{1}, {2}}));
        // Our own cars searched first, before the sample data's.
        store.emplace(test::sample_data_root(), root.path());
        // The same brightness everywhere, so whether a surface is visible does not depend on which
        // way it faces.
        std::vector<std::int16_t> const table(4096, 1024);
        renderer().upload_model_lighting(table.data(), table.size());
        textures = ModelTextures::shared_for(renderer(), nullptr);
        meshes = std::make_shared<ModelMeshes>(renderer());
    }
    void TearDown() override
    {
        // Textures and meshes are let go while the renderer still exists; the base class ends it
        // afterwards.
        textures.reset();
        meshes.reset();
        WindowRenderer::TearDown();
    }

    // Draws the variant-0 meshes of every node at its world matrix and reads the window back.
    bool draws_model(SceneModel const& model, std::vector<Matrix> const& transforms)
    {
        Bounds bounds;
        // node_order holds node numbers, and transforms is indexed by that number, not by the
        // position in the order.
        for (std::uint32_t n : model.node_order) {
            std::vector<std::uint16_t> const& variants = model.model.nodes[n].variants;
            // Nodes with no variant, or one that names no mesh, have nothing to show. They are
            // skipped here and again when drawing.
            if (variants.empty() || variants[0] >= model.model.meshes.size()) {
                continue;
            }
            for (ModelContainer::Vertex const& v : model.model.meshes[variants[0]].vertices) {
                bounds.add(apply(transforms[n], v.x, v.y, v.z));
            }
            if (!bounds.empty()) {
                break; // the camera frames the first placed mesh
            }
        }
        // Without a single vertex there is nothing to aim the camera at, and the model counts as
        // not drawn.
        if (bounds.empty()) {
            return false;
        }
        return seen_from_some_axis(renderer(), bounds, [&](gpu::Frame& frame, CameraView const& view) {
            // The projection is added once per frame, and the draws share its index.
            std::uint32_t const projection = frame.add_world_projection(view.world_projection());
            for (std::uint32_t n : model.node_order) {
                std::vector<std::uint16_t> const& variants = model.model.nodes[n].variants;
                if (variants.empty() || variants[0] >= model.meshes.size()) {
                    continue;
                }
                ResidentMesh const& mesh = model.meshes[variants[0]];
                for (ResidentRange const& range : mesh.ranges) {
                    // Each range gets its own instance, even within one mesh, and the draw then
                    // refers to the entry just pushed as size - 1.
                    gpu::ModelInstance instance;
                    instance.transform = transforms[n];
                    instance.lighting = {0.0f, 0.0f, 1.0f, 1.0f};
                    frame.instances.push_back(instance);
                    gpu::DrawBatch draw;
                    draw.binding.depth_test = 1;
                    draw.binding.depth_write = 1;
                    // Untextured ranges leave the binding's texture alone. For the others, at()
                    // throws if the range names a texture the model does not have.
                    if (range.texture != 0xFFFF) {
                        draw.binding.texture = model.textures.at(range.texture).get();
                    }
                    draw.mesh = mesh.mesh;
                    draw.first = range.first;
                    draw.count = range.count;
                    draw.projection = projection;
                    draw.first_instance = static_cast<std::int32_t>(frame.instances.size() - 1);
                    frame.draws.push_back(draw);
                }
            }
        });
    }

    // The chunk vertices are used as they stand, without a node matrix, since terrain is already
    // placed in world space.
    bool draws_set(SceneryModelSet& set, Lighting const& lighting)
    {
        Bounds bounds;
        for (TerrainChunk const& chunk : set.source->chunks) {
            for (ModelContainer::Vertex const& v : chunk.vertices) {
                bounds.add({v.x, v.y, v.z});
            }
            // The search goes on past chunks without faces, which could not show anything, though
            // their vertices still widen the bounds.
            if (!bounds.empty() && !chunk.faces.empty()) {
                break; // the camera frames the first chunk
            }
        }
        if (bounds.empty()) {
            return false;
        }
        return seen_from_some_axis(renderer(), bounds, [&](gpu::Frame& frame, CameraView const& view) {
            // Every chunk is offered for each view, even though the camera is fitted to the first
            // usable one.
            for (std::size_t i = 0; i < set.chunk_states.size(); ++i) {
                set.draw_chunk(frame, renderer(), view, lighting, i);
            }
        });
    }

    SceneModel scenery_model(ModelContainer model, std::span<std::uint8_t const> palette = {})
    {
        return SceneModel(*textures, *meshes, std::move(model), palette, 0, false, false, false);
    }

    // Members are destroyed in reverse order, so the directory outlives the store that was opened
    // on it.
    test::TempDir root;
    std::optional<AssetStore> store;
    std::shared_ptr<ModelTextures> textures;
    std::shared_ptr<ModelMeshes> meshes;
};

// Copies a prop family into an ordinary container, its actors serving as nodes, so that props pass
// through the same SceneModel construction as other scenery.
ModelContainer prop_model(PropResources const& family)
{
    ModelContainer model;
    model.nodes = family.actors;
    model.meshes = family.meshes;
    model.textures = family.textures;
    return model;
}

TEST_F(SampleSceneTest, SceneryHorizonAndCarsAreResidentAndDrawnAtEveryDetail)
{
    // An empty directory stands in for the upgraded content at the highest detail, so loading has
    // to fall back to the game's own data.
    test::TempDir const empty_mega;
    Matrix identity{};
    identity[0] = identity[5] = identity[10] = identity[15] = 1.0f;
    for (std::uint32_t detail = 0; detail <= 4; ++detail) {
        SCOPED_TRACE(detail);
        SceneSelection request;
        request.detail = detail;
        TrackSceneContent const content =
            load_track_scene_content(*store, resolve_scene_selection(request),
                                     is_mega(detail) ? empty_mega.path() : std::filesystem::path());
        // Declared before the models of this round, so it is destroyed after them.
        ModelTextures::NameScope const names(textures);
        Lighting const lighting = make_lighting(content.selection);

        for (ModelContainer const* family :
             {&content.horizon_sky, &content.trees, &content.fence, &content.objects}) {
            if (family->nodes.empty()) {
                continue;
            }
            // The family is copied into the model, so the loaded content stays intact for the
            // steps below.
            SceneModel const model = scenery_model(*family);
            EXPECT_TRUE(draws_model(model, scene_model_transforms(model.model.nodes, identity)));
        }
        for (PropResources const* family : {&content.cones, &content.posts, &content.signs, &content.flags}) {
            if (family->actors.empty()) {
                continue;
            }
            SceneModel const model = scenery_model(prop_model(*family));
            // Props are only checked for having resident meshes here; of the prepared prop sets,
            // the cones are drawn further down.
            EXPECT_FALSE(model.meshes.empty());
        }
        int drawn_sets = 0;
        for (Terrain const* source : {&content.trees_meshes, &content.fence_meshes, &content.objects_meshes,
                                      &content.cones.prepared}) {
            if (source->chunks.empty()) {
                continue;
            }
            SceneryModelSet set(*source, *textures);
            EXPECT_TRUE(draws_set(set, lighting)) << drawn_sets;
            ++drawn_sets;
        }
        // Empty sets are skipped above, so this makes sure that the loop tested at least one.
        EXPECT_GT(drawn_sets, 0);

        // The local car as the scene builds it: lamps at detail 4, drawn with steered and spun wheels.
        CarModelSet const& cars = content.car_models;
        // The level chooses the source model: 1 when this detail uses low-detail cars, otherwise
        // 0.
        std::uint32_t const level = uses_low_detail_cars(detail) ? 1 : 0;
        SceneModel const car(*textures, *meshes,
                             make_car_model_source(cars.models[level], cars.car_id, detail, level), {},
                             cars.car_id, true, is_mega(detail), false);
        EXPECT_EQ(car.lamps.empty(), !is_mega(detail));
        if (is_mega(detail)) {
            // No upgraded car was there: the game car's lamps still glow.
            EXPECT_NE(car.white_emission.at(0), nullptr);
        }
        // The steering and the four wheel angles are all different and not zero, so the wheel
        // nodes get turned matrices and not the plain identity.
        CarPresentation presentation;
        presentation.pose = identity;
        presentation.steering_angle = 300;
        presentation.wheel_angles = {100, 200, 300, 400};
        EXPECT_TRUE(draws_model(car, car_model_transforms(car.model.nodes, presentation, detail)));

        // The three shared car models are built from the same set but must have no lamps at any
        // detail, in contrast to the local car above.
        CarModelTriple triple;
        build_car_models(triple, cars, detail, *textures, *meshes);
        for (std::unique_ptr<SceneModel> const& model : triple) {
            ASSERT_NE(model, nullptr);
            EXPECT_TRUE(model->lamps.empty());
            EXPECT_TRUE(draws_model(*model, car_model_transforms(model->model.nodes, presentation, detail)));
        }
    }
}

} // namespace
} // namespace varn::scene
