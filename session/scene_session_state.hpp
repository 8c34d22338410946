#pragma once

// The members of one running race, in the order they are built; they are destroyed in the reverse
// order. Internal to the scene session: only its own sources include it.

#include "audio/championship_commentary.hpp"
#include "audio/driving_audio.hpp"
#include "audio/engine_audio.hpp"
#include "audio/impact_audio.hpp"
#include "audio/pause_cues.hpp"
#include "audio/race_cues.hpp"
#include "audio/rival_engine_audio.hpp"
#include "audio/scrape_audio.hpp"
#include "audio/service.hpp"
#include "data/asset_store.hpp"
#include "data/hpc_surface.hpp"
#include "data/source_random.hpp"
#include "frontend/model/controller.hpp"
#include "frontend/view/car_name.hpp"
#include "input/input_event_queue.hpp"
#include "network/linkup_fleet.hpp"
#include "overlay/hud.hpp"
#include "overlay/pause_menu.hpp"
#include "overlay/pause_view.hpp"
#include "overlay/qualifying_view.hpp"
#include "race/championship_state.hpp"
#include "race/extras_state.hpp"
#include "race/race_progression.hpp"
#include "race/session.hpp"
#include "race/time_trial_ghost.hpp"
#include "scene/draw/fleet_scene.hpp"
#include "scene/draw/track_scene.hpp"
#include "scene/effects/contact_sparks.hpp"
#include "scene/effects/cyclic_random_tables.hpp"
#include "scene/effects/engine_effects.hpp"
#include "scene/effects/finish_camera.hpp"
#include "scene/effects/fragments.hpp"
#include "scene/effects/race_camera.hpp"
#include "scene/effects/skid_marks.hpp"
#include "scene/effects/surface_effects.hpp"
#include "scene/effects/weather.hpp"
#include "session/car_model_cache.hpp"
#include "session/frame_presentation.hpp"
#include "session/race_awards.hpp"
#include "session/race_frame.hpp"
#include "session/race_restart.hpp"
#include "session/scene_session.hpp"
#include "session/scene_snapshot.hpp"
#include "session/session_request.hpp"
#include "session/session_trace_view.hpp"
#include "session/split_screen_player.hpp"
#include "session/viewports.hpp"
#include "session/wheel_queue.hpp"
#include "simulation/car_contacts.hpp"
#include "simulation/cold_grid.hpp"
#include "simulation/damage_context.hpp"
#include "simulation/motion.hpp"
#include "simulation/pit_lane.hpp"
#include "simulation/prop_contacts.hpp"
#include "simulation/qualifying_classification.hpp"
#include "simulation/qualifying_setup.hpp"
#include "simulation/rival_fleet.hpp"
#include "simulation/simulation_schedule.hpp"
#include "simulation/surface_roughness.hpp"
#include "track/barrier_data.hpp"
#include "track/horizon.hpp"
#include "track/prop_resources.hpp"
#include "track/track_scene_content.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varn {

// The route byte that holds a car's cadence.
inline constexpr std::size_t route_cadence_byte = 19;
// The extras code of the light particles.
inline constexpr std::uint32_t code_light_particles = 5;
inline constexpr std::uint64_t step_ns = simulation::SimulationSchedule::step_ns;

// A native race as it started, kept for the warm-grid restart and the race awards.
struct NativeRaceRecord {
    simulation::RaceStartConfig config{};
    simulation::ColdGridInitResult cold{}; // the values the cold grid retained
    RaceAwards awards{};                   // the sixteen drivers' points, the local podiums
};

// Members that need their neighbours to be built are optional (engaged once, in order) or owned
// pointers; everything else starts with its default. Add members in small separate hunks at the end
// of the group they belong to.
struct SceneSession::Impl {
    Impl(AssetStore const& assets, SourceRandom& random, simulation::SurfaceRoughness& roughness,
         audio::Service& audio, std::optional<scene::WeatherPersistentState>& weather_state,
         std::optional<scene::SkidMarkPersistentState>& skid_state, simulation::DamagePersistentState& damage_state)
        : assets(assets), random(random), roughness(roughness), audio(audio), weather_state(weather_state),
          skid_state(skid_state), damage_state(damage_state)
    {
    }
    Impl(Impl const&) = delete;
    Impl& operator=(Impl const&) = delete;
    ~Impl();

    // 1. Race identity.
    ExtrasState extras{};
    std::uint32_t race_mode = 0; // 0 Single Race, 1 championship, 2 Time Trial, 3 Linkup
    SessionRequest request;      // what the race was built from
    frontend::RaceSetup setup{}; // the request's
    std::uint32_t detail = 0;
    std::filesystem::path ghost_directory;
    race::ChampionshipState* championship = nullptr;
    bool race_consumed = false;
    bool commentary_at_finish = false;
    AssetStore const& assets;
    SourceRandom& random;
    simulation::SurfaceRoughness& roughness;
    audio::Service& audio;
    std::optional<scene::WeatherPersistentState>& weather_state;
    std::optional<scene::SkidMarkPersistentState>& skid_state;
    simulation::DamagePersistentState& damage_state;

    // 2. Track content.
    scene::TrackSceneContent content;
    std::vector<std::array<int, 2>> sector_centres; // the terrain's, for the props

    // 3. Car model cache.
    std::optional<CarModelCache> car_models;

    // 4. Car name font.
    std::optional<CarNameFont> car_name_font;

    // 5. Trackside and car effects.
    std::optional<scene::FlagAnimation> flags;
    std::optional<scene::Horizon> horizon;
    scene::CyclicRandomTables random_tables;
    std::optional<scene::Fragments> fragments;
    std::optional<scene::ContactSparks> sparks;
    std::optional<scene::SurfaceImages> surface_images;
    std::optional<scene::SurfaceEffects> surface_effects;
    std::optional<scene::EngineImages> engine_images;
    std::optional<scene::EngineEffects> engine_effects;

    // 6. Presentation bookkeeping of the fleet.
    scene::FleetView fleet_view{};
    std::array<std::uint8_t, 16> engine_effect_flags = [] {
        std::array<std::uint8_t, 16> flags{};
        flags.fill(1);
        return flags;
    }();
    std::uint64_t ground_scrapes = 0;

    // 7. Weather.
    std::optional<scene::WeatherImages> weather_images;
    std::optional<scene::Weather> weather;

    // 8. Drivers and starts.
    simulation::QualifyingSetup drivers{};
    std::uint32_t local_actor = 0;
    std::optional<simulation::QualifyingClassification> classification;
    std::optional<NativeRaceRecord> native_race;
    std::optional<simulation::RaceStartConfig> qualifying_config;

    // 9. Physics of the track.
    std::shared_ptr<HpcSurface const> surface; // shared with the Linkup race, which judges states over it
    std::optional<scene::BarrierData> barriers;
    std::optional<scene::SkidMarks> skid_marks;
    std::optional<simulation::PropContacts> props;
    std::optional<simulation::DamageContext> damage;

    // 10. Player one.
    std::optional<simulation::Motion> body;
    std::optional<race::Session> session;

    // 11. The second local player.
    SplitScreenPlayerPtr second_player;
    std::uint8_t car_boost = 0;
    std::array<std::uint32_t, 2> boost_values{};

    // 12. Car contacts of a race without a fleet.
    simulation::CarContactState car_contacts;
    std::vector<simulation::CarContactImpact> car_impacts;
    bool two_player_classified = false;

    // 13. Rivals.
    std::optional<simulation::RivalFleet> rivals;

    // 14. Pending pose hand-off.
    PoseHandoff handoff;

    // 15. Linkup.
    NetworkRuntime* network = nullptr;
    std::uint32_t linkup_generation = 0;
    std::optional<simulation::LinkupFleet> linkup;

    // 16. Race progression.
    std::optional<race::RaceProgression> progression;

    // 17. Wheel spin of every actor.
    std::array<std::array<std::int16_t, 4>, 16> actor_wheel_spin{};
    bool finish_sequence_done = false;

    // 18. Time Trial.
    std::optional<race::TimeTrialGhost> ghost;
    scene::CarModelSet const* ghost_models = nullptr; // null for the player's own car or no ghost
    // The one message the pause view shows: a ghost that failed to load, or a failed Time Trial or
    // championship save.
    std::string notice;
    std::string time_trial_save_failure; // the last failed Time Trial save's own message

    // 19. Player one's pit lane.
    std::optional<simulation::PitLane> pit_lane;

    // 20. Race options.
    RaceOptions options;

    // 21. Player one's cameras.
    std::optional<scene::RaceCamera> camera;
    std::optional<scene::FinishCamera> finish_camera;
    std::uint32_t last_session_state = 0;
    std::array<std::int16_t, 4> wheel_spin{};

    // 22. Installed by the application after construction.
    std::unique_ptr<scene::TrackScene> track_scene;
    std::unique_ptr<race::Hud> hud;
    std::unique_ptr<race::QualifyingView> qualifying_view;
    std::unique_ptr<race::PauseView> pause_view;
    std::unique_ptr<audio::PauseCues> pause_cues;

    // 23. Player one's input.
    InputEventQueue input_queue;

    // 24. Step schedule (not started here).
    simulation::SimulationSchedule schedule;

    // 25. Race sounds, installed by the application.
    std::unique_ptr<audio::EngineAudio> engine_audio;
    std::unique_ptr<audio::RivalEngineAudio> rival_engine_audio;
    std::unique_ptr<audio::DrivingAudio> driving_audio;
    std::array<std::unique_ptr<audio::DrivingAudio>, 16> actor_driving_audio;
    std::unique_ptr<audio::ImpactAudio> impact_audio;
    std::unique_ptr<audio::ScrapeAudio> scrape_audio;
    std::unique_ptr<audio::StartLightAudio> start_light_audio;
    std::unique_ptr<audio::PitLaneCue> pit_lane_cue;
    std::unique_ptr<audio::HornAudio> horn_audio;
    std::unique_ptr<audio::ThunderAudio> thunder_audio;
    std::unique_ptr<audio::FinishLoopAudio> finish_loop_audio;
    std::unique_ptr<audio::ChampionshipCommentary> commentary;
    std::optional<audio::DrivingBank> driving_bank; // player one's, shared with the per-actor sounds
    bool game_music = false;
    std::array<WheelQueue, 16> wheel_queues{};
    SoundCounters counters;
    std::uint64_t car_impact_count = 0;

    // 26. Step clock.
    StepClock clock;

    // 27. Session switches that gate the step loop (the first set_active always acts).
    SessionActivity activity;
    bool running = false;

    // 28. Step snapshots and the presentation of the last frame.
    StepSnapshots snapshots;

    // 29. Pause, Linkup control, views and frames (session_control.cpp, session_present.cpp).
    race::PauseMenu pause_menu;
    bool linkup_classified = false;
    std::array<bool, 8> finish_sent{};
    SessionViewports viewports;
    FramePresentation presentation;
    PresentationTrace presentation_trace;
    RaceFrameComposer composer;
    std::string ghost_name; // the last one rendered for the ghost's name panels
    bool car_names = true;  // the application clears it for a 320-pixel-wide window

    // 30. Requests to the application, each taken once (take_leave_request and the like).
    bool leave_requested = false;             // e.g. the player continued from the result view
    bool championship_save_requested = false; // the race's result went into the championship

    // A scrape sound plays for a pair only while the race's scrape sound is installed and says so.
    std::function<bool(unsigned, unsigned)> scrape_gate()
    {
        return [this](unsigned a, unsigned b) { return scrape_audio != nullptr && scrape_audio->pair_scraping(a, b); };
    }
};

} // namespace varn
