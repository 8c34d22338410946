#pragma once

// The inside of a track scene, shared by its construction, view update and draw.

#include "gpu/release.hpp"
#include "scene/draw/car_light_glow.hpp"
#include "scene/draw/cockpit.hpp"
#include "scene/draw/model_frame.hpp"
#include "scene/draw/node_selection.hpp"
#include "scene/draw/scene_model.hpp"
#include "scene/draw/scenery_model_set.hpp"
#include "scene/draw/track_scene.hpp"
#include "scene/effects/effect_textures.hpp"
#include "scene/terrain/track_terrain.hpp"

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace varn::scene {

// What a placed visibility root stands for.
enum class SceneRootKind : std::int32_t {
    scenery = 0, // trees, fence and objects
    cones = 1,
    posts = 2,
    signs = 3,
    flags = 4,
    player = 5,
    ghost = 6,
    rival = 7,
};

// The prop poses of a cone, post or sign root; the signs' for any other kind.
inline PoseList const& prop_poses(PropPoses const& props, SceneRootKind kind) noexcept
{
    return kind == SceneRootKind::cones   ? props.cones
           : kind == SceneRootKind::posts ? props.posts
                                          : props.signs;
}

struct TrackScene::Impl {
    // Scene models by their place: local car, horizon, trees, fence, objects, cones, posts, signs,
    // flags, moving, rotorcraft.
    enum Model : std::size_t {
        local_car,
        horizon,
        trees,
        fence,
        objects,
        cones,
        posts,
        signs,
        flags,
        moving,
        rotorcraft
    };
    // Scenery sets: trees, fence, objects, cones, posts, signs, flags.
    static constexpr std::size_t scenery_set_count = 7;

    struct SceneryRoot {
        SceneryModelSet* set = nullptr;
        std::uint32_t chunk = 0;
    };
    struct PlacedRoot {
        SceneModel const* model = nullptr;
        std::uint32_t node = 0;
        SceneRootKind kind = SceneRootKind::scenery;
        std::int32_t value = 0;
        std::uint8_t flag = 0;
    };
    struct GlowEntry {
        SurfaceSprite sprite;
        std::size_t image = 0;
    };

    Impl(gpu::Renderer& renderer, TrackSceneContent const& content, WeatherImages const* weather_images,
         SurfaceImages const* surface_images, EngineImages const* engine_images,
         std::span<ActorCar const> actors, CarModelSet const& car_models,
         std::array<ModelContainer, cockpit_role_count> const& cockpit_models, bool lens,
         std::shared_ptr<ModelTextures> textures, std::shared_ptr<ModelMeshes> meshes);

    // Construction steps.
    void prepare_model_textures(std::span<ActorCar const> actors);
    std::unique_ptr<SceneModel> make_scenery_model(ModelContainer model,
                                                   std::span<std::uint8_t const> palette) const;
    void make_scenery_models();
    void make_scenery_sets();
    void make_cockpit(std::uint32_t car_id,
                      std::array<ModelContainer, cockpit_role_count> const& cockpit_roles);
    void make_effect_textures(WeatherImages const* weather_images, SurfaceImages const* surface_images,
                              EngineImages const* engine_images, bool lens);
    void upload_scene_images();
    void make_car_shadow();
    void stand_cones_upright();
    // The scenery sets' and models' roots, then the local car's as player and ghost.
    void register_visibility_roots();
    // The rivals' models, made once per car identity, and their roots.
    void make_other_cars(std::span<ActorCar const> actors);
    void register_scenery_roots(SceneryModelSet& set);
    void register_kind_roots(SceneModel const& model, SceneRootKind kind, std::int32_t value,
                             std::uint8_t flag);

    // The per-frame placement and query of `target` for this view.
    Visibility::Result const& place_visibility_roots(Visibility& target, PlayerView const& view,
                                                     CarPresentation const& player, PropPoses const& props,
                                                     HorizonPoses const& horizon,
                                                     CarPresentation const* ghost,
                                                     std::span<RivalPresentation const> rivals);

    // Draw stages, in the order TrackScene::draw takes them.
    void begin_frame(gpu::Frame& frame);
    void draw_background(gpu::Frame& frame, SceneDrawInputs const& in);
    // The horizon's moving models and rotorcraft, in a near depth range of their own.
    void draw_horizon_movers(gpu::Frame& frame, SceneDrawInputs const& in);
    // The resident chunks of the visible sectors.
    void draw_terrain(gpu::Frame& frame, CameraView const& view, Lighting const& lighting,
                      Visibility::Result const& result);
    void draw_grid_lines(gpu::Frame& frame, PlayerView const& view, std::array<float, 3> const& camera);
    void draw_shadows(gpu::Frame& frame, SceneDrawInputs const& in);
    // The visible roots (scenery, props and cars), their opaque draws gathered by state.
    void draw_placed(gpu::Frame& frame, SceneDrawInputs const& in, Visibility::Result const& result);
    void draw_roots(gpu::Frame& frame, SceneDrawInputs const& in, Visibility::Result const& result);
    // The roots of draw_roots by kind: scenery and props, the player's car, a ghost or rival car.
    void draw_prop_root(gpu::Frame& frame, SceneDrawInputs const& in, PlacedRoot const& root,
                        ModelFrameOptions options);
    void draw_player_root(gpu::Frame& frame, SceneDrawInputs const& in, PlacedRoot const& root,
                          ModelFrameOptions options);
    void draw_car_root(gpu::Frame& frame, SceneDrawInputs const& in, PlacedRoot const& root,
                       ModelFrameOptions options);
    // The model detail level of a ghost or rival car. Throws for a level above 2.
    std::uint32_t car_level(CarPresentation const& car, std::int32_t actor) const;
    // The ghost's model of `level`: its own, or the local car's, made on first use.
    SceneModel const* ghost_model(std::uint32_t level, bool player_model);
    void draw_car_lamps(gpu::Frame& frame, SceneDrawInputs const& in, SceneModel const& model,
                        CarPresentation const& car, std::uint32_t identity, std::uint32_t family, bool view4,
                        std::uint8_t variant_state);
    void draw_glows(gpu::Frame& frame, SceneDrawInputs const& in, std::uint32_t& queue);
    void draw_detached(gpu::Frame& frame, SceneDrawInputs const& in);
    // Weather, surface and engine sprites after the glows in `queue`, debris, streaks and sparks.
    void draw_effects(gpu::Frame& frame, SceneDrawInputs const& in, std::uint32_t queue);
    void draw_cockpit(gpu::Frame& frame, SceneDrawInputs const& in);
    // The lightning flash and the sun's lens over the whole view.
    void draw_screen_effects(gpu::Frame& frame, SceneDrawInputs const& in);

    TrackSceneContent const* content;
    gpu::Renderer* renderer;
    std::shared_ptr<ModelTextures> textures;
    ModelTextures::NameScope names;
    std::shared_ptr<ModelMeshes> meshes;
    std::unique_ptr<TrackTerrain> terrain;
    std::vector<WorldLine> grid_lines;
    gpu::TexturePtr shadow_texture;
    std::array<gpu::TexturePtr, 2> images;
    std::optional<WeatherTextures> weather_textures;
    std::optional<SurfaceTextures> surface_textures;
    std::optional<EngineTexture> engine_texture;
    std::optional<LensTextures> lens_textures;
    std::optional<Cockpit> cockpit;
    Visibility visibility;
    Visibility working;
    std::array<std::unique_ptr<SceneModel>, 11> models;
    std::unique_ptr<SceneModel> high_detail_car;
    CarModelTriple ghost_models;
    CarModelTriple alternative_local;
    CarModelSet const* local_set = nullptr;
    std::array<CarModelTriple, 11> car_models;
    std::array<std::uint32_t, 16> actor_ids{};
    std::array<bool, 16> actor_given{};
    std::uint32_t local_id = 0;
    FleetScene fleet;
    std::shared_ptr<SDL_GPUTexture> player_name;
    std::shared_ptr<SDL_GPUTexture> ghost_name;
    std::array<std::shared_ptr<SDL_GPUTexture>, 16> actor_names;
    std::array<std::unique_ptr<SceneModel>, cockpit_role_count> cockpit_models;
    std::array<std::unique_ptr<SceneryModelSet>, scenery_set_count> scenery_sets;
    std::vector<SceneryRoot> scenery_roots;
    std::vector<PlacedRoot> placed;
    std::int64_t player_root = -1;
    std::array<std::uint32_t, 2> position_roots{};

    // Scratch reused from frame to frame.
    std::vector<std::array<float, 3>> root_positions;
    std::vector<std::uint8_t> root_mask_list;
    std::vector<unsigned> chunk_list;
    NodeSelectionCache selections;
    std::array<std::vector<SurfaceSprite>, 2> glows;
    std::vector<GlowEntry> reflections;
    std::vector<std::pair<std::int32_t, CarPresentation const*>> shadows;
    CarLamps lamps;
    CarLightGlow glow;
    CockpitPresentation cockpit_pose;
};

} // namespace varn::scene
