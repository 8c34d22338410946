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

// The list's array types, one name each (a macro argument holds no bare comma).
using WheelAngles = std::array<std::int16_t, 4>;
using ActorWheelAngles = std::array<WheelAngles, 16>;
using ActorDrivingAudios = std::array<audio::DrivingAudio const*, 16>;
using ActorWheelQueues = std::array<WheelQueue, 16>;

// Every member of the view, in one list: its type, its name and how it is read from the session's
// state `s` (an optional or owning pointer is read as a pointer, null when not built or installed;
// anything else as it is). A new member is one line here.
#define VARN_SESSION_TRACE_VIEW(X) \
    /* Race identity. */ \
    X(ExtrasState const&, extras, s.extras) \
    X(std::uint32_t, race_mode, s.race_mode) \
    X(std::uint32_t, detail, s.detail) \
    X(race::ChampionshipState const*, championship, s.championship) \
    X(SourceRandom const&, random, s.random) \
    X(NetworkRuntime const*, network, s.network) \
    X(scene::TrackSceneContent const&, content, s.content) \
    /* Trackside and car effects. */ \
    X(scene::FlagAnimation const*, flags, s.flags) \
    X(scene::Horizon const*, horizon, s.horizon) \
    X(scene::CyclicRandomTables const&, random_tables, s.random_tables) \
    X(scene::Fragments const*, fragments, s.fragments) \
    X(scene::ContactSparks const*, sparks, s.sparks) \
    X(scene::EngineEffects const*, engine_effects, s.engine_effects) \
    X(std::uint64_t, ground_scrapes, s.ground_scrapes) \
    X(scene::Weather const*, weather, s.weather) \
    /* The race. */ \
    X(simulation::QualifyingClassification const*, classification, s.classification) \
    X(scene::SkidMarks const*, skid_marks, s.skid_marks) \
    X(simulation::PropContacts const*, props, s.props) \
    X(simulation::DamageContext const*, damage, s.damage) \
    X(simulation::Motion const*, body, s.body) \
    X(race::Session const*, session, s.session) \
    X(SplitScreenPlayer const*, second_player, s.second_player) \
    X(simulation::LinkupFleet const*, linkup, s.linkup) \
    X(race::TimeTrialGhost const*, ghost, s.ghost) \
    X(std::string const&, notice, s.notice) \
    X(simulation::PitLane const*, pit_lane, s.pit_lane) \
    X(RaceOptions const&, options, s.options) \
    /* the points and podiums of a native race */ \
    X(RaceAwards const*, native_awards, s.native_race ? &s.native_race->awards : nullptr) \
    /* the cold grid a native race kept */ \
    X(simulation::ColdGridInitResult const*, native_start, s.native_race ? &s.native_race->cold : nullptr) \
    /* a native qualifying's start setup */ \
    X(simulation::RaceStartConfig const*, qualifying_config, s.qualifying_config) \
    X(bool, two_player_classified, s.two_player_classified) \
    /* player one's wheel angles */ \
    X(WheelAngles const&, wheel_spin, s.wheel_spin) \
    /* the other cars' */ \
    X(ActorWheelAngles const&, actor_wheel_spin, s.actor_wheel_spin) \
    X(scene::RaceCamera const*, camera, s.camera) \
    X(scene::FinishCamera const*, finish_camera, s.finish_camera) \
    /* Installed by the application. */ \
    X(scene::TrackScene const*, track_scene, s.track_scene) \
    X(race::Hud const*, hud, s.hud) \
    X(audio::EngineAudio const*, engine_audio, s.engine_audio) \
    X(audio::RivalEngineAudio const*, rival_engine_audio, s.rival_engine_audio) \
    X(audio::DrivingAudio const*, driving_audio, s.driving_audio) \
    /* the other cars' (null: none) */ \
    X(ActorDrivingAudios, actor_driving_audio, s.actor_driving_audio) \
    X(audio::ImpactAudio const*, impact_audio, s.impact_audio) \
    X(audio::ScrapeAudio const*, scrape_audio, s.scrape_audio) \
    X(audio::StartLightAudio const*, start_light_audio, s.start_light_audio) \
    X(audio::PitLaneCue const*, pit_lane_cue, s.pit_lane_cue) \
    X(audio::HornAudio const*, horn_audio, s.horn_audio) \
    X(audio::ThunderAudio const*, thunder_audio, s.thunder_audio) \
    X(audio::FinishLoopAudio const*, finish_loop_audio, s.finish_loop_audio) \
    X(ActorWheelQueues const&, wheel_queues, s.wheel_queues) \
    X(SoundCounters const&, counters, s.counters) \
    X(std::uint64_t, car_impact_count, s.car_impact_count) \
    /* Steps, pause and presentation. */ \
    X(StepClock const&, clock, s.clock) \
    X(PoseHandoff const&, handoff, s.handoff) \
    X(bool, active, s.activity.active) \
    X(race::PauseMenu const&, pause_menu, s.pause_menu) \
    X(SessionViewports const&, viewports, s.viewports) \
    X(StepSnapshots const&, snapshots, s.snapshots) \
    X(FramePresentation const&, presentation, s.presentation) \
    X(PresentationTrace const&, presentation_trace, s.presentation_trace)

// Built by SceneSession::trace_view; valid until the session next changes.
struct SessionTraceView {
#define VARN_SESSION_TRACE_VIEW_MEMBER(type, name, read) type name;
    VARN_SESSION_TRACE_VIEW(VARN_SESSION_TRACE_VIEW_MEMBER)
#undef VARN_SESSION_TRACE_VIEW_MEMBER
};

} // namespace varn
