#pragma once

#include "audio/commentary_stage.hpp"
#include "frontend/model/controller_roles.hpp"
#include "frontend/model/screen.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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
struct Preferences;
namespace audio {
class Service;
}
namespace frontend {
class FrontendResources;
}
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

// The run's objects that the loop's transitions share (front-end actions, race entry, pause and
// race exits, the finale), in groups by concern: each group holds references to objects the
// application owns for the whole run, or the loop's hooks (its counters are in
// app/race/loop_counters.hpp). Every loop part takes the groups (or the objects) it uses; only the
// main loop holds the whole `RunState` (app/run_state.hpp), and hands the pieces out.
// One per run, made after start-up; main thread only.

// The shell: options, paths, settings in force, the window and renderer, input and the clock.
struct RunShell {
    Options const& options;
    ApplicationPaths const& paths;
    std::filesystem::path const& resources_root;
    Preferences& effective; // the settings in force
    ApplicationWindow& window;
    gpu::Renderer& renderer;
    InputDevices& devices;
    InputState& input;
    ApplicationClock& clock;
    LoopFlags& flags;
    EventPump& pump;
};

// Sound: the audio port and the service behind it (both none in a build without sound), the
// offline timeline and the numbered events.
struct RunSound {
    AudioPort* audio_port; // none: a build without sound
    audio::Service* audio; // the service behind the port, if any
    AudioTimeline& timeline;
    AudioEvents& audio_events;
};

// The front end: the port the loop drives and the real controller behind it (none: the title
// screen only), its resources and the Time Trial records it holds.
struct RunFrontend {
    FrontendPort* frontend;               // none: the title screen only
    frontend::ControllerRoles controller; // the real controller behind `frontend` by role, if any
    std::unique_ptr<frontend::FrontendResources>& frontend_resources;
    // The Time Trial records as the front end holds them, for saving a lap; none: nothing is saved.
    TimeTrialRecordBook* time_trial_book = nullptr;
    // Makes a front-end resources object (not yet loaded) over the store and the renderer.
    std::function<std::unique_ptr<frontend::FrontendResources>()> make_frontend_resources;
};

// What races are built from and what they leave for the next one: the random stream, the state
// that survives races, the asset store, the race objects, the championship and the LAN driver.
struct RunRace {
    SourceRandom& random;
    std::uint32_t menu_background;
    simulation::PersistentSimulationState& persistent;
    std::optional<scene::WeatherPersistentState>& weather_state;
    std::optional<scene::SkidMarkPersistentState>& skid_state;
    AssetStore const& store;
    std::unique_ptr<race::LoadingScreen>& loading_screen;
    std::unique_ptr<SceneSession>& session;
    std::optional<race::ChampionshipState>& championship; // the running championship
    NetworkDriver* lan;                                   // none: no LAN session
};

// Hooks through which the traces, the championship files and the LAN work plug in; an empty one
// is skipped (the work is not in this run).
struct RunHooks {
    // Records one race step (force feedback and the step trace row).
    std::function<void(std::uint64_t deadline_ns, InputSnapshot const& input)> record_step;
    // Reads the championship records table again and hands it to the controller.
    std::function<void()> load_championship_records;
    // Saves the running championship's progress; false with the controller's error on failure.
    std::function<bool()> save_championship_progress;
    std::function<std::string()> championship_progress_failure; // the last failed save's own message
    // The controller's championship requests and the commentary of the championship screens; takes
    // the controller's screen before this pass's update.
    std::function<void(frontend::Screen previous_screen)> championship_requests;
    // A new championship commentary speaks the stage (the standings after a race).
    std::function<void(audio::CommentaryStage stage)> play_championship_commentary;
    // The Linkup screens' requests to the LAN driver.
    std::function<void()> lan_requests;
};

} // namespace varn
