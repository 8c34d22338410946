/*
 * Checks the three CSV files of a DiagnosticTrace: the frame file at the given path, and the
 * simulation and resources files whose names extend it. The column lists below are written out by
 * hand and compared with both the exported lists and the headers on disk. The other tests fill a
 * FrameTraceInput from the fixture, write it, end the trace and read the file back by column name.
 * They cover the values without a race, the path from argument to cell, quoting, and the errors
 * for paths that cannot be used.
 */
#include "app/trace/diagnostic_trace.hpp"
#include "data/utf8_path.hpp"
#include "frontend/model/controller.hpp"
#include "frontend/model/default_records.hpp"
#include "simulation/persistent_simulation_state.hpp"
#include "tests/support/csv_file.hpp"
#include "tests/support/platform.hpp"
#include "tests/support/temp_dir.hpp"

#include <cerrno>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace varn {
namespace {

using test::TempDir;
using ::testing::ThrowsMessage;

namespace fs = std::filesystem;

using test::read_csv;

// The header lists the traces are read by, in their order.
constexpr std::string_view listed_frame_own[] = {
    "poll",
    "frame",
    "presented",
    "timestamp_ns",
    "elapsed_ns",
    "width",
    "height",
    "held",
    "pressed",
    "released",
    "pointer_x",
    "pointer_y",
    "pointer_inside",
    "focused",
    "minimized",
    "fps_limit",
    "vsync",
    "audio_active",
    "audio_events",
    "screen",
    "selection",
    "language",
    "frontend_cues",
    "audio_voices",
    "music_track",
    "music_playing",
    "music_starts",
    "player_name",
    "car_id",
    "manual_transmission",
    "laps",
    "qualifying",
    "car_boost",
    "weather",
    "difficulty",
    "track_id",
    "stored_track_id",
    "stored_car_id",
    "track_available",
    "track_rotation",
    "menu_animation_ns",
    "menu_entered_ns",
    "loading_step",
    "scene_vertices",
    "body_x",
    "body_y",
    "body_z",
    "simulation_steps",
    "simulation_ns",
    "engine_rpm",
    "engine_gear",
    "scene_active",
    "speed",
    "motion_boundary",
    "camera_heading",
    "impacts",
    "impact_plays",
    "hud_rpm",
    "hud_gear",
    "hud_speed",
    "resolved_weather",
    "horizon_index",
    "fullscreen",
    "volume",
    "mute",
    "settings_requests",
    "settings_saved",
    "settings_error",
    "draft_width",
    "draft_height",
    "draft_fullscreen",
    "draft_vsync",
    "draft_fps_limit",
    "draft_volume",
    "draft_mute",
    "extras_all_tracks",
    "extras_bonus_cars",
    "extras_bonus_track",
    "earned_track_threshold",
    "earned_car_8",
    "earned_car_9",
    "extras_saved",
    "extras_error",
    "cheat_announcements",
    "cheat_sample",
    "car_available",
    "code_flags",
    "scene_code_flags",
    "code_delta",
    "effects_volume",
    "music_volume",
    "game_music",
    "stereo_effects",
    "graphics_detail",
    "draft_graphics_detail",
    "scene_detail",
    "split_vertical",
    "draft_split_vertical",
    "players",
    "selection_player",
    "p2_name",
    "p2_selected_car",
    "p2_manual",
    "record_lap_ms",
    "record_car",
    "record_driver",
    "record_code",
    "record_highlight",
    "champ_record_driver",
    "champ_record_points",
    "champ_record_round",
    "champ_record_awards",
    "champ_records_error",
    "championship_error",
    "controller_player",
    "input_sensitivity",
    "input_deadzone",
    "input_gamepad",
    "input_auto",
    "binding_capture_index",
    "physical_binding_kind",
    "physical_binding_code",
    "physical_binding_direction",
    "championship_speech_plays",
    "championship_speech_playing",
    "finale_active_ms",
    "finale_phase",
    "finale_credit_page",
    "finale_can_exit",
    "finale_pace_x",
    "finale_pace_z",
    "finale_truck_x",
    "finale_truck_z",
    "finale_model_triangles",
    "finale_credit_glyphs",
    "presentation_alpha",
    "presentation_body_x",
    "presentation_body_y",
    "presentation_body_z",
    "presentation_horizon_x",
    "presentation_horizon_y",
    "presentation_horizon_z",
    "presentation_rotorcraft_x",
    "presentation_rotorcraft_y",
    "presentation_rotorcraft_z",
    "presentation_weather_x",
    "presentation_weather_y",
    "presentation_weather_z",
    "presentation_surface_x",
    "presentation_surface_y",
    "presentation_surface_z",
    "finale_presentation_alpha",
    "finale_presentation_x",
    "finale_presentation_y",
    "finale_presentation_z",
    "frame_prepare_ns",
    "gpu_wait_ns",
    "gpu_upload_ns",
    "gpu_encode_ns",
    "gpu_submit_ns",
    "gpu_draw_calls",
    "gpu_buffer_growths",
    "gpu_samples",
    "gpu_mipmapped_draw_calls",
    "gpu_world_draw_calls",
    "gpu_model_draw_calls",
    "gpu_model_instances",
    "gpu_instanced_draw_calls",
};
// The columns that come first in the simulation file, before the scene block. Several names, such
// as held and body_x, also occur in the frame list, but at other positions, so a reader must use
// the right list for the file.
constexpr std::string_view listed_step_own[] = {
    "timestamp_ns",
    "step",
    "simulation_ns",
    "held",
    "pressed",
    "throttle",
    "brake",
    "steering",
    "gear",
    "engine_speed",
    "engine_torque",
    "rpm",
    "throttle_percent",
    "low_hz",
    "low_volume",
    "high_hz",
    "high_volume",
    "car_hz",
    "car_volume",
    "body_x",
    "body_y",
    "body_z",
    "speed",
    "signed_speed",
    "heading",
    "steering_angle",
    "motion_boundary",
    "contacts",
    "speed_integer",
    "whirr_hz",
    "whirr_volume",
    "whine_hz",
    "whine_volume",
    "whine_active",
    "rumble_sample",
    "rumble_volume",
    "barrier_contacts",
    "impacts",
    "impact_plays",
    "impact_sample",
    "impact_volume",
    "hud_rpm",
    "hud_gear",
    "barrier_sector",
    "wheel_drive",
    "recovery_active",
    "recovery_head",
    "recovery_secondary",
    "recovery_entries",
    "recovery_exits",
    "velocity_x",
    "velocity_y",
    "velocity_z",
    "yaw_rate",
    "surface_0",
    "surface_1",
    "surface_2",
    "surface_3",
    "longitudinal_slip_0",
    "longitudinal_slip_1",
    "longitudinal_slip_2",
    "longitudinal_slip_3",
    "lateral_slip_0",
    "lateral_slip_1",
    "lateral_slip_2",
    "lateral_slip_3",
    "body_forward_x",
    "body_forward_z",
    "skid_sample",
    "skid_volume",
};
// The block that ends both the frame header and the step header. A column added, renamed or moved
// here shifts the end of both files, and the header test fails until this list and the exported
// one agree again.
constexpr std::string_view listed_scene[] = {
    "session_state",
    "start_phase",
    "start_held",
    "start_plays",
    "start_sample",
    "session_lap",
    "completed_laps",
    "lap_time_ms",
    "best_lap_ms",
    "next_point",
    "hud_lap",
    "hud_lap_limit",
    "hud_lap_time_ms",
    "hud_best_lap_ms",
    "qualifying_phase",
    "ai_controlled",
    "finish_plays",
    "finish_playing",
    "finish_volume",
    "finish_camera",
    "qualifying_rank",
    "cone_count",
    "post_count",
    "sign_count",
    "flag_count",
    "flag_updates",
    "flag_frame",
    "horizon_updates",
    "horizon_moving_count",
    "horizon_x",
    "horizon_y",
    "horizon_z",
    "rotorcraft_enabled",
    "rotorcraft_state",
    "rotorcraft_x",
    "rotorcraft_y",
    "rotorcraft_z",
    "prop_updates",
    "prop_contacts",
    "prop_missing_surface",
    "prop_impact_plays",
    "prop_impact_sample",
    "prop_feedback_q16",
    "gamepad_rumble_low",
    "gamepad_rumble_high",
    "wheel_constant_commands",
    "wheel_sine_commands",
    "wheel_stop_commands",
    "wheel_impact_x",
    "wheel_impact_y",
    "wheel_impact_magnitude",
    "wheel_sine_magnitude",
    "wheel_sine_period_us",
    "contact_fragments",
    "pit_active",
    "pit_point",
    "pit_barriers",
    "pit_entries",
    "pit_exits",
    "pit_plays",
    "pause_active",
    "pause_page",
    "pause_selection",
    "weather_updates",
    "weather_particles",
    "weather_first_x",
    "weather_first_y",
    "weather_first_z",
    "weather_lightning",
    "thunder_plays",
    "thunder_sample",
    "damage_parts",
    "damage_sum",
    "damage_detached",
    "contact_sparks",
    "scrape_plays",
    "scrape_playing",
    "scrape_volume",
    "impact_pan",
    "scrape_pan",
    "rumble_pan",
    "skid_pan",
    "rolling_pan",
    "tail_pan",
    "ground_scrape_requests",
    "surface_updates",
    "surface_particles",
    "surface_trails",
    "surface_emitted",
    "surface_kind_mask",
    "surface_audio_sample",
    "surface_audio_volume",
    "skid_updates",
    "skid_persistent",
    "skid_live",
    "skid_emitted",
    "skid_cursor",
    "horn_playing",
    "horn_plays",
    "game_mode",
    "ghost_best_ms",
    "ghost_samples",
    "ghost_recording_samples",
    "ghost_visible",
    "ghost_car",
    "ghost_x",
    "ghost_y",
    "ghost_z",
    "ghost_dirty",
    "ghost_error",
    "engine_effect_updates",
    "exhaust_sprites",
    "exhaust_emitted",
    "exhaust_cooldown",
    "exhaust_phase",
    "exhaust_plays",
    "exhaust_sample",
    "visibility_sectors",
    "visibility_roots",
    "rival_count",
    "rival_moving",
    "rival_laps",
    "rival_finished",
    "rival_boundaries",
    "race_position",
    "race_classified",
    "race_total_ms",
    "race_result_ms",
    "race_winner_ms",
    "rival_voices",
    "rival_volume",
    "car_contacts",
    "camera_view",
    "camera_trackside",
    "camera_render_view",
    "engine_camera_view",
    "listener_x",
    "listener_y",
    "listener_z",
    "listener_heading",
    "actor_camera_available",
    "actor_camera_rotorcraft",
    "cockpit_shift_phase",
    "gear_committed",
    "championship_phase",
    "championship_meeting",
    "championship_race",
    "championship_points",
    "championship_target",
    "surface_roughness_cursor",
    "local_players",
    "p2_car",
    "p2_x",
    "p2_y",
    "p2_z",
    "p2_speed",
    "p2_throttle",
    "p2_brake",
    "p2_gear",
    "p2_boundary",
    "p2_camera",
    "p2_lap",
    "p2_completed_laps",
    "p2_lap_ms",
    "p2_best_ms",
    "p2_position",
    "p2_engine_active",
    "p2_hud_gear",
    "view1_width",
    "view1_height",
    "view2_width",
    "view2_height",
    "p2_trackside",
    "p2_ai_controlled",
    "p2_next_point",
    "p2_heading",
    "p2_forward_x",
    "p2_forward_z",
    "p2_pit_active",
    "p2_pit_point",
    "p2_pit_barriers",
    "p2_pit_entries",
    "p2_pit_exits",
    "p2_pit_plays",
    "p2_session_state",
    "p2_total_ms",
    "p2_result_ms",
    "race_result_count",
    "race_result_first",
    "race_result_second",
    "p2_hud_lap",
    "p2_hud_lap_time_ms",
    "p2_hud_best_lap_ms",
    "network_actor",
    "network_generation",
    "network_race_phase",
    "network_paused",
    "network_actors",
    "network_finish_order",
    "network_actor_states",
    "hud_split_active",
    "hud_split_ticks",
    "hud_split_text",
    "base_throttle",
    "maximum_throttle",
    "tire_offset",
    "p2_base_throttle",
    "p2_maximum_throttle",
    "p2_tire_offset",
    "release_counter",
    "brake_lights",
    "wheel_queue_updates",
    "wheel_queue_events",
    "wheel_audio_events",
    "rival_wheel_audio_events",
    "rival_skid_voices",
    "source_rng_state",
    "damage_cycle",
    "fragment_cursor",
    "rival_actors",
};
// The first two columns repeat the frame number and time of the frame file, so that rows of both
// files can be paired. The seven gpu_live columns follow the order of the counts in live_objects.
constexpr std::string_view listed_resources[] = {"frame",
                                                 "timestamp_ns",
                                                 "gpu_live_buffers",
                                                 "gpu_live_transfer_buffers",
                                                 "gpu_live_textures",
                                                 "gpu_live_samplers",
                                                 "gpu_live_pipelines",
                                                 "gpu_live_fences",
                                                 "gpu_live_shaders",
                                                 "resident_kb",
                                                 "heap_kb"};

// Joins the parts in the order given, which is the order of the header. The names are copied into
// strings because read_csv yields rows of strings, and the vectors can then be compared directly.
// A single exported list goes through here too, just to get the same type.
std::vector<std::string> listed(std::initializer_list<std::span<std::string_view const>> parts)
{
    std::vector<std::string> names;
    for (std::span<std::string_view const> const part : parts) {
        names.insert(names.end(), part.begin(), part.end());
    }
    return names;
}

fs::path beside(fs::path file, char const* suffix)
{
    // Appending with += adds no separator and keeps the old extension: t.csv becomes
    // t.csv.simulation.csv. The path was taken by value, so the caller's own stays as it was.
    file += suffix;
    return file;
}

// Holds what a frame row points to. Members are built in the order written and destroyed in
// reverse, so temp has to stay first: file is made from it, and the directory is removed last.
struct Fixture {
    TempDir temp;
    // Neither missing nor dir exists yet, so every test that opens this path also needs the trace
    // to create the folders.
    fs::path file = temp / "missing" / "dir" / "t.csv";
    simulation::PersistentSimulationState persistent;
    InputSnapshot input;
    Preferences preferences = default_preferences();
    frontend::Controller controller;

    // Fills in the pointers that a row without a race uses and leaves the session, the finale and
    // the numbers at their defaults. The row points into the fixture and does not copy it, so the
    // fixture must outlive the row, and a change made to f.input after this call still reaches the
    // file.
    FrameTraceInput row()
    {
        FrameTraceInput r;
        // An arbitrary value other than 0, so that the poll cell can be told from an unset one.
        r.pass = 7;
        r.input = &input;
        r.preferences = &preferences;
        r.controller = &controller;
        return r;
    }

    // The header and the one row, as a map of column to value.
    std::map<std::string, std::string> frame_row(FrameTraceInput const& r)
    {
        {
            // The trace lives in its own block because the file is read right after it; destroying
            // the trace first makes sure that the row has left its buffer.
            DiagnosticTrace trace(file, persistent);
            trace.write_frame(r);
        }
        auto const rows = read_csv(file);
        // Expectations are used because the fatal ASSERT forms work only in functions that return
        // void. If a row is absent, at() throws and the test fails there instead of reading past
        // the end.
        EXPECT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows.at(1).size(), rows.at(0).size());
        std::map<std::string, std::string> values;
        // Stops at the shorter of both rows, so a row of the wrong length is reported by the check
        // above and still gives a usable map.
        for (std::size_t i = 0; i < rows.at(0).size() && i < rows.at(1).size(); ++i) {
            // Keyed by name: if a header held one name twice, the cell further right would win.
            values[rows[0][i]] = rows[1][i];
        }
        return values;
    }
};

TEST(DiagnosticTrace, HeadersNameTheirColumnsInOrderAndTheFolderIsMade)
{
    Fixture f;
    // The own columns come first and the scene block after them; swapping the two parts would
    // describe another file.
    std::vector<std::string> const frame_names = listed({listed_frame_own, listed_scene});
    std::vector<std::string> const step_names = listed({listed_step_own, listed_scene});
    std::vector<std::string> const resource_names = listed({listed_resources});
    // First the lists in the program are compared, then the headers on disk, so a failure tells
    // whether a list changed or whether the writing went wrong.
    EXPECT_EQ(listed({frame_trace_columns()}), frame_names);
    EXPECT_EQ(listed({step_trace_columns()}), step_names);
    EXPECT_EQ(listed({scene_trace_columns()}), listed({listed_scene}));
    EXPECT_EQ(listed({resources_trace_columns()}), resource_names);
    {
        // Creating and destroying the trace is enough: the headers are written without waiting for
        // a first row.
        DiagnosticTrace const trace(f.file, f.persistent);
    }
    auto const frames = read_csv(f.file);
    auto const steps = read_csv(beside(f.file, ".simulation.csv"));
    auto const resources = read_csv(beside(f.file, ".resources.csv"));
    // Exactly one row, the header. The check is fatal because the rows are indexed below.
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(steps.size(), 1u);
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(frames[0], frame_names);
    EXPECT_EQ(steps[0], step_names);
    EXPECT_EQ(resources[0], resource_names);
}

TEST(DiagnosticTrace, WithoutAPathNothingIsWritten)
{
    Fixture f;
    // An empty path means that no trace was asked for. The object can still be used like an open
    // one, so callers need not test for it before each row.
    DiagnosticTrace trace({}, f.persistent);
    EXPECT_FALSE(trace.is_open());
    trace.write_frame(f.row());
    // Looks at the whole folder and not at one file, so neither the two companion files nor the
    // folders of f.file may appear.
    EXPECT_TRUE(fs::is_empty(f.temp.path()));
}

TEST(DiagnosticTrace, FilesThatCannotBeOpenedAreRefusedWithTheOptionOrFileAndTheReason)
{
    Fixture f;
    // Windows' C library refuses to open a folder as a file as it refuses a file without access.
    std::string const is_directory = std::generic_category().message(test::windows_build ? EACCES : EISDIR);
    // A file stands where the folder must be made: a read-only place even for the superuser.
    test::write_file(f.temp / "file", "");
    // The parent to be created would lie below a regular file, which the system refuses with
    // ENOTDIR.
    fs::path const below = f.temp / "file" / "sub" / "t.csv";
    // Directories take the places of files the trace wants to open: busy for the main file, the
    // other two for the companions of t2.csv and t3.csv. For those two the main file opens without
    // trouble, so the error must come from the companion.
    fs::create_directories(f.temp / "busy");
    fs::create_directories(f.temp / "t2.csv.simulation.csv");
    fs::create_directories(f.temp / "t3.csv.resources.csv");
    struct Case {
        fs::path path;
        std::string message;
    };
    // For the main path the message starts with --trace, since that is what the user typed. The
    // companions are names the user never gave, so their messages start with the full path of the
    // file that failed.
    for (Case const& c : {
             Case{below, "--trace " + display_path(below) + ": Cannot create folder " +
                             display_path(below.parent_path()) + ": " +
                             std::generic_category().message(ENOTDIR)},
             Case{f.temp / "busy", "--trace " + display_path(f.temp / "busy") +
                                       ": Cannot open diagnostic trace: " + is_directory},
             Case{f.temp / "t2.csv", display_path(f.temp / "t2.csv.simulation.csv") +
                                         ": Cannot open simulation trace: " + is_directory},
             Case{f.temp / "t3.csv", display_path(f.temp / "t3.csv.resources.csv") +
                                         ": Cannot open resources trace: " + is_directory},
         }) {
        // The constructor itself must throw; no row is written here. The whole message is
        // compared, including the system's reason at its end.
        EXPECT_THAT([&] { DiagnosticTrace(c.path, f.persistent); },
                    ThrowsMessage<std::runtime_error>(c.message));
    }
    if (test::windows_build) {
        return; // no full device there, and wine makes no symbolic links
    }
    // A full device takes the file but not its first line.
    fs::create_symlink("/dev/full", f.temp / "full.csv");
    // Opening succeeds here and the fault shows only when data reaches the device. A buffered
    // header would hide it, so the constructor has to push the header out and check the result
    // before it returns. The message gives the path without the option, because opening was not
    // the problem.
    EXPECT_THAT([&] { DiagnosticTrace(f.temp / "full.csv", f.persistent); },
                ThrowsMessage<std::runtime_error>(display_path(f.temp / "full.csv") +
                                                  ": Writing diagnostic trace failed"));
}

TEST(DiagnosticTrace, MenuRowHoldsTheDefaultsOfNoRace)
{
    Fixture f;
    // Two draws move the cursor to 2, the value expected for surface_roughness_cursor below. It
    // shows that this cell is taken from the persistent state even without a session.
    f.persistent.roughness.next();
    f.persistent.roughness.next();
    // Changes the active volume alone. The draft volume belongs to the controller and stays at 1,
    // so the checks of 0.5 and 1 below would catch the two being swapped.
    f.preferences.audio.volume = 0.5f;
    auto v = f.frame_row(f.row());
    // The scene block without a session.
    std::map<std::string, std::string> const special = {
        {"finish_camera", "-1"},      {"flag_frame", "-1"},         {"network_actor", "-1"},
        {"network_race_phase", "-1"}, {"championship_phase", "-1"}, {"pit_barriers", "1"},
        {"p2_pit_barriers", "1"},     {"impact_pan", "64"},         {"scrape_pan", "64"},
        {"rumble_pan", "64"},         {"skid_pan", "64"},           {"rolling_pan", "64"},
        {"tail_pan", "64"},           {"local_players", "1"},       {"surface_roughness_cursor", "2"},
        {"network_finish_order", ""}, {"network_actor_states", ""}, {"rival_actors", ""}};
    // Goes through the exported list, so a new scene column is expected to be 0 without a race
    // unless it gets an entry in the table above.
    for (std::string_view const column : scene_trace_columns()) {
        std::string const name{column};
        auto const it = special.find(name);
        // Reading v with a name that is not in the header yields an empty text, which differs from
        // 0 and so fails for an ordinary column.
        EXPECT_EQ(v[name], it != special.end() ? it->second : "0") << name;
    }
    EXPECT_EQ(v["poll"], "7");
    EXPECT_EQ(v["screen"], "title");
    // -1 because 0 would be taken for a detail level; with a race running the cell holds the level
    // in use.
    EXPECT_EQ(v["scene_detail"], "-1");
    // Both blend factors rest at 1 and not at 0 while there is nothing to blend.
    EXPECT_EQ(v["presentation_alpha"], "1");
    EXPECT_EQ(v["finale_presentation_alpha"], "1");
    EXPECT_EQ(v["volume"], "0.5");
    EXPECT_EQ(v["draft_volume"], "1");
    EXPECT_EQ(v["vsync"], "1");
    EXPECT_EQ(v["fps_limit"], "120");
    // The value without any code switched on. The test with codes further down gets 131072, twice
    // as much.
    EXPECT_EQ(v["code_delta"], "65536");
    // -1 means that no record is marked; 0 would mark the first one.
    EXPECT_EQ(v["record_highlight"], "-1");
    // No binding was captured, so the kind is -1, while the direction simply reads 0.
    EXPECT_EQ(v["physical_binding_kind"], "-1");
    EXPECT_EQ(v["physical_binding_direction"], "0");
    EXPECT_EQ(v["gpu_samples"], "1");
}

// Arguments of one type, each given its own value: a cell written under another column's name shows.
TEST(DiagnosticTrace, EachArgumentReachesTheCellOfItsName)
{
    Fixture f;
    FrameTraceInput r = f.row();
    // The count of presented frames goes to the column frame, while the flag below goes to the
    // column presented.
    r.presented_frames = 11;
    r.presented = true;
    r.timestamp_ns = 12;
    r.elapsed_ns = 13;
    r.width = 14;
    r.height = 15;
    r.frontend_cues = 16;
    r.loading_step = 17;
    r.scene_vertices = 18;
    r.frame_prepare_ns = 19;
    // Filled by position: requests, saved, error. The third is a flag and is written as 1.
    r.settings = {20, 21, true};
    // Also by position: saved, then the announcements and the sample of the cheats, which land in
    // columns with another prefix than extras_saved.
    r.extras = {22, 23, 24};
    // The statistics run from 30 to 41 without a gap or a repeat, so a wrong value in a cell tells
    // at once which member was written there.
    r.statistics.gpu_wait_ns = 30;
    r.statistics.gpu_upload_ns = 31;
    r.statistics.gpu_encode_ns = 32;
    r.statistics.gpu_submit_ns = 33;
    r.statistics.gpu_draw_calls = 34;
    r.statistics.gpu_buffer_growths = 35;
    r.statistics.gpu_samples = 36;
    r.statistics.gpu_mipmapped_draw_calls = 37;
    r.statistics.gpu_world_draw_calls = 38;
    r.statistics.gpu_model_draw_calls = 39;
    r.statistics.gpu_model_instances = 40;
    r.statistics.gpu_instanced_draw_calls = 41;
    FinaleTraceValues finale;
    finale.active_ms = 50;
    finale.phase = 51;
    finale.credit_page = 52;
    // Halves and quarters are exact in binary, so they print as short text such as 53.5 and can be
    // compared as strings.
    finale.pace_x = 53.5f;
    finale.pace_z = 54.5f;
    finale.truck_x = 55.5f;
    finale.truck_z = 56.5f;
    finale.model_triangles = 57;
    finale.credit_glyphs = 58;
    finale.presentation_alpha = 0.25f;
    finale.presentation_x = 59.5f;
    finale.presentation_y = 60.5f;
    finale.presentation_z = 61.5f;
    // Only the address is stored, so finale must live until frame_row has written the row.
    r.finale = &finale;
    // Set after the row was made, which works because the row refers to f.input by pointer.
    f.input.held = 70;
    f.input.pressed = 71;
    f.input.released = 72;
    f.input.pointer_x = 73.5f;
    f.input.pointer_y = 74.5f;
    auto v = f.frame_row(r);
    // Compares the text of the cells, so the formatting is checked too: flags are written as 1,
    // whole numbers without a point and fractions without trailing zeros.
    std::map<std::string, std::string> const expected = {{"poll", "7"},
                                                         {"frame", "11"},
                                                         {"presented", "1"},
                                                         {"timestamp_ns", "12"},
                                                         {"elapsed_ns", "13"},
                                                         {"width", "14"},
                                                         {"height", "15"},
                                                         {"frontend_cues", "16"},
                                                         {"loading_step", "17"},
                                                         {"scene_vertices", "18"},
                                                         {"frame_prepare_ns", "19"},
                                                         {"settings_requests", "20"},
                                                         {"settings_saved", "21"},
                                                         {"settings_error", "1"},
                                                         {"extras_saved", "22"},
                                                         {"cheat_announcements", "23"},
                                                         {"cheat_sample", "24"},
                                                         {"gpu_wait_ns", "30"},
                                                         {"gpu_upload_ns", "31"},
                                                         {"gpu_encode_ns", "32"},
                                                         {"gpu_submit_ns", "33"},
                                                         {"gpu_draw_calls", "34"},
                                                         {"gpu_buffer_growths", "35"},
                                                         {"gpu_samples", "36"},
                                                         {"gpu_mipmapped_draw_calls", "37"},
                                                         {"gpu_world_draw_calls", "38"},
                                                         {"gpu_model_draw_calls", "39"},
                                                         {"gpu_model_instances", "40"},
                                                         {"gpu_instanced_draw_calls", "41"},
                                                         {"finale_active_ms", "50"},
                                                         {"finale_phase", "51"},
                                                         {"finale_credit_page", "52"},
                                                         {"finale_pace_x", "53.5"},
                                                         {"finale_pace_z", "54.5"},
                                                         {"finale_truck_x", "55.5"},
                                                         {"finale_truck_z", "56.5"},
                                                         {"finale_model_triangles", "57"},
                                                         {"finale_credit_glyphs", "58"},
                                                         {"finale_presentation_alpha", "0.25"},
                                                         {"finale_presentation_x", "59.5"},
                                                         {"finale_presentation_y", "60.5"},
                                                         {"finale_presentation_z", "61.5"},
                                                         {"held", "70"},
                                                         {"pressed", "71"},
                                                         {"released", "72"},
                                                         {"pointer_x", "73.5"},
                                                         {"pointer_y", "74.5"}};
    for (auto const& [column, value] : expected) {
        EXPECT_EQ(v[column], value) << column;
    }
}

// Beside each frame row, a row of the same frame and time with the renderer's live objects, the
// resident memory and the heap in use.
TEST(DiagnosticTrace, EachFrameRowHasItsResourcesRow)
{
    Fixture f;
    {
        // One trace takes all three rows, so the test also covers that later rows are appended and
        // that the header is not repeated.
        DiagnosticTrace trace(f.file, f.persistent);
        for (std::uint64_t frame = 1; frame <= 3; ++frame) {
            FrameTraceInput r = f.row();
            r.presented_frames = frame;
            r.timestamp_ns = 1000 * frame;
            // The first six counts are constant and the seventh follows the frame, so a row that
            // repeats old counts is noticed. The cast is needed because a braced list does not
            // accept the narrowing from unsigned to signed.
            r.live_objects.counts = {1, 2, 3, 4, 5, 6, static_cast<std::int64_t>(frame)};
            r.resident_kb = 100 + frame;
            r.heap_kb = 50 + frame;
            trace.write_frame(r);
        }
    }
    auto const frames = read_csv(f.file);
    auto const resources = read_csv(beside(f.file, ".resources.csv"));
    // Three rows and the header in both files: no frame row without its resources row.
    ASSERT_EQ(frames.size(), 4u);
    ASSERT_EQ(resources.size(), 4u);
    for (std::size_t k = 1; k < resources.size(); ++k) {
        // For frame 2 the row reads 2, 2000, the counts 1 to 6, then 2, 102 and 52.
        EXPECT_EQ(resources[k], (std::vector<std::string>{std::to_string(k), std::to_string(1000 * k), "1",
                                                          "2", "3", "4", "5", "6", std::to_string(k),
                                                          std::to_string(100 + k), std::to_string(50 + k)}))
            << "row " << k;
        // Cell 1 is the second column of the frame list. Both files carry the same number in the
        // same row, so they can be paired by position as well.
        EXPECT_EQ(frames[k].at(1), std::to_string(k)); // "frame"
    }
    // The figures above were invented by the test; this one asks the system about the running
    // process, of which only a value above zero can be foretold.
    EXPECT_GT(resident_memory_kb(), 0u);
}

TEST(DiagnosticTrace, CodesChampionshipAndTextsReachTheirCells)
{
    Fixture f;
    ExtrasState extras;
    // One code is set through its flag and the other through its own member, and both must end up
    // in the same mask.
    extras.code_flags[17] = true;
    extras.bonus_cars = true; // code 15
    f.controller.saves().set_extras(extras);
    TrackRecords records = frontend::default_time_trial_records();
    // A quote, a comma and a line break are the characters that would split or end a plain CSV
    // cell. The name has to come back unchanged through the writer's quoting and the reader.
    records[0].driver = "O\"NE,\nTWO";
    // The second argument marks entry 0, which is why record_highlight reads 0 below and not -1.
    f.controller.saves().set_time_trial_records(records, 0);
    race::ChampionshipState state(true, 2, "PAT", false);
    // Points are kept per actor, so the player's own have to be stored at player_actor to appear
    // in the championship_points cell.
    state.points[state.player_actor] = 42;
    state.round = 4;
    f.controller.saves().set_championship(state, "");
    InputBinding binding;
    binding.kind = InputBindingKind::gamepad_button;
    binding.code = 5;
    binding.direction = 1;
    // The captured binding is part of the input, so the cells for the physical binding are filled
    // without changing the preferences.
    f.input.captured_binding = binding;
    auto v = f.frame_row(f.row());
    EXPECT_EQ(v["code_delta"], "131072");
    // Bit 17 is 131072 and bit 15 is 32768, so the cell holds 163840.
    EXPECT_EQ(v["code_flags"], std::to_string((1u << 17) | (1u << 15)));
    EXPECT_EQ(v["record_driver"], "O\"NE,\nTWO");
    EXPECT_EQ(v["record_highlight"], "0");
    EXPECT_EQ(v["championship_phase"], "0");
    EXPECT_EQ(v["championship_points"], "42");
    // Round 4 is written as meeting 1: the cell does not hold the round number itself.
    EXPECT_EQ(v["championship_meeting"], "1");
    EXPECT_EQ(v["championship_target"], "100");
    EXPECT_EQ(v["physical_binding_code"], "5");
    std::ostringstream quoted;
    write_trace_text(quoted, "a\"b");
    write_trace_text(quoted, "plain");
    // Text with a quote is wrapped and the quote doubled, while plain text passes as it is.
    // Nothing is put between the two calls, so the separator is left to the caller.
    EXPECT_EQ(quoted.str(), "\"a\"\"b\"plain");
}

} // namespace
} // namespace varn
