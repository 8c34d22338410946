#pragma once

#include "app/frontend/settings_application.hpp"
#include "app/race/race_handover.hpp"
#include "app/saves/preferences.hpp"
#include "app/shell/frame_pacing.hpp"
#include "app/trace/step_diagnostic.hpp"
#include "input/rumble_mixing.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace varn {

struct InputSnapshot;
struct SourceRandom;

class ApplicationWindow;
class AssetStore;
class AudioEvents;
class AudioPort;
class AudioTimeline;
class EventPump;
class FrontendPort;
class InputDevices;
class InputState;
class NetworkDriver;
class SceneSession;
class TimeTrialRecordBook;
struct ApplicationClock;
struct ApplicationPaths;
struct LoopFlags;
struct Options;
namespace audio {
class Service;
}
namespace frontend {
class Controller;
class FrontendResources;
} // namespace frontend
namespace gpu {
class Renderer;
}
namespace race {
struct ChampionshipState;
class LoadingScreen;
} // namespace race
namespace scene {
struct SkidMarkPersistentState;
struct WeatherPersistentState;
} // namespace scene
namespace simulation {
struct PersistentSimulationState;
}

// Everything the loop's operations (front-end actions, race entry, pause and race exits) work on:
// references to the objects the application owns for the whole run, the loop's counters, and the
// hooks through which the persistence, settings, traces and LAN work plug in. One per run, made
// after start-up; main thread only.
struct RunState {
    Options const& options;
    ApplicationPaths const& paths;
    std::filesystem::path const& resources_root;
    Preferences& effective; // the settings in force
    ApplicationWindow& window;
    gpu::Renderer& renderer;
    AudioPort* audio_port; // none: a build without sound
    audio::Service* audio; // the service behind the port, if any
    AudioTimeline& timeline;
    AudioEvents& audio_events;
    SourceRandom& random;
    std::uint32_t menu_background;
    simulation::PersistentSimulationState& persistent;
    std::optional<scene::WeatherPersistentState>& weather_state;
    std::optional<scene::SkidMarkPersistentState>& skid_state;
    AssetStore const& store;
    FrontendPort* frontend;           // none: the title screen only
    frontend::Controller* controller; // the real controller behind `frontend`, if any
    std::unique_ptr<frontend::FrontendResources>& frontend_resources;
    std::unique_ptr<race::LoadingScreen>& loading_screen;
    std::unique_ptr<SceneSession>& session;
    std::optional<race::ChampionshipState>& championship; // the running championship
    NetworkDriver* lan;                                   // none: no LAN session
    InputDevices& devices;
    InputState& input;
    ApplicationClock& clock;
    LoopFlags& flags;
    EventPump& pump;

    // Loop counters (the trace reads them).
    std::uint64_t presented_frames = 0;
    std::uint64_t frontend_cues = 0;
    std::uint64_t extras_saves = 0;
    std::uint64_t cheat_announcements = 0; // code announcements heard
    std::uint32_t cheat_sample = 0;        // the last one's sample
    std::uint64_t next_music_check_ns = 0; // 0: no front-end music to keep going
    std::uint64_t music_start_ns = 0;
    std::uint64_t menu_reference_ns = 0;
    std::uint32_t loading_step = 0; // 0..2, the race build's stage
    std::uint64_t next_loading_frame_ns = 0;
    std::uint64_t scene_vertices = 0;
    std::uint32_t local_players = 1;
    StepDiagnostic step;
    bool frontend_music_loaded = false; // CD track 2 is loaded for the menus
    bool race_music_loaded = false;     // the race's CD track is loaded
    std::uint16_t finale_camera_heading = 0;
    std::uint16_t finale_camera_view = 2;
    SettingsCounters settings;
    // Per-player force feedback of a race: decaying rumble levels and wheel-effect states.
    std::array<std::int32_t, 2> rumble_level{};
    std::array<WheelCommandState, 2> wheel_state{};
    RaceHandover race_handover; // beside the running race's session

    // The Time Trial records as the front end holds them, for saving a lap; none: nothing is saved.
    TimeTrialRecordBook* time_trial_book = nullptr;
    // Makes a front-end resources object (not yet loaded) over the store and the renderer.
    std::function<std::unique_ptr<frontend::FrontendResources>()> make_frontend_resources;

    // Hooks; an empty one is skipped (the work is not in this build).
    // Records one race step (force feedback and the step trace row).
    std::function<void(std::uint64_t deadline_ns, InputSnapshot const& input)> record_step;
    // The championship finale (screen 33 and its loading screen 32): catching up with the clock,
    // drawing a frame of the drawable size when one is due (true when presented; the loop counts it),
    // its pacing, the loading stages after a presented loading frame, and its exit at a press.
    std::function<void(std::uint64_t t2)> finale_catch_up;
    std::function<bool(std::uint64_t t2, std::uint32_t width, std::uint32_t height)> draw_finale;
    std::function<std::optional<ScenePacing>()> finale_pacing;
    std::function<void()> finale_loading_stage;
    std::function<void()> finale_exit;
    // Applies new settings to the window, renderer, audio and input, saves them and tells the
    // controller (finish_settings_apply).
    std::function<void(Preferences const&)> apply_settings;
    // Reads the championship records table again and hands it to the controller.
    std::function<void()> load_championship_records;
    // Saves the running championship's progress; false with the controller's error on failure.
    std::function<bool()> save_championship_progress;
    // The controller's championship requests and the commentary of the championship screens; takes
    // the controller's screen before this pass's update.
    std::function<void(std::uint32_t previous_screen)> championship_requests;
    // A new championship commentary speaks the stage (the standings after a race).
    std::function<void(std::uint32_t stage)> play_championship_commentary;
    // The Linkup screens' requests to the LAN driver.
    std::function<void()> lan_requests;
    // The Linkup lobby view handed to the controller before its update.
    std::function<void()> lan_lobby;
};

} // namespace varn
