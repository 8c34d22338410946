#pragma once

#include "gpu/frame.hpp"
#include "scene/draw/car_models.hpp"
#include "scene/draw/car_presentation.hpp"
#include "scene/draw/fleet_scene.hpp"
#include "scene/draw/pose_list.hpp"
#include "scene/draw/resident_mesh.hpp"
#include "scene/draw/visibility.hpp"
#include "scene/effects/engine_effects.hpp"
#include "scene/effects/fragments.hpp"
#include "scene/effects/skid_marks.hpp"
#include "scene/effects/surface_effects.hpp"
#include "scene/effects/weather.hpp"
#include "scene/terrain/model_textures.hpp"
#include "scene/view/player_view.hpp"
#include "scene/view/world_line.hpp"
#include "track/lighting.hpp"
#include "track/track_scene_content.hpp"

#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_surface.h>
#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace varn::gpu {
class Renderer;
}

namespace varn::scene {

// What one viewport of one frame shows, for TrackScene::draw. Everything is borrowed for the call.
struct SceneDrawInputs {
    PlayerView const* view = nullptr;
    Lighting lighting;
    CarPresentation const* player = nullptr;
    HorizonPoses horizon;
    float fraction = 1.0f;
    std::span<std::uint8_t const> flag_variants; // one mesh index per node of the flags model
    PropPoses props;
    std::span<DebrisTriangle const> debris;
    WeatherPresentation const* weather = nullptr;
    std::span<DetachedComponent const> detached;
    std::span<WorldLine const> sparks;
    SurfacePresentation const* surface = nullptr;
    SkidMarkPresentation const* skid_marks = nullptr;
    CarPresentation const* ghost = nullptr;
    bool ghost_uses_player_model = false;
    EnginePresentation const* engine = nullptr;
    std::span<RivalPresentation const> rivals;
};

// The drawable scene of one race: the resident models of the track, the cars and the cockpit, the
// effect textures, the sector-grid visibility and the fleet scene. Built, drawn and destroyed on the
// main thread; it must go before the renderer. The content and the car model sets it is built from
// must outlive it.
class TrackScene {
  public:
    // One other car of the race: its actor slot 0..15, its model set and its livery variant state.
    struct ActorCar {
        std::uint32_t actor = 0;
        CarModelSet const* models = nullptr;
        std::uint8_t variant_state = 0;
    };

    // Builds everything resident. `car_models` and `cockpit_models` null take the content's own;
    // `textures` and `meshes` may be empty (new caches). Throws std::runtime_error "Shared model
    // textures require the same renderer", "Shared model meshes require the same renderer", "Convert
    // original car shadow RGB: ...", "Original car shadow requires64x64 RGB and indexed alpha
    // images", "Scene visibility root registration order disagrees", std::out_of_range for an actor
    // slot above 15, an identity above 10 or a listed cone node outside the model, and what the
    // models, caches, terrain, visibility and textures throw; nothing built stays behind.
    TrackScene(gpu::Renderer& renderer, TrackSceneContent const& content, WeatherImages const* weather_images,
               SurfaceImages const* surface_images, EngineImages const* engine_images,
               std::span<ActorCar const> actors, CarModelSet const* car_models,
               std::array<ModelContainer, cockpit_role_count> const* cockpit_models, bool lens,
               std::shared_ptr<ModelTextures> textures, std::shared_ptr<ModelMeshes> meshes);
    ~TrackScene();
    TrackScene(TrackScene const&) = delete;
    TrackScene& operator=(TrackScene const&) = delete;

    std::shared_ptr<ModelTextures> model_textures() const;
    std::shared_ptr<ModelMeshes> model_meshes() const;

    // Starts the cockpit's gear-shift hand when the scene has a cockpit.
    void start_cockpit_shift();
    // The cockpit's gear-shift phase, 0 without a cockpit.
    int cockpit_shift_phase() const noexcept;
    bool has_cockpit() const noexcept;

    // The registered visibility's last query.
    Visibility::Result const& visibility_result() const noexcept;
    // The fleet scene as local actor `local_actor` sees it. Throws std::runtime_error "Fleet scene
    // local identity exceeds sixteen actors" above 15.
    FleetView fleet_scene(unsigned local_actor) const;
    FleetScene const& fleet() const noexcept;
    void clear_fleet_roles() noexcept;

    // The per-step view update: the cockpit (in the cockpit view), the registered visibility and the
    // fleet scene. Throws std::runtime_error "Scene visibility exceeds sixteen rival roles", "Ghost and
    // rivals exceed sixteen scene roles", "Ghost scene role requires an independent source
    // actor1..15", "Ghost scene role duplicates the local player", "Source scene body forward is
    // outside fixed coordinates" and what the visibility and the fleet scene throw.
    void update_view(PlayerView const& view, CarPresentation const& player, HorizonPoses const& horizon,
                     PropPoses const& props, CarPresentation const* ghost,
                     std::span<RivalPresentation const> rivals);

    // Clears `frame` and appends the whole viewport: background, horizon, terrain, marks, shadows,
    // scenery, props, cars with lamps and glows, detached parts, effects, cockpit, flash and sun
    // lens. Throws the messages of each stage; the frame is then partly filled and must not be shown.
    void draw(gpu::Frame& frame, SceneDrawInputs const& inputs);

    // The name images the cars wear on their name panels: a null image takes the name off (the panel
    // shows the model's own texture). Each throws std::runtime_error "Shared model textures require
    // the same renderer" for a renderer other than the scene's, "Car name requires128x16 RGBA,
    // doubled for Mega" and what the upload throws; the slot then keeps its texture.
    void set_player_car_name_texture(gpu::Renderer& renderer, SDL_Surface const* image);
    void set_ghost_car_name_texture(gpu::Renderer& renderer, SDL_Surface const* image);
    // Also throws std::out_of_range for a slot above 15.
    void set_rival_car_name_texture(gpu::Renderer& renderer, unsigned actor, SDL_Surface const* image);
    // The ghost's three detail levels. Throws the renderer check above and what the car models throw.
    void set_ghost_car_models(gpu::Renderer& renderer, CarModelSet const& set);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace varn::scene
