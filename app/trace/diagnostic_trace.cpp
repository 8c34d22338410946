#include "app/trace/diagnostic_trace.hpp"
#include "app/trace/diagnostic_trace_session.hpp"
#include "app/trace/trace_cells.hpp"

#include "audio/championship_commentary.hpp"
#include "audio/service.hpp"
#include "data/writable_path.hpp"
#include "frontend/model/controller.hpp"
#include "race/championship_state.hpp"
#include "race/player_codes.hpp"
#include "session/scene_session.hpp"
#include "session/step_input.hpp"
#include "simulation/persistent_simulation_state.hpp"

#include <array>
#include <cstddef>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define VARN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARN_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(VARN_ADDRESS_SANITIZER)
// The sanitizer runtime's own statistics (its header is not installed everywhere).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace varn {

namespace {

constexpr std::array<std::string_view, 177> frame_own_columns = {
    "poll", "frame", "presented", "timestamp_ns", "elapsed_ns", "width", "height", "held", "pressed",
    "released", "pointer_x", "pointer_y", "pointer_inside", "focused", "minimized", "fps_limit", "vsync",
    "audio_active", "audio_events", "screen", "selection", "language", "frontend_cues", "audio_voices",
    "music_track", "music_playing", "music_starts", "player_name", "car_id", "manual_transmission", "laps",
    "qualifying", "car_boost", "weather", "difficulty", "track_id", "stored_track_id", "stored_car_id",
    "track_available", "track_rotation", "menu_animation_ns", "menu_entered_ns", "loading_step",
    "scene_vertices", "body_x", "body_y", "body_z", "simulation_steps", "simulation_ns", "engine_rpm",
    "engine_gear", "scene_active", "speed", "motion_boundary", "camera_heading", "impacts", "impact_plays",
    "hud_rpm", "hud_gear", "hud_speed", "resolved_weather", "horizon_index", "fullscreen", "volume", "mute",
    "settings_requests", "settings_saved", "settings_error", "draft_width", "draft_height",
    "draft_fullscreen", "draft_vsync", "draft_fps_limit", "draft_volume", "draft_mute", "extras_all_tracks",
    "extras_bonus_cars", "extras_bonus_track", "earned_track_threshold", "earned_car_8", "earned_car_9",
    "extras_saved", "extras_error", "cheat_announcements", "cheat_sample", "car_available", "code_flags",
    "scene_code_flags", "code_delta", "effects_volume", "music_volume", "game_music", "stereo_effects",
    "graphics_detail", "draft_graphics_detail", "scene_detail", "split_vertical", "draft_split_vertical",
    "players", "selection_player", "p2_name", "p2_selected_car", "p2_manual", "record_lap_ms", "record_car",
    "record_driver", "record_code", "record_highlight", "champ_record_driver", "champ_record_points",
    "champ_record_round", "champ_record_awards", "champ_records_error", "championship_error",
    "controller_player", "input_sensitivity", "input_deadzone", "input_gamepad", "input_auto",
    "binding_capture_index", "physical_binding_kind", "physical_binding_code", "physical_binding_direction",
    "championship_speech_plays", "championship_speech_playing", "finale_active_ms", "finale_phase",
    "finale_credit_page", "finale_can_exit", "finale_pace_x", "finale_pace_z", "finale_truck_x",
    "finale_truck_z", "finale_model_triangles", "finale_credit_glyphs", "presentation_alpha",
    "presentation_body_x", "presentation_body_y", "presentation_body_z", "presentation_horizon_x",
    "presentation_horizon_y", "presentation_horizon_z", "presentation_rotorcraft_x",
    "presentation_rotorcraft_y", "presentation_rotorcraft_z", "presentation_weather_x",
    "presentation_weather_y", "presentation_weather_z", "presentation_surface_x", "presentation_surface_y",
    "presentation_surface_z", "finale_presentation_alpha", "finale_presentation_x", "finale_presentation_y",
    "finale_presentation_z", "frame_prepare_ns", "gpu_wait_ns", "gpu_upload_ns", "gpu_encode_ns",
    "gpu_submit_ns", "gpu_draw_calls", "gpu_buffer_growths", "gpu_samples", "gpu_mipmapped_draw_calls",
    "gpu_world_draw_calls", "gpu_model_draw_calls", "gpu_model_instances", "gpu_instanced_draw_calls",
    "gpu_live_buffers", "gpu_live_transfer_buffers", "gpu_live_textures", "gpu_live_samplers",
    "gpu_live_pipelines", "gpu_live_fences", "gpu_live_shaders", "resident_kb", "heap_kb",
};

constexpr std::array<std::string_view, 70> step_own_columns = {
    "timestamp_ns", "step", "simulation_ns", "held", "pressed", "throttle", "brake", "steering", "gear",
    "engine_speed", "engine_torque", "rpm", "throttle_percent", "low_hz", "low_volume", "high_hz",
    "high_volume", "car_hz", "car_volume", "body_x", "body_y", "body_z", "speed", "signed_speed", "heading",
    "steering_angle", "motion_boundary", "contacts", "speed_integer", "whirr_hz", "whirr_volume", "whine_hz",
    "whine_volume", "whine_active", "rumble_sample", "rumble_volume", "barrier_contacts", "impacts",
    "impact_plays", "impact_sample", "impact_volume", "hud_rpm", "hud_gear", "barrier_sector", "wheel_drive",
    "recovery_active", "recovery_head", "recovery_secondary", "recovery_entries", "recovery_exits",
    "velocity_x", "velocity_y", "velocity_z", "yaw_rate", "surface_0", "surface_1", "surface_2", "surface_3",
    "longitudinal_slip_0", "longitudinal_slip_1", "longitudinal_slip_2", "longitudinal_slip_3",
    "lateral_slip_0", "lateral_slip_1", "lateral_slip_2", "lateral_slip_3", "body_forward_x",
    "body_forward_z", "skid_sample", "skid_volume",
};

constexpr std::array<std::string_view, 220> scene_columns = {
    "session_state", "start_phase", "start_held", "start_plays", "start_sample", "session_lap",
    "completed_laps", "lap_time_ms", "best_lap_ms", "next_point", "hud_lap", "hud_lap_limit",
    "hud_lap_time_ms", "hud_best_lap_ms", "qualifying_phase", "ai_controlled", "finish_plays",
    "finish_playing", "finish_volume", "finish_camera", "qualifying_rank", "cone_count", "post_count",
    "sign_count", "flag_count", "flag_updates", "flag_frame", "horizon_updates", "horizon_moving_count",
    "horizon_x", "horizon_y", "horizon_z", "rotorcraft_enabled", "rotorcraft_state", "rotorcraft_x",
    "rotorcraft_y", "rotorcraft_z", "prop_updates", "prop_contacts", "prop_missing_surface",
    "prop_impact_plays", "prop_impact_sample", "prop_feedback_q16", "gamepad_rumble_low",
    "gamepad_rumble_high", "wheel_constant_commands", "wheel_sine_commands", "wheel_stop_commands",
    "wheel_impact_x", "wheel_impact_y", "wheel_impact_magnitude", "wheel_sine_magnitude",
    "wheel_sine_period_us", "contact_fragments", "pit_active", "pit_point", "pit_barriers", "pit_entries",
    "pit_exits", "pit_plays", "pause_active", "pause_page", "pause_selection", "weather_updates",
    "weather_particles", "weather_first_x", "weather_first_y", "weather_first_z", "weather_lightning",
    "thunder_plays", "thunder_sample", "damage_parts", "damage_sum", "damage_detached", "contact_sparks",
    "scrape_plays", "scrape_playing", "scrape_volume", "impact_pan", "scrape_pan", "rumble_pan", "skid_pan",
    "rolling_pan", "tail_pan", "ground_scrape_requests", "surface_updates", "surface_particles",
    "surface_trails", "surface_emitted", "surface_kind_mask", "surface_audio_sample", "surface_audio_volume",
    "skid_updates", "skid_persistent", "skid_live", "skid_emitted", "skid_cursor", "horn_playing",
    "horn_plays", "game_mode", "ghost_best_ms", "ghost_samples", "ghost_recording_samples", "ghost_visible",
    "ghost_car", "ghost_x", "ghost_y", "ghost_z", "ghost_dirty", "ghost_error", "engine_effect_updates",
    "exhaust_sprites", "exhaust_emitted", "exhaust_cooldown", "exhaust_phase", "exhaust_plays",
    "exhaust_sample", "visibility_sectors", "visibility_roots", "rival_count", "rival_moving", "rival_laps",
    "rival_finished", "rival_boundaries", "race_position", "race_classified", "race_total_ms",
    "race_result_ms", "race_winner_ms", "rival_voices", "rival_volume", "car_contacts", "camera_view",
    "camera_trackside", "camera_render_view", "engine_camera_view", "listener_x", "listener_y", "listener_z",
    "listener_heading", "actor_camera_available", "actor_camera_rotorcraft", "cockpit_shift_phase",
    "gear_committed", "championship_phase", "championship_meeting", "championship_race",
    "championship_points", "championship_target", "surface_roughness_cursor", "local_players", "p2_car",
    "p2_x", "p2_y", "p2_z", "p2_speed", "p2_throttle", "p2_brake", "p2_gear", "p2_boundary", "p2_camera",
    "p2_lap", "p2_completed_laps", "p2_lap_ms", "p2_best_ms", "p2_position", "p2_engine_active",
    "p2_hud_gear", "view1_width", "view1_height", "view2_width", "view2_height", "p2_trackside",
    "p2_ai_controlled", "p2_next_point", "p2_heading", "p2_forward_x", "p2_forward_z", "p2_pit_active",
    "p2_pit_point", "p2_pit_barriers", "p2_pit_entries", "p2_pit_exits", "p2_pit_plays", "p2_session_state",
    "p2_total_ms", "p2_result_ms", "race_result_count", "race_result_first", "race_result_second",
    "p2_hud_lap", "p2_hud_lap_time_ms", "p2_hud_best_lap_ms", "network_actor", "network_generation",
    "network_race_phase", "network_paused", "network_actors", "network_finish_order", "network_actor_states",
    "hud_split_active", "hud_split_ticks", "hud_split_text", "base_throttle", "maximum_throttle",
    "tire_offset", "p2_base_throttle", "p2_maximum_throttle", "p2_tire_offset", "release_counter",
    "brake_lights", "wheel_queue_updates", "wheel_queue_events", "wheel_audio_events",
    "rival_wheel_audio_events", "rival_skid_voices", "source_rng_state", "damage_cycle", "fragment_cursor",
    "rival_actors",
};

template <std::size_t A, std::size_t B>
constexpr std::array<std::string_view, A + B> joined(std::array<std::string_view, A> const& a,
                                                     std::array<std::string_view, B> const& b)
{
    std::array<std::string_view, A + B> all{};
    for (std::size_t i = 0; i < A; ++i) {
        all[i] = a[i];
    }
    for (std::size_t i = 0; i < B; ++i) {
        all[A + i] = b[i];
    }
    return all;
}

constexpr auto frame_columns = joined(frame_own_columns, scene_columns);
constexpr auto step_columns = joined(step_own_columns, scene_columns);

void write_header(std::ostream& out, std::span<std::string_view const> columns)
{
    for (std::size_t i = 0; i < columns.size(); ++i) {
        out << (i == 0 ? "" : ",") << columns[i];
    }
    out << '\n';
}

} // namespace

std::span<std::string_view const> frame_trace_columns() noexcept
{
    return frame_columns;
}

std::span<std::string_view const> step_trace_columns() noexcept
{
    return step_columns;
}

std::span<std::string_view const> scene_trace_columns() noexcept
{
    return scene_columns;
}

std::uint64_t resident_memory_kb()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size_pages = 0;
    std::uint64_t resident_pages = 0;
    if (!(statm >> size_pages >> resident_pages)) {
        return 0;
    }
    long const page = sysconf(_SC_PAGESIZE);
    return page > 0 ? resident_pages * static_cast<std::uint64_t>(page) / 1024 : 0;
}

std::uint64_t heap_in_use_kb()
{
#if defined(VARN_ADDRESS_SANITIZER)
    return __sanitizer_get_current_allocated_bytes() / 1024;
#elif defined(__GLIBC__)
    struct mallinfo2 const info = mallinfo2();
    return (info.uordblks + info.hblkhd) / 1024;
#else
    return 0;
#endif
}

void write_trace_text(std::ostream& out, std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out << text;
        return;
    }
    out << '"';
    for (char const c : text) {
        if (c == '"') {
            out << '"';
        }
        out << c;
    }
    out << '"';
}

DiagnosticTrace::DiagnosticTrace(std::filesystem::path const& path, simulation::PersistentSimulationState const& persistent)
    : persistent_{persistent}
{
    if (path.empty()) {
        return;
    }
    create_parent_directories(path);
    frames_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!frames_.is_open()) {
        throw std::runtime_error("Cannot open diagnostic trace: " + path.string());
    }
    std::filesystem::path step_path = path;
    step_path += ".simulation.csv";
    steps_.open(step_path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!steps_.is_open()) {
        frames_.close();
        throw std::runtime_error("Cannot open simulation trace");
    }
    write_header(steps_, step_columns);
    steps_.flush();
    write_header(frames_, frame_columns);
    frames_.flush();
    if (!steps_ || !frames_) {
        throw std::runtime_error(!frames_ ? "Writing diagnostic trace failed" : "Writing simulation trace failed");
    }
}

void DiagnosticTrace::write_frame(FrameTraceInput const& row)
{
    if (!frames_.is_open()) {
        return;
    }
    if (row.input == nullptr || row.preferences == nullptr) {
        throw std::invalid_argument("A frame trace row requires the input and the preferences");
    }
    InputSnapshot const& input = *row.input;
    Preferences const& preferences = *row.preferences;
    frontend::Controller const* controller = row.controller;
    static frontend::Controller const idle_controller;
    frontend::Controller const& ui = controller != nullptr ? *controller : idle_controller;
    frontend::RaceSetup const& setup = ui.race_setup();
    Preferences const& draft = ui.draft_preferences();
    ExtrasState const& extras = ui.extras();
    SessionFrameValues const scene = session_frame_values(row.session, ui.language());

    // A stored track above 9 is a broken controller: at() refuses it.
    TrackRecord const& record = ui.time_trial_records().at(ui.stored_track());
    race::ChampionshipRecord const& champion = ui.championship_records().front();
    audio::Service const* audio = row.audio;
    FinaleTraceValues const finale = row.finale != nullptr ? *row.finale : FinaleTraceValues{};
    ExtrasState const& step_extras = scene.extras ? *scene.extras : extras;
    gpu::FrameStatistics const& s = row.statistics;

    TraceCells c{frames_, true};
    c << row.pass << row.presented_frames << row.presented << row.timestamp_ns << row.elapsed_ns << row.width
      << row.height << input.held << input.pressed << input.released << input.pointer_x << input.pointer_y
      << input.pointer_inside << input.focused << row.minimized << preferences.video.fps_limit
      << preferences.video.vsync << (audio != nullptr && audio->is_active())
      << (audio != nullptr ? audio->event_count() : 0);
    c.text(controller != nullptr ? frontend::screen_name(ui.screen()) : frontend::screen_name(frontend::Screen::title));
    c << ui.selection() << ui.language() << row.frontend_cues
      << static_cast<std::uint64_t>(audio != nullptr ? audio->playing_voice_count() : 0)
      << static_cast<std::uint64_t>(audio != nullptr ? audio->music_track() : 0)
      << (audio != nullptr && audio->music_playing()) << (audio != nullptr ? audio->music_start_count() : 0);
    c.text(ui.player_name(0));
    c << ui.selected_car(0) << ui.manual_transmission(0) << setup.laps << setup.qualifying << setup.car_boost
      << setup.weather << setup.difficulty << ui.track() << ui.stored_track() << ui.stored_car(0)
      << ui.track_available() << ui.track_rotation() << ui.menu_clock_ns() << ui.screen_entered_ns()
      << row.loading_step << row.scene_vertices;
    c << scene.body_x << scene.body_y << scene.body_z << scene.simulation_steps << scene.simulation_ns
      << scene.engine_rpm << scene.engine_gear << scene.scene_active << scene.speed << scene.motion_boundary
      << scene.camera_heading << scene.impacts << scene.impact_plays << scene.hud_rpm << scene.hud_gear
      << scene.hud_speed << scene.resolved_weather << scene.horizon_index;
    c << preferences.video.fullscreen << preferences.audio.volume << preferences.audio.mute
      << row.settings.requests << row.settings.saved << row.settings.error;
    c << draft.video.width << draft.video.height << draft.video.fullscreen << draft.video.vsync
      << draft.video.fps_limit << draft.audio.volume << draft.audio.mute;
    c << extras.all_tracks << extras.bonus_cars << extras.bonus_track << extras.earned_track_threshold
      << extras.earned_car_8 << extras.earned_car_9 << row.extras.saves << !ui.extras_error().empty()
      << row.extras.cheat_announcements << row.extras.cheat_sample << ui.car_available();
    c << code_bits(extras) << scene.scene_code_flags
      << static_cast<std::int64_t>(session_step_scale(step_extras).fraction);
    c << preferences.audio.effects_volume << preferences.audio.music_volume << preferences.audio.game_music
      << preferences.audio.stereo_effects << preferences.graphics_detail << draft.graphics_detail
      << scene.scene_detail << preferences.split_vertical << draft.split_vertical << setup.players
      << ui.selection_player();
    c.text(ui.player_name(1));
    c << ui.selected_car(1) << ui.manual_transmission(1);
    c << record.time_ms << record.car;
    c.text(record.driver);
    c.text(record.code);
    c << (ui.record_highlight() ? static_cast<std::int64_t>(*ui.record_highlight()) : std::int64_t{-1});
    c.text(champion.driver);
    c << champion.points << champion.round
      << (champion.awards[0] + 4 * champion.awards[1] + 16 * champion.awards[2] + 64 * champion.awards[3])
      << !ui.championship_records_error().empty() << !ui.championship_error().empty() << ui.controller_player();
    InputProfile const& profile = preferences.player_one;
    c << profile.input_sensitivity << profile.input_deadzone << !profile.input_device.empty()
      << (profile.input_device == "auto") << ui.binding_capture_index();
    if (input.captured_binding) {
        c << static_cast<std::int32_t>(input.captured_binding->kind) << input.captured_binding->code << input.captured_binding->direction;
    } else {
        c << -1 << -1 << 0;
    }
    c << (row.commentary != nullptr ? row.commentary->lines_started() : 0)
      << (row.commentary != nullptr && row.commentary->speaking());
    c << finale.active_ms << finale.phase << finale.credit_page << finale.can_exit << finale.pace_x << finale.pace_z
      << finale.truck_x << finale.truck_z << finale.model_triangles << finale.credit_glyphs;
    c << scene.presentation_alpha << scene.presentation_body[0] << scene.presentation_body[1]
      << scene.presentation_body[2];
    for (std::int32_t const position : scene.presentation_positions) {
        c << position;
    }
    c << finale.presentation_alpha << finale.presentation_x << finale.presentation_y << finale.presentation_z;
    c << row.frame_prepare_ns << s.gpu_wait_ns << s.gpu_upload_ns << s.gpu_encode_ns << s.gpu_submit_ns
      << s.gpu_draw_calls << s.gpu_buffer_growths << s.gpu_samples << s.gpu_mipmapped_draw_calls
      << s.gpu_world_draw_calls << s.gpu_model_draw_calls << s.gpu_model_instances << s.gpu_instanced_draw_calls;
    for (std::int64_t const count : row.live_objects.counts) {
        c << count;
    }
    c << row.resident_kb << row.heap_kb;

    // The race's own championship, else the front end's running one.
    race::ChampionshipState const* championship = row.session != nullptr ? row.session->championship() : nullptr;
    if (championship == nullptr && ui.championship()) {
        championship = &*ui.championship();
    }
    write_scene_state(frames_, row.session, championship, row.feedback);
    frames_.flush();
    if (!frames_) {
        throw std::runtime_error("Writing diagnostic trace failed");
    }
}

} // namespace varn
