// The trace's view of a running race: the per-step row and the scene block both rows end with.
#include "app/trace/diagnostic_trace.hpp"
#include "app/trace/diagnostic_trace_session.hpp"
#include "app/race/step_recorder.hpp"
#include "app/trace/trace_cells.hpp"

#include "audio/driving_audio.hpp"
#include "audio/engine_audio.hpp"
#include "audio/impact_audio.hpp"
#include "audio/race_cues.hpp"
#include "audio/rival_engine_audio.hpp"
#include "audio/scrape_audio.hpp"
#include "data/source_random.hpp"
#include "network/linkup_fleet.hpp"
#include "network/linkup_race.hpp"
#include "network/network_runtime.hpp"
#include "overlay/hud.hpp"
#include "overlay/pause_menu.hpp"
#include "race/championship_state.hpp"
#include "race/extras_state.hpp"
#include "race/player_codes.hpp"
#include "race/race_progression.hpp"
#include "race/race_results.hpp"
#include "race/session.hpp"
#include "race/time_trial_ghost.hpp"
#include "scene/draw/track_scene.hpp"
#include "scene/effects/contact_sparks.hpp"
#include "scene/effects/cyclic_random_tables.hpp"
#include "scene/effects/engine_effects.hpp"
#include "scene/effects/finish_camera.hpp"
#include "scene/effects/fragments.hpp"
#include "scene/effects/race_camera.hpp"
#include "scene/effects/skid_marks.hpp"
#include "scene/effects/weather.hpp"
#include "scene/view/player_view.hpp"
#include "session/frame_presentation.hpp"
#include "session/scene_session.hpp"
#include "session/session_trace_view.hpp"
#include "session/split_screen_player.hpp"
#include "session/viewports.hpp"
#include "simulation/damage_context.hpp"
#include "track/prop_resources.hpp"
#include "simulation/motion.hpp"
#include "simulation/persistent_simulation_state.hpp"
#include "simulation/pit_lane.hpp"
#include "simulation/prop_contacts.hpp"
#include "simulation/qualifying_classification.hpp"
#include "simulation/rival_fleet.hpp"
#include "track/horizon.hpp"
#include "track/track_scene_content.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace varn {

namespace {

constexpr std::uint32_t race_mode_linkup = 3;

std::int32_t to_int(float value) noexcept
{
    return static_cast<std::int32_t>(value);
}

// The trace reads the views only once the session knows its drawable (they throw before).
bool has_viewport(SessionTraceView const& s) noexcept
{
    return s.viewports.width != 0 && s.viewports.height != 0;
}

network::LinkupRace const* linkup_race(SessionTraceView const& s) noexcept
{
    if (s.race_mode != race_mode_linkup || s.network == nullptr) {
        return nullptr;
    }
    return s.network->race();
}

// The body's recovery as the step row shows it: the segments only while their flag is set.
struct RecoveryCells {
    bool active = false;
    std::int32_t head = -1;
    std::int32_t secondary = -1;
};

// The step's wheel commands of one player, as the trace sums them up.
struct WheelCommandSummary {
    std::uint64_t constant = 0;
    std::uint64_t sine = 0;
    std::uint64_t stop = 0;
    std::int32_t impact_x = 0;
    std::int32_t impact_y = 0;
    std::int32_t impact_magnitude = 0;
    std::int32_t sine_magnitude = 0;
    std::int32_t sine_period_us = 0;
};

WheelCommandSummary summarise(std::vector<WheelHapticCommand> const& commands) noexcept
{
    WheelCommandSummary out;
    for (WheelHapticCommand const& command : commands) {
        if (command.kind == wheel_push) {
            ++out.constant;
            out.impact_x = command.x;
            out.impact_y = command.y;
            out.impact_magnitude = command.magnitude;
        } else if (command.kind == wheel_vibration) {
            ++out.sine;
            out.sine_magnitude = command.magnitude;
            out.sine_period_us = command.period_us;
        } else {
            ++out.stop;
        }
    }
    return out;
}

// Over the other actors of a rival or Linkup fleet that still race (body mode not 4).
struct RivalSummary {
    std::uint64_t count = 0;
    std::uint64_t moving = 0;
    std::int64_t laps = 0;
    std::uint64_t finished = 0;
    std::uint64_t boundaries = 0;
};

RivalSummary summarise_rivals(SceneSession const& session)
{
    SessionTraceView const s = session.trace_view();
    RivalSummary out;
    simulation::RivalFleet const* rivals = session.rival_fleet();
    simulation::LinkupFleet const* linkup = session.linkup_fleet();
    if (rivals == nullptr && linkup == nullptr) {
        return out;
    }
    std::uint32_t const local = rivals != nullptr ? rivals->local_actor() : linkup->local_actor();
    std::uint32_t const actors = rivals != nullptr ? 16u : linkup->actor_count();
    race::RaceProgression const* progression = session.progression();
    for (std::uint32_t actor = 0; actor < actors; ++actor) {
        if (actor == local) {
            continue;
        }
        std::uint8_t const mode = rivals != nullptr ? rivals->body_mode(actor) : linkup->body_mode(actor);
        if (mode == 4) {
            continue;
        }
        simulation::Motion const* body =
            rivals != nullptr ? nullptr : linkup->body_const(actor, s.body ? &*s.body : nullptr);
        simulation::BodyState const* state = rivals != nullptr ? &rivals->rival_body(actor)
                                             : body != nullptr ? &body->body()
                                                               : nullptr;
        ++out.count;
        if (state != nullptr) {
            out.moving += state->speed > 655 ? 1 : 0;
            out.boundaries += state->motion_boundary != 0 ? 1 : 0;
        }
        if (progression != nullptr && actor < 16) {
            out.laps += progression->completed_laps(actor);
            out.finished += progression->finished(actor) ? 1 : 0;
        }
    }
    return out;
}

// The rival fleet's sixteen actors: index, body mode, position, next route point and laps.
void write_rival_actors(std::ostream& out, SceneSession const& session)
{
    simulation::RivalFleet const* rivals = session.rival_fleet();
    if (rivals == nullptr) {
        return;
    }
    SessionTraceView const s = session.trace_view();
    race::RaceProgression const* progression = session.progression();
    std::array<std::uint32_t, 16> next{};
    if (progression != nullptr && s.session) {
        next = progression->next_points(*s.session);
    }
    std::uint32_t const local = rivals->local_actor();
    for (std::uint32_t actor = 0; actor < 16; ++actor) {
        bool const own = actor == local;
        simulation::BodyState const& body = own ? s.body->body() : rivals->rival_body(actor);
        std::int64_t const laps = own ? static_cast<std::int64_t>(s.session->completed_laps())
                                  : progression != nullptr ? progression->completed_laps(actor)
                                                           : 0;
        out << (actor == 0 ? "" : "/") << actor << ':' << static_cast<unsigned>(rivals->body_mode(actor)) << ':'
            << body.pose.position[0] << ':' << body.pose.position[1] << ':' << body.pose.position[2] << ':'
            << next[actor] << ':' << laps;
    }
}

// What the parts of a race's scene block read.
struct SceneBlock {
    SceneSession const& session;
    SessionTraceView s;
    simulation::Motion const& motion;
    race::Session const& player;
    race::HudLapInfo hud_lap;
    scene::HorizonPresentation const* horizon;
    SplitScreenPlayer const* p2;
    race::RaceProgression const* progression;
    bool classified;
    std::optional<race::RaceResults> results;
};

SceneBlock scene_block(SceneSession const& session)
{
    SessionTraceView const s = session.trace_view();
    race::RaceProgression const* progression = session.progression();
    bool const classified = progression != nullptr && progression->classified();
    std::optional<race::RaceResults> results;
    if (classified) {
        results = session.race_results();
    }
    return SceneBlock{session,
                      s,
                      *s.body,
                      *s.session,
                      s.hud ? s.hud->snapshot().lap_info() : race::HudLapInfo{},
                      s.horizon ? &s.horizon->actor_poses() : nullptr,
                      s.second_player,
                      progression,
                      classified,
                      std::move(results)};
}

// The local player's race, its sounds and the scenery around it: session_state to thunder_plays.
void write_race_columns(TraceCells& c, SceneBlock const& b, StepFeedbackRecord const& feedback)
{
    auto const& [session, s, motion, player, hud_lap, horizon, p2, progression, classified, results] = b;
    simulation::BodyState const& body = motion.body();

    c.expect("session_state") << player.state() << player.start_phase() << motion.start_held();
    c << (s.start_light_audio ? s.start_light_audio->plays() : 0)
      << (s.start_light_audio ? s.start_light_audio->last_sample() : 0);
    c.expect("session_lap") << player.lap() << player.completed_laps() << player.lap_time_ms() << player.best_lap_ms()
                            << player.next_point();
    c.expect("hud_lap") << hud_lap.lap << hud_lap.lap_limit << hud_lap.lap_time_ms << hud_lap.best_time_ms;
    c.expect("qualifying_phase") << s.options.qualifying << motion.ai_controlled();
    c.expect("finish_plays") << (s.finish_loop_audio ? s.finish_loop_audio->plays() : 0)
                             << (s.finish_loop_audio && s.finish_loop_audio->playing())
                             << (s.finish_loop_audio ? s.finish_loop_audio->volume() : 0);
    c << (player.finish_camera() && s.finish_camera ? static_cast<std::int64_t>(s.finish_camera->selected())
                                                    : std::int64_t{-1});
    c << (s.classification ? s.classification->local_row + 1 : 0);
    c.expect("cone_count") << (s.props ? s.props->cones().size() : 0) << (s.props ? s.props->posts().size() : 0)
                           << (s.props ? s.props->signs().size() : 0);
    c.expect("flag_count") << (s.flags ? s.flags->flag_count() : 0) << (s.flags ? s.flags->step_count() : 0)
                           << (s.flags && s.flags->flag_count() != 0 ? static_cast<std::int32_t>(s.flags->first_variant())
                                                                     : -1);
    Q16Vector horizon_position{};
    std::vector<std::uint32_t> const& controllers = s.content.horizon_content.moving_controllers;
    if (horizon != nullptr && !controllers.empty()) {
        Pose const& pose = horizon->moving_poses.at(controllers.front());
        horizon_position = {pose[12], pose[13], pose[14]};
    }
    bool const rotorcraft = s.content.horizon_content.rotorcraft_root == 0;
    c.expect("horizon_updates") << (horizon != nullptr ? horizon->step_count : 0)
                                << (horizon != nullptr ? horizon->moving_actor_count : 0) << horizon_position[0]
                                << horizon_position[1] << horizon_position[2] << rotorcraft
                                << (horizon != nullptr ? horizon->rotorcraft_state : std::uint8_t{0});
    Q16Vector const rotorcraft_position = horizon != nullptr ? horizon->rotorcraft_position : Q16Vector{};
    c << rotorcraft_position[0] << rotorcraft_position[1] << rotorcraft_position[2];
    simulation::PropState const* props = s.props ? &s.props->state() : nullptr;
    c.expect("prop_updates") << (props != nullptr ? props->prop_updates : 0)
                             << (props != nullptr ? props->prop_contacts : 0)
                             << (props != nullptr && props->prop_missing_surface) << s.counters.prop_impact_plays
                             << s.counters.prop_impact_sample << body.prop_feedback;
    c.expect("gamepad_rumble_low") << (feedback.recorded_rumble & 0xffffu) << (feedback.recorded_rumble >> 16);
    WheelCommandSummary const wheel = summarise(feedback.commands[0]);
    c.expect("wheel_constant_commands") << wheel.constant << wheel.sine << wheel.stop << wheel.impact_x
                                        << wheel.impact_y << wheel.impact_magnitude << wheel.sine_magnitude
                                        << wheel.sine_period_us;
    c.expect("contact_fragments") << (s.fragments ? s.fragments->count() : 0);
    c.expect("pit_active") << (s.pit_lane && s.pit_lane->active()) << (s.pit_lane ? s.pit_lane->point() : std::uint8_t{0})
                           << (s.pit_lane ? s.pit_lane->barriers() : true) << s.clock.pit_entries << s.clock.pit_exits
                           << (s.pit_lane_cue ? s.pit_lane_cue->plays() : 0);
    c.expect("pause_active") << s.pause_menu.is_open() << s.pause_menu.page() << s.pause_menu.selection();
    scene::WeatherPresentation const* weather = s.weather ? &s.weather->presentation() : nullptr;
    Q16Vector const first_particle =
        weather != nullptr && !weather->particles.empty() ? weather->particles.front() : Q16Vector{};
    c.expect("weather_updates") << (weather != nullptr ? weather->updates : 0)
                                << (weather != nullptr ? weather->particles.size() : 0) << first_particle[0]
                                << first_particle[1] << first_particle[2]
                                << (weather != nullptr ? weather->lightning : std::uint8_t{0});
    c.expect("thunder_plays") << (s.thunder_audio ? s.thunder_audio->plays() : 0)
                              << (s.thunder_audio ? s.thunder_audio->last_sample() : 0);
}

// The car's damage, effects and sounds, the rivals, the camera and the championship: damage_parts
// to local_players.
void write_car_columns(TraceCells& c, SceneBlock const& b, race::ChampionshipState const* championship,
                       simulation::PersistentSimulationState const& persistent)
{
    auto const& [session, s, motion, player, hud_lap, horizon, p2, progression, classified, results] = b;
    simulation::BodyState const& body = motion.body();
    simulation::CarControls const& controls = motion.controls();
    std::array<std::uint8_t, 17> const& levels = body.damage.part_levels;
    std::uint64_t detached = 0;
    if (s.damage) {
        for (simulation::DetachedPart const& part : s.damage->detached_parts().parts()) {
            detached += part.alive;
        }
    }
    c.expect("damage_parts") << static_cast<std::uint64_t>(std::count_if(levels.begin(), levels.end(),
                                                                         [](std::uint8_t level) { return level != 0; }))
                             << std::accumulate(levels.begin(), levels.end(), std::uint64_t{0}) << detached;
    c.expect("contact_sparks") << (s.sparks ? s.sparks->count() : 0);
    c.expect("scrape_plays") << (s.scrape_audio ? s.scrape_audio->plays() : 0)
                             << (s.scrape_audio && s.scrape_audio->wall_scrape_playing())
                             << (s.scrape_audio ? s.scrape_audio->wall_scrape_volume() : 0);
    audio::DrivingAudio const* driving = s.driving_audio;
    c.expect("impact_pan") << (s.impact_audio ? s.impact_audio->last_pan() : 64)
                           << (s.scrape_audio ? s.scrape_audio->wall_scrape_pan() : 64)
                           << (driving != nullptr ? driving->rumble_pan() : 64)
                           << (driving != nullptr ? driving->skid_pan() : 64)
                           << (driving != nullptr ? driving->rolling_pan() : 64)
                           << (driving != nullptr ? driving->tail_pan() : 64);
    c.expect("ground_scrape_requests") << s.ground_scrapes;
    scene::SurfacePresentation const& surface = s.presentation.surface;
    c.expect("surface_updates") << surface.updates << surface.particles << surface.trails << surface.emitted
                                << surface.kind_mask << (driving != nullptr ? driving->rolling_sample() : 0)
                                << (driving != nullptr ? driving->rolling_volume() : 0);
    scene::SkidMarkPresentation const& skids = s.presentation.skid_marks;
    c.expect("skid_updates") << skids.updates << skids.persistent << skids.live << skids.emitted
                             << (s.skid_marks ? s.skid_marks->ring_cursor() : 0);
    c.expect("horn_playing") << (s.horn_audio && s.horn_audio->playing()) << (s.horn_audio ? s.horn_audio->plays() : 0);
    c.expect("game_mode") << s.race_mode;
    race::TimeTrialGhost const* ghost = s.ghost ? &*s.ghost : nullptr;
    std::optional<race::GhostPose> const ghost_pose = ghost != nullptr ? ghost->ghost_pose() : std::nullopt;
    c.expect("ghost_best_ms") << (ghost != nullptr ? ghost->best_ms() : 0)
                              << (ghost != nullptr ? ghost->ghost_sample_count() : 0)
                              << (ghost != nullptr ? ghost->recording_sample_count() : 0) << ghost_pose.has_value()
                              << (ghost != nullptr ? ghost->ghost_car() : 0)
                              << (ghost_pose ? ghost_pose->position[0] : 0) << (ghost_pose ? ghost_pose->position[1] : 0)
                              << (ghost_pose ? ghost_pose->position[2] : 0) << (ghost != nullptr && ghost->dirty())
                              << !s.notice.empty();
    scene::EnginePresentation const engine_effects =
        s.engine_effects ? s.engine_effects->output() : scene::EnginePresentation{};
    c.expect("engine_effect_updates") << (s.engine_effects ? engine_effects.updates : 0)
                                      << (s.engine_effects ? engine_effects.sprites.size() : 0)
                                      << (s.engine_effects ? engine_effects.emitted : 0)
                                      << (s.engine_effects ? engine_effects.cooldown : 0)
                                      << (s.engine_effects ? engine_effects.phase : std::uint8_t{0})
                                      << s.counters.exhaust_plays << s.counters.exhaust_sample;
    std::uint64_t sectors = 0;
    std::uint64_t roots = 0;
    if (s.track_scene) {
        scene::Visibility::Result const& visible = s.track_scene->visibility_result();
        sectors = visible.visible_sectors.size();
        roots = static_cast<std::uint64_t>(std::count_if(visible.root_masks.begin(), visible.root_masks.end(),
                                                         [](std::uint8_t mask) { return (mask & 1u) != 0; }));
    }
    c.expect("visibility_sectors") << sectors << roots;
    RivalSummary const rivals = summarise_rivals(session);
    c.expect("rival_count") << rivals.count << rivals.moving << rivals.laps << rivals.finished << rivals.boundaries;
    c.expect("race_position") << (progression != nullptr ? progression->race_position(session.local_actor()) : 0)
                              << classified << player.total_ms();
    c.expect("race_result_ms") << (results ? results->rows.at(results->local_place).finish_ms : 0)
                               << (results ? results->rows[0].finish_ms : 0);
    c.expect("rival_voices") << (s.rival_engine_audio ? s.rival_engine_audio->voices() : 0)
                             << (s.rival_engine_audio ? s.rival_engine_audio->peak_volume() : 0) << s.car_impact_count;
    std::optional<scene::PlayerView> const view =
        has_viewport(s) ? std::optional<scene::PlayerView>(session.player_view()) : std::nullopt;
    c.expect("camera_view") << (s.camera ? s.camera->view() : 0) << (s.camera && s.camera->trackside())
                            << (view ? view->view : 0)
                            << (s.engine_audio ? s.engine_audio->camera() : 0);
    audio::Listener const listener = view ? session.listener(false) : audio::Listener{};
    c.expect("listener_x") << listener.x << listener.y << listener.z << listener.heading;
    c.expect("actor_camera_available") << (horizon != nullptr && horizon->actor_camera_valid)
                                       << (horizon != nullptr ? horizon->actor_camera.on_rotorcraft : std::uint8_t{0})
                                       << (s.track_scene ? s.track_scene->cockpit_shift_phase() : 0)
                                       << controls.gear_committed;
    c.expect("championship_phase")
        << (championship != nullptr ? static_cast<std::int64_t>(championship->phase) : std::int64_t{-1})
        << (championship != nullptr ? championship->round / 3 : 0) << (championship != nullptr ? championship->race : 0)
        << (championship != nullptr ? championship->points.at(championship->player_actor) : 0)
        << (championship != nullptr ? championship->points_target() : 0);
    c.expect("surface_roughness_cursor") << persistent.roughness.cursor();
    c.expect("local_players") << (p2 != nullptr ? 2 : 1);
}

// The second local player (zeros, and a pit lane with its barriers, without one).
void write_second_player_columns(TraceCells& c, SceneBlock const& b)
{
    auto const& [session, s, motion, player, hud_lap, horizon, p2, progression, classified, results] = b;
    race::Session const* second = p2 != nullptr && progression != nullptr ? &progression->participant(1) : nullptr;
    simulation::BodyState const* p2_body = p2 != nullptr ? &p2->body.body() : nullptr;
    simulation::CarControls const* p2_controls = p2 != nullptr ? &p2->body.controls() : nullptr;
    race::HudLapInfo const p2_lap = p2 != nullptr && p2->hud ? p2->hud->snapshot().lap_info() : race::HudLapInfo{};
    c.expect("p2_car") << (p2 != nullptr ? p2->car : 0) << (p2_body != nullptr ? p2_body->pose.position[0] : 0)
                       << (p2_body != nullptr ? p2_body->pose.position[1] : 0)
                       << (p2_body != nullptr ? p2_body->pose.position[2] : 0)
                       << (p2_body != nullptr ? p2_body->speed : 0) << (p2_controls != nullptr ? p2_controls->throttle : 0)
                       << (p2_controls != nullptr ? p2_controls->brake : 0)
                       << (p2_controls != nullptr ? p2_controls->gear : std::int8_t{0})
                       << (p2_body != nullptr ? p2_body->motion_boundary : 0) << (p2 != nullptr ? p2->camera.view() : 0)
                       << (second != nullptr ? second->lap() : 0) << (second != nullptr ? second->completed_laps() : 0)
                       << (second != nullptr ? second->lap_time_ms() : 0)
                       << (second != nullptr ? second->best_lap_ms() : 0)
                       << (p2 != nullptr && progression != nullptr ? progression->race_position(1) : 0)
                       << (p2 != nullptr && p2->engine && p2->engine->playing())
                       << (p2 != nullptr && p2->hud ? p2->hud->snapshot().gear() : 0);
    c.expect("view1_width") << s.viewports.width << s.viewports.height << (p2 != nullptr ? s.viewports.second_width : 0)
                            << (p2 != nullptr ? s.viewports.second_height : 0);
    c.expect("p2_trackside") << (p2 != nullptr && p2->camera.trackside()) << (p2 != nullptr && p2->body.ai_controlled())
                             << (second != nullptr ? second->next_point() : 0) << (p2 != nullptr ? p2->camera.heading() : 0)
                             << (p2_body != nullptr ? p2_body->pose.rows[0][0] : 0)
                             << (p2_body != nullptr ? p2_body->pose.rows[0][2] : 0);
    c.expect("p2_pit_active") << (p2 != nullptr && p2->pit_lane.active())
                              << (p2 != nullptr ? p2->pit_lane.point() : std::uint8_t{0})
                              << (p2 != nullptr ? p2->pit_lane.barriers() : true)
                              << (p2 != nullptr ? p2->pit_entries : 0) << (p2 != nullptr ? p2->pit_exits : 0)
                              << (p2 != nullptr && p2->pit_cue ? p2->pit_cue->plays() : 0);
    c.expect("p2_session_state") << (second != nullptr ? second->state() : 0)
                                 << (second != nullptr ? second->total_ms() : 0);
    std::uint32_t p2_result = 0;
    if (results && p2 != nullptr) {
        for (std::uint32_t row = 0; row < results->actor_count; ++row) {
            if (results->rows[row].actor == 1) {
                p2_result = results->rows[row].finish_ms;
            }
        }
    }
    c.expect("p2_result_ms") << p2_result << (results ? results->actor_count : 0)
                             << (results ? results->rows[0].actor : 0) << (results ? results->rows[1].actor : 0);
    c.expect("p2_hud_lap") << (p2 != nullptr ? p2_lap.lap : 0) << (p2 != nullptr ? p2_lap.lap_time_ms : 0)
                           << (p2 != nullptr ? p2_lap.best_time_ms : 0);
}

// Linkup, then the split, throttle and wheel-queue columns and the rival actors.
void write_linkup_columns(TraceCells& c, SceneBlock const& b)
{
    auto const& [session, s, motion, player, hud_lap, horizon, p2, progression, classified, results] = b;
    simulation::CarControls const& controls = motion.controls();
    simulation::CarControls const* p2_controls = p2 != nullptr ? &p2->body.controls() : nullptr;
    network::LinkupRace const* race = linkup_race(s);
    c.expect("network_actor") << (s.linkup ? static_cast<std::int64_t>(s.linkup->local_actor()) : std::int64_t{-1})
                              << (race != nullptr ? race->generation() : 0u)
                              << (race != nullptr ? static_cast<std::int64_t>(race->phase()) : std::int64_t{-1})
                              << (race != nullptr && race->paused())
                              << (race != nullptr ? race->participants().size() : 0);
    std::ostream& finish_order = c.open_cell();
    if (race != nullptr) {
        for (network::FinishRecord const& record : race->finish_order()) {
            finish_order << static_cast<unsigned>(record.actor) << ':' << record.time << ':' << record.place << '/';
        }
    }
    std::ostream& actor_states = c.open_cell();
    if (race != nullptr && s.linkup) {
        for (network::RaceParticipant const& entry : race->participants()) {
            simulation::Motion const* car = entry.actor < s.linkup->actor_count()
                                                ? s.linkup->body_const(entry.actor, &motion)
                                                : nullptr;
            simulation::BodyState const* state = car != nullptr ? &car->body() : nullptr;
            simulation::CarControls const* car_controls = car != nullptr ? &car->controls() : nullptr;
            actor_states << static_cast<unsigned>(entry.actor) << ':' << entry.connected << ':' << entry.finished
                         << ':' << (state != nullptr ? state->pose.position[0] : 0) << ':'
                         << (state != nullptr ? state->pose.position[1] : 0) << ':'
                         << (state != nullptr ? state->pose.position[2] : 0) << ':'
                         << (state != nullptr ? state->speed : 0) << ':'
                         << (car_controls != nullptr ? car_controls->throttle : 0) << ':'
                         << (car_controls != nullptr ? car_controls->brake : 0) << ':'
                         << (car_controls != nullptr ? static_cast<int>(car_controls->gear) : 0) << '/';
        }
    }

    c.expect("hud_split_active") << hud_lap.split_shown << hud_lap.split_timer;
    c.text(hud_lap.split_text);
    c.expect("base_throttle") << controls.base_throttle << controls.maximum_throttle << controls.tire_offset[0]
                              << (p2_controls != nullptr ? p2_controls->base_throttle : 0)
                              << (p2_controls != nullptr ? p2_controls->maximum_throttle : 0)
                              << (p2_controls != nullptr ? p2_controls->tire_offset[0] : 0);
    c.expect("release_counter") << player.release_counter() << motion.brake_lights();
    c.expect("wheel_queue_updates") << s.counters.wheel_queue_updates << s.counters.wheel_queue_events
                                    << s.counters.wheel_audio_events << s.counters.rival_wheel_audio_events
                                    << session.rival_skid_voices() << s.random.state
                                    << (s.damage ? s.damage->damage_cycle() : std::uint8_t{0})
                                    << s.random_tables.cursor;
    write_rival_actors(c.open_cell(), session);
}

// The scene block of a running race, column by column in header order.
void write_session_scene(TraceCells& c, SceneSession const& session, race::ChampionshipState const* championship,
                         simulation::PersistentSimulationState const& persistent, StepFeedbackRecord const& feedback)
{
    SceneBlock const block = scene_block(session);
    write_race_columns(c, block, feedback);
    write_car_columns(c, block, championship, persistent);
    write_second_player_columns(c, block);
    write_linkup_columns(c, block);
}

// Without a race: zeros and the fixed defaults; the championship and the roughness cursor still
// follow their arguments.
void write_idle_scene(TraceCells& c, race::ChampionshipState const* championship,
                      simulation::PersistentSimulationState const& persistent)
{
    for (std::string_view const column : scene_trace_columns()) {
        if (column == "finish_camera" || column == "flag_frame" || column == "network_actor" ||
            column == "network_race_phase") {
            c << -1;
        } else if (column == "pit_barriers" || column == "p2_pit_barriers" || column == "local_players") {
            c << 1;
        } else if (column.ends_with("_pan")) {
            c << 64;
        } else if (column == "network_finish_order" || column == "network_actor_states" ||
                   column == "rival_actors") {
            c.text("");
        } else if (column == "championship_phase") {
            c << (championship != nullptr ? static_cast<std::int64_t>(championship->phase) : std::int64_t{-1});
        } else if (column == "championship_meeting") {
            c << (championship != nullptr ? championship->round / 3 : 0);
        } else if (column == "championship_race") {
            c << (championship != nullptr ? championship->race : 0);
        } else if (column == "championship_points") {
            c << (championship != nullptr ? championship->points.at(championship->player_actor) : 0);
        } else if (column == "championship_target") {
            c << (championship != nullptr ? championship->points_target() : 0);
        } else if (column == "surface_roughness_cursor") {
            c << persistent.roughness.cursor();
        } else {
            c << 0;
        }
    }
}

} // namespace

std::uint64_t code_bits(ExtrasState const& extras)
{
    std::uint64_t bits = 0;
    for (PlayerCode const& code : player_codes()) {
        if (extras.code_flag(static_cast<std::uint32_t>(code.id))) {
            bits |= std::uint64_t{1} << code.id;
        }
    }
    return bits;
}

SessionFrameValues session_frame_values(SceneSession const* session, std::uint32_t language)
{
    SessionFrameValues out;
    if (session == nullptr) {
        return out;
    }
    SessionTraceView const s = session->trace_view();
    if (s.body) {
        simulation::BodyState const& body = s.body->body();
        out.body_x = body.pose.position[0];
        out.body_y = body.pose.position[1];
        out.body_z = body.pose.position[2];
        out.speed = body.speed;
        out.motion_boundary = body.motion_boundary;
        out.impacts = body.impacts;
        out.engine_rpm = session->engine_readout(false).rpm;
        out.engine_gear = s.body->controls().gear;
    }
    out.simulation_steps = s.clock.steps;
    out.simulation_ns = s.clock.simulated_ns;
    out.scene_active = s.active;
    out.camera_heading = s.camera ? s.camera->heading() : 0;
    out.impact_plays = s.impact_audio ? s.impact_audio->plays() : 0;
    if (s.hud) {
        race::HudSnapshot const& hud = s.hud->snapshot();
        out.hud_rpm = hud.rpm();
        out.hud_gear = hud.gear();
        out.hud_speed = hud.display_speed(language != 0);
    }
    out.resolved_weather = s.content.selection.resolved_weather;
    out.horizon_index = s.content.selection.horizon;
    out.scene_code_flags = code_bits(s.extras);
    out.scene_detail = s.detail;
    PresentationTrace const& blend = s.presentation_trace;
    out.presentation_alpha = blend.alpha;
    out.presentation_body = blend.body;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        out.presentation_positions[axis] = to_int(blend.horizon[axis]);
        out.presentation_positions[3 + axis] = to_int(blend.rotorcraft[axis]);
        out.presentation_positions[6 + axis] = to_int(blend.weather[axis]);
        out.presentation_positions[9 + axis] = to_int(blend.surface[axis]);
    }
    out.extras = s.extras;
    return out;
}

void DiagnosticTrace::write_scene_state(std::ostream& out, SceneSession const* session,
                                        race::ChampionshipState const* championship,
                                        StepFeedbackRecord const* feedback)
{
    TraceCells c{out, false, scene_trace_columns()};
    std::optional<SessionTraceView> const s = session != nullptr ? std::optional(session->trace_view()) : std::nullopt;
    if (s && s->body != nullptr && s->session != nullptr) {
        write_session_scene(c, *session, championship, persistent_,
                            feedback != nullptr ? *feedback : StepFeedbackRecord{});
    } else {
        write_idle_scene(c, championship, persistent_);
    }
    c.finish();
    out << '\n';
}

void DiagnosticTrace::write_step(std::uint64_t timestamp_ns, SceneSession const& session, InputSnapshot const& input,
                                 StepFeedbackRecord const& feedback)
{
    if (!steps_.is_open()) {
        return;
    }
    SessionTraceView const s = session.trace_view();
    if (!s.body || !s.session) {
        throw std::logic_error("A step trace row requires player one's car");
    }
    simulation::Motion const& motion = *s.body;
    simulation::BodyState const& body = motion.body();
    simulation::CarControls const& controls = motion.controls();
    audio::EngineAudioInput const readout = session.engine_readout(false);
    std::array<audio::VoiceOutput, 3> const layers =
        s.engine_audio ? s.engine_audio->layers() : std::array<audio::VoiceOutput, 3>{};
    audio::VoiceOutput const whine = s.engine_audio ? s.engine_audio->whine() : audio::VoiceOutput{};
    audio::DrivingAudio const* driving = s.driving_audio;
    audio::VoiceOutput const whirr = driving != nullptr ? driving->whirr() : audio::VoiceOutput{};
    audio::ImpactAudio const* impact = s.impact_audio;
    RecoveryCells const recovery{body.recovery.active != 0,
                                        body.recovery.active != 0 ? body.recovery.head : -1,
                                        body.recovery.wall_latch != 0 ? body.recovery.secondary : -1};

    TraceCells c{steps_, true, step_trace_columns().first(step_trace_columns().size() - scene_trace_columns().size())};
    c.expect("timestamp_ns") << timestamp_ns << s.clock.steps << s.clock.simulated_ns << input.held << input.pressed;
    c.expect("throttle") << controls.throttle << controls.brake << controls.steering << controls.gear
                         << controls.engine_speed << controls.engine_torque << readout.rpm << readout.throttle_percent;
    c.expect("low_hz") << layers[0].hz << layers[0].volume << layers[1].hz << layers[1].volume << layers[2].hz
                       << layers[2].volume;
    c.expect("body_x") << body.pose.position[0] << body.pose.position[1] << body.pose.position[2] << body.speed
                       << body.signed_speed << (s.camera ? s.camera->heading() : 0) << controls.steering_angle
                       << body.motion_boundary << body.contacts << body.speed_integer;
    c.expect("whirr_hz") << whirr.hz << whirr.volume << whine.hz << whine.volume
                         << (s.engine_audio && s.engine_audio->whine_active())
                         << (driving != nullptr ? driving->rumble_sample() : 0)
                         << (driving != nullptr ? driving->rumble_volume() : 0);
    c.expect("barrier_contacts") << body.barrier_contacts << body.impacts << (impact != nullptr ? impact->plays() : 0)
                                 << (impact != nullptr ? impact->last_sample() : 0)
                                 << (impact != nullptr ? impact->last_volume() : 0);
    c.expect("hud_rpm") << (s.hud ? s.hud->snapshot().rpm() : 0) << (s.hud ? s.hud->snapshot().gear() : 0);
    c.expect("barrier_sector") << body.barrier_sector << controls.wheel_drive[0];
    c.expect("recovery_active") << recovery.active << recovery.head << recovery.secondary << body.recovery.entries
                                << body.recovery.exits;
    c.expect("velocity_x") << body.velocity[0] << body.velocity[1] << body.velocity[2] << body.angular_velocity[1];
    c.expect("surface_0");
    for (std::uint8_t const kind : body.wheel_surface) {
        c << kind;
    }
    for (std::int32_t const slip : body.longitudinal_slip) {
        c << slip;
    }
    for (std::int32_t const slip : body.lateral_slip) {
        c << slip;
    }
    c.expect("body_forward_x") << body.pose.rows[0][0] << body.pose.rows[0][2]
                               << (driving != nullptr ? driving->skid_sample() : 0)
                               << (driving != nullptr ? driving->skid_volume() : 0);
    c.finish();
    write_scene_state(steps_, &session, s.championship, &feedback);
    steps_.flush();
    if (!steps_) {
        throw std::runtime_error(steps_path_ + ": Writing simulation trace failed");
    }
}

} // namespace varn
