// Restarting a race in place and starting the race proper after a qualifying session.
#include "session/grid_slot_start.hpp"
#include "session/race_restart.hpp"
#include "session/scene_session_state.hpp"
#include "session/split_screen_player.hpp"
#include "simulation/ai_driver.hpp"
#include "simulation/body_pose.hpp"
#include "simulation/start_placement.hpp"
#include "simulation/warm_grid.hpp"

#include <memory>
#include <stdexcept>

namespace varn {
namespace {

// Offsets into a car snapshot. The warm grid writes the driver binding as one element of the byte
// array and the steering profile as a 32-bit value.
constexpr std::size_t snapshot_driver_binding = 2305;
constexpr std::size_t snapshot_steering_profile = 2556;

constexpr std::uint32_t code_overhead_camera = 0;
constexpr std::uint32_t code_follow_camera = 13;
constexpr std::uint32_t code_helicopter_view = 16;

// Puts a body standing on a start-grid slot; returns the slot's placement.
simulation::StartPlacement stand_on_slot(SessionTrack const& track, simulation::Motion& body,
                                         std::uint32_t slot, std::uint32_t car)
{
    // The body takes the pose, while the caller gets the placement because the camera heading is
    // worked out from it later.
    GridSlotStart const start = grid_slot_start(track.content.sgrid, *track.surface, slot, car);
    body.reset_standing(start.pose);
    return start.placement;
}

// Player one's race session begins again; its route cadence comes from the local actor's row.
void new_player_session(SessionCars& cars, SessionRules const& rules, SessionTrack const& track,
                        bool qualifying)
{
    // Destroys the old session and builds the new one in its place, so a reference into the old
    // one must not be kept across this call. The cadence is read from the driver table as it
    // stands at this moment, and at() throws if the local actor has no row.
    cars.session.emplace(track.content.points_bytes, qualifying, rules.race_mode, rules.options.lap_limit);
    cars.session->set_route_cadence(rules.drivers.drivers.at(rules.local_actor).record[route_cadence_byte]);
}

scene::RaceCamera race_camera(SessionRules const& rules, SessionEffects const& effects, std::uint16_t heading,
                              std::uint32_t car)
{
    return scene::RaceCamera(heading, rules.extras.code_flag(code_overhead_camera), car,
                             rules.extras.code_flag(code_follow_camera), rules.detail,
                             rules.extras.code_flag(code_helicopter_view),
                             effects.horizon->actor_poses().actor_camera_valid);
}

// Input queued for the race that was must not reach the first steps of the new one.
void reset_input_queues(SessionStepping& stepping, SessionCars& cars, std::uint64_t now_ns)
{
    stepping.input_queue.reset(now_ns, stepping.activity.active);
    if (cars.second_player) {
        cars.second_player->input_queue.reset(now_ns, stepping.activity.active);
    }
}

// Takes one step for player one's car alone. The callers run it after reset_effects and after the
// body has been put in its new place, so the input describes the new start and not the end of the
// last race.
void prime_engine_effects(SessionEffects& effects, SessionCars const& cars)
{
    scene::EngineEffectInput const input = cars.body->engine_effect_input();
    effects.engine_effects->step(&input, 1);
}

} // namespace

// Silences and clears the old race first, then lets restart_kind choose how the cars are set up
// again. The clock, the finish loop and the HUD follow once the new race stands.
void SceneSession::restart(AssetStore const& assets, std::uint64_t now_ns, bool active)
{
    Impl& s = *impl_;
    stop_race_audio();
    s.rules.classification.reset();
    s.rules.commentary_at_finish = false;
    // A hand-over still waiting from the last race is dropped here; the warm grid and a configured
    // qualifying start raise it again once they have filled the 16 poses.
    s.cars.handoff.pending = false;
    s.cars.handoff.qualifying = false;
    s.rules.two_player_classified = false;
    s.rules.finish_sequence_done = false;
    s.stepping.clock.pit_entries = 0;
    s.stepping.clock.pit_exits = 0;
    s.stepping.clock.last_pit_entry_ns = 0;
    s.cars.car_impacts.clear();
    // Both slots default and no blend: the first frame after the restart is shown as it is.
    s.views.snapshots.restart();
    s.views.pause_menu.close();
    s.stepping.activity = SessionActivity{true, active};

    switch (restart_kind(s.cars.second_player != nullptr, s.rules.options.qualifying_one_player,
                         s.rules.native_race.has_value())) {
    case RestartKind::split_screen:
        restart_split_screen(now_ns);
        break;
    case RestartKind::qualifying:
        restart_qualifying(assets, now_ns);
        break;
    case RestartKind::warm_grid: {
        // This branch dereferences the native race record without another test, so restart_kind
        // may choose it only when the record exists.
        NativeRaceRecord& native = *s.rules.native_race;
        simulation::WarmGridInput input;
        input.config = native.config;
        input.setup = s.rules.drivers;
        for (std::uint32_t actor = 0; actor < 16; ++actor) {
            simulation::OriginalCarSnapshot& snapshot = input.retained[actor];
            // Each car's present state is exported first and then two fields are overwritten, so
            // the order matters. The binding comes from the previous grid, which native.cold must
            // still hold at this point.
            actor_motion(actor).export_original_with_controls(snapshot);
            snapshot.set_i32(snapshot_steering_profile,
                             static_cast<std::int32_t>(native.config.steering_profile));
            snapshot.bytes[snapshot_driver_binding] = native.cold.actors[actor].driver_binding;
        }
        // The drivers' points of the races run so far go into the new grid and come back with it.
        for (std::size_t k = 0; k < 16; ++k) {
            // The cast keeps a negative score intact on its way through the unsigned field: -1
            // goes in as 65535, and if the grid hands that back unchanged, the cast to a signed
            // 16-bit value below makes it -1 again.
            input.pole_counts[k] = static_cast<std::uint16_t>(native.awards.points[k]);
        }
        auto result = std::make_unique<simulation::ColdGridInitResult>();
        simulation::make_warm_grid(*result, assets, input, s.random.state);
        native.cold = *result;
        for (std::size_t k = 0; k < 16; ++k) {
            native.awards.points[k] = static_cast<std::int16_t>(result->pole_counts[k]);
        }
        // start_race reads the driver table for the player's AI driver and route cadence, so the
        // new table has to be in place before the call.
        s.rules.drivers = result->setup;
        start_race(now_ns, result.get());
        break;
    }
    }

    // Replaces the start time that start_race set one step later; that later value stands only
    // when start_race runs outside a restart.
    s.stepping.clock.clock_start_ns = s.stepping.clock.simulated_ns;
    if (s.sounds.finish_loop_audio) {
        s.sounds.finish_loop_audio->set_audible(active);
    }
    update_hud();
}

// Starts the race proper in one of two ways. With a grid result the player takes the local actor's
// slot in it and gets back the controls from its snapshot; with null the slot follows from the
// classification. Everything after that branch serves both.
void SceneSession::start_race(std::uint64_t now_ns, simulation::ColdGridInitResult const* result)
{
    Impl& s = *impl_;
    s.views.snapshots.discard();
    std::uint32_t const car = s.track.content.selection.car;
    simulation::StartPlacement placement;
    if (result != nullptr) {
        placement = stand_on_slot(s.track, *s.cars.body, result->grid.position_of(s.rules.local_actor), car);
        std::uint32_t const profile = s.rules.native_race ? s.rules.native_race->config.steering_profile
                                                          : s.rules.options.steering_profiles[0];
        s.cars.body->set_steering_profile(static_cast<std::int32_t>(profile));
        std::vector<std::uint8_t> const heights =
            simulation::build_ai_route_heights(s.track.content.points_bytes, *s.track.surface);
        s.cars.body->install_ai_driver(simulation::make_actor_ai_driver(
            heights, s.rules.drivers, s.rules.local_actor, s.random, s.rules.drivers.showdown_or_code_19));
        // The controls are restored last, after the slot, the profile and the AI driver have been
        // set, so none of those can write over what the snapshot brings back.
        s.cars.body->restore_original_controls(result->actors.at(s.rules.local_actor).snapshot);
        for (std::size_t k = 0; k < 16; ++k) {
            s.cars.handoff.poses[k] = result->actors[k].pose;
        }
        s.cars.handoff.pending = true;
        s.cars.handoff.qualifying = false;
    } else {
        placement = stand_on_slot(s.track, *s.cars.body, classified_start_slot(s.rules.classification), car);
        install_player_ai();
    }

    reset_effects();
    prime_engine_effects(s.effects, s.cars);
    // Has to come before the progression's advance below, which reads this session.
    new_player_session(s.cars, s.rules, s.track, false);
    initialize_rivals(result, nullptr);

    // A grid result implies a rival fleet: the pointer is used without a test, so
    // initialize_rivals must have built the fleet by now.
    if (result != nullptr) {
        s.cars.rivals->restore_actor_controls(*result);
    }
    // Needs the new fleet, since the number of wheel queues comes from actor_count. The counters
    // go back to zero for a start without a grid result and run on through a warm restart.
    reset_rival_driving_audio(result == nullptr);
    if (s.rules.progression) {
        s.rules.progression->advance(0, *s.cars.session, progression_positions());
    }
    s.rules.options.qualifying = false;
    s.stepping.clock.clock_start_ns = s.stepping.clock.simulated_ns + step_ns;
    s.views.camera->set_heading(camera_heading(placement));
    if (result != nullptr) {
        s.views.finish_camera->reset();
    }
    s.views.last_session_state = race::SessionState::racing;
    if (s.views.track_scene) {
        s.views.track_scene->clear_fleet_roles();
    }
    observe_scene();

    apply_audio_camera();
    s.cars.wheel_spin = {};
    reset_input_queues(s.stepping, s.cars, now_ns);
    start_race_audio(now_ns);
    // The local actor's slot is empty here, because its driving sound is the separate one that
    // start_race_audio has just started.
    for (std::unique_ptr<audio::DrivingAudio> const& rival : s.sounds.actor_driving_audio) {
        if (rival) {
            rival->start(false);
        }
    }
}

// Puts both cars back on slots 0 and 1 and rebuilds what each player owns. Player one's parts live
// in the session's shared state and player two's in SplitScreenPlayer, so a new piece of
// per-player state has to be reset in both places.
void SceneSession::restart_split_screen(std::uint64_t now_ns)
{
    Impl& s = *impl_;
    SplitScreenPlayer& second = *s.cars.second_player;
    s.rules.options.qualifying = false;

    simulation::StartPlacement const first_slot =
        stand_on_slot(s.track, *s.cars.body, 0, s.track.content.selection.car);
    s.cars.body->set_steering_profile(static_cast<std::int32_t>(s.rules.options.steering_profiles[0]));
    install_player_ai();

    simulation::StartPlacement const second_slot = stand_on_slot(s.track, second.body, 1, second.car);
    second.body.set_steering_profile(static_cast<std::int32_t>(s.rules.options.steering_profiles[1]));
    second.body.install_ai_driver(simulation::make_actor_ai_driver(
        s.track.content.points_bytes, s.rules.drivers, 1, s.random, s.rules.drivers.showdown_or_code_19));

    second.finished_to_ai = false;
    second.pit_lane.reset();
    if (second.pit_cue) {
        second.pit_cue->stop();
    }
    second.pit_entries = 0;
    second.pit_exits = 0;
    second.last_pit_entry_ns = 0;
    // Buttons held when the old race ended must not count as held in the new one.
    second.input = InputSnapshot{};
    second.wheel_angles = {};
    s.cars.boost_values = {};

    new_player_session(s.cars, s.rules, s.track, false);
    reset_race_progression();
    reset_effects();
    if (second.scrape) {
        second.scrape->clear_pairs();
    }
    // Without a fleet this resets the wheel queues and returns before it makes any rival sounds;
    // the counters are kept.
    reset_rival_driving_audio(false);

    // The views chosen before are lost; the next set_viewport gives both their split shape again.
    s.views.camera.emplace(
        race_camera(s.rules, s.effects, camera_heading(first_slot), s.track.content.selection.car));
    second.camera = race_camera(s.rules, s.effects, camera_heading(second_slot), second.car);
    s.views.finish_camera.emplace(s.track.content.finish_cameras);
    second.finish_camera = scene::FinishCamera(s.track.content.finish_cameras);

    if (s.views.track_scene) {
        s.views.track_scene->clear_fleet_roles();
    }
    if (second.scene) {
        second.scene->clear_fleet_roles();
    }
    observe_scene();
    s.cars.wheel_spin = {};
    prime_engine_effects(s.effects, s.cars);
    reset_input_queues(s.stepping, s.cars, now_ns);

    start_race_audio(now_ns);
    if (second.engine) {
        second.engine->start();
    }
    if (second.driving) {
        second.driving->start(true);
    }
    // start_race_audio has enabled player one's cues only, so player two's impact and scrape
    // sounds are enabled separately.
    enable_cue_sounds(1);
}

void SceneSession::restart_qualifying(AssetStore const& assets, std::uint64_t now_ns)
{
    Impl& s = *impl_;
    s.rules.options.qualifying = true;
    // The old fleet and progression go first. Without a qualifying config neither is rebuilt in
    // this method, and the player's car runs with no rivals.
    s.cars.rivals.reset();
    s.rules.progression.reset();

    simulation::StartPlacement const placement =
        simulation::qualifying_start_placement(s.track.content.points_bytes, 0, 0);
    simulation::BodyPose pose;
    simulation::place_initial_body(pose, *s.track.surface, placement, s.track.content.selection.car, nullptr,
                                   true);
    // Qualifying begins with the car rolling, unlike the race starts, which stand the body on a
    // grid slot.
    s.cars.body->reset_rolling(pose);
    s.cars.body->set_steering_profile(static_cast<std::int32_t>(s.rules.options.steering_profiles[0]));
    install_player_ai();
    // The AI driver is installed just before, so that there is one to take the car over.
    s.cars.body->hand_over_to_ai(0);
    new_player_session(s.cars, s.rules, s.track, true);

    if (s.rules.qualifying_config) {
        simulation::RaceStartConfig config = *s.rules.qualifying_config;
        // The seed goes into a copy of the config, so the stored one keeps its own. Starting from
        // the current random state lets a second restart carry on the sequence instead of drawing
        // the same field again.
        config.random_seed = s.random.state;
        auto start = std::make_unique<simulation::QualifyingStartInitResult>();
        simulation::make_qualifying_start(*start, assets, config);
        s.rules.drivers = start->second.setup;
        // Hands the generator's final state back to the session, so later draws continue after the
        // ones that built the field.
        s.random.state = start->second.generated_rng;
        s.cars.body->restore_original_controls(start->second.actors.at(s.rules.local_actor).snapshot);
        initialize_qualifying_rivals(*start);
        for (std::size_t k = 0; k < 16; ++k) {
            s.cars.handoff.poses[k] = start->second.actors[k].pose;
        }
        s.cars.handoff.pending = true;
        s.cars.handoff.qualifying = true;
    }

    reset_effects();
    reset_rival_driving_audio(false);
    s.views.camera->set_heading(scene::race_camera_start_heading(s.track.content.selection.track));
    s.views.camera->follow_heading(s.cars.body->body().pose, true);
    s.views.last_session_state = race::SessionState::racing;
    s.views.finish_camera->reset();
    if (s.views.track_scene) {
        s.views.track_scene->clear_fleet_roles();
    }
    observe_scene();
    s.cars.wheel_spin = {};
    prime_engine_effects(s.effects, s.cars);
    reset_input_queues(s.stepping, s.cars, now_ns);
    start_race_audio(now_ns);
}

// Clears what would otherwise carry over from the race before: pit lane progress, car contacts,
// track cues and visual effects. The pit lane object is used without a test and must exist.
void SceneSession::reset_effects()
{
    Impl& s = *impl_;
    s.cars.pit_lane->reset();
    s.cars.reset_contacts();
    s.sounds.clear_track_cues();
    s.effects.clear();
}

} // namespace varn
