/*
 * Records a run as three CSV files side by side: frame rows, a resources row beside each of them,
 * and a simulation file of which only the header is written here. Construction with a path opens
 * the files and writes the headers; with an empty path they stay closed and writing a frame
 * returns at once. A frame call gathers its values into one bundle of references and runs tables
 * that pair a column name with the code for its cell. The headers come from the same tables, and
 * the scene's columns follow the frame's own in header and row alike.
 */
#include "app/trace/diagnostic_trace.hpp"

#include "app/trace/diagnostic_trace_session.hpp"
#include "app/trace/trace_columns.hpp"
#include "audio/championship_commentary.hpp"
#include "audio/service.hpp"
#include "data/file_error.hpp"
#include "data/utf8_path.hpp"
#include "data/writable_path.hpp"
#include "frontend/model/controller.hpp"
#include "race/championship_state.hpp"
#include "race/player_codes.hpp"
#include "session/session_probe.hpp"
#include "session/step_input.hpp"
#include "simulation/persistent_simulation_state.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace varn {

namespace {

// What the per-frame row's own columns read, gathered once per row.
struct FrameCells {
    // The members are references and plain pointers, so what they refer to must live until the row
    // is written. write_frame keeps the values it computes in locals for that reason.
    FrameTraceInput const& row;
    InputSnapshot const& input;
    Preferences const& preferences;
    InputProfile const& profile; // player one's
    // Null when the row has no controller. Only the screen column looks at it, to name the title
    // screen in that case; the other front-end columns read `ui`, which refers to a controller
    // either way.
    frontend::ControllerView const* controller;
    frontend::ControllerView const& ui; // the controller, or an idle one without
    frontend::RaceSetup const& setup;
    Preferences const& draft;
    ExtrasState const& extras;
    SessionFrameValues const& scene;
    ExtrasState const& step_extras; // the session's copy, else the front end's
    // Looked up by the stored track, which has its own column apart from track_id, so the two can
    // differ in a row.
    TrackRecord const& record;
    // The first entry of the championship records.
    race::ChampionshipRecord const& champion;
    // May be null; the audio columns then show false or 0.
    audio::Service const* audio;
    // Holds default values when the row brings no finale, so that its columns are filled in every
    // row.
    FinaleTraceValues const& finale;
    gpu::FrameStatistics const& statistics;
};

// Writes the number behind the kind of the captured binding, or -1 without one. Both branches
// write a cell, because leaving one out would shift the later cells of the row under the wrong
// names.
void physical_binding_kind(TraceCells& c, FrameCells const& f)
{
    if (f.input.captured_binding) {
        c << static_cast<std::int32_t>(f.input.captured_binding->kind);
    } else {
        c << -1;
    }
}

// Follows the kind column: -1 when the input snapshot holds no captured binding.
void physical_binding_code(TraceCells& c, FrameCells const& f)
{
    if (f.input.captured_binding) {
        c << f.input.captured_binding->code;
    } else {
        c << -1;
    }
}

// Without a captured binding the direction is 0, not -1 as in the two columns before it, so a 0
// alone does not show that something was captured; read it together with the kind.
void physical_binding_direction(TraceCells& c, FrameCells const& f)
{
    if (f.input.captured_binding) {
        c << f.input.captured_binding->direction;
    } else {
        c << 0;
    }
}

// The order of the entries is the order of the columns, in the header as in the row, so inserting
// or moving one shifts the later columns for a reader that counts positions. A cell must give a
// value even when its source is absent: audio and commentary are tested for null, and a missing
// record highlight becomes -1. In the packed awards, counters of 1, 2, 0 and 3 give 1 + 8 + 0 +
// 192 = 201; this can be unpacked only while the first three counters stay within 0..3.
constexpr TraceColumn<FrameCells> frame_own_columns[] = {
    {"poll", VARN_TRACE_CELL(f.row.pass)},
    {"frame", VARN_TRACE_CELL(f.row.presented_frames)},
    {"presented", VARN_TRACE_CELL(f.row.presented)},
    {"timestamp_ns", VARN_TRACE_CELL(f.row.timestamp_ns)},
    {"elapsed_ns", VARN_TRACE_CELL(f.row.elapsed_ns)},
    {"width", VARN_TRACE_CELL(f.row.width)},
    {"height", VARN_TRACE_CELL(f.row.height)},
    {"held", VARN_TRACE_CELL(f.input.held)},
    {"pressed", VARN_TRACE_CELL(f.input.pressed)},
    {"released", VARN_TRACE_CELL(f.input.released)},
    {"pointer_x", VARN_TRACE_CELL(f.input.pointer_x)},
    {"pointer_y", VARN_TRACE_CELL(f.input.pointer_y)},
    {"pointer_inside", VARN_TRACE_CELL(f.input.pointer_inside)},
    {"focused", VARN_TRACE_CELL(f.input.focused)},
    {"minimized", VARN_TRACE_CELL(f.row.minimized)},
    {"fps_limit", VARN_TRACE_CELL(f.preferences.video.fps_limit)},
    {"vsync", VARN_TRACE_CELL(f.preferences.video.vsync)},
    {"audio_active", VARN_TRACE_CELL(f.audio != nullptr && f.audio->is_active())},
    {"audio_events", VARN_TRACE_CELL(f.audio != nullptr ? f.audio->event_count() : 0)},
    {"screen", VARN_TRACE_TEXT(f.controller != nullptr ? frontend::screen_name(f.ui.screen())
                                                       : frontend::screen_name(frontend::Screen::title))},
    {"selection", VARN_TRACE_CELL(f.ui.selection())},
    {"language", VARN_TRACE_CELL(f.ui.language())},
    {"frontend_cues", VARN_TRACE_CELL(f.row.frontend_cues)},
    {"audio_voices",
     VARN_TRACE_CELL(static_cast<std::uint64_t>(f.audio != nullptr ? f.audio->playing_voice_count() : 0))},
    {"music_track",
     VARN_TRACE_CELL(static_cast<std::uint64_t>(f.audio != nullptr ? f.audio->music_track() : 0))},
    {"music_playing", VARN_TRACE_CELL(f.audio != nullptr && f.audio->music_playing())},
    {"music_starts", VARN_TRACE_CELL(f.audio != nullptr ? f.audio->music_start_count() : 0)},
    {"player_name", VARN_TRACE_TEXT(f.ui.player_name(0))},
    {"car_id", VARN_TRACE_CELL(f.ui.selected_car(0))},
    {"manual_transmission", VARN_TRACE_CELL(f.ui.manual_transmission(0))},
    {"laps", VARN_TRACE_CELL(f.setup.laps)},
    {"qualifying", VARN_TRACE_CELL(f.setup.qualifying)},
    {"car_boost", VARN_TRACE_CELL(f.setup.car_boost)},
    {"weather", VARN_TRACE_CELL(f.setup.weather)},
    {"difficulty", VARN_TRACE_CELL(f.setup.difficulty)},
    {"track_id", VARN_TRACE_CELL(f.ui.track())},
    {"stored_track_id", VARN_TRACE_CELL(f.ui.stored_track())},
    {"stored_car_id", VARN_TRACE_CELL(f.ui.stored_car(0))},
    {"track_available", VARN_TRACE_CELL(f.ui.track_available())},
    {"track_rotation", VARN_TRACE_CELL(f.ui.track_rotation())},
    {"menu_animation_ns", VARN_TRACE_CELL(f.ui.menu_clock_ns())},
    {"menu_entered_ns", VARN_TRACE_CELL(f.ui.screen_entered_ns())},
    {"loading_step", VARN_TRACE_CELL(f.row.loading_step)},
    {"scene_vertices", VARN_TRACE_CELL(f.row.scene_vertices)},
    {"body_x", VARN_TRACE_CELL(f.scene.body_x)},
    {"body_y", VARN_TRACE_CELL(f.scene.body_y)},
    {"body_z", VARN_TRACE_CELL(f.scene.body_z)},
    {"simulation_steps", VARN_TRACE_CELL(f.scene.simulation_steps)},
    {"simulation_ns", VARN_TRACE_CELL(f.scene.simulation_ns)},
    {"engine_rpm", VARN_TRACE_CELL(f.scene.engine_rpm)},
    {"engine_gear", VARN_TRACE_CELL(f.scene.engine_gear)},
    {"scene_active", VARN_TRACE_CELL(f.scene.scene_active)},
    {"speed", VARN_TRACE_CELL(f.scene.speed)},
    {"motion_boundary", VARN_TRACE_CELL(f.scene.motion_boundary)},
    {"camera_heading", VARN_TRACE_CELL(f.scene.camera_heading)},
    {"impacts", VARN_TRACE_CELL(f.scene.impacts)},
    {"impact_plays", VARN_TRACE_CELL(f.scene.impact_plays)},
    {"hud_rpm", VARN_TRACE_CELL(f.scene.hud_rpm)},
    {"hud_gear", VARN_TRACE_CELL(f.scene.hud_gear)},
    {"hud_speed", VARN_TRACE_CELL(f.scene.hud_speed)},
    {"resolved_weather", VARN_TRACE_CELL(f.scene.resolved_weather)},
    {"horizon_index", VARN_TRACE_CELL(f.scene.horizon_index)},
    {"fullscreen", VARN_TRACE_CELL(f.preferences.video.fullscreen)},
    {"volume", VARN_TRACE_CELL(f.preferences.audio.volume)},
    {"mute", VARN_TRACE_CELL(f.preferences.audio.mute)},
    {"settings_requests", VARN_TRACE_CELL(f.row.settings.requests)},
    {"settings_saved", VARN_TRACE_CELL(f.row.settings.saved)},
    {"settings_error", VARN_TRACE_CELL(f.row.settings.error)},
    {"draft_width", VARN_TRACE_CELL(f.draft.video.width)},
    {"draft_height", VARN_TRACE_CELL(f.draft.video.height)},
    {"draft_fullscreen", VARN_TRACE_CELL(f.draft.video.fullscreen)},
    {"draft_vsync", VARN_TRACE_CELL(f.draft.video.vsync)},
    {"draft_fps_limit", VARN_TRACE_CELL(f.draft.video.fps_limit)},
    {"draft_volume", VARN_TRACE_CELL(f.draft.audio.volume)},
    {"draft_mute", VARN_TRACE_CELL(f.draft.audio.mute)},
    {"extras_all_tracks", VARN_TRACE_CELL(f.extras.all_tracks)},
    {"extras_bonus_cars", VARN_TRACE_CELL(f.extras.bonus_cars)},
    {"extras_bonus_track", VARN_TRACE_CELL(f.extras.bonus_track)},
    {"earned_track_threshold", VARN_TRACE_CELL(f.extras.earned_track_threshold)},
    {"earned_car_8", VARN_TRACE_CELL(f.extras.earned_car_8)},
    {"earned_car_9", VARN_TRACE_CELL(f.extras.earned_car_9)},
    {"extras_saved", VARN_TRACE_CELL(f.row.extras.saves)},
    {"extras_error", VARN_TRACE_CELL(!f.ui.extras_error().empty())},
    {"cheat_announcements", VARN_TRACE_CELL(f.row.extras.cheat_announcements)},
    {"cheat_sample", VARN_TRACE_CELL(f.row.extras.cheat_sample)},
    {"car_available", VARN_TRACE_CELL(f.ui.car_available())},
    {"code_flags", VARN_TRACE_CELL(code_bits(f.extras))},
    {"scene_code_flags", VARN_TRACE_CELL(f.scene.scene_code_flags)},
    {"code_delta", VARN_TRACE_CELL(static_cast<std::int64_t>(session_step_scale(f.step_extras).fraction))},
    {"effects_volume", VARN_TRACE_CELL(f.preferences.audio.effects_volume)},
    {"music_volume", VARN_TRACE_CELL(f.preferences.audio.music_volume)},
    {"game_music", VARN_TRACE_CELL(f.preferences.audio.game_music)},
    {"stereo_effects", VARN_TRACE_CELL(f.preferences.audio.stereo_effects)},
    {"graphics_detail", VARN_TRACE_CELL(f.preferences.graphics_detail)},
    {"draft_graphics_detail", VARN_TRACE_CELL(f.draft.graphics_detail)},
    {"scene_detail", VARN_TRACE_CELL(f.scene.scene_detail)},
    {"split_vertical", VARN_TRACE_CELL(f.preferences.split_vertical)},
    {"draft_split_vertical", VARN_TRACE_CELL(f.draft.split_vertical)},
    {"players", VARN_TRACE_CELL(f.setup.players)},
    {"selection_player", VARN_TRACE_CELL(f.ui.selection_player())},
    {"p2_name", VARN_TRACE_TEXT(f.ui.player_name(1))},
    {"p2_selected_car", VARN_TRACE_CELL(f.ui.selected_car(1))},
    {"p2_manual", VARN_TRACE_CELL(f.ui.manual_transmission(1))},
    {"record_lap_ms", VARN_TRACE_CELL(f.record.time_ms)},
    {"record_car", VARN_TRACE_CELL(f.record.car)},
    {"record_driver", VARN_TRACE_TEXT(f.record.driver)},
    {"record_code", VARN_TRACE_TEXT(f.record.code)},
    {"record_highlight",
     VARN_TRACE_CELL(f.ui.record_highlight() ? static_cast<std::int64_t>(*f.ui.record_highlight())
                                             : std::int64_t{-1})},
    {"champ_record_driver", VARN_TRACE_TEXT(f.champion.driver)},
    {"champ_record_points", VARN_TRACE_CELL(f.champion.points)},
    {"champ_record_round", VARN_TRACE_CELL(f.champion.round)},
    // The four award counters packed as first + 4 second + 16 third + 64 fourth.
    {"champ_record_awards", VARN_TRACE_CELL(f.champion.awards[0] + 4 * f.champion.awards[1] +
                                            16 * f.champion.awards[2] + 64 * f.champion.awards[3])},
    {"champ_records_error", VARN_TRACE_CELL(!f.ui.championship_records_error().empty())},
    {"championship_error", VARN_TRACE_CELL(!f.ui.championship_error().empty())},
    {"controller_player", VARN_TRACE_CELL(f.ui.controller_player())},
    {"input_sensitivity", VARN_TRACE_CELL(f.profile.input_sensitivity)},
    {"input_deadzone", VARN_TRACE_CELL(f.profile.input_deadzone)},
    {"input_gamepad", VARN_TRACE_CELL(!f.profile.input_device.empty())},
    {"input_auto", VARN_TRACE_CELL(f.profile.input_device == "auto")},
    {"binding_capture_index", VARN_TRACE_CELL(f.ui.binding_capture_index())},
    {"physical_binding_kind", physical_binding_kind},
    {"physical_binding_code", physical_binding_code},
    {"physical_binding_direction", physical_binding_direction},
    {"championship_speech_plays",
     VARN_TRACE_CELL(f.row.commentary != nullptr ? f.row.commentary->lines_started() : 0)},
    {"championship_speech_playing",
     VARN_TRACE_CELL(f.row.commentary != nullptr && f.row.commentary->speaking())},
    {"finale_active_ms", VARN_TRACE_CELL(f.finale.active_ms)},
    {"finale_phase", VARN_TRACE_CELL(f.finale.phase)},
    {"finale_credit_page", VARN_TRACE_CELL(f.finale.credit_page)},
    {"finale_can_exit", VARN_TRACE_CELL(f.finale.can_exit)},
    {"finale_pace_x", VARN_TRACE_CELL(f.finale.pace_x)},
    {"finale_pace_z", VARN_TRACE_CELL(f.finale.pace_z)},
    {"finale_truck_x", VARN_TRACE_CELL(f.finale.truck_x)},
    {"finale_truck_z", VARN_TRACE_CELL(f.finale.truck_z)},
    {"finale_model_triangles", VARN_TRACE_CELL(f.finale.model_triangles)},
    {"finale_credit_glyphs", VARN_TRACE_CELL(f.finale.credit_glyphs)},
    {"presentation_alpha", VARN_TRACE_CELL(f.scene.presentation_alpha)},
    {"presentation_body_x", VARN_TRACE_CELL(f.scene.presentation_body[0])},
    {"presentation_body_y", VARN_TRACE_CELL(f.scene.presentation_body[1])},
    {"presentation_body_z", VARN_TRACE_CELL(f.scene.presentation_body[2])},
    {"presentation_horizon_x", VARN_TRACE_CELL(f.scene.presentation_positions[0])},
    {"presentation_horizon_y", VARN_TRACE_CELL(f.scene.presentation_positions[1])},
    {"presentation_horizon_z", VARN_TRACE_CELL(f.scene.presentation_positions[2])},
    {"presentation_rotorcraft_x", VARN_TRACE_CELL(f.scene.presentation_positions[3])},
    {"presentation_rotorcraft_y", VARN_TRACE_CELL(f.scene.presentation_positions[4])},
    {"presentation_rotorcraft_z", VARN_TRACE_CELL(f.scene.presentation_positions[5])},
    {"presentation_weather_x", VARN_TRACE_CELL(f.scene.presentation_positions[6])},
    {"presentation_weather_y", VARN_TRACE_CELL(f.scene.presentation_positions[7])},
    {"presentation_weather_z", VARN_TRACE_CELL(f.scene.presentation_positions[8])},
    {"presentation_surface_x", VARN_TRACE_CELL(f.scene.presentation_positions[9])},
    {"presentation_surface_y", VARN_TRACE_CELL(f.scene.presentation_positions[10])},
    {"presentation_surface_z", VARN_TRACE_CELL(f.scene.presentation_positions[11])},
    {"finale_presentation_alpha", VARN_TRACE_CELL(f.finale.presentation_alpha)},
    {"finale_presentation_x", VARN_TRACE_CELL(f.finale.presentation_x)},
    {"finale_presentation_y", VARN_TRACE_CELL(f.finale.presentation_y)},
    {"finale_presentation_z", VARN_TRACE_CELL(f.finale.presentation_z)},
    {"frame_prepare_ns", VARN_TRACE_CELL(f.row.frame_prepare_ns)},
    {"gpu_wait_ns", VARN_TRACE_CELL(f.statistics.gpu_wait_ns)},
    {"gpu_upload_ns", VARN_TRACE_CELL(f.statistics.gpu_upload_ns)},
    {"gpu_encode_ns", VARN_TRACE_CELL(f.statistics.gpu_encode_ns)},
    {"gpu_submit_ns", VARN_TRACE_CELL(f.statistics.gpu_submit_ns)},
    {"gpu_draw_calls", VARN_TRACE_CELL(f.statistics.gpu_draw_calls)},
    {"gpu_buffer_growths", VARN_TRACE_CELL(f.statistics.gpu_buffer_growths)},
    {"gpu_samples", VARN_TRACE_CELL(f.statistics.gpu_samples)},
    {"gpu_mipmapped_draw_calls", VARN_TRACE_CELL(f.statistics.gpu_mipmapped_draw_calls)},
    {"gpu_world_draw_calls", VARN_TRACE_CELL(f.statistics.gpu_world_draw_calls)},
    {"gpu_model_draw_calls", VARN_TRACE_CELL(f.statistics.gpu_model_draw_calls)},
    {"gpu_model_instances", VARN_TRACE_CELL(f.statistics.gpu_model_instances)},
    {"gpu_instanced_draw_calls", VARN_TRACE_CELL(f.statistics.gpu_instanced_draw_calls)},
};
// Stops the build when an entry is added or dropped without changing this count. Two swapped
// entries or a changed name pass unnoticed.
static_assert(std::size(frame_own_columns) == 168);

// The resources row beside each frame row: the frame and its time, the renderer's live objects by
// kind, the resident memory and the heap in use.
constexpr TraceColumn<FrameTraceInput> resources_columns[] = {
    {"frame", VARN_TRACE_CELL(f.presented_frames)},
    {"timestamp_ns", VARN_TRACE_CELL(f.timestamp_ns)},
    {"gpu_live_buffers", VARN_TRACE_CELL(f.live_objects[gpu::ObjectKind::buffer])},
    {"gpu_live_transfer_buffers", VARN_TRACE_CELL(f.live_objects[gpu::ObjectKind::transfer_buffer])},
    {"gpu_live_textures", VARN_TRACE_CELL(f.live_objects[gpu::ObjectKind::texture])},
    {"gpu_live_samplers", VARN_TRACE_CELL(f.live_objects[gpu::ObjectKind::sampler])},
    {"gpu_live_pipelines", VARN_TRACE_CELL(f.live_objects[gpu::ObjectKind::pipeline])},
    {"gpu_live_fences", VARN_TRACE_CELL(f.live_objects[gpu::ObjectKind::fence])},
    {"gpu_live_shaders", VARN_TRACE_CELL(f.live_objects[gpu::ObjectKind::shader])},
    {"resident_kb", VARN_TRACE_CELL(f.resident_kb)},
    {"heap_kb", VARN_TRACE_CELL(f.heap_kb)},
};

// Taken from the tables at compile time, so a header name and its cell come from the same entry
// and cannot drift apart.
constexpr auto frame_own_names = column_names(frame_own_columns);
constexpr auto resources_names = column_names(resources_columns);

// Opens `path` for writing from its start; the system's reason when it cannot be opened, else
// empty.
std::string open_trace_file(std::ofstream& file, std::filesystem::path const& path)
{
    // The stream itself tells only whether the open succeeded; the reason comes from errno.
    // Library calls do not reset errno on success, so a value left by an earlier call would
    // otherwise be reported as the reason for this failure.
    errno = 0;
    // Truncating drops the rows of an earlier run with the same path. Binary mode keeps a line
    // feed as one byte on Windows too, so the line ends do not depend on the platform.
    file.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (file.is_open()) {
        return {};
    }
    // Copied before another call can change it.
    int const error = errno;
    // C++ does not oblige a failed open to set errno, so it may still be 0. EIO takes its place
    // then, because the message for 0 would read like success. The callers take an empty text for
    // success, so a failure has to return some message.
    return std::generic_category().message(error != 0 ? error : EIO);
}

} // namespace

// Joins the frame table's 168 names and the scene's names into the one header line of the frame
// file. write_frame must write its cells in the same order: its own columns first, then the
// scene's.
std::span<std::string_view const> frame_trace_columns() noexcept
{
    // Built on the first call and kept for the rest of the run, so the returned span stays valid
    // after the function returns. Later calls reuse the same array.
    static std::array<std::string_view, frame_own_names.size() + scene_column_count> const names = [] {
        std::array<std::string_view, frame_own_names.size() + scene_column_count> all{};
        std::copy(frame_own_names.begin(), frame_own_names.end(), all.begin());
        std::span<std::string_view const> const scene = scene_trace_columns();
        // Relies on the scene's span holding exactly scene_column_count names: more would run past
        // the array's end, and fewer would leave empty names at the end of the header.
        std::copy(scene.begin(), scene.end(), all.begin() + frame_own_names.size());
        return all;
    }();
    return names;
}

std::span<std::string_view const> resources_trace_columns() noexcept
{
    // The span points at a constant of namespace scope, so it stays valid for the whole run.
    return resources_names;
}

// Follows the usual CSV quoting: a text is wrapped in quotation marks only when it holds a comma,
// a quotation mark or a line break, since those would end or split the cell. An empty text writes
// nothing and leaves an empty cell. As an example, say "go" comes out as "say ""go""".
void write_trace_text(std::ostream& out, std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out << text;
        return;
    }
    out << '"';
    for (char const c : text) {
        // An inner quotation mark is written twice, so that a reader does not take it for the
        // closing one.
        if (c == '"') {
            out << '"';
        }
        out << c;
    }
    out << '"';
}

// Opens the frame, simulation and resources files in that order and writes the headers only once
// all three are open. A failed open or header write throws with the file's name, so a constructed
// trace has either three open files or, for an empty path, none.
DiagnosticTrace::DiagnosticTrace(std::filesystem::path const& path,
                                 simulation::PersistentSimulationState const& persistent)
    : persistent_{persistent}
{
    // An empty path means that no trace is wanted. The files stay closed, and write_frame takes
    // the closed frame file as its sign to do nothing.
    if (path.empty()) {
        return;
    }
    // The player named the file on the command line: the message names the option too.
    std::string const option = "--trace " + display_path(path);
    // Opening a file does not create the folders above it, so they have to exist before the first
    // open.
    about_file(option, [&] { create_parent_directories(path); });
    // Kept as a member because write_frame names the file when a later write fails and has no path
    // of its own.
    frames_path_ = display_path(path);
    if (std::string const reason = open_trace_file(frames_, path); !reason.empty()) {
        throw std::runtime_error(option + ": Cannot open diagnostic trace: " + reason);
    }
    std::filesystem::path step_path = path;
    // Appends to the file name itself, without a separator and without replacing the extension:
    // run.csv gives run.csv.simulation.csv. The frame file keeps the path as the player gave it.
    step_path += ".simulation.csv";
    steps_path_ = display_path(step_path);
    if (std::string const reason = open_trace_file(steps_, step_path); !reason.empty()) {
        // Nothing has been written at this point, so the frame file stays on disk empty.
        frames_.close();
        throw std::runtime_error(steps_path_ + ": Cannot open simulation trace: " + reason);
    }
    std::filesystem::path resources_path = path;
    // Starts again from the player's path and not from the simulation file's, so run.csv gives
    // run.csv.resources.csv.
    resources_path += ".resources.csv";
    resources_path_ = display_path(resources_path);
    if (std::string const reason = open_trace_file(resources_, resources_path); !reason.empty()) {
        frames_.close();
        steps_.close();
        throw std::runtime_error(resources_path_ + ": Cannot open resources trace: " + reason);
    }
    // Each header is flushed right after it is written. A write error such as a full disk may show
    // only when the buffer is emptied, so without the flush the test below could miss it.
    write_trace_header(steps_, step_trace_columns());
    steps_.flush();
    write_trace_header(frames_, frame_trace_columns());
    frames_.flush();
    write_trace_header(resources_, resources_trace_columns());
    resources_.flush();
    // One test serves all three files. When several have failed, the message names the frame file
    // first, then the simulation file, then the resources file.
    if (!steps_ || !frames_ || !resources_) {
        throw std::runtime_error(!frames_  ? frames_path_ + ": Writing diagnostic trace failed"
                                 : !steps_ ? steps_path_ + ": Writing simulation trace failed"
                                           : resources_path_ + ": Writing resources trace failed");
    }
}

// Gathers everything first, then writes and checks the resources row before the frame row, so an
// error while gathering leaves both files as they were, and a failed resources row means no frame
// row. Each row is flushed, so the rows of finished calls have left the program's buffers if the
// run ends abruptly. The simulation file is not touched here.
void DiagnosticTrace::write_frame(FrameTraceInput const& row)
{
    // Comes before the argument check, so with tracing off a row without input or preferences is
    // accepted too.
    if (!frames_.is_open()) {
        return;
    }
    // Both are dereferenced below without a further test. The controller, the audio service, the
    // finale and the commentary may be null, and their columns then show default values.
    if (row.input == nullptr || row.preferences == nullptr) {
        throw std::invalid_argument("A frame trace row requires the input and the preferences");
    }
    // Static, so the default controller is built at most once, on the first call that gets this
    // far, and is still there while `cells` refers to it. It supplies the front-end columns of
    // rows without a controller.
    static frontend::Controller const idle_controller;
    frontend::ControllerView const& ui = row.controller != nullptr ? *row.controller : idle_controller;
    // This and the finale values are locals because `cells` keeps references to them until the
    // frame row is written.
    SessionFrameValues const scene = session_frame_values(row.session, ui.language());
    FinaleTraceValues const finale = row.finale != nullptr ? *row.finale : FinaleTraceValues{};
    // Filled by position, so the values must follow the order of the struct's members. ExtrasState
    // appears twice: the front end's state feeds the extras and code_flags columns, while the
    // session's copy, when there is one, feeds code_delta. Because at() throws while the values
    // are being gathered, a stored track out of range leaves no half-written row behind.
    FrameCells const cells{row, *row.input, *row.preferences, row.preferences->player_one, row.controller, ui,
                           ui.race_setup(), ui.draft_preferences(), ui.extras(), scene,
                           scene.extras ? *scene.extras : ui.extras(),
                           // A stored track above 9 is a broken controller: at() refuses it.
                           ui.time_trial_records().at(ui.stored_track()), ui.championship_records().front(),
                           row.audio, finale, row.statistics};

    TraceCells resources{resources_, true};
    write_columns<FrameTraceInput>(resources, resources_columns, row);
    // write_columns leaves the line open, so the row is ended here. The frame row gets no line
    // feed after its own columns, because the scene's columns continue the same line.
    resources_ << '\n';
    resources_.flush();
    if (!resources_) {
        throw std::runtime_error(resources_path_ + ": Writing resources trace failed");
    }

    TraceCells own{frames_, true};
    write_columns<FrameCells>(own, frame_own_columns, cells);
    // The race's own championship, else the front end's running one.
    race::ChampionshipState const* championship = row.session ? row.session.probe->championship() : nullptr;
    // The front end's championship is used only when the session offers none. When neither has
    // one, the pointer passed on is null.
    if (championship == nullptr && ui.championship()) {
        championship = &*ui.championship();
    }
    // Has to come after the own columns, because frame_trace_columns lists the scene's names
    // behind them.
    write_scene_state(frames_, row.session, championship, row.feedback);
    frames_.flush();
    // A stream's error state stays set once a write has failed, so one test after the flush covers
    // every cell of the row.
    if (!frames_) {
        throw std::runtime_error(frames_path_ + ": Writing diagnostic trace failed");
    }
}

} // namespace varn
