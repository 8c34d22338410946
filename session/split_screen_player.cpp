/*
 * Builds the second local player of a split-screen race from the race request and the loaded track
 * content. The constructor picks his car first, then borrows its models and cockpit from the
 * cache, places his body on the grid and aims his camera from the same grid slot. Only then does
 * its body set the start hold, damage ownership and detail. Sounds, scene, HUD and weather stay
 * empty here for later code to fill.
 */
#include "session/split_screen_player.hpp"

#include "audio/driving_audio.hpp"
#include "audio/engine_audio.hpp"
#include "audio/impact_audio.hpp"
#include "audio/race_cues.hpp"
#include "audio/scrape_audio.hpp"
#include "data/hpc_surface.hpp"
#include "overlay/hud.hpp"
#include "scene/draw/track_scene.hpp"
#include "session/car_model_cache.hpp"
#include "session/grid_slot_start.hpp"
#include "session/session_request.hpp"
#include "simulation/body_pose.hpp"
#include "simulation/start_placement.hpp"
#include "track/car_identity.hpp"
#include "track/track_scene_content.hpp"

namespace varn {
namespace {

// Zero-based, so 1 selects the second entry of the request's cars and gearboxes; it also serves as
// his actor number for damage.
constexpr std::uint32_t player_two = 1;
constexpr std::uint32_t grid_slot = 1;

// Extras codes the second player's car and camera read.
constexpr std::uint32_t overhead_camera_code = 0;
constexpr std::uint32_t light_particles_code = 5;
constexpr std::uint32_t follow_camera_code = 13;
constexpr std::uint32_t helicopter_view_code = 16;

simulation::Motion start_body(SessionRequest const& request, scene::TrackSceneContent const& content,
                              std::uint32_t car, HpcSurface const& surface, simulation::DamageContext& damage,
                              simulation::SurfaceRoughness& roughness, scene::BarrierData const& barriers)
{
    // The pose depends on the car as well as the slot, so the car must be known before the body is
    // built.
    GridSlotStart const start = grid_slot_start(content.sgrid, surface, grid_slot, car);
    bool const light_particles = request.extras.code_flag(light_particles_code);
    return simulation::Motion(surface, start.pose, car, request.manual_transmission[player_two],
                              static_cast<std::int32_t>(content.selection.resolved_weather), false, &damage,
                              &roughness, &barriers, light_particles);
}

scene::RaceCamera start_camera(SessionRequest const& request, scene::TrackSceneContent const& content,
                               std::uint32_t car, bool camera_actor_available)
{
    ExtrasState const& extras = request.extras;
    // Reads the heading of the slot the body starts on, so changing the slot constant moves car
    // and camera together.
    return scene::RaceCamera(content.sgrid[grid_slot].heading, extras.code_flag(overhead_camera_code), car,
                             extras.code_flag(follow_camera_code), content.selection.detail,
                             extras.code_flag(helicopter_view_code), camera_actor_available);
}

} // namespace

// Members initialise in the header's declaration order, not the order written here: car must stay
// declared before models, cockpit, body and camera, which read it.
SplitScreenPlayer::SplitScreenPlayer(AssetStore const& assets, SessionRequest const& request,
                                     scene::TrackSceneContent const& content, CarModelCache& cars,
                                     HpcSurface const& surface, simulation::DamageContext& damage,
                                     simulation::SurfaceRoughness& roughness,
                                     scene::BarrierData const& barriers, bool camera_actor_available)
    : car{request.cars[player_two]}, models{&cars.get(assets, car)},
      cockpit{&cars.cockpit(assets, car, content.cockpit)}, body{start_body(request, content, car, surface,
                                                                            damage, roughness, barriers)},
      camera{start_camera(request, content, car, camera_actor_available)},
      finish_camera{content.finish_cameras}, pit_lane{content.pits, static_cast<int>(content.selection.track)}
{
    body.set_start_hold(true);
    body.set_damage_owner(player_two, 1);
    body.set_local_player(true);
    body.set_model_detail(scene::uses_low_detail_cars(content.selection.detail) ? 1 : 0);
}

// Defined here because the header only forward-declares several types held by unique_ptr, and
// deleting them needs their full definitions.
SplitScreenPlayer::~SplitScreenPlayer() = default;

DrivingSounds SplitScreenPlayer::driving_sounds() noexcept
{
    // Hands out the addresses of the owning pointers themselves, so a slot can be filled while
    // still null; they are valid only while this player lives.
    return DrivingSounds{&engine, &driving, &impact, &scrape};
}

} // namespace varn
