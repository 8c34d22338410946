#pragma once

#include "app/frontend/settings_application.hpp"
#include "app/saves/preferences.hpp"
#include "app/trace/process_memory.hpp"
#include "gpu/frame_statistics.hpp"
#include "gpu/release.hpp"
#include "input/input_snapshot.hpp"
#include "session/session_roles.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace varn {

struct StepFeedbackRecord;
namespace audio {
class Service;
class ChampionshipCommentary;
} // namespace audio
namespace frontend {
class ControllerView;
}
namespace race {
struct ChampionshipState;
}
namespace simulation {
struct PersistentSimulationState;
}

// The Extras counters of the loop: saves, code announcements and the last announcement's sample.
struct ExtrasTraceCounters {
    std::uint64_t saves = 0;
    std::uint64_t cheat_announcements = 0;
    std::uint32_t cheat_sample = 0;
};

// What the championship finale shows the trace; the loop fills it while a finale exists.
struct FinaleTraceValues {
    std::uint64_t active_ms = 0;
    std::uint32_t phase = 0;
    std::uint32_t credit_page = 0;
    bool can_exit = false;
    float pace_x = 0.0f;
    float pace_z = 0.0f;
    float truck_x = 0.0f;
    float truck_z = 0.0f;
    std::uint64_t model_triangles = 0; // 0 without a finale scene
    std::uint64_t credit_glyphs = 0;
    float presentation_alpha = 1.0f;
    float presentation_x = 0.0f;
    float presentation_y = 0.0f;
    float presentation_z = 0.0f;
};

// The arguments of one per-frame row. The input and the preferences must be set; every other
// pointer may be null (no such object this pass).
struct FrameTraceInput {
    std::uint64_t pass = 0;
    std::uint64_t presented_frames = 0;
    bool presented = false;
    std::uint64_t timestamp_ns = 0;
    std::uint64_t elapsed_ns = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    InputSnapshot const* input = nullptr;
    bool minimized = false;
    Preferences const* preferences = nullptr;
    audio::Service const* audio = nullptr;
    frontend::ControllerView const* controller = nullptr;
    std::uint64_t frontend_cues = 0;
    std::uint64_t loading_step = 0;
    std::uint64_t scene_vertices = 0;
    SessionReadRoles session;                     // none: no race
    StepFeedbackRecord const* feedback = nullptr; // the force feedback the race's last step sent
    SettingsCounters settings;
    ExtrasTraceCounters extras;
    audio::ChampionshipCommentary const* commentary = nullptr;
    FinaleTraceValues const* finale = nullptr;
    gpu::FrameStatistics statistics;
    std::uint64_t frame_prepare_ns = 0;
    // For the resources file's row beside the frame row.
    gpu::LiveObjects live_objects; // the renderer's, when the row is written
    std::uint64_t resident_kb = 0; // the process's resident memory, 0 where it cannot be read
    std::uint64_t heap_kb = 0;     // the heap's blocks in use, 0 where it cannot be read
};

// The column names of the per-frame row (388), the per-step row (290), the race-scene block both
// end with (220), and the resources row written beside each frame row (10).
std::span<std::string_view const> frame_trace_columns() noexcept;
std::span<std::string_view const> step_trace_columns() noexcept;
std::span<std::string_view const> scene_trace_columns() noexcept;
std::span<std::string_view const> resources_trace_columns() noexcept;

// Writes a text cell: as it is, or as a quoted field with doubled quotes when it holds a comma, a
// quote, a carriage return or a line feed, so that every row keeps its columns.
void write_trace_text(std::ostream& out, std::string_view text);

// The --trace writer: a per-frame CSV at the path, a per-step CSV at the path followed by
// ".simulation.csv" and, beside the frame rows, the renderer's live objects and the resident memory
// in a CSV at the path followed by ".resources.csv"; each with its header line first and flushed
// after every row. With an empty path nothing is opened and every write does nothing. Main thread
// only.
class DiagnosticTrace {
  public:
    // Creates the parent directories and opens the three files; throws std::runtime_error
    // "--trace <path>: " and "Cannot create folder ..." or "Cannot open diagnostic trace", or
    // <file> ": Cannot open simulation trace" or ": Cannot open resources trace"; each ends with
    // ": " and the system's reason.
    DiagnosticTrace(std::filesystem::path const& path,
                    simulation::PersistentSimulationState const& persistent);

    bool is_open() const noexcept { return frames_.is_open(); }

    // One per-frame row and its resources row (written first, so that a frame row read implies its
    // resources row); throws std::runtime_error <file> ": Writing diagnostic trace failed" or ":
    // Writing resources trace failed" when a stream failed, std::out_of_range for a stored track
    // above 9, std::invalid_argument without the input or the preferences.
    void write_frame(FrameTraceInput const& row);
    // One per-step row for player one's car at the step's deadline with the step's force feedback;
    // throws std::runtime_error <step path> ": Writing simulation trace failed" when the stream failed.
    void write_step(std::uint64_t timestamp_ns, SessionReadRoles const& session, InputSnapshot const& input,
                    StepFeedbackRecord const& feedback);

  private:
    void write_scene_state(std::ostream& out, SessionReadRoles const& session,
                           race::ChampionshipState const* championship, StepFeedbackRecord const* feedback);

    simulation::PersistentSimulationState const& persistent_;
    std::ofstream frames_;
    std::ofstream steps_;
    std::ofstream resources_;
    std::string frames_path_; // named by the errors about each file
    std::string steps_path_;
    std::string resources_path_;
};

} // namespace varn
