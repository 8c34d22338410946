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

constexpr std::size_t snapshot_driver_binding = 2305;
constexpr std::size_t snapshot_steering_profile = 2556;

constexpr std::uint32_t code_overhead_camera = 0;
constexpr std::uint32_t code_follow_camera = 13;
constexpr std::uint32_t code_helicopter_view = 16;

// Puts a body standing on a start-grid slot; returns the slot's placement.
simulation::StartPlacement stand_on_slot(SceneSession::Impl& s, simulation::Motion& body, std::uint32_t slot,
                                         std::uint32_t car)
{
    GridSlotStart const start = grid_slot_start(s.content.sgrid, *s.surface, slot, car);
    body.reset_standing(start.pose);
    return start.placement;
}

// Player one's race session begins again; its route cadence comes from the local actor's row.
void new_player_session(SceneSession::Impl& s, bool qualifying)
{
    s.session.emplace(s.content.points_bytes, qualifying, s.race_mode, s.options.lap_limit);
    s.session->set_route_cadence(s.drivers.drivers.at(s.local_actor).record[route_cadence_byte]);
}

scene::RaceCamera race_camera(SceneSession::Impl const& s, std::uint16_t heading, std::uint32_t car)
{
    return scene::RaceCamera(heading, s.extras.code_flag(code_overhead_camera), car,
                             s.extras.code_flag(code_follow_camera), s.detail,
                             s.extras.code_flag(code_helicopter_view), s.horizon->actor_poses().actor_camera_valid);
}

// Input queued for the race that was must not reach the first steps of the new one.
void reset_input_queues(SceneSession::Impl& s, std::uint64_t now_ns)
{
    s.input_queue.reset(now_ns, s.activity.active);
    if (s.second_player) {
        s.second_player->input_queue.reset(now_ns, s.activity.active);
    }
}

void prime_engine_effects(SceneSession::Impl& s)
{
    scene::EngineEffectInput const input = s.body->engine_effect_input();
    s.engine_effects->step(&input, 1);
}

} // namespace

void SceneSession::restart(AssetStore const& assets, std::uint64_t now_ns, bool active)
{
    Impl& s = *impl_;
    stop_race_audio();
    s.classification.reset();
    s.commentary_at_finish = false;
    s.handoff.pending = false;
    s.handoff.qualifying = false;
    s.two_player_classified = false;
    s.finish_sequence_done = false;
    s.clock.pit_entries = 0;
    s.clock.pit_exits = 0;
    s.clock.last_pit_entry_ns = 0;
    s.car_impacts.clear();
    // Both slots default and no blend: the first frame after the restart is shown as it is.
    s.snapshots.restart();
    s.pause_menu.close();
    s.activity = SessionActivity{true, active};

    switch (restart_kind(s.second_player != nullptr, s.options.qualifying_one_player, s.native_race.has_value())) {
    case RestartKind::split_screen:
        restart_split_screen(now_ns);
        break;
    case RestartKind::qualifying:
        restart_qualifying(assets, now_ns);
        break;
    case RestartKind::warm_grid: {
        NativeRaceRecord& native = *s.native_race;
        simulation::WarmGridInput input;
        input.config = native.config;
        input.setup = s.drivers;
        for (std::uint32_t actor = 0; actor < 16; ++actor) {
            simulation::OriginalCarSnapshot& snapshot = input.retained[actor];
            actor_motion(actor).export_original_with_controls(snapshot);
            snapshot.set_i32(snapshot_steering_profile, static_cast<std::int32_t>(native.config.steering_profile));
            snapshot.bytes[snapshot_driver_binding] = native.cold.actors[actor].driver_binding;
        }
        // The drivers' points of the races run so far go into the new grid and come back with it.
        for (std::size_t k = 0; k < 16; ++k) {
            input.pole_counts[k] = static_cast<std::uint16_t>(native.awards.points[k]);
        }
        auto result = std::make_unique<simulation::ColdGridInitResult>();
        simulation::make_warm_grid(*result, assets, input, s.random.state);
        native.cold = *result;
        for (std::size_t k = 0; k < 16; ++k) {
            native.awards.points[k] = static_cast<std::int16_t>(result->pole_counts[k]);
        }
        s.drivers = result->setup;
        start_race(now_ns, result.get());
        break;
    }
    }

    s.clock.clock_start_ns = s.clock.simulated_ns;
    if (s.finish_loop_audio) {
        s.finish_loop_audio->set_audible(active);
    }
    update_hud();
}

void SceneSession::start_race(std::uint64_t now_ns, simulation::ColdGridInitResult const* result)
{
    Impl& s = *impl_;
    s.snapshots.discard();
    std::uint32_t const car = s.content.selection.car;
    simulation::StartPlacement placement;
    if (result != nullptr) {
        placement = stand_on_slot(s, *s.body, result->grid.position_of(s.local_actor), car);
        std::uint32_t const profile =
            s.native_race ? s.native_race->config.steering_profile : s.options.steering_profiles[0];
        s.body->set_steering_profile(static_cast<std::int32_t>(profile));
        std::vector<std::uint8_t> const heights =
            simulation::build_ai_route_heights(s.content.points_bytes, *s.surface);
        s.body->install_ai_driver(
            simulation::make_actor_ai_driver(heights, s.drivers, s.local_actor, s.random, s.drivers.showdown_or_code_19));
        s.body->restore_original_controls(result->actors.at(s.local_actor).snapshot);
        for (std::size_t k = 0; k < 16; ++k) {
            s.handoff.poses[k] = result->actors[k].pose;
        }
        s.handoff.pending = true;
        s.handoff.qualifying = false;
    } else {
        placement = stand_on_slot(s, *s.body, classified_start_slot(s.classification), car);
        install_player_ai();
    }

    reset_effects();
    prime_engine_effects(s);
    new_player_session(s, false);
    initialize_rivals(result, nullptr);

    if (result != nullptr) {
        s.rivals->restore_actor_controls(*result);
    }
    reset_rival_driving_audio(result == nullptr);
    if (s.progression) {
        s.progression->advance(0, *s.session, progression_positions());
    }
    s.options.qualifying = false;
    s.clock.clock_start_ns = s.clock.simulated_ns + step_ns;
    s.camera->set_heading(camera_heading(placement));
    if (result != nullptr) {
        s.finish_camera->reset();
    }
    s.last_session_state = 0;
    if (s.track_scene) {
        s.track_scene->clear_fleet_roles();
    }
    observe_scene();

    apply_audio_camera();
    s.wheel_spin = {};
    reset_input_queues(s, now_ns);
    start_race_audio(now_ns);
    for (std::unique_ptr<audio::DrivingAudio> const& rival : s.actor_driving_audio) {
        if (rival) {
            rival->start(false);
        }
    }
}

void SceneSession::restart_split_screen(std::uint64_t now_ns)
{
    Impl& s = *impl_;
    SplitScreenPlayer& second = *s.second_player;
    s.options.qualifying = false;

    simulation::StartPlacement const first_slot = stand_on_slot(s, *s.body, 0, s.content.selection.car);
    s.body->set_steering_profile(static_cast<std::int32_t>(s.options.steering_profiles[0]));
    install_player_ai();

    simulation::StartPlacement const second_slot = stand_on_slot(s, second.body, 1, second.car);
    second.body.set_steering_profile(static_cast<std::int32_t>(s.options.steering_profiles[1]));
    second.body.install_ai_driver(simulation::make_actor_ai_driver(s.content.points_bytes, s.drivers, 1, s.random,
                                                                   s.drivers.showdown_or_code_19));

    second.finished_to_ai = false;
    second.pit_lane.reset();
    if (second.pit_cue) {
        second.pit_cue->stop();
    }
    second.pit_entries = 0;
    second.pit_exits = 0;
    second.last_pit_entry_ns = 0;
    second.input = InputSnapshot{};
    second.wheel_angles = {};
    s.boost_values = {};

    new_player_session(s, false);
    reset_race_progression();
    reset_effects();
    if (second.scrape) {
        second.scrape->clear_pairs();
    }
    reset_rival_driving_audio(false);

    // The views chosen before are lost; the next set_viewport gives both their split shape again.
    s.camera.emplace(race_camera(s, camera_heading(first_slot), s.content.selection.car));
    second.camera = race_camera(s, camera_heading(second_slot), second.car);
    s.finish_camera.emplace(s.content.finish_cameras);
    second.finish_camera = scene::FinishCamera(s.content.finish_cameras);

    if (s.track_scene) {
        s.track_scene->clear_fleet_roles();
    }
    if (second.scene) {
        second.scene->clear_fleet_roles();
    }
    observe_scene();
    s.wheel_spin = {};
    prime_engine_effects(s);
    reset_input_queues(s, now_ns);

    start_race_audio(now_ns);
    if (second.engine) {
        second.engine->start();
    }
    if (second.driving) {
        second.driving->start(true);
    }
    enable_cue_sounds(1);
}

void SceneSession::restart_qualifying(AssetStore const& assets, std::uint64_t now_ns)
{
    Impl& s = *impl_;
    s.options.qualifying = true;
    s.rivals.reset();
    s.progression.reset();

    simulation::StartPlacement const placement = simulation::qualifying_start_placement(s.content.points_bytes, 0, 0);
    simulation::BodyPose pose;
    simulation::place_initial_body(pose, *s.surface, placement, s.content.selection.car, nullptr, true);
    s.body->reset_rolling(pose);
    s.body->set_steering_profile(static_cast<std::int32_t>(s.options.steering_profiles[0]));
    install_player_ai();
    s.body->hand_over_to_ai(0);
    new_player_session(s, true);

    if (s.qualifying_config) {
        simulation::RaceStartConfig config = *s.qualifying_config;
        config.random_seed = s.random.state;
        auto start = std::make_unique<simulation::QualifyingStartInitResult>();
        simulation::make_qualifying_start(*start, assets, config);
        s.drivers = start->second.setup;
        s.random.state = start->second.generated_rng;
        s.body->restore_original_controls(start->second.actors.at(s.local_actor).snapshot);
        initialize_qualifying_rivals(*start);
        for (std::size_t k = 0; k < 16; ++k) {
            s.handoff.poses[k] = start->second.actors[k].pose;
        }
        s.handoff.pending = true;
        s.handoff.qualifying = true;
    }

    reset_effects();
    reset_rival_driving_audio(false);
    s.camera->set_heading(scene::race_camera_start_heading(s.content.selection.track));
    s.camera->follow_heading(s.body->body().pose, true);
    s.last_session_state = 0;
    s.finish_camera->reset();
    if (s.track_scene) {
        s.track_scene->clear_fleet_roles();
    }
    observe_scene();
    s.wheel_spin = {};
    prime_engine_effects(s);
    reset_input_queues(s, now_ns);
    start_race_audio(now_ns);
}

void SceneSession::reset_effects()
{
    Impl& s = *impl_;
    s.pit_lane->reset();
    if (s.pit_lane_cue) {
        s.pit_lane_cue->stop();
    }
    simulation::reset_contacts(s.car_contacts, *s.damage, *s.props);
    if (s.scrape_audio) {
        s.scrape_audio->clear_pairs();
    }
    s.fragments->clear();
    s.sparks->clear();
    s.surface_effects->reset();
    s.skid_marks->reset();
    s.engine_effects->clear();
    s.ground_scrapes = 0;
    s.engine_effect_flags.fill(1);
}

} // namespace varn
