#pragma once

#include "input/input_event_queue.hpp"
#include "input/input_snapshot.hpp"
#include "scene/effects/finish_camera.hpp"
#include "scene/effects/race_camera.hpp"
#include "scene/effects/weather.hpp"
#include "session/driving_sounds.hpp"
#include "simulation/motion.hpp"
#include "simulation/pit_lane.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace varn {
class AssetStore;
class CarModelCache;
class HpcSurface;
struct SessionRequest;
} // namespace varn

namespace varn::scene {
struct CarModelSet;
struct CockpitContent;
struct TrackSceneContent;
class BarrierData;
class TrackScene;
} // namespace varn::scene

namespace varn::race {
class Hud;
}

namespace varn::audio {
class HornAudio;
class PitLaneCue;
} // namespace varn::audio

namespace varn::simulation {
class DamageContext;
class SurfaceRoughness;
} // namespace varn::simulation

namespace varn {

// Everything the second local player of a split-screen race needs beside player one: his car, its
// models and cockpit, his body, cameras, pit lane and input, his sounds, scene, HUD and weather. The
// step loop, the views and the restart work on the members directly; his race session is actor 1
// of the session's two-player progression. Main thread only.
class SplitScreenPlayer {
  public:
    // Player two's stored car and gearbox of the request, started on grid slot 1 facing that slot's heading,
    // held at the start, damage owner actor 1 and marked as a local player. The content, the cache, the
    // surface, the damage context, the roughness and the barriers are borrowed and must outlive the player.
    // Throws std::out_of_range for a car above 10 when its cockpit must be loaded, and what the car
    // models, the cockpit loader, the start placement, the body, the race camera ("Race camera
    // requires original car0..9 and detail0..4"), the finish camera and the pit lane throw.
    SplitScreenPlayer(AssetStore const& assets, SessionRequest const& request,
                      scene::TrackSceneContent const& content, CarModelCache& cars, HpcSurface const& surface,
                      simulation::DamageContext& damage, simulation::SurfaceRoughness& roughness,
                      scene::BarrierData const& barriers, bool camera_actor_available);
    ~SplitScreenPlayer();
    SplitScreenPlayer(SplitScreenPlayer const&) = delete;
    SplitScreenPlayer& operator=(SplitScreenPlayer const&) = delete;

    // His engine, driving, impact and scrape slots, which the race's loading fills.
    DrivingSounds driving_sounds() noexcept;

    std::uint32_t car = 0; // 0..9
    scene::CarModelSet const* models = nullptr;
    scene::CockpitContent const* cockpit = nullptr;
    simulation::Motion body;
    scene::RaceCamera camera;
    scene::FinishCamera finish_camera;
    simulation::PitLane pit_lane;
    // Its held bits carry his camera, trackside and horn inputs.
    InputEventQueue input_queue;
    // The input of the current step, copied from the queue by the step loop.
    InputSnapshot input;
    std::array<std::int16_t, 4> wheel_angles{};
    std::unique_ptr<scene::TrackScene> scene; // built with the session's presentation
    std::unique_ptr<race::Hud> hud;           // built with the session's presentation
    std::unique_ptr<audio::EngineAudio> engine;
    std::unique_ptr<audio::DrivingAudio> driving;
    std::unique_ptr<audio::ImpactAudio> impact;
    std::unique_ptr<audio::ScrapeAudio> scrape;
    std::unique_ptr<audio::HornAudio> horn;
    std::unique_ptr<audio::PitLaneCue> pit_cue;
    std::optional<scene::Weather> weather; // engaged by the session
    // His car went to its computer driver after he finished (latched by the step loop).
    bool finished_to_ai = false;
    std::uint64_t pit_entries = 0;
    std::uint64_t pit_exits = 0;
    std::uint64_t last_pit_entry_ns = 0; // session time
};

} // namespace varn
