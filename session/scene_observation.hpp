#pragma once

#include "scene/draw/track_scene.hpp"
#include "simulation/fleet_scene_context.hpp"

#include <optional>
#include <span>

namespace varn {

// The fleet scenes the local players' cameras saw after a step.
struct SceneObservation {
    scene::FleetView player_one;
    std::optional<scene::FleetView> second_player;
};

// Player one's car as the view update reads it: only its pose and steering.
scene::CarPresentation light_car_record(std::array<float, 16> const& pose, std::int16_t steering_angle);

// Who looks at the race this step: player one (scene, view, light car record, the fleet-scene slot
// he observes as) and, in split screen, the second player (his scene, view and full car record)
// with player one's full record as the second scene's only other car.
struct SceneObservers {
    scene::TrackScene* first = nullptr;
    scene::PlayerView const* first_view = nullptr;
    scene::CarPresentation const* first_light = nullptr;
    scene::CarPresentation const* first_full = nullptr;
    unsigned observer_actor = 0;
    scene::TrackScene* second = nullptr;
    scene::PlayerView const* second_view = nullptr;
    scene::CarPresentation const* second_car = nullptr;
};

// Each local player's track scene looks at the race from his camera and its fleet scene is read
// back into `out`; nothing at all without player one's scene. Throws what the track scenes throw
// (nothing is caught).
void observe_scenes(SceneObservation& out, SceneObservers const& observers,
                    scene::HorizonPoses const& horizon, scene::PropPoses const& props,
                    scene::CarPresentation const* ghost, std::span<scene::RivalPresentation const> fleet);

// The fleet scene as the fleets take it for the next step: each actor's sectors (none becomes -1),
// whether one is visible, its model level and whether contact effects are wanted (full detail).
simulation::FleetSceneContext fleet_scene_context(scene::FleetView const& view) noexcept;

// The model key a body takes from the fleet scene: the main sector of the actor's record (0xffff
// none). Throws std::out_of_range above 15.
std::uint16_t fleet_model_key(scene::FleetView const& view, unsigned actor);

} // namespace varn
