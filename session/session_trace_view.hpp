#pragma once

// What the diagnostic traces read of a running race: the session's members as const references
// and pointers (null: not built or not installed), named as the session names them.

#include "session/wheel_queue.hpp"
#include "simulation/body_pose.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace varn {

class NetworkRuntime;
class SplitScreenPlayer;
struct ExtrasState;
struct FramePresentation;
struct PresentationTrace;
struct RaceAwards;
struct SessionViewports;
struct SourceRandom;
class StepSnapshots;

namespace audio {
class DrivingAudio;
class EngineAudio;
class FinishLoopAudio;
class HornAudio;
class ImpactAudio;
class PitLaneCue;
class RivalEngineAudio;
class ScrapeAudio;
class StartLightAudio;
class ThunderAudio;
} // namespace audio
namespace race {
struct ChampionshipState;
class Hud;
class PauseMenu;
class Session;
class TimeTrialGhost;
} // namespace race
namespace scene {
class ContactSparks;
class EngineEffects;
class FinishCamera;
class FlagAnimation;
class Fragments;
class Horizon;
class RaceCamera;
class SkidMarks;
class TrackScene;
class Weather;
struct CyclicRandomTables;
struct TrackSceneContent;
} // namespace scene
namespace simulation {
class DamageContext;
class LinkupFleet;
class Motion;
class PitLane;
class PropContacts;
struct ColdGridInitResult;
struct QualifyingClassification;
struct RaceStartConfig;
} // namespace simulation

// What the race was set up with.
struct RaceOptions {
    bool qualifying = false;            // the setup asks for qualifying and the mode is not Time Trial
    bool qualifying_one_player = false; // the setup asks for qualifying with one player
    std::array<std::uint32_t, 2> steering_profiles{2, 2}; // input sensitivity 1..3 of each player
    std::uint32_t lap_limit = 0;                          // 0 in Time Trial
};

// The sound counters the traces read.
struct SoundCounters {
    std::uint64_t wheel_queue_updates = 0;
    std::uint64_t wheel_queue_events = 0;
    std::uint64_t wheel_audio_events = 0;
    std::uint64_t rival_wheel_audio_events = 0;
    std::uint64_t exhaust_plays = 0;
    std::uint32_t exhaust_sample = 0;
    std::uint64_t prop_impact_plays = 0;
    std::uint32_t prop_impact_sample = 0;
};

// The step loop's counts and times.
struct StepClock {
    std::uint64_t steps = 0;
    std::uint64_t simulated_ns = 0;   // +40 ms per step
    std::uint64_t clock_start_ns = 0; // simulated time the race clock last started
    std::uint64_t pit_entries = 0;
    std::uint64_t pit_exits = 0;
    std::uint64_t last_pit_entry_ns = 0;
};

// The sixteen start poses the first step puts on the cars (restart or native qualifying start).
struct PoseHandoff {
    std::array<simulation::BodyPose, 16> poses{};
    bool pending = false;
    bool qualifying = false;
};

// Built by SceneSession::trace_view; valid until the session next changes.
struct SessionTraceView {
    // Race identity.
    ExtrasState const& extras;
    std::uint32_t race_mode = 0;
    std::uint32_t detail = 0;
    race::ChampionshipState const* championship = nullptr;
    SourceRandom const& random;
    NetworkRuntime const* network = nullptr;
    scene::TrackSceneContent const& content;

    // Trackside and car effects.
    scene::FlagAnimation const* flags = nullptr;
    scene::Horizon const* horizon = nullptr;
    scene::CyclicRandomTables const& random_tables;
    scene::Fragments const* fragments = nullptr;
    scene::ContactSparks const* sparks = nullptr;
    scene::EngineEffects const* engine_effects = nullptr;
    std::uint64_t ground_scrapes = 0;
    scene::Weather const* weather = nullptr;

    // The race.
    simulation::QualifyingClassification const* classification = nullptr;
    scene::SkidMarks const* skid_marks = nullptr;
    simulation::PropContacts const* props = nullptr;
    simulation::DamageContext const* damage = nullptr;
    simulation::Motion const* body = nullptr;
    race::Session const* session = nullptr;
    SplitScreenPlayer const* second_player = nullptr;
    simulation::LinkupFleet const* linkup = nullptr;
    race::TimeTrialGhost const* ghost = nullptr;
    std::string const& notice;
    simulation::PitLane const* pit_lane = nullptr;
    RaceOptions const& options;
    RaceAwards const* native_awards = nullptr; // the points and podiums of a native race
    simulation::ColdGridInitResult const* native_start = nullptr; // the cold grid a native race kept
    simulation::RaceStartConfig const* qualifying_config = nullptr; // a native qualifying's start setup
    bool two_player_classified = false;
    std::array<std::int16_t, 4> const& wheel_spin; // player one's wheel angles
    std::array<std::array<std::int16_t, 4>, 16> const& actor_wheel_spin; // the other cars'
    scene::RaceCamera const* camera = nullptr;
    scene::FinishCamera const* finish_camera = nullptr;

    // Installed by the application.
    scene::TrackScene const* track_scene = nullptr;
    race::Hud const* hud = nullptr;
    audio::EngineAudio const* engine_audio = nullptr;
    audio::RivalEngineAudio const* rival_engine_audio = nullptr;
    audio::DrivingAudio const* driving_audio = nullptr;
    std::array<audio::DrivingAudio const*, 16> actor_driving_audio{}; // the other cars' (null: none)
    audio::ImpactAudio const* impact_audio = nullptr;
    audio::ScrapeAudio const* scrape_audio = nullptr;
    audio::StartLightAudio const* start_light_audio = nullptr;
    audio::PitLaneCue const* pit_lane_cue = nullptr;
    audio::HornAudio const* horn_audio = nullptr;
    audio::ThunderAudio const* thunder_audio = nullptr;
    audio::FinishLoopAudio const* finish_loop_audio = nullptr;
    std::array<WheelQueue, 16> const& wheel_queues;
    SoundCounters const& counters;
    std::uint64_t car_impact_count = 0;

    // Steps, pause and presentation.
    StepClock const& clock;
    PoseHandoff const& handoff;
    bool active = false;
    race::PauseMenu const& pause_menu;
    SessionViewports const& viewports;
    StepSnapshots const& snapshots;
    FramePresentation const& presentation;
    PresentationTrace const& presentation_trace;
};

} // namespace varn
