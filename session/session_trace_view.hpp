#pragma once

// What the diagnostic traces read of a running race: the session's members as const references
// and pointers (null: not built), named as the session names them.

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
// state `s` (an optional or owning pointer is read as a pointer, null when not built;
// anything else as it is). A new member is one line here.
#define VARN_SESSION_TRACE_VIEW(X)                                                                           \
    /* Race identity. */                                                                                     \
    X(ExtrasState const&, extras, s.rules.extras)                                                            \
    X(race::RaceMode, race_mode, s.rules.race_mode)                                                          \
    X(std::uint32_t, detail, s.rules.detail)                                                                 \
    X(race::ChampionshipState const*, championship, s.rules.championship)                                    \
    X(SourceRandom const&, random, s.random)                                                                 \
    X(NetworkRuntime const*, network, s.linkup.network)                                                      \
    X(scene::TrackSceneContent const&, content, s.track.content)                                             \
    /* Trackside and car effects. */                                                                         \
    X(scene::FlagAnimation const*, flags, s.effects.flags)                                                   \
    X(scene::Horizon const*, horizon, s.effects.horizon)                                                     \
    X(scene::CyclicRandomTables const&, random_tables, s.effects.random_tables)                              \
    X(scene::Fragments const*, fragments, s.effects.fragments)                                               \
    X(scene::ContactSparks const*, sparks, s.effects.sparks)                                                 \
    X(scene::EngineEffects const*, engine_effects, s.effects.engine_effects)                                 \
    X(std::uint64_t, ground_scrapes, s.effects.ground_scrapes)                                               \
    X(scene::Weather const*, weather, s.effects.weather)                                                     \
    /* The race. */                                                                                          \
    X(simulation::QualifyingClassification const*, classification, s.rules.classification)                   \
    X(scene::SkidMarks const*, skid_marks, s.effects.skid_marks)                                             \
    X(simulation::PropContacts const*, props, s.cars.props)                                                  \
    X(simulation::DamageContext const*, damage, s.cars.damage)                                               \
    X(simulation::Motion const*, body, s.cars.body)                                                          \
    X(race::Session const*, session, s.cars.session)                                                         \
    X(SplitScreenPlayer const*, second_player, s.cars.second_player)                                         \
    X(simulation::LinkupFleet const*, linkup, s.linkup.fleet)                                                \
    X(race::TimeTrialGhost const*, ghost, s.rules.ghost)                                                     \
    X(std::string const&, notice, s.rules.notice)                                                            \
    X(simulation::PitLane const*, pit_lane, s.cars.pit_lane)                                                 \
    X(RaceOptions const&, options, s.rules.options)                                                          \
    /* the points and podiums of a native race */                                                            \
    X(RaceAwards const*, native_awards, s.rules.native_race ? &s.rules.native_race->awards : nullptr)        \
    /* the cold grid a native race kept */                                                                   \
    X(simulation::ColdGridInitResult const*, native_start,                                                   \
      s.rules.native_race ? &s.rules.native_race->cold : nullptr)                                            \
    /* a native qualifying's start setup */                                                                  \
    X(simulation::RaceStartConfig const*, qualifying_config, s.rules.qualifying_config)                      \
    X(bool, two_player_classified, s.rules.two_player_classified)                                            \
    /* player one's wheel angles */                                                                          \
    X(WheelAngles const&, wheel_spin, s.cars.wheel_spin)                                                     \
    /* the other cars' */                                                                                    \
    X(ActorWheelAngles const&, actor_wheel_spin, s.cars.actor_wheel_spin)                                    \
    X(scene::RaceCamera const*, camera, s.views.camera)                                                      \
    X(scene::FinishCamera const*, finish_camera, s.views.finish_camera)                                      \
    /* The presentation, built after the session. */                                                         \
    X(scene::TrackScene const*, track_scene, s.views.track_scene)                                            \
    X(race::Hud const*, hud, s.views.hud)                                                                    \
    X(audio::EngineAudio const*, engine_audio, s.sounds.engine_audio)                                        \
    X(audio::RivalEngineAudio const*, rival_engine_audio, s.sounds.rival_engine_audio)                       \
    X(audio::DrivingAudio const*, driving_audio, s.sounds.driving_audio)                                     \
    /* the other cars' (null: none) */                                                                       \
    X(ActorDrivingAudios, actor_driving_audio, s.sounds.actor_driving_audio)                                 \
    X(audio::ImpactAudio const*, impact_audio, s.sounds.impact_audio)                                        \
    X(audio::ScrapeAudio const*, scrape_audio, s.sounds.scrape_audio)                                        \
    X(audio::StartLightAudio const*, start_light_audio, s.sounds.start_light_audio)                          \
    X(audio::PitLaneCue const*, pit_lane_cue, s.sounds.pit_lane_cue)                                         \
    X(audio::HornAudio const*, horn_audio, s.sounds.horn_audio)                                              \
    X(audio::ThunderAudio const*, thunder_audio, s.sounds.thunder_audio)                                     \
    X(audio::FinishLoopAudio const*, finish_loop_audio, s.sounds.finish_loop_audio)                          \
    X(ActorWheelQueues const&, wheel_queues, s.sounds.wheel_queues)                                          \
    X(SoundCounters const&, counters, s.sounds.counters)                                                     \
    X(std::uint64_t, car_impact_count, s.sounds.car_impact_count)                                            \
    /* Steps, pause and presentation. */                                                                     \
    X(StepClock const&, clock, s.stepping.clock)                                                             \
    X(PoseHandoff const&, handoff, s.cars.handoff)                                                           \
    X(bool, active, s.stepping.activity.active)                                                              \
    X(race::PauseMenu const&, pause_menu, s.views.pause_menu)                                                \
    X(SessionViewports const&, viewports, s.views.viewports)                                                 \
    X(StepSnapshots const&, snapshots, s.views.snapshots)                                                    \
    X(FramePresentation const&, presentation, s.views.presentation)                                          \
    X(PresentationTrace const&, presentation_trace, s.views.presentation_trace)

// Built by SceneSession::trace_view; valid until the session next changes.
struct SessionTraceView {
#define VARN_SESSION_TRACE_VIEW_MEMBER(type, name, read) type name;
    VARN_SESSION_TRACE_VIEW(VARN_SESSION_TRACE_VIEW_MEMBER)
#undef VARN_SESSION_TRACE_VIEW_MEMBER
};

} // namespace varn
