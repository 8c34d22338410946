// A track scene of the sample track built and drawn: the livery of detached parts, the room weather
// sprites take in the sprite queue, cones standing as laid, and the draw's refusals.
#include "data/asset_store.hpp"
#include "data/hpc_surface.hpp"
#include "data/kr3d.hpp"
#include "scene/draw/scene_projection.hpp"
#include "scene/draw/track_scene.hpp"
#include "tests/gpu/window_fixture.hpp"
#include "tests/support/bfp_writer.hpp"
#include "tests/support/bmp_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/race_car_writer.hpp"
#include "tests/support/sample_root.hpp"
#include "tests/support/temp_dir.hpp"
#include "track/horizon.hpp"
#include "track/model_node_kind.hpp"
#include "track/scene_selection.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>

namespace varn::scene {
namespace {

using test::error_text;

// A camera 12 units behind (x, y, z) and 3 above, looking towards +z, slightly down.
PlayerView view_of(float x, float y, float z, std::uint32_t detail)
{
    PlayerView view;
    std::array<float, 3> const eye{x, y + 3.0f, z - 12.0f};
    // Length of (0, -0.2, 1): the square root of 0.04 + 1. Dividing by it makes forward and up
    // unit vectors, and their dot product is -0.2 / 1.04 + 0.2 / 1.04 = 0.
    float const length = std::sqrt(1.04f);
    std::array<float, 3> const forward{0.0f, -0.2f / length, 1.0f / length};
    std::array<float, 3> const up{0.0f, 1.0f / length, 0.2f / length};
    std::array<float, 3> const side{1.0f, 0.0f, 0.0f};
    std::array<float, 16>& m = view.camera.matrix;
    // The camera axes fill the columns, so a row vector times the matrix gives its parts along
    // side, up and forward.
    for (std::size_t i = 0; i < 3; ++i) {
        m[i * 4 + 0] = side[i];
        m[i * 4 + 1] = up[i];
        m[i * 4 + 2] = forward[i];
    }
    // Moves the eye to the origin, so this needs the axes written above. For a target at (0, 0, 0)
    // the eye is (0, 3, -12), and the forward entry becomes -(-0.6 - 12) / 1.0198, about 12.36:
    // the target's depth.
    for (std::size_t c = 0; c < 3; ++c) {
        m[12 + c] = -(eye[0] * m[c] + eye[1] * m[4 + c] + eye[2] * m[8 + c]);
    }
    m[15] = 1.0f;
    scene_projection(view.camera.projection, detail, 64, 48, RaceCameraView::follow);
    view.view = RaceCameraView::follow;
    view.camera_position = eye;
    view.has_camera_position = true;
    return view;
}

DetachedComponent part(std::uint32_t actor, std::uint8_t slot)
{
    DetachedComponent out;
    out.pose.slot = slot;
    for (std::size_t i = 0; i < 3; ++i) {
        // 0x10000 is 1.0 in Q16, which makes the diagonal that of an identity orientation.
        out.pose.orientation[i][i] = 0x10000;
    }
    out.actor = actor;
    out.live = true;
    return out;
}

// The test car with the two race-number textures of render identity 0 on its loose panels.
CarModelSet numbered_car()
{
    ModelContainer model = parse_kr3d(test::race_car_model(3));
    model.textures.at(0).name = "Num10";
    // Copied after the renaming, the second texture takes over the remaining fields and replaces
    // name and image. Its 16 bytes are the 4 x 4 pixels, all of palette index 9, so the two
    // liveries are separate textures.
    ModelContainer::Texture second = model.textures[0];
    second.name = "Num20";
    second.bytes = test::make_bmp8(4, 4, test::make_shared_palette(4), 256, std::vector<std::uint8_t>(16, 9));
    model.textures.push_back(second);
    CarModelSet set;
    set.car_id = 0;
    set.models = {model, model, model};
    return set;
}

// A test calls load first, then build, then draws with inputs: load fills the content, the player
// pose and the camera, build dereferences the content and makes the scene, and inputs gathers the
// state for one draw. Changes to the content belong between load and build.
class TrackSceneTest : public gpu::test::WindowRenderer {
  protected:
    void SetUp() override
    {
        WindowRenderer::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        std::vector<test::Bytes> cars;
        for (std::uint8_t i = 0; i < 34; ++i) {
            cars.push_back(test::race_car_model(static_cast<std::uint8_t>(1 + i % 12)));
        }
        test::write_bytes(root.path() / "data/allcars.bfp", test::write_bfp(cars));
        test::write_bytes(root.path() / "data/lowimage.bfp", test::write_bfp(test::shadow_images()));
        store.emplace(root.path(), test::sample_data_root());
    }
    void TearDown() override
    {
        // Both hold GPU textures, which must go before the device does.
        scene.reset();
        textures.reset();
        WindowRenderer::TearDown();
    }

    // The sample track at `detail` with its player car on grid slot 0.
    void load(std::uint32_t detail)
    {
        SceneSelection request;
        request.detail = detail;
        request.weather = 1;
        content.emplace(load_track_scene_content(*store, resolve_scene_selection(request), {}));
        horizon.emplace(content->horizon_content);
        // One variant per flag actor; a draw with a longer list is refused.
        flag_variants.assign(content->flags.actors.size(), 0);
        SgridRecord const& slot = content->sgrid[0];
        // The middle of the grid slot. The sum is taken in 64 bits because two large 32-bit
        // coordinates can exceed the range: 0x60000000 twice is 3221225472, whereas its half fits
        // again.
        auto const x = static_cast<std::int32_t>((static_cast<std::int64_t>(slot.x1) + slot.x2) / 2);
        auto const z = static_cast<std::int32_t>((static_cast<std::int64_t>(slot.z1) + slot.z2) / 2);
        std::optional<HpcSample> const ground =
            HpcSurface(content->hpc_bytes).query_prop_height_or_cached(x, z, std::nullopt);
        // Heights are Q16, so 65536 becomes 1.0; where no ground is found the car stands at 0.
        float const y = ground ? static_cast<float>(ground->height) / 65536.0f : 0.0f;
        // A quarter turn about the vertical with the position in the last row: the car's x axis
        // points along world z, its z axis along world -x.
        player.pose = {0,
                       0,
                       1,
                       0,
                       0,
                       1,
                       0,
                       0,
                       -1,
                       0,
                       0,
                       0,
                       static_cast<float>(x) / 65536.0f,
                       y,
                       static_cast<float>(z) / 65536.0f,
                       1};
        player.actor = 0;
        view = view_of(player.pose[12], player.pose[13], player.pose[14], detail);
    }

    void build(std::span<TrackScene::ActorCar const> actors = {}, CarModelSet const* car = nullptr,
               bool effects = false)
    {
        // The images must exist before the scene, which receives their addresses. Without effects
        // it gets null instead, and a draw with weather is then refused.
        if (effects) {
            weather_images.emplace(*store);
            surface_images.emplace(*store, *content);
        }
        scene = std::make_unique<TrackScene>(renderer(), *content, effects ? &*weather_images : nullptr,
                                             effects ? &*surface_images : nullptr, nullptr, actors, car,
                                             nullptr, false, textures, nullptr);
    }

    // View and player are passed as pointers to the fixture's members, so a test changes those
    // members and the next draw sees it.
    SceneDrawInputs inputs()
    {
        SceneDrawInputs in;
        in.view = &view;
        in.lighting = make_lighting(content->selection);
        in.player = &player;
        in.horizon = horizon_poses(horizon->actor_poses());
        in.flag_variants = flag_variants;
        return in;
    }

    test::TempDir root;
    std::optional<AssetStore> store;
    std::optional<TrackSceneContent> content;
    std::optional<Horizon> horizon;
    std::optional<WeatherImages> weather_images;
    std::optional<SurfaceImages> surface_images;
    std::vector<std::uint8_t> flag_variants;
    CarPresentation player;
    PlayerView view;
    std::shared_ptr<ModelTextures> textures;
    std::unique_ptr<TrackScene> scene;
};

TEST_F(TrackSceneTest, DetachedPartsWearTheLiveryOfTheirCar)
{
    load(2);
    textures = ModelTextures::shared_for(renderer(), nullptr);
    CarModelSet const numbered = numbered_car();
    // Both actors share one model set and differ in slot, 0 and 1, so a difference in livery comes
    // from the slot.
    std::array<TrackScene::ActorCar, 2> const actors{{{1, &numbered, 0}, {3, &numbered, 1}}};
    build(actors);
    gpu::Frame frame;
    scene->draw(frame, inputs());
    // The next draw into this frame must end at this count plus 4, not at twice the count, so draw
    // has to start the list afresh. The count then serves as the index of the first detached part,
    // as parts come last.
    std::size_t const before = frame.draws.size();

    // The spoiler (slot 3) of each car: drawn as it is and mirrored.
    std::array<DetachedComponent, 2> const parts{part(1, 3), part(3, 3)};
    SceneDrawInputs in = inputs();
    in.detached = parts;
    scene->draw(frame, in);
    ASSERT_EQ(frame.draws.size(), before + 4);
    SDL_GPUTexture* const first = textures->names(ModelTextures::Names::scene).at("Num10").texture.get();
    SDL_GPUTexture* const second = textures->names(ModelTextures::Names::scene).at("Num20").texture.get();
    ASSERT_NE(first, second);
    EXPECT_EQ(frame.draws[before].binding.texture, first);
    EXPECT_EQ(frame.draws[before + 1].binding.texture, first);
    EXPECT_EQ(frame.draws[before + 2].binding.texture, second) << "the odd slot's livery";
    EXPECT_EQ(frame.draws[before + 3].binding.texture, second);
}

TEST_F(TrackSceneTest, WeatherSpritesTakeRoomInTheSpriteQueue)
{
    load(2);
    build({}, nullptr, true);
    // Sprites well ahead of the camera, so that none is culled.
    auto const ahead = [&](std::size_t i) {
        // Q16 positions 1 above and 10 ahead of the car, spread sideways in steps of 0.1; sprite
        // 20 falls on the place of sprite 0 again.
        return Q16Vector{
            static_cast<std::int32_t>((player.pose[12] + 0.1f * static_cast<float>(i % 20)) * 65536.0f),
            static_cast<std::int32_t>((player.pose[13] + 1.0f) * 65536.0f),
            static_cast<std::int32_t>((player.pose[14] + 10.0f) * 65536.0f)};
    };
    auto const weather_of = [&](std::size_t count) {
        WeatherPresentation weather;
        for (std::size_t i = 0; i < count; ++i) {
            weather.sprites.push_back({ahead(i), {-0x4000, -0x4000, 0}, {0x4000, 0x4000, 0}, 0});
        }
        return weather;
    };
    auto const surface_of = [&](std::size_t count) {
        SurfacePresentation surface;
        surface.groups[0].id = 0x0200; // image 0, flags 2
        for (std::size_t i = 0; i < count; ++i) {
            surface.groups[0].sprites.push_back(
                {ahead(i), {-0x4000, -0x4000, 0}, {0x4000, 0x4000, 0}, 200, 200});
        }
        return surface;
    };
    // Counts the corners of a fresh frame, so the results can be compared directly; a sprite is
    // two triangles, hence 6. The presentations are locals that live through the draw, as the
    // inputs point to them.
    auto const corners = [&](std::size_t weather_sprites, std::size_t surface_sprites) {
        WeatherPresentation const weather = weather_of(weather_sprites);
        SurfacePresentation const surface = surface_of(surface_sprites);
        SceneDrawInputs in = inputs();
        in.weather = &weather;
        in.surface = &surface;
        gpu::Frame frame;
        scene->draw(frame, in);
        return frame.triangle_corners.size();
    };
    std::size_t const weather_only = corners(25, 0);
    EXPECT_EQ(weather_only, corners(0, 0) + 25 * 6);
    // 25 weather sprites leave room for 102 more; a group of 103 is refused whole.
    EXPECT_EQ(corners(25, 102), weather_only + 102 * 6);
    // The limit lies between 25 + 102 = 127 sprites, which fit, and 128, which do not.
    EXPECT_EQ(corners(25, 103), weather_only);
    // More weather sprites than the queue holds fill it; what follows is refused, not an error.
    EXPECT_EQ(corners(200, 1), corners(200, 0));
}

TEST_F(TrackSceneTest, ConesStandUprightWhereTheyWereLaid)
{
    load(2);
    ASSERT_FALSE(content->cones.instances.empty());
    // Every cone turned a quarter about the vertical.
    for (auto const& instance : content->cones.instances) {
        // Replaces the x and z axes and leaves position and vertical alone, so x points to -z and
        // z to x.
        std::array<float, 16>& m = content->cones.actors.at(instance.first).matrix;
        m[0] = 0;
        m[2] = -1;
        m[8] = 1;
        m[10] = 0;
    }
    build();
    std::array<float, 16> const& cone = content->cones.actors.at(content->cones.instances[0].first).matrix;
    view = view_of(cone[12], cone[13], cone[14] - 3.0f, 2);
    gpu::Frame frame;
    scene->draw(frame, inputs());
    int seen = 0;
    for (gpu::ModelInstance const& instance : frame.instances) {
        std::array<float, 16> const& t = instance.transform;
        if (std::abs(t[12] - cone[12]) > 1e-3f || std::abs(t[13] - cone[13]) > 1e-3f ||
            std::abs(t[14] - cone[14]) > 1e-3f) {
            continue;
        }
        ++seen;
        // The turn given above would put (0, 0, -1) here; the plain axes show that the stored
        // rotation is not used for drawing.
        EXPECT_EQ((std::array<float, 3>{t[0], t[1], t[2]}), (std::array<float, 3>{1, 0, 0}));
        EXPECT_EQ((std::array<float, 3>{t[8], t[9], t[10]}), (std::array<float, 3>{0, 0, 1}));
    }
    // Keeps the test from passing when no instance matched and the checks in the loop never ran.
    EXPECT_GT(seen, 0) << "the first cone is drawn";
}

TEST_F(TrackSceneTest, DrawRefusesWhatTheSceneCannotShow)
{
    load(2);
    build();
    gpu::Frame frame;
    std::vector<std::uint8_t> const one_too_many(flag_variants.size() + 1, 0);
    SceneDrawInputs in = inputs();
    in.flag_variants = one_too_many;
    EXPECT_EQ(error_text<std::runtime_error>([&] { scene->draw(frame, in); }),
              "Scene flag animation must match the loaded flag hierarchy");

    // Even an empty weather presentation is refused, because build made the scene without weather
    // images.
    WeatherPresentation const weather;
    in = inputs();
    in.weather = &weather;
    EXPECT_EQ(error_text<std::runtime_error>([&] { scene->draw(frame, in); }),
              "Weather frame requires its original scene textures");

    player.has_shadow = true;
    player.shadow.draw_type = 3;
    EXPECT_EQ(error_text<std::runtime_error>([&] { scene->draw(frame, inputs()); }),
              "Car shadow requires original draw type0..2");
    player.shadow.draw_type = 2;
    // The frame that went through the refused draws is still usable.
    EXPECT_NO_THROW(scene->draw(frame, inputs()));
}

TEST_F(TrackSceneTest, LampsOfADetailedCarNeedItsBodyNode)
{
    load(2);
    CarModelSet bodiless;
    bodiless.car_id = content->car_models.car_id;
    for (std::size_t level = 0; level < 3; ++level) {
        bodiless.models[level] = content->car_models.models[level];
        for (ModelContainer::Node& node : bodiless.models[level].nodes) {
            if (node_kind(node) == car_node::body) {
                // Giving the body another kind hides it from the lookup while nodes, meshes and
                // parents stay in place, so the car itself can still be built and drawn.
                node.id_flags = car_node::body + 1;
            }
        }
    }
    build({}, &bodiless);
    player.lamps.headlights = 1;
    player.lamps.brake_lights = 1;
    gpu::Frame frame;
    EXPECT_EQ(error_text<std::runtime_error>([&] { scene->draw(frame, inputs()); }),
              "High-detail car lamps require the source body node");
    // With the lamps off the same scene draws, so the body node is needed for lamps and not for
    // the car as such.
    player.lamps = {};
    EXPECT_NO_THROW(scene->draw(frame, inputs()));
}

} // namespace
} // namespace varn::scene
