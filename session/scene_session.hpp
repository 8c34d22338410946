#pragma once

#include "data/fixed_point.hpp"
#include "race/race_mode.hpp"
#include "scene/draw/track_scene.hpp"
#include "session/step_loop.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace varn {

class AssetStore;
class HpcSurface;
class InputEventQueue;
class NetworkRuntime;
struct InputSnapshot;
struct CarNameFont;
struct SourceRandom;
class SplitScreenPlayer;
struct SessionRequest;

namespace audio {
class ChampionshipCommentary;
class FinishLoopAudio;
class HornAudio;
class PauseCues;
class PitLaneCue;
class RivalEngineAudio;
class Service;
class StartLightAudio;
class ThunderAudio;
struct DrivingBank;
struct DrivingAudioInput;
struct EngineAudioInput;
struct ImpactEvent;
struct Listener;
struct Settings;
} // namespace audio
namespace frontend {
class Controller;
}
namespace race {
struct RaceResults;
struct ChampionshipState;
class Hud;
class PauseMenu;
struct PauseMenuResult;
class PauseView;
class QualifyingView;
class RaceProgression;
class Session;
class TimeTrialGhost;
} // namespace race
namespace scene {
class EngineEffects;
class RaceCamera;
struct CyclicRandomTables;
struct EngineImages;
struct PlayerView;
struct CarModelSet;
struct SurfaceImages;
struct TrackSceneContent;
struct WeatherImages;
struct SkidMarkPersistentState;
struct WeatherPersistentState;
} // namespace scene
namespace simulation {
class DamageContext;
struct BodyPose;
struct CarContactImpact;
struct ColdGridInitResult;
class LinkupFleet;
class Motion;
struct QualifyingStartInitResult;
struct DamagePersistentState;
struct QualifyingSetup;
struct RaceGrid;
class RivalFleet;
class SurfaceRoughness;
} // namespace simulation

// Used by the control, restart and presentation members below (their headers: session/race_frame.hpp,
// session/frame_presentation.hpp, session/scene_snapshot.hpp, session/time_trial_save.hpp,
// race/race_results.hpp).
struct ComposedRaceFrame;
struct FramePresentation;
struct RaceAwards;
struct SceneSnapshot;
struct SessionTraceView;
struct TimeTrialSaveRoots;
class TimeTrialRecordBook;
namespace race {
struct RaceResults;
}

// Moves the application's audio timeline to a step's deadline (ns).
using AudioAdvance = std::function<void(std::uint64_t deadline_ns)>;

// The second local player is built by its own code; the session owns it through this pointer.
using SplitScreenPlayerPtr = std::unique_ptr<SplitScreenPlayer>;

// What a race's presentation is built with behind the loading screen, once the session stands.
struct RaceLoadContext {
    // The loading stage's store: its progress hook (the loading pump) runs at every file the build
    // reads, which keeps the loading screen, the events and the LAN session going.
    AssetStore const& store;
    // The store that outlives the race: the championship commentary keeps the one it is given.
    AssetStore const& lasting_store;
    // None: a race that is heard but not drawn (no scenes, overlays or car names).
    gpu::Renderer* renderer = nullptr;
    std::uint32_t language = 0;
    std::uint32_t pixel_width = 0; // the drawable's, which decides whether car names are centred
    // The effective video size and split-screen orientation, the views' first viewport.
    std::uint32_t viewport_width = 0;
    std::uint32_t viewport_height = 0;
    bool split_vertical = false;
};

// What a session is built with besides its request: the stage's asset store, what the application
// lends the race, the graphics detail and the ghost directory; `championship` only in a
// championship race and `network` only in a Linkup race, else null.
struct SceneSessionArgs {
    AssetStore const& assets;
    SourceRandom& random;
    simulation::SurfaceRoughness& roughness;
    audio::Service& audio;
    std::optional<scene::WeatherPersistentState>& weather_state;
    std::optional<scene::SkidMarkPersistentState>& skid_state;
    simulation::DamagePersistentState& damage_state;
    unsigned graphics_detail = 0;
    std::filesystem::path ghost_directory;
    race::ChampionshipState* championship = nullptr;
    NetworkRuntime* network = nullptr;
};
// One race, from its build behind the loading screen to the return to the front end: the track
// content, player one's car and race session, the rivals or the Linkup fleet, the race
// progression, props, damage, effects, cameras, the Time Trial ghost, the second local player and,
// built in the next loading stage, the track scenes, overlays and sounds. It borrows the state that
// outlives a race and hands it back when destroyed. Main thread only.
class SceneSession {
  public:
    struct Impl;

    // Builds the race of the controller's setup from `args`. The store and the borrowed state must
    // outlive the session (the frames read car model sets through the store). Every member's
    // failure passes (the members built so far are destroyed and the borrowed state keeps its
    // values), as do std::runtime_error "Linkup loading lost its shared race" and std::out_of_range
    // for a local actor above 15. A Time Trial ghost that cannot be loaded is no failure: the race
    // goes on without it.
    SceneSession(SceneSessionArgs const& args, frontend::Controller const& controller);
    // The same from what the race is built of (session_request of the controller).
    SceneSession(SceneSessionArgs const& args, SessionRequest const& request);
    // Hands the damage, skid-mark and (player one's) weather state back, then releases the race.
    ~SceneSession();
    SceneSession(SceneSession const&) = delete;
    SceneSession& operator=(SceneSession const&) = delete;

    race::RaceMode race_mode() const noexcept;
    std::uint32_t local_actor() const noexcept;
    simulation::Motion const& player_body() const;
    race::Session const& player_session() const;
    simulation::QualifyingSetup const& drivers() const noexcept;
    simulation::RivalFleet const* rival_fleet() const noexcept;
    simulation::LinkupFleet const* linkup_fleet() const noexcept;
    race::RaceProgression const* progression() const noexcept;
    race::TimeTrialGhost const* ghost() const noexcept;
    scene::CarModelSet const* ghost_models() const noexcept;
    std::string const& notice() const noexcept;
    SplitScreenPlayer const* second_player() const noexcept;
    bool active() const noexcept;
    bool running() const noexcept;
    scene::TrackSceneContent const& content() const noexcept;
    race::ChampionshipState const* championship() const noexcept;
    // Player one's race camera (null only while the session is being built).
    scene::RaceCamera const* player_camera() const noexcept;
    // A Linkup race over a LAN session.
    bool linkup() const noexcept;
    // Player one's input events, which the steps read.
    InputEventQueue& input_queue() noexcept;
    // The second local player's (null without one).
    InputEventQueue* second_input_queue() noexcept;
    // The car contacts of the last step of a race without a fleet.
    std::span<simulation::CarContactImpact const> car_impacts() const noexcept;
    // The deadline of the next step.
    std::uint64_t next_step_ns() const noexcept;
    // What the traces read.
    SessionTraceView trace_view() const;
    // The track's drivable surface.
    HpcSurface const& surface() const noexcept;

    // --- The presentation, built once before the first frame (the loading stage after the build) ---
    // Each local player's track scene with the ghost's models and the car names, the HUDs, the
    // qualifying and pause views, the pause cues and the race sounds (the championship commentary
    // in a championship); then the views start at the context's viewport and look at the race.
    // Throws what the scenes, overlays and sounds throw (what was built so far stays), and the
    // viewport's messages.
    void build_presentation(RaceLoadContext const& load);
    // Whether the race plays the track's music.
    bool game_music() const noexcept;
    void set_game_music(bool on) noexcept;
    // The race clock runs from here on (the first activation does it too); activity alone pauses it.
    void start_running() noexcept;
    // The message the pause view shows (empty: none).
    void set_notice(std::string notice);

    // --- What the steps ask of the application; each is reported once ---
    // The result view is over: the player is to leave the race.
    bool take_leave_request() noexcept;
    // The race's or qualifying's result went into the championship: the season is to be saved.
    bool take_championship_save_request() noexcept;

    // --- The pause menu (session_control.cpp): the application says when, the session how ---
    // The menu as the frame, the traces and tests read it.
    race::PauseMenu const& pause_menu() const noexcept;
    // The player pauses: the menu opens over `audio` for this race's mode, offering to end the
    // qualifying session while its lap runs and the race is not over, and the race stops at `now_ns`.
    // Throws std::runtime_error "Pause audio volume must be within0..100" (nothing changes then).
    void open_pause_menu(audio::Settings const& audio, std::uint64_t now_ns);
    // A notice waits (a failed save, a damaged ghost): the race stops on the menu's main page without
    // the item that ends qualifying, under the notice. Throws like open_pause_menu.
    void pause_for_notice(audio::Settings const& audio, std::uint64_t now_ns);
    // The result view is over outside a championship: the race stops on the restart question, so
    // the player confirms the leave. Throws like open_pause_menu.
    void open_leave_question(audio::Settings const& audio, std::uint64_t now_ns);
    // One frame of menu keys: the menu moves, its cues play, and the result says what the player
    // asked (nothing while the menu is closed; an action closes it).
    race::PauseMenuResult take_pause_keys(InputSnapshot const& input);

    // Fifteen computer-driven rivals from a native cold start (`cold`), a given grid or a grid made
    // here; replaces the fleet and the progression. Their constructors' errors pass, leaving the
    // session without a fleet or progression.
    void initialize_rivals(simulation::ColdGridInitResult const* cold, simulation::RaceGrid const* grid);

    // --- The step loop ---
    // Runs every 40 ms step due at `now_ns` (nothing unless active and running): the audio is moved
    // to each step's deadline, and after each step `recorder` gets the deadline and player one's
    // input at it. What a step throws leaves at once: finished steps stay, the step in progress is
    // not finished and not recorded.
    void advance_recorded(std::uint64_t now_ns, AudioAdvance const& audio, StepRecorder const& recorder);
    void advance(std::uint64_t now_ns, AudioAdvance const& audio);
    // The step schedule and both players' input queues start again at `now_ns`, keeping the session's
    // activity (after a restart in place).
    void start_schedule(std::uint64_t now_ns);

    // --- Actors and effect gates ---
    // Linkup: the fleet's actors; rival fleet 16; split screen 2; else 1.
    std::uint32_t actor_count() const;
    // The body an actor drives (player one for the local actor and a lone car). Throws
    // std::out_of_range for an actor the race does not have.
    simulation::Motion const& actor_motion(std::uint32_t actor) const;
    // Linkup: the shared race is over; split screen: the two-player race is classified; else player
    // one's session is in state 7, 8, 10 or 13.
    bool race_over() const;
    // The qualifying lap runs, before the race proper starts.
    bool qualifying_running() const noexcept;

    // --- Race sounds ---
    // Empties and numbers the wheel-queue records (with `clear_counters` also the wheel counters) and
    // makes the per-actor driving audio of the other cars from player one's driving bank.
    void reset_rival_driving_audio(bool clear_counters);
    // Starts the race sounds and, with the game music on, the track's music. Throws
    // std::runtime_error "Track scene content is not implemented" for a track above 9.
    void start_race_audio(std::uint64_t now_ns);
    // Stops one local player's sounds (player 1 without a second player: player one's).
    void stop_player_audio(std::uint32_t player);
    // Where a player hears from: his view's camera position and heading.
    audio::Listener listener(bool second_player) const;
    // The engine sound input of a player's controls.
    audio::EngineAudioInput engine_readout(bool second_player) const;
    // The impacts and scrapes of the step's bodies and contact passes, then `prop_events`.
    void play_contact_sounds(std::span<audio::ImpactEvent const> prop_events);
    void play_exhaust_sounds();
    void update_skid_audio();
    // The wheel slips of every actor into skid events for the next step's skid sounds. Throws
    // std::runtime_error "Source wheel queues require an active original fleet/view" and "Source
    // wheel queue actor identity disagrees with its fleet slot".
    void update_wheel_queues();
    // The per-actor driving audios whose skid voice plays.
    int rival_skid_voices() const;

    // --- pause, focus and Linkup control (session_control.cpp) ---
    // Freezes or resumes the race: the step schedule and input queues start again at `now_ns` (paused
    // time is never caught up), the sounds stop or restart; a repeat of the current state does nothing.
    void set_active(std::uint64_t now_ns, bool active);
    // A Single Race's finish loop follows the window focus; other modes ignore it.
    void set_window_focus(bool focused);
    // Applies what the LAN session received for this race by the driver's last pump (the session
    // pumps nothing itself); false when the race it was built for is gone. Throws
    // std::bad_variant_access for an event without a message, and the fleet's and the progression's
    // errors.
    bool consume_linkup_events();
    // Ends the qualifying session: the classification from player one's best lap, handed to the
    // championship when there is one; the finish loop starts. Throws what the classification throws.
    void classify_qualifying();
    // Ends a rolling qualifying lap at the player's asking: player one's car goes to its computer
    // driver, the qualifying is classified and the scenes and HUDs show it. False, with nothing
    // changed, when no rolling session was running. Throws what classify_qualifying throws.
    bool end_qualifying_lap();
    // A Single Race without championship, Linkup or Extras codes, with cars 0..7, that can be
    // restarted in place.
    bool can_restart() const;

    // --- race restart (session_restart.cpp) ---
    // Puts the race back to its start in place (split screen, the qualifying lap or a warm grid) and
    // leaves the session in the given active state; the caller then advances the snapshots and
    // starts the schedule. Throws std::logic_error "A warm restart needs the native race record"
    // when none of the three starts applies, and what the grids, placements and rivals throw (the
    // session is then partly reset).
    void restart(AssetStore const& assets, std::uint64_t now_ns, bool active);
    // Starts the race proper: from a warm grid's result, or (null) from the qualifying
    // classification's slot. Throws std::logic_error "A race start without a grid needs a qualifying
    // classification", std::out_of_range for a local actor above 15, and what the placements and
    // rivals throw.
    void start_race(std::uint64_t now_ns, simulation::ColdGridInitResult const* result);

    // --- results (session_results.cpp) ---
    // Saves a Time Trial's improved record and ghost; false (with the notice set and one
    // "Time Trial: " line on the error stream) when that failed. True at once in other modes.
    bool save_time_trial(TimeTrialSaveRoots const& roots, TimeTrialRecordBook& book);
    // The message of the last failed Time Trial save; empty after a successful one.
    std::string const& time_trial_save_failure() const noexcept;
    // The race's classification; in Linkup only the human players. Throws what the progression
    // throws before it is classified, and the Linkup reduction's std::invalid_argument messages.
    race::RaceResults race_results() const;

    // --- views, presentations, snapshots and frames (session_present.cpp) ---
    // Records the drawable and, in split screen, halves it; a change discards the snapshots. Throws
    // std::runtime_error "Split screen requires at least2x2 drawable pixels".
    void set_viewport(std::uint32_t width, std::uint32_t height, bool split_vertical);
    // A player's camera for a viewport of `width` x `height` (0: the stored size). Throws
    // std::bad_optional_access for Camera0 without an actor camera, and the projection's messages
    // ("Scene projection needs detail 0..4 and a nonempty drawable" before any viewport).
    scene::PlayerView player_view(std::uint32_t width = 0, std::uint32_t height = 0) const;
    // Only with a split-screen player, else std::logic_error "The race has no second local player".
    scene::PlayerView second_player_view(std::uint32_t width = 0, std::uint32_t height = 0) const;
    scene::CarPresentation player_car_presentation(bool second_player) const;
    // The other cars to be drawn, written from the front; returns their number.
    std::size_t fleet_car_presentations(std::array<scene::RivalPresentation, 15>& out) const;
    std::optional<scene::CarPresentation> ghost_presentation() const;
    // The other cars the track scene is built with. Throws std::out_of_range for a car above 10 and
    // std::bad_optional_access for a model set that was never loaded.
    std::vector<scene::TrackScene::ActorCar> scene_roles() const;
    // The players' gauges and lap data to their HUDs (those built).
    void update_hud();
    void advance_snapshots(std::uint64_t now_ns);
    // Each local player's track scene looks at the race; the fleets and bodies take what it saw.
    void observe_scene();
    // The blended presentation of a frame at `now_ns`.
    FramePresentation const& present(std::uint64_t now_ns, bool exact);
    // The finished frame of one or two viewports with the overlays. Throws the composition's
    // messages and what the scenes, overlays and views throw.
    ComposedRaceFrame compose_frame(gpu::Renderer& renderer, std::uint32_t width, std::uint32_t height,
                                    bool split_vertical, std::uint64_t now_ns, bool exact,
                                    std::uint32_t language);

  private:
    friend class SessionSteps;       // the step loop works on the members
    friend struct SceneSessionProbe; // tests (tests/session) arrange what no player reaches in time

    // --- What tests set directly: states no player reaches, or not within a test's time ---
    // The race's damage, to tear a part off in a chosen sector.
    simulation::DamageContext& damage() noexcept;
    // The engine effects and the random tables they draw on, to make an exhaust bang at once.
    scene::EngineEffects& engine_effects() noexcept;
    scene::CyclicRandomTables& random_tables() noexcept;
    // A native race's points and podiums so far (null without a native race).
    RaceAwards* native_awards() noexcept;
    // The first step puts `poses` on the cars, as a restart or a native qualifying start has it do.
    void hand_over_poses(std::array<simulation::BodyPose, 16> const& poses, bool qualifying) noexcept;
    // Active and running, with the schedule and both input queues started at `now_ns`, without what
    // set_active does to the cameras and sounds.
    void switch_on_quietly(std::uint64_t now_ns);
    // The finish loop, to start it without finishing the race (null before the sounds are built).
    audio::FinishLoopAudio* finish_loop_audio() noexcept;
    // The local players' cars and player one's race session, to put them where a test needs them.
    simulation::Motion& arranged_player_body() noexcept;
    race::Session& arranged_player_session() noexcept;
    SplitScreenPlayer* arranged_second_player() noexcept;

    // --- What the session's own construction, steps and restart use ---
    // The computer driver of player one's car from his driver row. Throws std::out_of_range when
    // the local actor is above 15, and what the driver's construction throws.
    void install_player_ai();
    // The progression of a two-player race: two actors, player one first.
    void reset_race_progression();
    // The car model set of a render identity, loaded once per race. Throws std::out_of_range above
    // 10 and the loader's errors.
    scene::CarModelSet const& car_model_set(AssetStore const& assets, std::uint32_t render_id);
    // The fleet and progression of a native qualifying start.
    void initialize_qualifying_rivals(simulation::QualifyingStartInitResult const& start);
    // The local actor with a fleet, else the actor itself.
    std::uint32_t observer_actor(std::uint32_t actor) const noexcept;
    // Whether the actor gets skid sounds, skid marks and engine effects. The fallback of the last
    // two is the actor's first and second role flag in the fleet scene.
    bool wheel_audio_gate(std::uint32_t actor, bool fallback) const;
    bool skid_mark_gate(std::uint32_t actor) const;
    bool engine_effect_gate(std::uint32_t actor) const;
    // Every actor's position for the progression (player one's in the local slot).
    std::array<Q16Vector, 16> progression_positions() const;
    // The camera classes of both players' views to their sounds.
    void apply_audio_camera();
    void stop_race_audio();
    // Player one's engine input as his race session's state lets it be heard.
    audio::EngineAudioInput engine_input_for_state() const;
    audio::DrivingAudioInput driving_audio_input(bool second_player) const;
    void update_wheel_audio();
    void update_engine_audio();
    // Sends what this process owns of a Linkup race that is under way.
    void publish_linkup_state();
    void restart_split_screen(std::uint64_t now_ns);
    void restart_qualifying(AssetStore const& assets, std::uint64_t now_ns);
    // Clears the trackside effects, the pit lane and the contact state.
    void reset_effects();
    SceneSnapshot capture_snapshot() const;

    // Lets a local player's impact and scrape sounds play again (player one's also the start
    // lights); player 1 without a second player does nothing.
    void enable_cue_sounds(std::uint32_t player);
    void make_race_camera(std::uint16_t heading);
    // Player one at SGRID slot `rank`, standing, and the race camera behind him.
    void place_on_grid_slot(std::uint32_t rank);
    void build_linkup(AssetStore const& assets, NetworkRuntime& network);
    // Steps of the construction that go through the members above.
    void start_from_championship_grid();
    void add_second_player(AssetStore const& assets);
    void add_rivals(AssetStore const& assets, simulation::ColdGridInitResult const* cold,
                    simulation::QualifyingStartInitResult const* qualifying_start);

    std::unique_ptr<Impl> impl_;
};

} // namespace varn
