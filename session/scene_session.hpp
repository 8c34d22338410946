#pragma once

#include "data/fixed_point.hpp"
#include "session/race_load_context.hpp"
#include "session/session_input.hpp"
#include "session/session_loop.hpp"
#include "session/session_outcome.hpp"
#include "session/session_pause.hpp"
#include "session/session_probe.hpp"
#include "session/session_view_probe.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace varn {

class AssetStore;
class NetworkRuntime;
struct SourceRandom;
struct SessionRequest;

namespace audio {
class Service;
struct DrivingAudioInput;
struct ImpactEvent;
} // namespace audio
namespace frontend {
class Controller;
}
namespace race {
struct ChampionshipState;
}
namespace scene {
struct SkidMarkPersistentState;
struct WeatherPersistentState;
} // namespace scene
namespace simulation {
struct BodyPose;
struct ColdGridInitResult;
struct QualifyingStartInitResult;
struct DamagePersistentState;
struct RaceGrid;
class SurfaceRoughness;
} // namespace simulation

struct FramePresentation;
struct SceneSnapshot;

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
// outlives a race and hands it back when destroyed. Callers take the role they need (each role's
// header says what it offers); the steps and tests reach the rest through their friends. Main
// thread only.
class SceneSession final : public SessionLoop,
                           public SessionInput,
                           public SessionPause,
                           public SessionOutcome,
                           public SessionProbe,
                           public SessionViewProbe {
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

    // The session in one of its roles.
    SessionLoop& loop() noexcept { return *this; }
    SessionLoop const& loop() const noexcept { return *this; }
    SessionInput& input() noexcept { return *this; }
    SessionPause& pause() noexcept { return *this; }
    SessionPause const& pause() const noexcept { return *this; }
    SessionOutcome& outcome() noexcept { return *this; }
    SessionOutcome const& outcome() const noexcept { return *this; }
    SessionProbe const& probe() const noexcept { return *this; }
    SessionViewProbe const& view_probe() const noexcept { return *this; }

  private:
    friend class SessionSteps;        // the step loop works on the members
    friend struct SessionArrangement; // tests arrange what no player reaches in time

    // SessionLoop.
    void build_presentation(RaceLoadContext const& load) override;
    bool game_music() const noexcept override;
    void set_game_music(bool on) noexcept override;
    void start_running() noexcept override;
    bool running() const noexcept override;
    void set_active(std::uint64_t now_ns, bool active) override;
    bool active() const noexcept override;
    void set_window_focus(bool focused) override;
    void advance_recorded(std::uint64_t now_ns, AudioAdvance const& audio,
                          StepRecorder const& recorder) override;
    void advance(std::uint64_t now_ns, AudioAdvance const& audio) override;
    void start_schedule(std::uint64_t now_ns) override;
    std::uint64_t next_step_ns() const noexcept override;
    bool linkup() const noexcept override;
    bool consume_linkup_events() override;
    void set_viewport(std::uint32_t width, std::uint32_t height, bool split_vertical) override;
    void advance_snapshots(std::uint64_t now_ns) override;
    ComposedRaceFrame compose_frame(gpu::Renderer& renderer, std::uint32_t width, std::uint32_t height,
                                    bool split_vertical, std::uint64_t now_ns, bool exact,
                                    std::uint32_t language) override;
    bool can_restart() const override;
    void restart(AssetStore const& assets, std::uint64_t now_ns, bool active) override;

    // SessionInput.
    void record_key(std::uint32_t player, std::uint64_t time_ns, std::uint32_t mask, bool down) override;
    void record_controls(std::uint32_t player, std::uint64_t time_ns, std::uint32_t mask,
                         std::optional<AnalogControls> const& analog) override;

    // SessionPause.
    race::PauseMenu const& pause_menu() const noexcept override;
    void open_pause_menu(audio::Settings const& audio, std::uint64_t now_ns) override;
    void pause_for_notice(audio::Settings const& audio, std::uint64_t now_ns) override;
    void open_leave_question(audio::Settings const& audio, std::uint64_t now_ns) override;
    race::PauseMenuResult take_pause_keys(InputSnapshot const& input) override;
    std::string const& notice() const noexcept override;
    void set_notice(std::string notice) override;
    bool end_qualifying_lap() override;

    // SessionOutcome.
    bool take_leave_request() noexcept override;
    bool take_championship_save_request() noexcept override;
    bool save_time_trial(TimeTrialSaveRoots const& roots, TimeTrialRecordBook& book) override;
    std::string const& time_trial_save_failure() const noexcept override;
    race::RaceResults race_results() const override;

    // SessionProbe.
    race::RaceMode race_mode() const noexcept override;
    std::uint32_t local_actor() const noexcept override;
    simulation::QualifyingSetup const& drivers() const noexcept override;
    race::ChampionshipState const* championship() const noexcept override;
    scene::TrackSceneContent const& content() const noexcept override;
    HpcSurface const& surface() const noexcept override;
    simulation::Motion const& player_body() const override;
    race::Session const& player_session() const override;
    SplitScreenPlayer const* second_player() const noexcept override;
    simulation::RivalFleet const* rival_fleet() const noexcept override;
    simulation::LinkupFleet const* linkup_fleet() const noexcept override;
    race::RaceProgression const* progression() const noexcept override;
    race::TimeTrialGhost const* ghost() const noexcept override;
    std::uint32_t actor_count() const override;
    simulation::Motion const& actor_motion(std::uint32_t actor) const override;
    std::span<simulation::CarContactImpact const> car_impacts() const noexcept override;
    bool race_over() const override;
    bool qualifying_running() const noexcept override;
    InputEventQueue const* input_queue(std::uint32_t player) const noexcept override;
    SessionTraceView trace_view() const override;

    // SessionViewProbe.
    scene::RaceCamera const* player_camera() const noexcept override;
    scene::PlayerView player_view(std::uint32_t width, std::uint32_t height) const override;
    scene::PlayerView second_player_view(std::uint32_t width, std::uint32_t height) const override;
    scene::CarPresentation player_car_presentation(bool second_player) const override;
    std::size_t fleet_car_presentations(std::array<scene::RivalPresentation, 15>& out) const override;
    std::optional<scene::CarPresentation> ghost_presentation() const override;
    scene::CarModelSet const* ghost_models() const noexcept override;
    std::vector<scene::TrackScene::ActorCar> scene_roles() const override;
    audio::Listener listener(bool second_player) const override;
    audio::EngineAudioInput engine_readout(bool second_player) const override;
    int rival_skid_voices() const override;

    // --- The steps' own parts (the step files call them; tests through SessionArrangement) ---
    // Fifteen computer-driven rivals from a native cold start (`cold`), a given grid or a grid made
    // here; replaces the fleet and the progression. Their constructors' errors pass, leaving the
    // session without a fleet or progression.
    void initialize_rivals(simulation::ColdGridInitResult const* cold, simulation::RaceGrid const* grid);
    // Ends the qualifying session: the classification from player one's best lap, handed to the
    // championship when there is one; the finish loop starts. Throws what the classification throws.
    void classify_qualifying();
    // Starts the race proper: from a warm grid's result, or (null) from the qualifying
    // classification's slot. Throws std::logic_error "A race start without a grid needs a qualifying
    // classification", std::out_of_range for a local actor above 15, and what the placements and
    // rivals throw.
    void start_race(std::uint64_t now_ns, simulation::ColdGridInitResult const* result);
    // Empties and numbers the wheel-queue records (with `clear_counters` also the wheel counters) and
    // makes the per-actor driving audio of the other cars from player one's driving bank.
    void reset_rival_driving_audio(bool clear_counters);
    // Starts the race sounds and, with the game music on, the track's music. Throws
    // std::runtime_error "Track scene content is not implemented" for a track above 9.
    void start_race_audio(std::uint64_t now_ns);
    // Stops one local player's sounds (player 1 without a second player: player one's).
    void stop_player_audio(std::uint32_t player);
    // The impacts and scrapes of the step's bodies and contact passes, then `prop_events`.
    void play_contact_sounds(std::span<audio::ImpactEvent const> prop_events);
    void play_exhaust_sounds();
    void update_skid_audio();
    // The wheel slips of every actor into skid events for the next step's skid sounds. Throws
    // std::runtime_error "Source wheel queues require an active original fleet/view" and "Source
    // wheel queue actor identity disagrees with its fleet slot".
    void update_wheel_queues();
    // The players' gauges and lap data to their HUDs (those built).
    void update_hud();
    // Each local player's track scene looks at the race; the fleets and bodies take what it saw.
    void observe_scene();
    // The blended presentation of a frame at `now_ns`.
    FramePresentation const& present(std::uint64_t now_ns, bool exact);
    // Active and running, with the schedule and both input queues started at `now_ns`, without what
    // set_active does to the cameras and sounds.
    void switch_on_quietly(std::uint64_t now_ns);
    // The first step puts `poses` on the cars, as a restart or a native qualifying start has it do.
    void hand_over_poses(std::array<simulation::BodyPose, 16> const& poses, bool qualifying) noexcept;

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
