#pragma once

#include "app/preferences.hpp"
#include "app/settings_application.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace varn {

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
    std::uint64_t next_music_check_ns = 0; // 0: no front-end music to keep going
    std::uint64_t music_start_ns = 0;
    std::uint64_t menu_reference_ns = 0;
    std::uint32_t loading_step = 0; // 0..2, the race build's stage
    std::uint64_t next_loading_frame_ns = 0;
    std::uint64_t scene_vertices = 0;
    std::uint32_t local_players = 1;
    std::uint16_t finale_camera_heading = 0;
    std::uint16_t finale_camera_view = 2;
    SettingsCounters settings;
    // Per-player rumble levels of the race's force feedback.
    int rumble_level[2] = {0, 0};

    // Hooks; an empty one is skipped (the work is not in this build).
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
};

} // namespace varn
