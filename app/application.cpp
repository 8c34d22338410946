#include "app/application.hpp"

#include "app/application_services.hpp"
#include "app/frontend/championship_requests.hpp"
#include "app/frontend/linkup_service.hpp"
#include "app/main_loop.hpp"
#include "app/race/finale_transition.hpp"
#include "app/race/race_exit.hpp"
#include "app/race/running_race.hpp"
#include "app/race/step_recorder.hpp"
#include "app/run_state.hpp"
#include "app/saves/championship_persistence.hpp"
#include "app/saves/extras_file.hpp"
#include "app/saves/preferences_file.hpp"
#include "app/saves/time_trial_record_book.hpp"
#include "app/saves/track_records.hpp"
#include "app/shell/application_clock.hpp"
#include "app/shell/application_paths.hpp"
#include "app/shell/audio_events.hpp"
#include "app/shell/audio_timeline.hpp"
#include "app/shell/display_modes.hpp"
#include "app/shell/event_pump.hpp"
#include "app/shell/options.hpp"
#include "app/shell/start_random.hpp"
#include "app/shell/window.hpp"
#include "app/trace/diagnostic_trace.hpp"
#include "data/asset_store.hpp"
#include "data/ui_artwork.hpp"
#include "data/utf8_path.hpp"
#include "finale/championship_finale.hpp"
#include "frontend/model/default_records.hpp"
#include "frontend/view/frontend_resources.hpp"
#include "gpu/renderer.hpp"
#include "input/input_devices.hpp"
#include "input/input_state.hpp"
#include "overlay/loading_screen.hpp"
#include "race/championship_state.hpp"
#include "scene/effects/skid_marks.hpp"
#include "scene/effects/weather.hpp"
#include "session/scene_session.hpp"
#include "simulation/persistent_simulation_state.hpp"

#include <SDL3/SDL.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>

namespace varn {

namespace {

// SDL from initialisation to SDL_Quit, which runs after every other SDL object is gone. Gamepad
// input starts with the input devices, after the first frame.
class SdlSession {
  public:
    SdlSession() { check_window_sdl(SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO), "Initialize SDL"); }
    ~SdlSession() { SDL_Quit(); }
    SdlSession(SdlSession const&) = delete;
    SdlSession& operator=(SdlSession const&) = delete;
};

std::uint32_t wall_clock_seconds()
{
    auto const since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

void write_startup_line(std::ostream& out, Preferences const& settings, bool audio_active, bool offline,
                        ApplicationPaths const& paths, std::filesystem::path const& resources_root)
{
    VideoSettings const& video = settings.video;
    out << "VARN native startup: " << video.width << 'x' << video.height << " fullscreen=" << video.fullscreen
        << " vsync=" << video.vsync << " fps_limit=" << video.fps_limit << " volume=" << settings.audio.volume
        << " mute=" << settings.audio.mute << " audio_active=" << audio_active << " offline=" << offline
        << '\n'
        << "Data: " << display_path(paths.game_data_root) << '\n';
    if (!paths.bundled_data_root.empty()) {
        // Searched before the game data, so a player sees that it hides files of the same name.
        out << "Bundled data: " << display_path(paths.bundled_data_root) << '\n';
    }
    out << "Resources: " << display_path(resources_root)
        << "\nPreferences: " << display_path(paths.preferences_file)
        << "\nSave data: " << display_path(paths.save_data_root) << '\n'
        << std::flush;
}

// The paths of the run: the build's own copy of the game data and its sample kit are candidates
// only where they are directories.
ApplicationPaths run_paths(Options const& options, std::filesystem::path const& resources_root)
{
    auto bundled_candidate = resources_root / "original-data";
    if (!std::filesystem::is_directory(bundled_candidate)) {
        bundled_candidate.clear();
    }
    // The build's own sample kit, never searched over the player's data.
    auto sample_candidate = resources_root / "sample-data";
    if (!std::filesystem::is_directory(sample_candidate)) {
        sample_candidate.clear();
    }
    return resolve_paths(options, bundled_candidate, sample_candidate);
}

void select_gpu_driver(Options const& options)
{
    if (!options.gpu_driver.empty()) {
        check_window_sdl(
            SDL_SetHintWithPriority("SDL_GPU_DRIVER", options.gpu_driver.c_str(), SDL_HINT_OVERRIDE),
            "Select GPU driver");
    }
}

// The title pictures decode on a worker while the window and the GPU device start. Not before
// SDL's initialisation: it may fork a helper, and a child forked while another thread holds the
// allocator's lock never gets it.
std::future<frontend::TitleArtwork> read_title_artwork_early(ApplicationServices const& services)
{
    if (!services.make_frontend_resources) {
        return {};
    }
    return std::async(std::launch::async, [] { return frontend::read_title_artwork(ui_artwork_root()); });
}

// What the controller starts from: the Time Trial records, the championship records, the Extras,
// the championship save slots and the settings with the window's display sizes. A damaged records or Extras
// file stops start-up with its reader's message; the championship files report theirs through the
// front end. Extras come after the championship records.
void load_saved_state(FrontendPort* controller, ChampionshipPersistence& championship_files,
                      ApplicationPaths const& paths, Preferences const& effective, ApplicationWindow& window)
{
    TrackRecords const records = load_track_records(paths.save_data_root / "time-trial" / "records.dat",
                                                    frontend::default_time_trial_records());
    frontend::SaveExchange* const saves = controller ? controller->roles().saves : nullptr;
    if (controller) {
        controller->set_time_trial_records(records);
        if (saves != nullptr) {
            championship_files.load_records(*saves);
        }
    }
    ExtrasState const extras = load_extras(paths.save_data_root / "extras.cfg");
    if (controller) {
        controller->set_extras(extras);
        if (saves != nullptr) {
            championship_files.load_slots(*saves);
        }
    }
    DisplaySizes const display_sizes = display_mode_list(window);
    if (controller) {
        controller->set_preferences(effective, display_sizes);
    }
}

// Focus and the minimised state as the window starts.
void take_window_state(ApplicationWindow const& window, InputState& input, InputDevices& devices,
                       LoopFlags& flags)
{
    SDL_WindowFlags const window_flags = SDL_GetWindowFlags(window.get());
    bool const focused = (window_flags & SDL_WINDOW_INPUT_FOCUS) != 0;
    flags.minimised = (window_flags & SDL_WINDOW_MINIMIZED) != 0;
    input.set_focus(focused);
    devices.set_active(focused && !flags.minimised);
    devices.set_feedback_active(focused && !flags.minimised);
}

// The maker of the front end's resources after a race or the finale (the title pictures are read
// again); none without a drawn front end.
std::function<std::unique_ptr<frontend::FrontendResources>()>
frontend_resources_maker(ApplicationServices const& services, AssetStore const& store,
                         gpu::Renderer& renderer, FrontendPort const* controller,
                         std::uint32_t menu_background)
{
    return [&services, &store, &renderer, controller,
            menu_background]() -> std::unique_ptr<frontend::FrontendResources> {
        if (!services.make_frontend_resources || controller == nullptr || !controller->model()) {
            return nullptr;
        }
        // The title and copyright pictures show only at start-up, so none are made again. Their
        // large upload would take a fresh block of device memory first, and the allocator's
        // compaction that follows has left a stranded 16 MB block behind at every return.
        frontend::TitleArtwork none;
        return services.make_frontend_resources(store, renderer, menu_background, &none);
    };
}

} // namespace

void application(Options const& options)
{
    ApplicationServices const services = application_services();

    // The objects of the run, declared so that they are destroyed in the shutdown order: input
    // devices, LAN driver, traces, the finale, the race and the front-end objects, controller,
    // asset store, audio, renderer, window, SDL, and last the paths.
    auto const resources_root = application_resources_root();
    ApplicationPaths const paths = run_paths(options, resources_root);
    Preferences effective = apply_options(load_preferences(paths.preferences_file), options);

    select_gpu_driver(options);
    SdlSession const sdl;
    std::future<frontend::TitleArtwork> title_artwork = read_title_artwork_early(services);
    ApplicationWindow window("VARN", effective.video);
    effective.video = window.current_settings();
    gpu::Renderer renderer(window.get(), 0);
    effective.video.vsync = renderer.set_vsync(effective.video.vsync);

    std::unique_ptr<AudioPort> const audio =
        services.open_audio ? services.open_audio(effective.audio, options.audio_offline) : nullptr;
    AudioTimeline timeline(audio.get());
    AudioEvents audio_events(audio.get());

    StartRandom start = start_random(wall_clock_seconds(), options.menu_background);
    simulation::PersistentSimulationState persistent;
    AssetStore const store(paths.game_data_root, paths.bundled_data_root);
    std::unique_ptr<FrontendPort> const controller =
        services.make_controller ? services.make_controller() : nullptr;

    ChampionshipPersistence championship_files(ChampionshipFiles{paths.save_data_root, paths.game_data_root,
                                                                 paths.bundled_data_root,
                                                                 paths.save_data_root / "extras.cfg"},
                                               std::cerr);
    load_saved_state(controller.get(), championship_files, paths, effective, window);
    std::optional<race::ChampionshipState> championship; // the running championship
    std::unique_ptr<frontend::FrontendResources> frontend_resources;
    if (services.make_frontend_resources && controller && controller->model()) {
        frontend::TitleArtwork title = title_artwork.get();
        frontend_resources = services.make_frontend_resources(store, renderer, start.menu_background, &title);
    }
    std::optional<scene::SkidMarkPersistentState> skid_state;
    std::optional<scene::WeatherPersistentState> weather_state;
    std::unique_ptr<race::LoadingScreen> loading_screen;
    std::unique_ptr<SceneSession> session;            // the running race, from its build to the return
    std::unique_ptr<race::ChampionshipFinale> finale; // shown by the finale transition below

    std::unique_ptr<DiagnosticTrace> const traces =
        options.trace.empty() ? nullptr : std::make_unique<DiagnosticTrace>(options.trace, persistent);
    std::unique_ptr<LanPort> const lan = services.open_lan ? services.open_lan(store, options) : nullptr;
    // Both serve the loop only, and go before the LAN driver they talk to.
    std::optional<LinkupService> linkup;
    ChampionshipRequests championship_requests(championship_files);

    InputDevices devices(effective.player_one, InputDevices::Closed{});
    devices.apply_profiles(effective.player_one, effective.player_two);
    InputState input;
    ApplicationClock clock;
    LoopFlags flags;
    EventPump pump(EventPumpContext{input, devices, clock, audio_events, flags,
                                    [] { return SDL_GetTicksNS(); }, options.step_input, controller.get(),
                                    nullptr});
    pump.refresh_controller_devices();
    take_window_state(window, input, devices, flags);

    audio_events.send(clock.now(SDL_GetTicksNS()), audio::event_start, 0);
    if (options.save_settings) {
        save_preferences(paths.preferences_file, effective);
    }
    write_startup_line(std::cout, effective, audio && audio->is_active(), options.audio_offline, paths,
                       resources_root);

    frontend::ControllerRoles const model = controller ? controller->roles() : frontend::ControllerRoles{};
    std::optional<ControllerRecordBook> time_trial_book;
    if (model.saves != nullptr) {
        time_trial_book.emplace(*model.saves);
    }
    RunState run{RunShell{options, paths, resources_root, effective, window, renderer, devices, input, clock,
                          flags, pump},
                 RunSound{audio.get(), audio ? audio->service() : nullptr, timeline, audio_events},
                 RunFrontend{controller.get(), model, frontend_resources,
                             time_trial_book ? &*time_trial_book : nullptr,
                             frontend_resources_maker(services, store, renderer, controller.get(),
                                                      start.menu_background)},
                 RunRace{start.random, start.menu_background, persistent, weather_state, skid_state, store,
                         loading_screen, session, championship, lan ? lan->driver() : nullptr},
                 LoopCounters{},
                 RunHooks{}};
    RunningRace running_race(run.shell, run.sound.timeline, run.front, run.race, run.hooks.record_step);
    pump.set_race(&running_race);
    FinaleTransition finale_transition(run.shell, run.sound, run.front, run.race, run.counters.race,
                                       run.counters.music, run.counters.finale_camera,
                                       run.counters.frames.menu_reference_ns, finale);
    install_linkup_service(run.hooks, run.front.controller.linkup, run.race.lan,
                           linkup_context(run.shell, run.sound, run.front, run.race, run.counters.race,
                                          run.counters.music, run.counters.frontend),
                           linkup);
    install_championship_hooks(run.hooks, run.shell, run.sound.audio, run.front.controller.championship,
                               run.front.controller.saves, run.race, run.counters.finale_camera,
                               championship_files, championship_requests);
    run.hooks.record_step = [&run, &traces](std::uint64_t deadline_ns, InputSnapshot const& step_input) {
        record_race_step(run.shell, run.front, run.race, run.counters.race.feedback,
                         run.counters.race.handover.feedback, traces.get(), deadline_ns, step_input);
    };

    MainLoop loop(LoopParts{run, lan.get(), traces.get(), finale_transition, linkup, championship_requests,
                            running_race});
    loop.run();
    loop.shut_down();
}

} // namespace varn
